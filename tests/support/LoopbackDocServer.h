#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

namespace velmora::test
{

/** A small HTTP/1.0 server on 127.0.0.1 at a random port, serving files by path: an unknown
    path answers 404; stallPath(path) sends the headers and half of that body, then
    nothing more; corrupt(path) serves bytes that are
    no zstd frame. Stopped by the destructor. */
class LoopbackDocServer
{
public:
    LoopbackDocServer()
    {
        if (listener.createListener (0, "127.0.0.1"))
            thread = std::thread ([this] { run(); });
    }

    ~LoopbackDocServer()
    {
        stop = true;
        listener.close();
        if (thread.joinable())
            thread.join();
    }

    bool isRunning() const { return listener.getBoundPort() > 0; }

    /** "http://127.0.0.1:port/" (the documentation base address). */
    juce::String baseUrl() const { return "http://127.0.0.1:" + juce::String (listener.getBoundPort()) + "/"; }

    void serve (const juce::String& path, const juce::MemoryBlock& body)
    {
        const std::lock_guard<std::mutex> l (lock);
        files[path] = body;
    }

    void serve (const juce::String& path, const juce::String& text) { serve (path, juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8())); }

    void remove (const juce::String& path)
    {
        const std::lock_guard<std::mutex> l (lock);
        files.erase (path);
    }

    void corrupt (const juce::String& path) { serve (path, juce::String ("this is no zstd frame at all")); }

    /** Requests for this path get the headers and half the body, then hang (empty: none). */
    void stallPath (const juce::String& path)
    {
        const std::lock_guard<std::mutex> l (lock);
        stalledPath = path;
    }

    /** The paths asked for, in order. */
    juce::StringArray getRequests() const
    {
        const std::lock_guard<std::mutex> l (lock);
        return requests;
    }

private:
    void run()
    {
        juce::OwnedArray<juce::StreamingSocket> held;

        while (! stop)
        {
            std::unique_ptr<juce::StreamingSocket> c (listener.waitForNextConnection());

            if (c == nullptr || stop)
                break;

            juce::String request;
            char buffer[2048];

            while (! request.contains ("\r\n\r\n") && c->waitUntilReady (true, 2000) == 1)
            {
                const int n = c->read (buffer, (int) sizeof (buffer), false);
                if (n <= 0)
                    break;
                request += juce::String::fromUTF8 (buffer, n);
            }

            const auto path = request.fromFirstOccurrenceOf ("GET /", false, false).upToFirstOccurrenceOf (" ", false, false);
            juce::MemoryBlock body;
            bool found = false, stall = false;
            {
                const std::lock_guard<std::mutex> l (lock);
                requests.add (path);
                stall = stalledPath.isNotEmpty() && path == stalledPath;
                if (auto it = files.find (path); it != files.end())
                {
                    body = it->second;
                    found = true;
                }
            }

            const juce::String header = juce::String (found ? "HTTP/1.0 200 OK" : "HTTP/1.0 404 Not Found") + "\r\nContent-Length: " + juce::String ((juce::int64) body.getSize()) + "\r\nConnection: close\r\n\r\n";
            c->write (header.toRawUTF8(), (int) header.getNumBytesAsUTF8());

            if (stall)
            {
                // Half the body, then nothing: a download that hangs midway.
                c->write (body.getData(), (int) body.getSize() / 2);
                held.add (c.release());
                continue;
            }

            if (body.getSize() > 0)
                c->write (body.getData(), (int) body.getSize());
            c->close();
        }
    }

    juce::StreamingSocket listener;
    std::thread thread;
    std::atomic<bool> stop { false };
    juce::String stalledPath;
    mutable std::mutex lock;
    std::map<juce::String, juce::MemoryBlock> files;
    juce::StringArray requests;
};

} // namespace velmora::test
