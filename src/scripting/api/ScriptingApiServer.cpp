/*
 * Gives scripts HTTP requests and file downloads without blocking the scripting thread on them.
 * The script's calls only compose a URL and queue a request or a download object; one web thread,
 * started by the first setBaseURL, sends the requests in order and starts or stops the downloads.
 * Each running download has a transfer thread of its own, which reports back through a shared link
 * that is emptied when the download object dies. queueLock guards both lists, a streamLock on each
 * side guards the pointer to the stream that may be cancelled, and transferLock guards a
 * download's thread object. Teardown raises its flag first and cancels the streams after that, so
 * no new connection slips through in between.
 */
#include "scripting/api/ScriptingApiServer.h"

#include "core/controller/GlobalSettingManager.h"
#include "core/controller/MainController.h"
#include "core/controller/TovelSettingsData.h"
#include "scripting/api/ScriptingApiFileSystem.h"
#include "scripting/engine/ScriptValues.h"
#include "scripting/engine/TovelJavascriptEngine.h"
#include "scripting/processors/JavascriptProcessor.h"
#include "scripting/processors/JavascriptThreadPool.h"
#include "tools/SafeJson.h"

#if defined(__SANITIZE_ADDRESS__)
// GCC announces the address sanitizer with this macro, while Clang answers through __has_feature
// in the branch below.
#define SERVER_UNDER_LEAK_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Tested in a nested #if because a preprocessor without __has_feature could not parse the call,
// even behind a defined() on the same line.
#define SERVER_UNDER_LEAK_SANITIZER 1
#endif
#endif

#ifndef SERVER_UNDER_LEAK_SANITIZER
// Always defined as 0 or 1, so the later checks can use a plain #if.
#define SERVER_UNDER_LEAK_SANITIZER 0
#endif

#if SERVER_UNDER_LEAK_SANITIZER
#include <sanitizer/lsan_interface.h>
#endif

namespace tovel
{

using ScriptingObjects::ScriptDownloadObject;

namespace
{
// The casts are unchecked: each registered lambda is handed the object whose constructor
// registered it, so the type is known.
ScriptingApi::Server& srvSelf (ApiClass& o) { return static_cast<ScriptingApi::Server&> (o); }
ScriptDownloadObject& srvDl (ApiClass& o) { return static_cast<ScriptDownloadObject&> (o); }

// Requests share one thread, so a host that does not answer holds up the whole queue for this
// long; transfers have their own threads and can afford the longer limit below.
constexpr int srvConnectTimeoutMs = 3000;
constexpr int srvTransferConnectTimeoutMs = 10000;
constexpr int srvMaxRedirects = 5;

// Far above any answer a script parses; a server that never ends its answer stops here.
constexpr juce::int64 srvMaxAnswerBytes = 64 * 1024 * 1024;

/** The start of a "bytes S-E/T" or "bytes * /T" range and its total; false when it does not
    read as one. */
bool srvParseContentRange (const juce::String& text, juce::int64& start, juce::int64& total)
{
    const auto t = text.trim();

    if (! t.startsWithIgnoreCase ("bytes"))
        return false;

    const auto rest = t.substring (5).trim();
    const auto range = rest.upToFirstOccurrenceOf ("/", false, false).trim();
    const auto totalText = rest.fromFirstOccurrenceOf ("/", false, false).trim();

    if (totalText.isEmpty() || ! totalText.containsOnly ("0123456789"))
        return false;

    // Written before the start is checked, so total may have changed even when the result is
    // false; callers must look at the result first.
    total = totalText.getLargeIntValue();

    if (range == "*")
    {
        // No real offset is negative, so a caller comparing the start with a file size can't
        // mistake this form for a matching range.
        start = -1;
        return true;
    }

    const auto startText = range.upToFirstOccurrenceOf ("-", false, false).trim();

    if (startText.isEmpty() || ! startText.containsOnly ("0123456789"))
        return false;

    start = startText.getLargeIntValue();
    return true;
}

juce::String srvHeaderValue (const juce::StringPairArray& headers, const juce::String& name)
{
    // Compares without case because HTTP header names have none: servers may send "Content-Range"
    // or "content-range". The first match wins, and a missing header gives an empty string.
    for (int i = 0; i < headers.size(); ++i)
        if (headers.getAllKeys()[i].equalsIgnoreCase (name))
            return headers.getAllValues()[i];

    return {};
}
} // namespace

//==============================================================================
/** One fetch of the download URL into a temporary file beside the target, on its own thread. */
class ScriptDownloadObject::Transfer : public juce::Thread
{
public:
    Transfer (std::shared_ptr<OwnerLink> l, const juce::URL& u, const juce::File& t) : juce::Thread ("Download Transfer"), link (std::move (l)), url (u), target (t) {}

