/*
 * Runs the scripts' Server object against a real HTTP server: a Python process on the loopback
 * address whose paths each play one kind of answer, such as whole, cut short, slow, held back,
 * silent or wrongly labelled. A typical test compiles a script that queues requests or downloads,
 * starts the simulated audio because queued work waits for it, and then polls a script expression
 * until the callbacks have filled the script's results array. After that it checks those results
 * and the bytes in the target files. Callbacks run on the scripting thread, so the test thread
 * reads script state under the script lock. Waiting times and upper time limits are mostly
 * multiplied by a scale factor to suit slower builds.
 */
#include "ProbedScriptProcessor.h"
#include "core/midi/MidiProcessorChain.h"
#include "scripting/api/ScriptingApiFileSystem.h"
#include "scripting/api/ScriptingApiServer.h"
#include "support/FileSizeLimit.h"
#include "support/SimulatedAudioThread.h"
#include "support/TemporaryHome.h"
#include "support/TestSynths.h"
#include "support/TimeBounds.h"

#include <juce_cryptography/juce_cryptography.h>

using namespace velmora::test;
using namespace tovel;
using tovel::ScriptingObjects::ScriptFile;

namespace
{
/** A local HTTP/1.1 server: JSON echoes of path, query, body and headers under /api/, a text
    answer, a 50 MB text answer, /generate_204, and the source file under /file/ (Range and 206),
    /norange/ (ignores Range), /cut/ (sends only the first N bytes when the cut is set),
    /slow/ (small chunks with pauses), /held/ (half, then the rest once /release is asked) and
    /stall (never answers). */
const char* const srvTestServerScript = R"PY(
import os, sys, threading, time, json
from http.server import ThreadingHTTPServer, BaseHTTPRequestHandler
from urllib.parse import urlsplit

data = open(sys.argv[1], 'rb').read()
state = {'cut': 0}
gate = threading.Event()

class H(BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'
    def log_message(self, *a): pass
    def send_body(self, code, body, ctype='application/json', extra=None):
        self.send_response(code)
        self.send_header('Content-Type', ctype)
        self.send_header('Content-Length', str(len(body)))
        for k, v in (extra or {}).items(): self.send_header(k, v)
        self.end_headers()
        self.wfile.write(body)
    def do_POST(self): self.handle_any()
    def do_GET(self): self.handle_any()
    def handle_any(self):
        parts = urlsplit(self.path)
        path = parts.path
        n = int(self.headers.get('Content-Length') or 0)
        body = self.rfile.read(n).decode() if n else ''
        if path.startswith('/api/'):
            out = {'path': path, 'query': parts.query, 'body': body, 'method': self.command,
                   'headers': {k: v for k, v in self.headers.items()}}
            return self.send_body(200, json.dumps(out).encode())
        if path == '/text': return self.send_body(200, b'this is not json', 'text/plain')
        if path == '/big':
            size = 50 * 1024 * 1024
            self.send_response(200); self.send_header('Content-Length', str(size)); self.end_headers()
            chunk = b'x' * 65536
            for _ in range(size // 65536): self.wfile.write(chunk)
            return
        if path == '/endless':
            self.send_response(200); self.send_header('Connection', 'close'); self.end_headers()
            chunk = b'y' * 65536
            try:
                while True: self.wfile.write(chunk)
            except OSError: return
        if path == '/deep': return self.send_body(200, b'[' * 100000 + b']' * 100000)
        if path == '/badutf8': return self.send_body(200, b'{"a": "\xff\xfe\xc3(\xed\xa0\x80"}')
        if path == '/generate_204':
            self.send_response(204); self.send_header('Content-Length', '0'); self.end_headers(); return
        if path == '/release':
            gate.set(); return self.send_body(200, b'{}')
        if path.startswith('/control'):
            state['cut'] = int(parts.query.split('=')[1])
            return self.send_body(200, b'{}')
        if path == '/stall':
            time.sleep(60); return
        if path.startswith('/missing'): return self.send_body(404, b'<html>missing</html>', 'text/html')
        if path.startswith('/hostile/'):
            kind = path.split('/')[2]
            start = int(self.headers.get('Range', 'bytes=0-').split('=')[1].split('-')[0])
            rest = data[start:]
            if kind == 'loop':
                self.send_response(302); self.send_header('Location', path); self.send_header('Content-Length', '0')
                self.end_headers(); return
            self.send_response(206)
            if kind == 'hugeheader': self.send_header('X-Filler', 'f' * 200000)
            if kind == 'elsewhere': self.send_header('Content-Range', 'bytes 0-%d/%d' % (len(data) - 1, len(data))); rest = data
            elif kind != 'norange': self.send_header('Content-Range', 'bytes %d-%d/%d' % (start, len(data) - 1, len(data)))
            self.send_header('Content-Length', str(len(rest) + (1000 if kind == 'longer' else 0)))
            self.end_headers()
            self.wfile.write(rest + (b'garbage' * 1000 if kind == 'extra' else b'')); self.wfile.flush()
            self.close_connection = True
            return
        if path.startswith(('/file/', '/norange/', '/cut/', '/slow/', '/held/')):
            start = 0
            rng = self.headers.get('Range')
            use_range = rng and not path.startswith('/norange/')
            if use_range:
                start = int(rng.split('=')[1].split('-')[0])
                if start >= len(data):
                    self.send_response(416); self.send_header('Content-Range', 'bytes */%d' % len(data))
                    self.send_header('Content-Length', '0'); self.end_headers(); return
                self.send_response(206)
                self.send_header('Content-Range', 'bytes %d-%d/%d' % (start, len(data) - 1, len(data)))
            else:
                self.send_response(200)
            rest = data[start:]
            self.send_header('Content-Length', str(len(rest)))
            self.end_headers()
            if path.startswith('/cut/') and state['cut'] > 0:
                self.wfile.write(rest[:state['cut']]); self.wfile.flush()
                self.close_connection = True
                return
            if path.startswith('/held/'):
                half = len(rest) // 2
                self.wfile.write(rest[:half]); self.wfile.flush()
                gate.wait(60)
                self.wfile.write(rest[half:]); return
            if path.startswith('/slow/'):
                for i in range(0, len(rest), 4096):
                    self.wfile.write(rest[i:i + 4096]); self.wfile.flush(); time.sleep(0.02)
                return
            self.wfile.write(rest); return
        self.send_body(404, b'{}')

# A test process that dies (a sanitizer's halt) never stops the server: it leaves with its parent.
def watch_parent(parent=os.getppid()):
    while os.getppid() == parent: time.sleep(0.5)
    os._exit(0)
threading.Thread(target=watch_parent, daemon=True).start()

srv = ThreadingHTTPServer(('127.0.0.1', 0), H)
srv.daemon_threads = True
print(srv.server_address[1], flush=True)
srv.serve_forever()
)PY";

/** The python server above, started on a free port and stopped with the fixture. */
struct SrvLocalServer
{
    // Writes the script to disk, starts it with the source file as its argument and learns the
    // port from its first output line. If the process can't start or prints nothing, port stays 0,
    // which tests check before they use the server.
    explicit SrvLocalServer (const juce::File& folder, const juce::File& source)
    {
        script = folder.getChildFile ("server.py");
        script.replaceWithText (srvTestServerScript);
        const juce::String python = juce::File ("/usr/bin/python3").existsAsFile() ? "/usr/bin/python3" : "python3";

        // Standard output has to be captured because the script binds to port 0 and the system
        // picks the real one; the printed line is how it gets back here.
        if (! process.start (juce::StringArray { python, script.getFullPathName(), source.getFullPathName() }, juce::ChildProcess::wantStdOut))
            return;

        juce::String line;
        char c = 0;

        // Reads one byte at a time and stops at the newline. The server keeps its output open
        // while it runs, so reading to the end would not return. A process that dies early ends
        // the loop as well.
        while (process.readProcessOutput (&c, 1) == 1 && c != '\n')
            line << c;

        port = line.trim().getIntValue();
    }

    // The script serves until it is ended from outside, so the process has to be killed here.
    ~SrvLocalServer() { process.kill(); }

    juce::String url() const { return "http://127.0.0.1:" + juce::String (port); }

    juce::ChildProcess process;
    juce::File script;
    int port = 0;
};

/** A port nobody listens on: bound, read and closed again. */
int srvClosedPort()
{
    // Binding to port 0 makes the system choose a free port. Once the listener is closed, a
    // connection to that port is normally refused at once instead of running into a time-out.
    juce::StreamingSocket s;
    s.createListener (0, "127.0.0.1");
    const int port = s.getBoundPort();
    s.close();
    return port;
}

/** A script MIDI processor with a scratch folder, a 300 kB source file and the local server;
    scripts gather their callbacks' results in "results". */
struct ServerApi : public ::testing::Test
{
    ServerApi()
    {
        // The random part of the name keeps fixtures that run at the same time out of each other's
        // files.
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("srv-" + juce::Uuid().toString());
        folder.createDirectory();
        source = folder.getChildFile ("source.bin");

        juce::MemoryBlock bytes (300000);
        // The fixed seed gives the same bytes in each run. Random content also means that a chunk
        // that is missing, repeated or misplaced changes the hash, which a file of equal bytes
        // would hide.
        juce::Random r (42);

        for (size_t i = 0; i < bytes.getSize(); ++i)
            bytes[i] = (char) r.nextInt (256);

        source.replaceWithData (bytes.getData(), bytes.getSize());
        // Started after the source file is written, because the script reads that file into memory
        // once, at its start.
        server = std::make_unique<SrvLocalServer> (folder, source);

        mc.root = &root;
        root.prepareToPlay (44100.0, 512);
        // The script is handed to the root's MIDI chain. The fixture keeps a plain pointer for
        // access and does not delete it.
        script = new ProbedScriptProcessor (&mc, "Script");
        script->setOwnerSynth (&root);
        root.getMidiProcessorChain()->getHandler()->add (script, nullptr);
        script->prepareToPlay (44100.0, 512);
    }

    ~ServerApi() override
    {
        // Stops the simulated audio while the controller and the processor chain it works on still
        // exist; the remaining members go after this body.
        audio.reset();
        folder.deleteRecursively();
    }

    // Puts a fresh results array in front of the given code, so results gathered by an earlier
    // compile are gone after the next one. A compile error is reported with its text here, and the
    // returned result lets the test stop.
    juce::Result compile (const juce::String& onInitCode)
    {
        script->setCode (onInit, "var results = [];\n" + onInitCode);
        const auto r = compileAndWait (*script).r;
        EXPECT_TRUE (r.wasOk()) << r.getErrorMessage();
        return r;
    }

    // Evaluates an expression in the live script engine. The script lock keeps it from running
    // alongside a callback that is changing the same variables. A script error arrives as a thrown
    // string and becomes a test failure with a void result. Tests also use this to start work, for
    // example with d.resume().
    juce::var evaluate (const juce::String& expression)
    {
        LockHelpers::ScopedEngineLock sl (&mc, LockHelpers::Type::ScriptLock);

        try
        {
            return script->getScriptEngine()->evaluate (expression);
        }
        catch (const juce::String& error)
        {
            ADD_FAILURE() << expression << ": " << error;
            return {};
        }
    }

    // Returns once the controller reports audio as running, which is the condition queued server
    // work waits for. Work queued in onInit therefore starts from here.
    void startAudio()
    {
        audio = std::make_unique<SimulatedEngineLoop> (mc);
        ASSERT_TRUE (pumpUntil ([this] { return mc.getKillStateHandler().isAudioRunning(); }));
    }

    // Polls a script condition while messages are pumped. An expression that fails counts as
    // false, so the wait goes on until it holds or the scaled time is up.
    bool waitFor (const juce::String& condition, int ms = 5000)
    {
        return pumpUntil ([this, condition] { return (bool) evaluate (condition); }, (int) (ms * timeBoundScale));
    }

    // Builds script code that yields a file object, since downloadFile turns down a plain path
    // text. The path is written relative to the user's home folder, so a target outside it is
    // reached through parent folder steps.
    static juce::String fileExpr (const juce::File& f) { return "FileSystem.getFolder(FileSystem.UserHome).getChildFile(\"" + f.getRelativePathFrom (juce::File::getSpecialLocation (juce::File::userHomeDirectory)) + "\")"; }

    /** The success of the first [key, success] entry in results with the key. */
    juce::var successOf (const juce::var& key)
    {
        // Looks entries up by key so that a test need not rely on the order in which transfers
        // finish. The fallback text equals neither true nor false, so a missing entry fails either
        // comparison.
        const auto results = evaluate ("results");

        if (auto* a = results.getArray())
            for (const auto& r : *a)
                if (r[0] == key)
                    return r[1];

        return "no entry";
    }

    static juce::String sha (const juce::File& f) { return juce::SHA256 (f).toHexString(); }

    /** True when the bytes begin the whole; an empty block (a missing file: no data pointer at
        all) is a prefix of anything. */
    static bool isPrefix (const juce::MemoryBlock& bytes, const juce::MemoryBlock& whole)
    {
        // The size comparison comes first, so memcmp does not read past the end of the whole.
        return bytes.getSize() <= whole.getSize() && (bytes.isEmpty() || memcmp (bytes.getData(), whole.getData(), bytes.getSize()) == 0);
    }

    // Members are destroyed in reverse order: root goes before mc, whose address it was given, and
    // the server process goes after both, so it is still there while the controller shuts down.
    ScopedTemporaryHome home;
    juce::File folder, source;
    std::unique_ptr<SrvLocalServer> server;
    ControllerWithSettings mc;
    TestRootChain root { &mc };
    ProbedScriptProcessor* script = nullptr;
    std::unique_ptr<SimulatedEngineLoop> audio;
};
} // namespace

TEST_F (ServerApi, ComposesUrlsWithOneSlashAndParametersInOrder)
{
    // Covers the four ways a slash can be present or absent on each side of the joint; all must
    // give the same URL with exactly one slash.
    struct Case
    {
        const char* base;
        const char* sub;
    } cases[] = { { "http://h/api/", "/x" }, { "http://h/api", "x" }, { "http://h/api/", "x" }, { "http://h/api", "/x" } };

    for (const auto& c : cases)
        EXPECT_EQ (ScriptingApi::Server::composeURL (juce::URL (c.base), c.sub, {}).toString (true), "http://h/api/x") << c.base << " + " << c.sub;

    // A DynamicObject keeps its properties in the order they were set, which is what makes the
    // expected query text a=1&b=c predictable.
    juce::DynamicObject::Ptr params (new juce::DynamicObject());
    params->setProperty ("a", 1);
    params->setProperty ("b", "c");
    EXPECT_EQ (ScriptingApi::Server::composeURL (juce::URL ("http://h/api"), "x", juce::var (params.get())).toString (true), "http://h/api/x?a=1&b=c");
}

TEST_F (ServerApi, GetAndPostCarryParametersAndTheHeaderAndAnswerOnTheScriptingThread)
{
    ASSERT_GT (server->port, 0);
    // One sub URL begins with a slash and the other does not, and both must end up under /api. The
    // server echoes each request as JSON, so the callbacks' second argument shows what was really
    // sent.
    ASSERT_TRUE (compile (""
                          "Server.setBaseURL(\"" +
                          server->url() + "/api\");\n"
                                          "Server.setHttpHeader(\"X-Token: secret-42\");\n"
                                          "Server.callWithGET(\"/get\", {a: 1, b: \"c\"}, function(status, r) { probe(\"cb\"); results.push([status, r]); });\n"
                                          "Server.callWithPOST(\"post\", {a: 1, b: \"c\"}, function(status, r) { probe(\"cb\"); results.push([status, r]); });\n")
                     .wasOk());
    startAudio();
    ASSERT_TRUE (waitFor ("results.length == 2"));

    // The GET is expected at index 0 because requests are answered in the order they were queued.
    EXPECT_EQ (evaluate ("results[0][0]"), juce::var (200));
    EXPECT_EQ (evaluate ("results[0][1].path"), juce::var ("/api/get"));
    EXPECT_EQ (evaluate ("results[0][1].query"), juce::var ("a=1&b=c"));
    EXPECT_EQ (evaluate ("results[0][1].method"), juce::var ("GET"));
    EXPECT_EQ (evaluate ("results[0][1].headers[\"X-Token\"]"), juce::var ("secret-42"));

    // The same parameters travel differently here: for a POST they form the body and the query
    // stays empty.
    EXPECT_EQ (evaluate ("results[1][0]"), juce::var (200));
    EXPECT_EQ (evaluate ("results[1][1].path"), juce::var ("/api/post"));
    EXPECT_EQ (evaluate ("results[1][1].body"), juce::var ("a=1&b=c"));
    EXPECT_EQ (evaluate ("results[1][1].query"), juce::var (""));
    EXPECT_EQ (evaluate ("results[1][1].method"), juce::var ("POST"));
    EXPECT_EQ (evaluate ("results[1][1].headers[\"X-Token\"]"), juce::var ("secret-42"));

    // Both callbacks call probe, which notes the thread it runs on, so this checks that answers
    // are delivered on the scripting thread and not on the one that did the transfer.
    EXPECT_EQ (script->getProbeThread(), mc.getScriptingService()->getScriptingThreadId());
}

TEST_F (ServerApi, AnswersThatAreNotJsonFailedConnectionsAndEarlyRequests)
{
    ASSERT_GT (server->port, 0);
    const auto closed = "http://127.0.0.1:" + juce::String (srvClosedPort());

    // Queued before the base URL: composed from the empty one ("/" + the sub URL), so it is
    // sent to that text and never reaches the server.
    ASSERT_TRUE (compile (""
                          "Server.callWithGET(\"" +
                          server->url() + "/api/early\", {}, function(status, r) { results.push([\"early\", status, r]); });\n"
                                          "Server.callWithGET(\"x\", {}, 5);\n"
                                          "Server.setBaseURL(\"" +
                          server->url() + "\");\n"
                                          "Server.callWithGET(\"text\", {}, function(status, r) { results.push([\"text\", status, r]); });\n"
                                          "Server.callWithGET(\"deep\", {}, function(status, r) { results.push([\"deep\", status, r]); });\n"
                                          "Server.callWithGET(\"badutf8\", {}, function(status, r) { results.push([\"badutf8\", status, r]); });\n"
                                          "function onClosed(status, r) { results.push([\"closed\", status, r]); }\n")
                     .wasOk());
    startAudio();
    // Five requests are queued but four entries are expected: the one with the number 5 in place
    // of a function has nothing to call.
    ASSERT_TRUE (waitFor ("results.length == 4", 20000));

    EXPECT_EQ (evaluate ("results[0][0]"), juce::var ("early"));
    EXPECT_EQ (evaluate ("results[0][1]"), juce::var (0)) << "sent to \"/http://...\", which does not connect";

    // The server sent this text with status 200. As it can't be read as JSON, the callback gets
    // 500 and an object whose error property says why.
    EXPECT_EQ (evaluate ("results[1][0]"), juce::var ("text"));
    EXPECT_EQ (evaluate ("results[1][1]"), juce::var (500));
    EXPECT_TRUE (evaluate ("results[1][2].error").toString().isNotEmpty());

    // JSON nested far deeper than any answer needs is refused, not parsed into a stack overflow.
    EXPECT_EQ (evaluate ("results[2][0]"), juce::var ("deep"));
    EXPECT_EQ (evaluate ("results[2][1]"), juce::var (500));
    EXPECT_TRUE (evaluate ("results[2][2].error").toString().isNotEmpty());

    // Bytes that are no UTF-8 give an answer either way, never a crash.
    EXPECT_EQ (evaluate ("results[3][0]"), juce::var ("badutf8"));
    EXPECT_TRUE (evaluate ("results[3][1] == 200 || results[3][1] == 500"));

    // A refused connection: (0, {}).
    evaluate ("Server.setBaseURL(\"" + closed + "\")");
    // Queued while audio is already running, so it also shows that a request made after onInit is
    // picked up, and that a new base URL applies to later calls.
    evaluate ("Server.callWithGET(\"a\", {}, onClosed)");
    ASSERT_TRUE (waitFor ("results.length == 5"));
    EXPECT_EQ (evaluate ("results[4][1]"), juce::var (0));
    // The callback still receives an object without properties, not undefined, so a script can
    // look up fields on it after a failed connection.
    const auto empty = evaluate ("results[4][2]");
    ASSERT_NE (empty.getDynamicObject(), nullptr);
    EXPECT_EQ (empty.getDynamicObject()->getProperties().size(), 0);
}

TEST_F (ServerApi, QueuedWorkWaitsWhileAudioIsNotRunning)
{
    ASSERT_GT (server->port, 0);
    ASSERT_TRUE (compile (""
                          "Server.setBaseURL(\"" +
                          server->url() + "/api\");\n"
                                          "Server.callWithGET(\"one\", {}, function(status, r) { results.push(r.path); });\n"
                                          "Server.callWithGET(\"two\", {}, function(status, r) { results.push(r.path); });\n")
                     .wasOk());
    ASSERT_FALSE (mc.getKillStateHandler().isAudioRunning());
    // Leaves time for a request to go out too early; without this pause the empty results would
    // prove nothing.
    pumpFor (800);
    EXPECT_EQ (evaluate ("results.length"), juce::var (0));

    startAudio();
    ASSERT_TRUE (waitFor ("results.length == 2"));
    // Waiting must not reorder the queue: the first call is still answered first.
    EXPECT_EQ (evaluate ("results.join(\",\")"), juce::var ("/api/one,/api/two"));
}

TEST_F (ServerApi, DownloadsAFileAndReportsItsProgressOnce)
{
    ASSERT_GT (server->port, 0);
    const auto target = folder.getChildFile ("fresh.bin");

    // Progress and stop are read inside onInit, while nothing can have started, so 0 and false are
    // expected. The slow path sends 300000 bytes in 74 chunks of up to 4096 with a pause of 20 ms
    // after each, so the transfer takes about 1.5 s or more.
    ASSERT_TRUE (compile (""
                          "Server.setBaseURL(\"" +
                          server->url() + "\");\n"
                                          "var progressCalls = 0; var before = -1; var stopIdle = true;\n"
                                          "const var d = Server.downloadFile(\"slow/a\", {}, " +
                          fileExpr (target) + ", function() {\n"
                                              "  if (!this.data.finished && this.data.numDownloaded > 0) progressCalls++;\n"
                                              "  if (this.data.finished) results.push(this.data.success);\n"
                                              "});\n"
                                              "before = d.getProgress(); stopIdle = d.stop();\n"
                                              "const var same = Server.downloadFile(\"slow/a\", {}, " +
                          fileExpr (target) + ", 0);\n")
                     .wasOk());

    EXPECT_EQ (evaluate ("before"), juce::var (0.0));
    EXPECT_EQ (evaluate ("stopIdle"), juce::var (false)) << "stop on an idle download";
    // Asking again for the same URL and target gives back the existing download instead of a
    // second one. The repeat passes 0 as its callback, yet the first function still has to be
    // called, or the wait for results below would fail.
    EXPECT_EQ (evaluate ("d == same"), juce::var (true));
    EXPECT_EQ (evaluate ("Server.getPendingDownloads().length"), juce::var (1));
    EXPECT_EQ (evaluate ("d.getFullURL()"), juce::var (server->url() + "/slow/a"));

    startAudio();
    ASSERT_TRUE (waitFor ("results.length == 1", 20000));
    EXPECT_EQ (evaluate ("results[0]"), juce::var (true));
    // The callback counts the reports that came before the last one and already had bytes. Zero is
    // allowed, as a report may be skipped or arrive late.
    EXPECT_LE ((int) evaluate ("progressCalls"), 1);
    EXPECT_EQ (sha (target), sha (source));
    // The state after success: progress stays at 1, the download no longer runs, its target can be
    // read back as a file, and there is nothing left to resume.
    EXPECT_EQ (evaluate ("d.getProgress()"), juce::var (1.0));
    EXPECT_EQ (evaluate ("d.isRunning()"), juce::var (false));
    EXPECT_EQ (evaluate ("d.getDownloadedTarget().toString(0)"), juce::var (target.getFullPathName()));
    EXPECT_EQ (evaluate ("d.resume()"), juce::var (false)) << "finished";
}

TEST_F (ServerApi, OneDownloadRunsAtATime)
{
    ASSERT_GT (server->port, 0);
    const auto a = folder.getChildFile ("a.bin"), b = folder.getChildFile ("b.bin");

    // Both downloads use the slow path, so if they did run side by side the overlap would last
    // long enough to be noticed. The second callback checks for it from inside the script as well.
    ASSERT_TRUE (compile (""
                          "Server.setBaseURL(\"" +
                          server->url() + "\");\n"
                                          "var overlap = false;\n"
                                          "const var da = Server.downloadFile(\"slow/a\", {}, " +
                          fileExpr (a) + ", function() { if (this.data.finished) results.push(\"a\"); });\n"
                                         "const var db = Server.downloadFile(\"slow/b\", {}, " +
                          fileExpr (b) + ", function() { if (da.isRunning() && this.isRunning()) overlap = true; if (this.data.finished) results.push(\"b\"); });\n")
                     .wasOk());
    startAudio();

    bool bothRan = false;
    // Watches for overlap from the test thread until both have finished. The outcome of the wait
    // is not checked here; a time-out shows up below as an incomplete results list.
    pumpUntil ([&] {
        if ((bool) evaluate ("da.isRunning() && db.isRunning()"))
            bothRan = true;
        return (bool) evaluate ("results.length == 2");
    },
               (int) (30000 * timeBoundScale));

    EXPECT_FALSE (bothRan);
    EXPECT_EQ (evaluate ("overlap"), juce::var (false));
    EXPECT_EQ (evaluate ("results.join(\",\")"), juce::var ("a,b"));
    EXPECT_EQ (sha (b), sha (source));
}

TEST_F (ServerApi, ResumeTable)
{
    ASSERT_GT (server->port, 0);
    juce::MemoryBlock all;
    source.loadFileAsData (all);
    // 300000 * 4 / 10 is 120000 bytes, so a resumed transfer has to ask for the range that starts
    // at byte 120000.
    const auto fortyPercent = (size_t) (all.getSize() * 4 / 10);

    // Three answers to a target that already holds data. With 206 the remaining 180000 bytes are
    // appended. A plain 200 carries the whole file, and appending it would give 420000 bytes, so
    // the target has to be replaced. A full target asks for a range beyond the end, gets 416, and
    // has to count as complete.
    struct Case
    {
        const char* path;
        size_t prefix;
        const char* what;
    } cases[] = {
        { "file/r", fortyPercent, "a target holding 40 % resumes with 206" },
        { "norange/r", fortyPercent, "a server that ignores Range restarts" },
        { "file/c", all.getSize(), "a complete target finishes with success" },
    };

    std::vector<juce::File> targets;
    juce::String code = "Server.setBaseURL(\"" + server->url() + "\");\n";

    for (size_t i = 0; i < std::size (cases); ++i)
    {
        targets.push_back (folder.getChildFile ("resume" + juce::String ((int) i) + ".bin"));
        targets.back().replaceWithData (all.getData(), cases[i].prefix);
        // Each callback stores the index of its case, which successOf uses as the key, and stays
        // silent until its download has finished.
        code << "Server.downloadFile(\"" << cases[i].path << "\", {}, " << fileExpr (targets.back()) << ", function() { if (this.data.finished) results.push([" << (int) i << ", this.data.success]); });\n";
    }

    ASSERT_TRUE (compile (code).wasOk());
    startAudio();
    ASSERT_TRUE (waitFor ("results.length == 3", 20000));

    for (size_t i = 0; i < std::size (cases); ++i)
    {
        EXPECT_EQ (successOf ((int) i), juce::var (true)) << cases[i].what;
        EXPECT_EQ (sha (targets[i]), sha (source)) << cases[i].what;
    }
}

TEST_F (ServerApi, CutOrErrorAnswersNeverExtendTheTargetAndResumeCompletesIt)
{
    ASSERT_GT (server->port, 0);
    juce::MemoryBlock all;
    source.loadFileAsData (all);
    // With the cut set, the server announces the full remaining length but closes the connection
    // after 50000 bytes, so the loss can be told from the length alone.
    const int cut = 50000;

    const auto fresh = folder.getChildFile ("cutfresh.bin"), partial = folder.getChildFile ("cutpartial.bin"), missing = folder.getChildFile ("missing.bin");
    partial.replaceWithData (all.getData(), 100000);
    missing.replaceWithData (all.getData(), 1000);

    // Sets the cut through a direct request before any download starts. The server answers with a
    // short JSON body, so text that is not empty confirms that the setting arrived.
    ASSERT_TRUE (juce::URL (server->url() + "/control?cut=" + juce::String (cut)).readEntireTextStream().isNotEmpty());

    ASSERT_TRUE (compile (""
                          "Server.setBaseURL(\"" +
                          server->url() + "\");\n"
                                          "const var d1 = Server.downloadFile(\"cut/f\", {}, " +
                          fileExpr (fresh) + ", function() { if (this.data.finished) results.push([\"f\", this.data.success]); });\n"
                                             "const var d2 = Server.downloadFile(\"cut/p\", {}, " +
                          fileExpr (partial) + ", function() { if (this.data.finished) results.push([\"p\", this.data.success]); });\n"
                                               "const var d3 = Server.downloadFile(\"missing/m\", {}, " +
                          fileExpr (missing) + ", function() { if (this.data.finished) results.push([\"m\", this.data.success]); });\n")
                     .wasOk());
    startAudio();
    ASSERT_TRUE (waitFor ("results.length == 3", 20000));
    for (const auto* name : { "f", "p", "m" })
        EXPECT_EQ (successOf (name), juce::var (false)) << name;

    // Never more than arrived whole, and always a prefix of the file.
    for (const auto& f : { fresh, partial, missing })
    {
        juce::MemoryBlock got;
        f.loadFileAsData (got);
        EXPECT_TRUE (isPrefix (got, all)) << f.getFileName();
        // Upper limits per file: the fresh one may hold the 50000 bytes that came, the partial one
        // 100000 + 50000, and the missing one its original 1000.
        EXPECT_LE (got.getSize(), (size_t) (f == partial ? 100000 + cut : (f == missing ? 1000 : cut))) << f.getFileName();
    }

    EXPECT_EQ (partial.getSize(), 100000) << "a short part never extends the target";
    EXPECT_EQ (missing.getSize(), 1000) << "an error body never extends it";
    // A 404 is a final answer and can't be resumed, unlike the two cut transfers, which are
    // resumed below.
    EXPECT_EQ (evaluate ("d3.resume()"), juce::var (false)) << "an error answer finishes the download";

    ASSERT_TRUE (juce::URL (server->url() + "/control?cut=0").readEntireTextStream().isNotEmpty());
    // The second resume is evaluated after the first one returned true, so a single true covers
    // both.
    EXPECT_EQ (evaluate ("d1.resume() && d2.resume()"), juce::var (true));
    // The two resumed downloads each report their end once more, which takes the count from 3 to
    // 5. Their first entries still say false, so success is judged by the hashes.
    ASSERT_TRUE (waitFor ("results.length == 5", 20000));
    EXPECT_EQ (sha (fresh), sha (source));
    EXPECT_EQ (sha (partial), sha (source));
}

TEST_F (ServerApi, BadTargetsAndCallbacks)
{
    ASSERT_GT (server->port, 0);
    // A download without a function still runs.
    const auto target = folder.getChildFile ("nocb.bin");
    // The callback argument is a text, not a function. The download must be accepted all the same
    // and run without reporting.
    ASSERT_TRUE (compile ("Server.setBaseURL(\"" + server->url() + "\");\n"
                                                                   "const var d = Server.downloadFile(\"file/n\", {}, " +
                          fileExpr (target) + ", \"no function\");\n")
                     .wasOk());

    // Unsuitable targets give a void result and, as the count of pending downloads shows, leave
    // nothing in the queue: it still holds the one accepted above.
    EXPECT_TRUE (evaluate ("Server.downloadFile(\"file/x\", {}, " + fileExpr (folder) + ", function() {})").isVoid()) << "a directory";
    EXPECT_TRUE (evaluate ("Server.downloadFile(\"file/x\", {}, \"" + folder.getChildFile ("x").getFullPathName() + "\", function() {})").isVoid()) << "a path text";
    EXPECT_TRUE (evaluate ("Server.downloadFile(\"file/x\", {}, 5, function() {})").isVoid());
    EXPECT_EQ (evaluate ("Server.getPendingDownloads().length"), juce::var (1));
    // The sum on the right has no term for StatusNoConnection, which therefore has to be 0, the
    // status that a refused connection reports.
    EXPECT_EQ (evaluate ("Server.StatusOK + Server.StatusNotFound + Server.StatusServerError + Server.StatusAuthenticationFail + Server.StatusNoConnection"), juce::var (200 + 404 + 500 + 403));

    startAudio();
    // There is no callback to wait for, so the target itself is polled until its hash matches. The
    // hash also keeps a file that exists but is still growing from passing.
    ASSERT_TRUE (pumpUntil ([&] { return target.existsAsFile() && sha (target) == sha (source); }, (int) (10000 * timeBoundScale)));
}

TEST_F (ServerApi, IsOnlineProbesTheHostsFromTheSettings)
{
    ASSERT_GT (server->port, 0);
    const auto closed = "127.0.0.1:" + juce::String (srvClosedPort());
    ASSERT_TRUE (compile ("").wasOk());

    // The settings take a host and port without a scheme. One host that answers is enough to count
    // as online, even though the other refuses the connection.
    mc.set (TovelSettings::KeyIds::OnlineCheckHost, "127.0.0.1:" + juce::String (server->port));
    mc.set (TovelSettings::KeyIds::OnlineCheckSecureHost, closed);
    EXPECT_EQ (evaluate ("Server.isOnline()"), juce::var (true));

    // Clears the first settings group before both hosts are set to the closed port, so a reachable
    // host stored there earlier can't affect the second answer.
    mc.getSettingsData()->getRoot().getChild (0).removeAllChildren (nullptr);
    mc.set (TovelSettings::KeyIds::OnlineCheckHost, closed);
    mc.set (TovelSettings::KeyIds::OnlineCheckSecureHost, closed);
    EXPECT_EQ (evaluate ("Server.isOnline()"), juce::var (false));
}

TEST_F (ServerApi, DestructionCancelsStalledTransfersWithinTheLimit)
{
    ASSERT_GT (server->port, 0);
    const auto target = folder.getChildFile ("stall.bin");
    // The stall path sleeps for 60 s and sends nothing, so both the request and the download are
    // stuck in a read when the script goes away.
    ASSERT_TRUE (compile (""
                          "Server.setBaseURL(\"" +
                          server->url() + "\");\n"
                                          "Server.callWithGET(\"stall\", {}, function(status, r) { results.push(status); });\n"
                                          "const var d = Server.downloadFile(\"stall\", {}, " +
                          fileExpr (target) + ", 0);\n")
                     .wasOk());
    startAudio();
    ASSERT_TRUE (pumpUntil ([this] { return (bool) evaluate ("d.isRunning()"); }, (int) (5000 * timeBoundScale)));
    // Gives the transfers time to get past connecting and into waiting for an answer, the state in
    // which cancelling is harder.
    pumpFor (300);

    // A recompile drops the interpreter and with it the Server.
    const auto start = juce::Time::getMillisecondCounterHiRes();
    ASSERT_TRUE (compile ("").wasOk());
    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;

    // The server would hold the connection for 60 s, so staying below 3 s, before scaling, shows
    // that the transfers were cancelled and not waited out.
    EXPECT_LT (elapsed, 3000.0 * timeBoundScale);
    EXPECT_FALSE (target.existsAsFile()) << "nothing arrived";
}

TEST_F (ServerApi, ATransferLeftRunningPastItsWaitEndsByItselfOnceItsDownloadIsGone)
{
    ASSERT_GT (server->port, 0);
    const auto target = folder.getChildFile ("outlived.bin");
    ASSERT_TRUE (compile ("Server.setBaseURL(\"" + server->url() + "\");\n"
                                                                   "const var d = Server.downloadFile(\"stall\", {}, " +
                          fileExpr (target) + ", function() { results.push(this.data.finished); });\n")
                     .wasOk());
    startAudio();
    ASSERT_TRUE (waitFor ("d.isRunning()", 5000));

    // The network threads of this download: the transfer thread's own name is longer than the
    // system keeps, so it goes by the name of the thread that started it.
    const auto networkThreads = [] {
        // On Linux each folder in /proc/self/task is named after a thread id, and its comm file
        // holds the thread's name cut to 15 characters. That is why the second name is compared as
        // the 15-character start "Download Transf".
        juce::StringArray ids;

        for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
        {
            const auto name = task.getChildFile ("comm").loadFileAsString().trim();

            if (name == "Server Thread" || name.startsWith ("Download Transf"))
                ids.add (task.getFileName());
        }

        return ids;
    };
    // The ids are noted before the recompile, so a network thread started later has a different id
    // and does not keep the wait below from ending.
    const auto threads = networkThreads();

    // A wait of nothing stands in for a connection that stalls past the destruction's wait: the
    // transfer is cancelled but still running when the wait gives up on it, and is kept.
    juce::WeakReference<ConstScriptingObject> download;
    {
        // This reference to the download must be gone before the recompile, or it would keep the
        // object alive and the weak reference could not become null. The inner block ends it in
        // time.
        const auto d = evaluate ("d");
        auto* object = dynamic_cast<ScriptingObjects::ScriptDownloadObject*> (d.getObject());
        ASSERT_NE (object, nullptr);
        download = object;
        object->cancelAndWait (0);
    }

    ASSERT_TRUE (compile ("").wasOk());
    EXPECT_EQ (download.get(), nullptr) << "the recompile freed the download";

    // The kept thread ends by itself. Whether its last report comes before or after the object
    // goes is the thread's race; when after, AddressSanitizer sees any write into the freed one.
    EXPECT_TRUE (pumpUntil ([&] {
        const auto alive = networkThreads();

        for (const auto& id : threads)
            if (alive.contains (id))
                return false;

        return true;
    },
                            (int) (10000 * timeBoundScale)));
    EXPECT_FALSE (target.existsAsFile());
}

TEST_F (ServerApi, TheProbeTimeDoesNotCountAgainstTheScriptsTimeLimit)
{
    // A listener that never answers: each probe waits its full connection time-out, together
    // longer than the shortest compile time limit (2 s).
    juce::StreamingSocket silent;
    ASSERT_TRUE (silent.createListener (0, "127.0.0.1"));
    const auto host = "127.0.0.1:" + juce::String (silent.getBoundPort());
    mc.set (TovelSettings::KeyIds::CompileTimeout, 2.0);
    mc.set (TovelSettings::KeyIds::OnlineCheckHost, host);
    mc.set (TovelSettings::KeyIds::OnlineCheckSecureHost, host);

    const auto start = juce::Time::getMillisecondCounterHiRes();
    // The loop after the probe matters: it is script code that still has to run once more than two
    // seconds have passed, so a limit that counted the probe's waiting time would stop it and fail
    // the compile.
    ASSERT_TRUE (compile ("var online = Server.isOnline();\nvar n = 0;\nfor (i = 0; i < 100; i++) n++;").wasOk());
    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;

    // Guards the test itself: had the probes returned sooner, a compile that succeeds would say
    // nothing about the time limit. This lower bound is therefore not scaled.
    EXPECT_GT (elapsed, 2000.0) << "the probes took longer than the time limit";
    EXPECT_EQ (evaluate ("online"), juce::var (false));
}

TEST_F (ServerApi, AStoppedDownloadKeepsWhatArrivedAndResumesFromIt)
{
    ASSERT_GT (server->port, 0);
    const auto target = folder.getChildFile ("stopped.bin");
    ASSERT_TRUE (compile ("Server.setBaseURL(\"" + server->url() + "\");\n"
                                                                   "const var d = Server.downloadFile(\"slow/s\", {}, " +
                          fileExpr (target) + ", function() { if (this.data.finished) results.push(this.data.success); });\n")
                     .wasOk());
    startAudio();
    // More than a tenth is over 30000 of the 300000 bytes, or eight chunks of the slow path, so
    // there is something to keep and much still to come.
    ASSERT_TRUE (waitFor ("d.getProgress() > 0.1", 10000));
    EXPECT_EQ (evaluate ("d.stop()"), juce::var (true));
    // Stopping also ends with a last report, marked as finished but without success, and the
    // download then offers no finished target.
    ASSERT_TRUE (waitFor ("results.length == 1", 10000));
    EXPECT_EQ (evaluate ("results[0]"), juce::var (false));
    EXPECT_EQ (evaluate ("d.isRunning()"), juce::var (false));
    EXPECT_TRUE (evaluate ("d.getDownloadedTarget()").isVoid());

    juce::MemoryBlock all, got;
    source.loadFileAsData (all);
    target.loadFileAsData (got);
    // The stop must have landed in the middle: an empty or complete target would make both the
    // prefix check and the resume below meaningless.
    ASSERT_GT (got.getSize(), 0u);
    ASSERT_LT (got.getSize(), all.getSize());
    EXPECT_EQ (memcmp (got.getData(), all.getData(), got.getSize()), 0) << "a prefix of the file";

    // Continues from the bytes already on disk. The matching hash at the end shows that old and
    // new parts meet without a gap or an overlap.
    EXPECT_EQ (evaluate ("d.resume()"), juce::var (true));
    ASSERT_TRUE (waitFor ("results.length == 2", 20000));
    EXPECT_EQ (evaluate ("results[1]"), juce::var (true));
    EXPECT_EQ (sha (target), sha (source));
}

TEST_F (ServerApi, ATargetDeletedWhileItsRestArrivesIsNotRebuiltFromTheRest)
{
    ASSERT_GT (server->port, 0);
    juce::MemoryBlock all;
    source.loadFileAsData (all);
    const auto target = folder.getChildFile ("deleted.bin");
    // The target starts with 120000 bytes, leaving 180000 to fetch. The held path sends 90000 of
    // those and then waits for the release request, for at most 60 s.
    target.replaceWithData (all.getData(), all.getSize() * 4 / 10);

    ASSERT_TRUE (compile ("Server.setBaseURL(\"" + server->url() + "\");\n"
                                                                   "const var d = Server.downloadFile(\"held/d\", {}, " +
                          fileExpr (target) + ", function() { if (this.data.finished) results.push(this.data.success); });\n")
                     .wasOk());
    startAudio();

    // The server holds back the second half of the rest until the target is gone, however slow
    // the machine.
    ASSERT_TRUE (waitFor ("d.getProgress() > 0.5", 10000));
    // The order is the point: the target goes while the transfer is held, and the release then
    // lets the rest arrive for a file that no longer exists.
    ASSERT_TRUE (target.deleteFile());
    ASSERT_TRUE (juce::URL (server->url() + "/release").readEntireTextStream().isNotEmpty());
    ASSERT_TRUE (waitFor ("results.length == 1", 20000));

    // The rest alone starts at byte 120000 of the source, so writing it to a new file would give a
    // target with the wrong beginning. The download has to fail instead.
    EXPECT_EQ (evaluate ("results[0]"), juce::var (false));
    EXPECT_FALSE (target.existsAsFile()) << "nothing made the target again";
    juce::MemoryBlock got;
    target.loadFileAsData (got);
    EXPECT_TRUE (isPrefix (got, all)) << "the target holds " << got.getSize() << " bytes that are no prefix of the file";
}

TEST_F (ServerApi, HostileRangeAnswersNeverPutUncheckedBytesIntoTheTarget)
{
    ASSERT_GT (server->port, 0);
    juce::MemoryBlock all;
    source.loadFileAsData (all);
    const auto prefix = all.getSize() * 4 / 10;
    // In order: a range that starts at 0 although a later one was asked for, a 206 without
    // Content-Range, a length 1000 bytes above what is sent, a redirect to itself, a header of
    // 200000 characters, and 7000 bytes sent beyond the announced length.
    const char* kinds[] = { "elsewhere", "norange", "longer", "loop", "hugeheader", "extra" };

    // Each download's last report alone says finished. Its earlier reports may run only after
    // the transfer ended (a busy scripting thread), so isRunning(), read when the callback runs,
    // cannot tell them apart from the last.
    std::vector<juce::File> targets;
    juce::String code = "Server.setBaseURL(\"" + server->url() + "\");\n";

    for (const auto* kind : kinds)
    {
        targets.push_back (folder.getChildFile (juce::String ("hostile-") + kind + ".bin"));
        targets.back().replaceWithData (all.getData(), prefix);
        code << "Server.downloadFile(\"hostile/" << kind << "\", {}, " << fileExpr (targets.back()) << ", function() { if (this.data.finished) results.push([\"" << kind << "\", this.data.success]); });\n";
    }

    ASSERT_TRUE (compile (code).wasOk());
    startAudio();
    ASSERT_TRUE (waitFor ("results.length == " + juce::String ((int) std::size (kinds)), 20000)) << juce::JSON::toString (evaluate ("results"), true);

    for (size_t i = 0; i < std::size (kinds); ++i)
    {
        juce::MemoryBlock got;
        targets[i].loadFileAsData (got);
        const bool success = (bool) successOf (kinds[i]);
        // Whatever the answer was, the 120000 bytes from before must still be there, and anything
        // added must match the source at that position.
        EXPECT_TRUE (got.getSize() >= prefix && isPrefix (got, all)) << kinds[i] << ": " << got.getSize() << " bytes";
        // Leaves open which kinds may succeed but ties the report to the file: success exactly
        // when the target is complete. For a target that is already a prefix, full size means it
        // equals the source.
        EXPECT_EQ (success, got.getSize() == all.getSize()) << kinds[i];
    }
}

TEST_F (ServerApi, RecompilingOrDeletingTheScriptDuringADownloadEndsItCleanly)
{
    ASSERT_GT (server->port, 0);
    const auto target = folder.getChildFile ("recompiled.bin");
    // Used for two rounds, one ended by a recompile and one by removing the processor. The
    // callback pushes at each report, so reports are likely to be on their way at that moment, and
    // the stalled request adds a transfer that won't end by itself.
    const auto code = "Server.setBaseURL(\"" + server->url() + "\");\n"
                                                               "const var d = Server.downloadFile(\"slow/x\", {}, " +
                      fileExpr (target) + ", function() { results.push(this.data.numDownloaded); });\n"
                                          "Server.callWithGET(\"stall\", {}, function(s, r) { results.push(s); });\n";
    ASSERT_TRUE (compile (code).wasOk());
    startAudio();
    ASSERT_TRUE (waitFor ("d.getProgress() > 0.1", 10000));

    // Reports queued by the old transfer meet the new script; none may reach a freed object.
    const auto start = juce::Time::getMillisecondCounterHiRes();
    ASSERT_TRUE (compile ("").wasOk());
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 4000.0 * timeBoundScale);
    // The condition is false throughout, so this simply pumps messages for 300 ms and lets late
    // reports be delivered.
    pumpUntil ([] { return false; }, 300);

