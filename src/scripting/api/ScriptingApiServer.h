#pragma once

#include "scripting/api/ConstScriptingObject.h"
#include "scripting/api/ScriptingApiContent.h"
#include "scripting/api/WeakCallbackHolder.h"

#include <atomic>
#include <memory>

namespace tovel
{

class JavascriptProcessor;

namespace ScriptingObjects
{

/** The script object "Download": one file fetched in the background into a File target.

    Only checked bytes reach the target: the answer must have the expected status (200 for a
    fresh transfer, 206 with a Content-Range starting at the target's size for a resumed one)
    and bring as many bytes as it announced. The bytes go to a temporary file beside the target
    first; an error body or a short transfer never touches the target.

    Threads: the script methods run on the scripting thread; the transfer runs on its own thread
    ("Download Transfer"). The "data" object is written on the scripting thread only, from the
    transfer's figures, just before each callback and in every method call. */
class ScriptDownloadObject : public ConstScriptingObject
{
public:
    ScriptDownloadObject (Processor* p, const juce::URL& url, const juce::File& target, const juce::var& callback);
    ~ScriptDownloadObject() override;

    juce::Identifier getObjectName() const override { return "Download"; }

    bool resume();
    bool stop();
    bool isRunning() const noexcept { return running.load(); }
    double getProgress() const noexcept;
    juce::String getFullURL() const { return downloadURL.toString (false); }
    juce::var getDownloadedTarget() const;
    int getDownloadSpeed() const noexcept;

    const juce::URL& getURL() const noexcept { return downloadURL; }

    /** Makes the object the callback's this; called once a pointer holds it. */
    void bindCallbackThis() { callbackHolder.setThisTarget (juce::var (this)); }

    // [Server Thread] the scheduler's side.
    bool isStartRequested() const noexcept { return startRequested.load(); }
    bool isStopRequested() const noexcept { return stopRequested.load(); }
    void requestStop() noexcept { stopRequested.store (true); }
    void start();
    void stopTransfer();

    /** Cancels the transfer without calling back; waits up to the time given. [any thread] */
    bool cancelAndWait (int milliseconds);

private:
    class Transfer;

    /** What a transfer thread reaches its object through; the object clears it when it goes. */
    struct OwnerLink
    {
        juce::CriticalSection lock;
        ScriptDownloadObject* owner = nullptr;
    };

    struct Figures
    {
        juce::int64 numTotal = 0, numDownloaded = 0;
        bool finished = false, success = false;
    };

    void copyFiguresToData();
    void postCallback();
    void reportProgress (juce::int64 received, juce::int64 total);
    void transferDone (bool finishedState, bool success);

    std::atomic<bool> stopRequested { false }, startRequested { true }, running { false }, finished { false };
    std::atomic<bool> progressReported { false }, silenced { false };

    std::atomic<juce::int64> lastSecondBytes { 0 }, windowBytes { 0 }, totalBytes { 0 };
    juce::uint32 lastCallbackTime = 0, windowStart = 0;
    std::atomic<juce::int64> existingBytes { 0 };

    std::atomic<juce::int64> mirrorTotal { 0 }, mirrorDownloaded { 0 };
    std::atomic<bool> mirrorFinished { false }, mirrorSuccess { false }, hasFigures { false };

    juce::DynamicObject::Ptr data;
    const juce::URL downloadURL;
    const juce::File targetFile;
    const std::shared_ptr<OwnerLink> link;
    // Made here, on the creating thread: the transfer thread only copies it.
    const juce::WeakReference<ConstScriptingObject> weakSelf;
    std::unique_ptr<Transfer> transfer;
    juce::CriticalSection transferLock;
    WeakCallbackHolder callbackHolder;
    const bool hasCallback;
};

} // namespace ScriptingObjects

/** The script object "Server": a base URL and header text for one web service, GET and POST
    requests whose JSON answers come back to a script function, background downloads and an
    online check.

    Network work runs on the object's own "Server Thread", which starts with the first
    setBaseURL and waits while audio is not running; callbacks run on the scripting thread. The
    header text may hold a token and is never written anywhere. The destructor cancels open
    streams and returns within 3000 ms. */
class ScriptingApi::Server : public ApiClass,
                             public ScriptingObject
{
public:
    enum StatusCodes
    {
        StatusNoConnection = 0,
        StatusOK = 200,
        StatusNotFound = 404,
        StatusServerError = 500,
        StatusAuthenticationFail = 403
    };

    explicit Server (Processor* p);
    ~Server() override;

    juce::Identifier getObjectName() const override { return "Server"; }

    void setBaseURL (const juce::String& url);
    void setHttpHeader (const juce::String& header);
    void callWithGET (const juce::String& subURL, const juce::var& parameters, const juce::var& callback);
    void callWithPOST (const juce::String& subURL, const juce::var& parameters, const juce::var& callback);
    juce::var downloadFile (const juce::String& subURL, const juce::var& parameters, const juce::var& target, const juce::var& callback);
    juce::var getPendingDownloads() const;
    bool isOnline();

    /** The base URL's text, one "/", the sub URL without a leading "/", and one parameter per
        property of an object. [any thread] */
    static juce::URL composeURL (const juce::URL& base, const juce::String& subURL, const juce::var& parameters);

private:
    struct PendingCallback;
    class WebThread;

    void queueRequest (const juce::String& subURL, const juce::var& parameters, const juce::var& callback, bool isPost);
    void runThreadLoop();
    void sendRequest (PendingCallback& request);

    std::unique_ptr<WebThread> webThread;
    juce::CriticalSection queueLock;
    JavascriptProcessor* jp;
    const int maxNumDownloads = 1;
    juce::ReferenceCountedArray<PendingCallback> pendingCallbacks;
    juce::ReferenceCountedArray<ScriptingObjects::ScriptDownloadObject> downloads;
    juce::URL baseURL;
    juce::String extraHeader;

    juce::CriticalSection streamLock;
    juce::WebInputStream* currentStream = nullptr;
    std::atomic<bool> closing { false };
};

} // namespace tovel