    ~Transfer() override { jassert (! isThreadRunning()); }

    // The exit flag goes up before the lock is taken. run() checks the flag under the same lock
    // before it publishes its stream, so either it sees the flag and never connects, or the stream
    // is already here to be cancelled.
    void cancel()
    {
        signalThreadShouldExit();
        const juce::ScopedLock sl (streamLock);

        if (stream != nullptr)
            stream->cancel();
    }

    // Ends in one of three states. Finished false means the transfer may be resumed (no
    // connection, a stop, a short read); finished true without success means the answer or the
    // part file ruled it out; both true means the target is complete.
    void run() override
    {
        // The bytes already on disk decide the request: with 1000 there, the header asks for
        // "bytes=1000-", and an absent or empty target asks for the whole file.
        const juce::int64 existing = target.existsAsFile() ? target.getSize() : 0;

        juce::WebInputStream ws (url, false);
        ws.withConnectionTimeout (srvTransferConnectTimeoutMs).withNumRedirectsToFollow (srvMaxRedirects);

        if (existing > 0)
            ws.withExtraHeaders ("Range: bytes=" + juce::String (existing) + "-");

        {
            const juce::ScopedLock sl (streamLock);

            if (threadShouldExit())
                return done (false, false);

            stream = &ws;
        }

        // Blocks without streamLock held, so that cancel() can get in and break the connection
        // attempt off.
        const bool connected = ws.connect (nullptr);
        const int status = ws.getStatusCode();
        bool append = false;

        if (! connected || threadShouldExit())
            return finish (false, false);

        if (existing > 0 && status == 206)
        {
            // The server must continue exactly where the file ends. With 1000 bytes on disk,
            // "bytes 1000-4999/5000" passes; a start of 900 or a total of 1000 does not, since
            // appending would corrupt the file or add nothing.
            juce::int64 start = 0, total = 0;

            if (! srvParseContentRange (srvHeaderValue (ws.getResponseHeaders(), "Content-Range"), start, total) || start != existing || total <= existing)
                return finish (true, false);

            append = true;
        }
        else if (existing > 0 && status == 416)
        {
            // A range past the end: the target is complete when the server's total is its size.
            juce::int64 start = 0, total = 0;
            const bool complete = srvParseContentRange (srvHeaderValue (ws.getResponseHeaders(), "Content-Range"), start, total) && total == existing;

            report ([existing] (ScriptDownloadObject& o) {
                o.mirrorTotal.store (existing);
                o.mirrorDownloaded.store (existing);
            });
            return finish (true, complete);
        }
        else if (status != 200)
        {
            return finish (true, false);
        }

        // A plain 200 sends the file from its first byte even if a range was asked for, so the
        // count starts at zero and the part replaces the target instead of extending it.
        const juce::int64 base = append ? existing : 0;
        // The length of this answer alone, not of the file: 4000 when resuming at 1000 of 5000,
        // which is why base is added for the script's total. It is negative when the server names
        // no length, and the total is then shown as 0.
        const auto expected = ws.getTotalLength();

        report ([base, expected] (ScriptDownloadObject& o) {
            o.existingBytes.store (base);
            o.mirrorTotal.store (expected > 0 ? expected + base : 0);
            o.mirrorDownloaded.store (base);
            o.mirrorFinished.store (false);
            o.mirrorSuccess.store (false);
            o.hasFigures.store (true);
            o.postCallback();
        });

        // Bytes are gathered beside the target, so an aborted transfer can't damage what is there.
        // The temporary file is deleted when this object goes out of scope.
        juce::TemporaryFile part (target);
        juce::int64 received = 0;
        bool readFailed = false;

        {
            // The inner scope closes the file before it is moved over the target or read back for
            // appending.
            juce::FileOutputStream out (part.getFile());

            if (! out.openedOk())
                return finish (true, false);

            juce::HeapBlock<char> buffer (16384);

            while (! threadShouldExit())
            {
                const int n = ws.read (buffer.get(), 16384);

                if (n <= 0)
                {
                    // A read of nothing is a proper end only if the stream says it is exhausted;
                    // otherwise the connection broke off.
                    readFailed = n < 0 || ! ws.isExhausted();
                    break;
                }

                if (! out.write (buffer.get(), (size_t) n))
                {
                    readFailed = true;
                    break;
                }

                received += n;
                report ([received, expected] (ScriptDownloadObject& o) { o.reportProgress (received, expected); });
            }

            // Buffered bytes may fail only when they are written out, so the status is checked
            // again after the flush.
            out.flush();
            readFailed = readFailed || out.getStatus().failed();
        }

        const bool stopped = threadShouldExit();
        // With a known length the count must match exactly: 4000 expected and 3999 received is not
        // whole. Without one, the end of the stream is the only evidence.
        const bool whole = ! readFailed && ! stopped && (expected < 0 ? ws.isExhausted() : received == expected);

        {
            // Cleared before the file work, so a late cancel() no longer reaches the stream. The
            // exits below can therefore call done() directly, where the earlier ones need
            // finish().
            const juce::ScopedLock sl (streamLock);
            stream = nullptr;
        }

        if (whole)
        {
            // A target that could not take the bytes (a full disk) stays unfinished: a resume
            // tries again once there is room.
            const bool written = append ? appendPart (part.getFile(), target, existing) : part.overwriteTargetFileWithTemporary();
            return done (written, written);
        }

        // A stop keeps what arrived under the checked status, so a resume continues from it; a
        // short or failed transfer leaves the target as it was.
        if (stopped && received > 0)
        {
            // A ranged answer extends the target. A full one replaces it only if it got further:
            // 600 new bytes don't displace 1000 old ones, but 1200 do.
            if (append)
                appendPart (part.getFile(), target, existing);
            else if (received > existing)
                part.overwriteTargetFileWithTemporary();
        }

        done (false, false);
    }

private:
    /** Reaches the object only while it lives: a thread that outlived its wait must not touch a
        freed one. */
    template <typename Fn>
    void report (Fn&& fn)
    {
        // Held for the whole call, so the owner's destructor, which takes the same lock to clear
        // the pointer, waits until a report in progress has returned.
        const juce::ScopedLock sl (link->lock);

        if (link->owner != nullptr)
            fn (*link->owner);
    }