    ASSERT_TRUE (compile (code).wasOk());
    ASSERT_TRUE (waitFor ("d.getProgress() > 0.1", 10000));
    // The simulated audio stops first, so nothing is rendering the chain while the script is taken
    // out of it.
    audio.reset();
    root.getMidiProcessorChain()->getHandler()->remove (script);
    // The pointer must not be used after the removal; clearing it turns any later use into an
    // obvious null access.
    script = nullptr;
    pumpUntil ([] { return false; }, 300);
}

TEST_F (ServerApi, AFullDiskFailsTheDownloadAndKeepsTheOldTarget)
{
    ASSERT_GT (server->port, 0);
    juce::MemoryBlock all;
    source.loadFileAsData (all);

    // No file may grow past 250000 bytes: a fresh part fails while it arrives, the rest of a
    // 200000-byte prefix arrives whole and fails while it is appended.
    struct Case
    {
        const char* name;
        size_t prefix;
    } cases[] = { { "fresh", 0 }, { "append", 200000 } };

    std::vector<juce::File> targets;
    juce::String code = "Server.setBaseURL(\"" + server->url() + "\");\n";

    // Only the last report of each transfer is gathered (see the hostile-range test).
    for (const auto& c : cases)
    {
        targets.push_back (folder.getChildFile (juce::String ("full-") + c.name + ".bin"));

        // The fresh case starts without any file, so afterwards it must be either absent or empty.
        if (c.prefix > 0)
            targets.back().replaceWithData (all.getData(), c.prefix);

        // The case name serves as the script variable, the last part of the URL and the results
        // key, which is why append.resume() can be called further down.
        code << "const var " << c.name << " = Server.downloadFile(\"file/" << c.name << "\", {}, " << fileExpr (targets.back()) << ", function() { if (this.data.finished) results.push([\"" << c.name << "\", this.data.success]); });\n";
    }

    ASSERT_TRUE (compile (code).wasOk());

    {
        // The limit is in force from before the transfers start until both have reported, and the
        // end of this block lifts it again, which the resume at the end of the test needs.
        ScopedFileSizeLimit limit (250000);
        startAudio();
        ASSERT_TRUE (waitFor ("results.length == 2", 20000)) << juce::JSON::toString (evaluate ("results"), true);
    }

    for (size_t i = 0; i < std::size (cases); ++i)
    {
        EXPECT_EQ (successOf (cases[i].name), juce::var (false)) << cases[i].name << " in " << juce::JSON::toString (evaluate ("results"), true);
        // For the append case the target must hold exactly 200000 bytes. An append that stopped at
        // the limit would leave 250000, so a partly written rest has to be undone.
        EXPECT_EQ (targets[i].existsAsFile() ? (size_t) targets[i].getSize() : 0u, cases[i].prefix) << cases[i].name << ": the old target is kept as it was";
    }

    // A failed write leaves the download resumable, unlike an error answer from the server. The
    // target must then grow from 200000 to the full 300000 bytes.
    EXPECT_EQ (evaluate ("append.resume()"), juce::var (true)) << "room again: the append is tried once more";
    ASSERT_TRUE (waitFor ("results.length == 3", 20000));
    EXPECT_EQ (sha (targets[1]), sha (source));
}