    void done (bool finishedState, bool success)
    {
        report ([finishedState, success] (ScriptDownloadObject& o) { o.transferDone (finishedState, success); });
    }

    // For exits while the stream is still published: the pointer must be cleared before run()
    // returns and destroys the local stream it points to.
    void finish (bool finishedState, bool success)
    {
        {
            const juce::ScopedLock sl (streamLock);
            stream = nullptr;
        }

        done (finishedState, success);
    }

    /** Appends the part only while the target still ends where the range began: a target deleted
        or rewritten meanwhile would otherwise become the rest alone or a mix of two files. */
    static bool appendPart (const juce::File& part, const juce::File& target, juce::int64 rangeStart)
    {
        if (! target.existsAsFile() || target.getSize() != rangeStart)
            return false;

        const auto partSize = part.getSize();
        bool madeEmptyFile = false, written = false;

        {
            juce::FileInputStream in (part);
            // JUCE opens an existing file positioned at its end, so the position tells whether the
            // target still has the size the range was based on.
            juce::FileOutputStream out (target, 16384);

            if (! in.openedOk() || ! out.openedOk())
                return false;

            if (out.getPosition() != rangeStart)
            {
                // Deleted after the check: the stream made a new, empty file in its place.
                madeEmptyFile = out.getPosition() == 0;
            }
            else
            {
                out.writeFromInputStream (in, -1);
                out.flush();
                written = out.getStatus().wasOk() && out.getPosition() == rangeStart + partSize;

                // Cut back what did get in, so the target stays the prefix it was.
                if (! written)
                {
                    // truncate() cuts at the current position, so the position has to be moved
                    // back first.
                    out.setPosition (rangeStart);
                    out.truncate();
                }
            }
        }

        // Runs after both streams have closed. The size is checked again so that a file somebody
        // else has filled in the meantime is kept.
        if (madeEmptyFile && target.existsAsFile() && target.getSize() == 0)
            target.deleteFile();

        // Deleted while the bytes went in: they went to a file that no longer has the name.
        return written && target.existsAsFile() && target.getSize() == rangeStart + partSize;
    }

    // Shared with the download object, so the lock is still there for a thread that outlives its
    // owner.
    const std::shared_ptr<OwnerLink> link;
    const juce::URL url;
    const juce::File target;
    juce::CriticalSection streamLock;
    // Points to a local of run() and is set only while that stream may be cancelled; read and
    // written under streamLock.
    juce::WebInputStream* stream = nullptr;
};

//==============================================================================
ScriptDownloadObject::ScriptDownloadObject (Processor* p, const juce::URL& url, const juce::File& target, const juce::var& callback)
    : ConstScriptingObject (p, 1), data (new juce::DynamicObject()), downloadURL (url), targetFile (target), link (std::make_shared<OwnerLink>()), weakSelf (this), callbackHolder (p, callback, 0), hasCallback (callbackHolder.isValid())
{
    // Set before any transfer can exist, since start() is what hands the link on.
    link->owner = this;
    addConstant ("data", juce::var (data.get()));

    // A function literal passed straight in has no other holder: it must live until the reports.
    callbackHolder.holdStrongly();

    addMethod0 ("resume", [] (ApiClass& o) { return juce::var (srvDl (o).resume()); });
    addMethod0 ("stop", [] (ApiClass& o) { return juce::var (srvDl (o).stop()); });
    addMethod0 ("isRunning", [] (ApiClass& o) { return juce::var (srvDl (o).isRunning()); });
    addMethod0 ("getProgress", [] (ApiClass& o) { return juce::var (srvDl (o).getProgress()); });
    addMethod0 ("getFullURL", [] (ApiClass& o) { return juce::var (srvDl (o).getFullURL()); });
    addMethod0 ("getDownloadedTarget", [] (ApiClass& o) { return srvDl (o).getDownloadedTarget(); });
    addMethod0 ("getDownloadSpeed", [] (ApiClass& o) { return juce::var (srvDl (o).getDownloadSpeed()); });
}

ScriptDownloadObject::~ScriptDownloadObject()
{
    {
        // From here on a transfer's reports find no object, even from a thread that outlives
        // the wait below.
        const juce::ScopedLock sl (link->lock);
        // The lock is released before the wait below. Held any longer, it would block the
        // transfer's last report and with it the end of the thread being waited for.
        link->owner = nullptr;
    }

    cancelAndWait (3000);
}

// Only leaves a request; the web thread starts the transfer on a later pass. Refused while one
// runs and after a finished one, including one the server answered with an error status.
bool ScriptDownloadObject::resume()
{
    copyFiguresToData();

    if (running.load() || finished.load())
        return false;

    startRequested.store (true);
    return true;
}

// Like resume(), this only raises a flag, so the transfer may still deliver bytes and reports for
// a while after it returned true.
bool ScriptDownloadObject::stop()
{
    copyFiguresToData();

    if (! running.load())
        return false;

    stopRequested.store (true);
    return true;
}

double ScriptDownloadObject::getProgress() const noexcept
{
    // The total is 0 before the first report and when the server names no length, and progress
    // then stays at 0.0. Otherwise 1250 of 5000 bytes gives 0.25.
    const auto total = mirrorTotal.load();
    return total == 0 ? 0.0 : (double) mirrorDownloaded.load() / (double) total;
}

juce::var ScriptDownloadObject::getDownloadedTarget() const
{
    // Both are needed: finished alone is also true after an error status.
    if (finished.load() && mirrorSuccess.load())
        return juce::var (new ScriptingObjects::ScriptFile (getProcessor(), targetFile));

    return {};
}

int ScriptDownloadObject::getDownloadSpeed() const noexcept
{
    if (! running.load())
        return 0;

    // The current window starts from zero about once a second, so the larger of the two keeps the
    // figure from dropping at each change: 800000 in the last window and 200000 so far gives
    // 800000.
    return (int) juce::jmax (lastSecondBytes.load(), windowBytes.load());
}

// Called by the web thread under queueLock. Both requests are cleared first, so a stop left over
// from an earlier run does not end the new one.
void ScriptDownloadObject::start()
{
    startRequested.store (false);
    stopRequested.store (false);

    const juce::ScopedLock sl (transferLock);

    // The previous transfer clears running in its last report, a little before its thread really
    // ends.
    if (transfer != nullptr)
        transfer->waitForThreadToExit (3000);

    // Set before the thread starts: set afterwards, it could overwrite the false of a transfer
    // that ended at once.
    running.store (true);
    finished.store (false);
    totalBytes.store (0);
    windowBytes.store (0);
    lastSecondBytes.store (0);
    windowStart = juce::Time::getMillisecondCounter();
    transfer = std::make_unique<Transfer> (link, downloadURL, targetFile);
    transfer->startThread();
}

void ScriptDownloadObject::stopTransfer()
{
    stopRequested.store (false);

    if (! running.load())
        return;

    const juce::ScopedLock sl (transferLock);

    if (transfer != nullptr)
        transfer->cancel();
}

// Silences the callbacks for good, then cancels and waits while holding transferLock. That can't
// deadlock, as the transfer's reports never take this lock. False means the thread was still
// running and its object was given up.
bool ScriptDownloadObject::cancelAndWait (int milliseconds)
{
    silenced.store (true);
    const juce::ScopedLock sl (transferLock);

    if (transfer == nullptr)
        return true;

    transfer->cancel();
    const bool ended = transfer->waitForThreadToExit (milliseconds);

    // A thread that did not end keeps its object: freeing it under a running thread would be
    // worse than the leak.
    if (! ended)
    {
        [[maybe_unused]] auto* kept = transfer.release();
#if SERVER_UNDER_LEAK_SANITIZER
        __lsan_ignore_object (kept);
#endif
    }

    return ended;
}

void ScriptDownloadObject::reportProgress (juce::int64 received, juce::int64 total)
{
    // received counts this answer only, so the bytes from before the resume are added: 1000 on
    // disk and 500 received is reported as 1500.
    const auto existing = existingBytes.load();
    const auto soFar = received + existing;
    const auto added = soFar - totalBytes.exchange (soFar);
    windowBytes.fetch_add (juce::jmax ((juce::int64) 0, added));

    const auto now = juce::Time::getMillisecondCounter();

    if (now - windowStart > 1000)
    {
        // Moves the finished window's sum over and restarts the count in one exchange, about once
        // per second of transfer.
        lastSecondBytes.store (windowBytes.exchange (0));
        windowStart = now;
    }

    mirrorTotal.store (total > 0 ? total + existing : 0);
    mirrorDownloaded.store (soFar);
    hasFigures.store (true);

    if (! progressReported.load() && now - lastCallbackTime > 100)
    {
        progressReported.store (true);
        lastCallbackTime = now;
        postCallback();
    }
}

void ScriptDownloadObject::transferDone (bool finishedState, bool success)
{
    // Set whatever finishedState says: for the script's data "finished" means that the transfer
    // ended, while the finished flag below decides whether resume() may start another.
    mirrorFinished.store (true);
    mirrorSuccess.store (success);
    hasFigures.store (true);
    // Stored before running is cleared. In the other order resume() could find both false for a
    // moment and restart a finished download.
    finished.store (finishedState);
    running.store (false);
    postCallback();
}

void ScriptDownloadObject::copyFiguresToData()
{
    // Before the first report there is nothing to show, and the script's data object is left
    // without these properties.
    if (! hasFigures.load())
        return;

    data->setProperty ("numTotal", mirrorTotal.load());
    data->setProperty ("numDownloaded", mirrorDownloaded.load());
    data->setProperty ("finished", mirrorFinished.load());
    data->setProperty ("success", mirrorSuccess.load());
}

void ScriptDownloadObject::postCallback()
{
    // The holder's weak references are cleared on the thread that tears the script down; they
    // are read in the task, on the scripting thread, not here.
    if (silenced.load() || ! hasCallback)
        return;

    auto* jp = dynamic_cast<JavascriptProcessor*> (getProcessor());

    if (jp == nullptr)
        return;

    // Copied by value, since the transfer goes on changing the counters while the task waits in
    // the queue.
    Figures f { mirrorTotal.load(), mirrorDownloaded.load(), mirrorFinished.load(), mirrorSuccess.load() };
    auto holder = std::make_shared<WeakCallbackHolder> (callbackHolder);

    // The figures of the moment of the report reach the script's data object on its own
    // thread, so the script never reads an object the transfer is writing. The task holds the
    // object weakly: this runs on the transfer thread, where the count may already have reached
    // zero and a strong pointer would bring a dying object back.
    getProcessor()->getMainController()->getJavascriptThreadPool().postTask (JavascriptThreadPool::Task::LowPriorityCallbackExecution, jp, [self = weakSelf, holder, f] (JavascriptProcessor* p) {
        auto* o = static_cast<ScriptDownloadObject*> (self.get());

        if (o == nullptr || ! holder->isValid())
            return juce::Result::ok();

        o->data->setProperty ("numTotal", f.numTotal);
        o->data->setProperty ("numDownloaded", f.numDownloaded);
        o->data->setProperty ("finished", f.finished);
        o->data->setProperty ("success", f.success);
        return (*holder) (p);
    });
}

//==============================================================================
struct ScriptingApi::Server::PendingCallback : public juce::ReferenceCountedObject
{
    // Holds the callback strongly, because a function written straight into the call has no other
    // owner until the answer arrives. It is called with two arguments, the status and the parsed
    // answer.
    PendingCallback (Processor* p, const juce::var& callback) : holder (p, callback, 2)
    {
        holder.setUrgent (true);
        holder.holdStrongly();
    }