TEST_F (ServerApi, AHugeOrNeverEndingAnswerFailsInsteadOfFillingTheMemory)
{
#if defined(VELMORA_ASAN) || defined(VELMORA_TSAN)
    GTEST_SKIP() << "tens of megabytes through an instrumented stream take over a minute each";
#else
    // A 50 MB answer that is no JSON, and one that never ends (stopped at the cap).
    ASSERT_GT (server->port, 0);
    // Neither answer ever becomes JSON: the first is 52428800 letters, the second goes on until
    // the client closes the connection. A client that waited for its end would not reach the
    // second callback.
    ASSERT_TRUE (compile ("Server.setBaseURL(\"" + server->url() + "\");\n"
                                                                   "Server.callWithGET(\"big\", {}, function(status, r) { results.push([status, r]); });\n"
                                                                   "Server.callWithGET(\"endless\", {}, function(status, r) { results.push([status, r]); });\n")
                     .wasOk());
    startAudio();
    ASSERT_TRUE (waitFor ("results.length == 2", 60000));

    for (int i = 0; i < 2; ++i)
    {
        // The server sent status 200 both times; the 500 and the error text come from the client
        // side, as for any answer that is not JSON.
        EXPECT_EQ (evaluate ("results[" + juce::String (i) + "][0]"), juce::var (500)) << i;
        EXPECT_TRUE (evaluate ("results[" + juce::String (i) + "][1].error").toString().isNotEmpty()) << i;
    }
#endif
}