    WeakCallbackHolder holder;
    juce::URL url;
    // The header as it was when the call was queued; a later setHttpHeader affects only later
    // requests.
    juce::String extraHeader;
    bool isPost = false;
    int status = 0;
};

class ScriptingApi::Server::WebThread : public juce::Thread
{
public:
    explicit WebThread (Server& s) : juce::Thread ("Server Thread"), server (s) {}
    void run() override { server.runThreadLoop(); }

private:
    Server& server;
};

ScriptingApi::Server::Server (Processor* p) : ApiClass (5), ScriptingObject (p), jp (dynamic_cast<JavascriptProcessor*> (p))
{
    // Created here but not started: requests and downloads queued before the first setBaseURL wait
    // until then.
    webThread = std::make_unique<WebThread> (*this);

    addConstant ("StatusNoConnection", (int) StatusNoConnection);
    addConstant ("StatusOK", (int) StatusOK);
    addConstant ("StatusNotFound", (int) StatusNotFound);
    addConstant ("StatusServerError", (int) StatusServerError);
    addConstant ("StatusAuthenticationFail", (int) StatusAuthenticationFail);

    addMethod1 ("setBaseURL", [] (ApiClass& o, const juce::var& url) {
        srvSelf (o).setBaseURL (url.toString());
        return juce::var::undefined();
    });
    addMethod1 ("setHttpHeader", [] (ApiClass& o, const juce::var& header) {
        srvSelf (o).setHttpHeader (header.toString());
        return juce::var::undefined();
    });
    addMethod3 ("callWithGET", [] (ApiClass& o, const juce::var& sub, const juce::var& params, const juce::var& cb) {
        srvSelf (o).callWithGET (sub.toString(), params, cb);
        return juce::var::undefined();
    });
    addMethod3 ("callWithPOST", [] (ApiClass& o, const juce::var& sub, const juce::var& params, const juce::var& cb) {
        srvSelf (o).callWithPOST (sub.toString(), params, cb);
        return juce::var::undefined();
    });
    addMethod4 ("downloadFile", [] (ApiClass& o, const juce::var& sub, const juce::var& params, const juce::var& target, const juce::var& cb) {
        return srvSelf (o).downloadFile (sub.toString(), params, target, cb);
    });
    addMethod0 ("getPendingDownloads", [] (ApiClass& o) { return srvSelf (o).getPendingDownloads(); });
    addMethod0 ("isOnline", [] (ApiClass& o) { return juce::var (srvSelf (o).isOnline()); });
}

ScriptingApi::Server::~Server()
{
    // Must come before streamLock is taken: sendRequest() tests it under that lock, so it either
    // gives up or has already published the stream that is cancelled below.
    closing.store (true);
    webThread->signalThreadShouldExit();
    webThread->notify();

    {
        const juce::ScopedLock sl (streamLock);

        if (currentStream != nullptr)
            currentStream->cancel();
    }

    // One budget of three seconds for everything: if the downloads use 1200 ms, the web thread
    // gets the remaining 1800. A time already past is raised to 0, because JUCE takes a negative
    // timeout as waiting without limit.
    const auto deadline = juce::Time::getMillisecondCounter() + 3000;
    juce::ReferenceCountedArray<ScriptingObjects::ScriptDownloadObject> toCancel;

    {
        const juce::ScopedLock sl (queueLock);
        // Works on a copy so that queueLock is free during the waits; the web thread needs it to
        // get through its loop and end.
        toCancel = downloads;
    }

    for (auto* d : toCancel)
        d->cancelAndWait (juce::jmax (0, (int) (deadline - juce::Time::getMillisecondCounter())));

    // The thread is never killed: a cancelled stream returns promptly.
    if (! webThread->waitForThreadToExit (juce::jmax (0, (int) (deadline - juce::Time::getMillisecondCounter()))))
        webThread.release();
}

juce::URL ScriptingApi::Server::composeURL (const juce::URL& base, const juce::String& subURL, const juce::var& parameters)
{
    // Joins with exactly one slash, whatever the two sides bring: a base ending in "api" and the
    // sub-path "//list" become "api/list". The base's own parameters are left out, and parameters
    // that are no object add nothing.
    auto text = base.toString (false);

    if (! text.endsWithChar ('/'))
        text << "/";

    auto sub = subURL;

    while (sub.startsWithChar ('/'))
        sub = sub.substring (1);

    juce::URL url (text + sub);

    if (auto* obj = parameters.getDynamicObject())
        for (const auto& prop : obj->getProperties())
            url = url.withParameter (prop.name.toString(), prop.value.toString());

    return url;
}

void ScriptingApi::Server::setBaseURL (const juce::String& url)
{
    baseURL = juce::URL (url);

    // Starts the thread on the first call only; later calls just change the base for requests
    // composed from then on.
    if (! webThread->isThreadRunning() && ! closing.load())
        webThread->startThread();
}

void ScriptingApi::Server::setHttpHeader (const juce::String& header) { extraHeader = header; }

void ScriptingApi::Server::callWithGET (const juce::String& subURL, const juce::var& parameters, const juce::var& callback) { queueRequest (subURL, parameters, callback, false); }

void ScriptingApi::Server::callWithPOST (const juce::String& subURL, const juce::var& parameters, const juce::var& callback) { queueRequest (subURL, parameters, callback, true); }

void ScriptingApi::Server::queueRequest (const juce::String& subURL, const juce::var& parameters, const juce::var& callback, bool isPost)
{
    // A request without a callable callback is dropped whole and never sent, even a POST whose
    // answer the script would not need.
    if (isCallableScriptObject (callback) == nullptr)
        return;

    juce::ReferenceCountedObjectPtr<PendingCallback> request (new PendingCallback (getProcessor(), callback));
    // Composed now, so a later setBaseURL does not redirect a request that is already waiting.
    request->url = composeURL (baseURL, subURL, parameters);
    request->extraHeader = extraHeader;
    request->isPost = isPost;

    webThread->notify();
    const juce::ScopedLock sl (queueLock);
    pendingCallbacks.add (request);
}

juce::var ScriptingApi::Server::downloadFile (const juce::String& subURL, const juce::var& parameters, const juce::var& target, const juce::var& callback)
{
    const auto* file = ScriptingObjects::ScriptFile::getFileOf (target);

    if (file == nullptr || file->isDirectory())
        return {};

    const auto url = composeURL (baseURL, subURL, parameters);

    if (url.toString (true).isEmpty())
        return {};

    // Created before the duplicate check, so it may turn out not to be needed. No transfer has
    // started at that point, and it is freed on return, after the lock.
    juce::ReferenceCountedObjectPtr<ScriptDownloadObject> d (new ScriptDownloadObject (getProcessor(), url, *file, callback));

    const juce::ScopedLock sl (queueLock);

    // One object per URL: a second call returns the first download, whatever its state, and
    // ignores the new target and callback.
    for (auto* existing : downloads)
        if (existing->getURL() == url)
            return juce::var (existing);

    // Only now that a pointer holds it: a var made from it earlier would free it on release.
    d->bindCallbackThis();
    downloads.add (d);
    webThread->notify();
    return juce::var (d.get());
}

juce::var ScriptingApi::Server::getPendingDownloads() const
{
    juce::Array<juce::var> list;
    const juce::ScopedLock sl (queueLock);

    // Downloads stay listed in any state, ended ones included; a script tells them apart by asking
    // the objects.
    for (auto* d : downloads)
        list.add (juce::var (d));

    return juce::var (list);
}

// Blocks the calling script. The second probe is made only if the first gave no stream, so being
// offline costs the wait for both.
bool ScriptingApi::Server::isOnline()
{
    juce::String plainHost = "connectivitycheck.gstatic.com", secureHost = "www.google.com";

    if (auto* settings = dynamic_cast<GlobalSettingManager*> (getProcessor() != nullptr ? getProcessor()->getMainController() : nullptr))
        if (auto* d = settings->getSettingsData())
        {
            // Settings, where there are any, replace both built-in hosts.
            plainHost = d->getSetting (TovelSettings::KeyIds::OnlineCheckHost).toString();
            secureHost = d->getSetting (TovelSettings::KeyIds::OnlineCheckSecureHost).toString();
        }

    const juce::URL probes[] = { juce::URL ("http://" + plainHost + "/generate_204"), juce::URL ("https://" + secureHost + "/") };

    for (const auto& probe : probes)
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        auto stream = probe.createInputStream (juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress).withConnectionTimeoutMs (2000));
        const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;

        // The wait is the network's, not the script's: it does not count against its time limit.
        if (jp != nullptr)
            if (auto* engine = jp->getScriptEngine())
                engine->extendTimeout (elapsed);

        if (stream != nullptr)
            return true;
    }

    return false;
}

void ScriptingApi::Server::runThreadLoop()
{
    auto* mc = getProcessor() != nullptr ? getProcessor()->getMainController() : nullptr;

    while (! webThread->threadShouldExit())
    {
        // While the audio is not running, nothing is started, stopped or sent; the queues just
        // wait.
        if (mc != nullptr && ! mc->getKillStateHandler().isAudioRunning())
        {
            webThread->wait (200);
            continue;
        }

        {
            const juce::ScopedLock sl (queueLock);
            // Counts the running downloads met so far in this pass, so earlier entries win. A
            // start refused for lack of room keeps its request and is tried again on the next
            // pass.
            int numRunning = 0;

            for (auto* d : downloads)
            {
                if (d->isStartRequested() && numRunning < maxNumDownloads)
                    d->start();

                if (d->isStopRequested())
                    d->stopTransfer();

                if (d->isRunning())
                {
                    if (numRunning < maxNumDownloads)
                        ++numRunning;
                    else
                        d->requestStop();
                }
            }
        }

        // Sends everything queued before the downloads are looked at again, so a slow server also
        // delays their starts and stops.
        while (! webThread->threadShouldExit())
        {
            juce::ReferenceCountedObjectPtr<PendingCallback> request;

            {
                const juce::ScopedLock sl (queueLock);

                if (pendingCallbacks.isEmpty())
                    break;

                // Oldest first. The lock is released before sending, so scripts can go on queueing
                // while the network blocks.
                request = pendingCallbacks.removeAndReturn (0);
            }

            sendRequest (*request);
        }

        // The time limit matters: resume() and stop() only set flags and do not wake the thread,
        // so this bounds how long an idle loop takes to notice them.
        webThread->wait (500);
    }
}

void ScriptingApi::Server::sendRequest (PendingCallback& request)
{
    juce::WebInputStream ws (request.url, request.isPost);
    ws.withConnectionTimeout (srvConnectTimeoutMs).withNumRedirectsToFollow (srvMaxRedirects);

    if (request.extraHeader.isNotEmpty())
        ws.withExtraHeaders (request.extraHeader);

    {
        const juce::ScopedLock sl (streamLock);

        if (closing.load())
            return;

        currentStream = &ws;
    }

    // Kept when no connection comes about: the callback is still called, with status 0 and this
    // empty object.
    juce::String answer = "{}";
    bool tooLong = false;

    // A refused connection may still give a stream object, but without a status.
    if (ws.connect (nullptr) && ws.getStatusCode() != 0)
    {
        request.status = ws.getStatusCode();
        juce::MemoryOutputStream body;
        // Reads at most one byte past the limit to tell the cases apart: an answer of exactly
        // 67108864 bytes passes, while 67108865 means too long, without taking in the rest.
        tooLong = body.writeFromInputStream (ws, srvMaxAnswerBytes + 1) > srvMaxAnswerBytes;
        answer = tooLong ? juce::String() : body.toString();
    }

    {
        // Has to happen before the function returns, since the stream is a local that the server's
        // destructor would otherwise cancel after its end.
        const juce::ScopedLock sl (streamLock);
        currentStream = nullptr;
    }

    // A stream cancelled at teardown looks like a failed request; its result must not reach the
    // script.
    if (closing.load())
        return;

    juce::var parsed;
    auto result = tooLong ? juce::Result::fail ("answer longer than " + juce::String (srvMaxAnswerBytes) + " bytes") : SafeJson::parse (answer, parsed);
    juce::var args[2];

    if (result.failed())
    {
        juce::DynamicObject::Ptr error (new juce::DynamicObject());
        error->setProperty ("error", result.getErrorMessage());
        // Replaces the server's own status: an answer that is no valid JSON counts as an error
        // even if it came with 200, and the reason is in the "error" property.
        args[0] = (int) StatusServerError;
        args[1] = juce::var (error.get());
    }
    else
    {
        args[0] = request.status;
        args[1] = parsed;
    }

    request.holder.call (args, 2);
}

} // namespace tovel
