/*
 * Binds a listening socket in the constructor, then answers clients one after another on a
 * background thread until the destructor or the lifetime ends it. The request text is read once
 * and not examined, so every path gets the same 200 answer. The stop flag and the two counters are
 * atomic because the test's thread and the server's share them; the other members are set before
 * the thread starts and only read by it.
 */
#pragma once

#include <juce_core/juce_core.h>

#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace velmora::test
{

/** A one-thread HTTP server on port 80 of a random 127.x.y.z address (addresses that links
    without a port can reach), serving one body to every GET, or stalling: accepting and never
    answering. Stops itself after lifetimeMs. Needs the right to bind port 80 (root);
    isRunning() is false otherwise. A trickle sends the body a few bytes at a time,
    bytesPerSecond; repeats sends it that many times over as one answer, until the client leaves. */
class LoopbackHttpServer
{
public:
    explicit LoopbackHttpServer (juce::MemoryBlock body, bool stall = false, int lifetimeMs = 20000, int trickleBytesPerSecond = 0, int repeatCount = 1)
        : bodyData (std::move (body)), stalled (stall), bytesPerSecond (trickleBytesPerSecond), repeats (repeatCount)
    {
        std::random_device rd;

        // A taken address costs one attempt and a new one is drawn. If all 20 fail, fd stays -1
        // and no thread starts.
        for (int attempt = 0; attempt < 20 && fd < 0; ++attempt)
        {
            const int s = ::socket (AF_INET, SOCK_STREAM, 0);
            if (s < 0)
                return;

            const int one = 1;
            ::setsockopt (s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof (one));
            sockaddr_in a {};
            a.sin_family = AF_INET;
            a.sin_port = htons (80);
            // Each part is 1 to 250 (a remainder of 41 gives 42), which keeps 0 and 255 out of the
            // address.
            const auto host = "127." + juce::String (1 + rd() % 250) + "." + juce::String (1 + rd() % 250) + "." + juce::String (1 + rd() % 250);
            ::inet_pton (AF_INET, host.toRawUTF8(), &a.sin_addr);

            if (::bind (s, reinterpret_cast<sockaddr*> (&a), sizeof (a)) == 0 && ::listen (s, 8) == 0)
            {
                fd = s;
                address = host;
            }
            else
                ::close (s);
        }

        if (fd >= 0)
            thread = std::thread ([this, lifetimeMs] { run (lifetimeMs); });
    }

    ~LoopbackHttpServer()
    {
        // The thread must be joined before fd is closed, since it still polls and accepts on it.
        stop = true;
        if (thread.joinable())
            thread.join();
        if (fd >= 0)
            ::close (fd);
    }

    // Stays true after the lifetime has run out, as only the destructor closes fd.
    bool isRunning() const noexcept { return fd >= 0; }

    /** "http://127.x.y.z" + path. */
    juce::String url (const juce::String& path) const { return "http://" + address + path; }

    int getNumRequests() const noexcept { return requests.load(); }

    /** Body bytes the clients took. */
    juce::int64 getBytesSent() const noexcept { return bytesSent.load(); }

private:
    void run (int lifetimeMs)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) lifetimeMs;
        std::vector<int> held;

        while (! stop && juce::Time::getMillisecondCounter() < end)
        {
            pollfd p { fd, POLLIN, 0 };

            // The 50 ms timeout lets an idle loop look at stop and the deadline again.
            if (::poll (&p, 1, 50) <= 0)
                continue;

            const int c = ::accept (fd, nullptr, nullptr);
            if (c < 0)
                continue;

            char buffer[4096];
            const auto n = ::recv (c, buffer, sizeof (buffer), 0);
            juce::ignoreUnused (n);
            ++requests;

            if (stalled)
            {
                // Kept open until the loop ends: closing it here would show the client a
                // disconnect instead of a silent server.
                held.push_back (c);
                continue;
            }

            // The length covers all repeats, so the client sees one long body: 1000 bytes three
            // times announce 3000.
            const auto length = (juce::int64) bodyData.getSize() * repeats;
            const juce::String head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " + juce::String (length) + "\r\nConnection: close\r\n\r\n";
            ::send (c, head.toRawUTF8(), head.getNumBytesAsUTF8(), MSG_NOSIGNAL);
            sendBody (c, end);
            ::close (c);
        }

        for (auto c : held)
            ::close (c);
    }

    void sendBody (int c, juce::uint32 end)
    {
        const auto* data = static_cast<const char*> (bodyData.getData());
        // A trickle sends ten steps a second: 50 bytes per second become 5 bytes every 100 ms.
        // Rates below 10 still send 1 byte a step, or the loop would never advance.
        const size_t step = bytesPerSecond > 0 ? (size_t) juce::jmax (1, bytesPerSecond / 10) : bodyData.getSize();

        for (int r = 0; r < repeats; ++r)
        {
            for (size_t pos = 0; pos < bodyData.getSize(); pos += step)
            {
                if (stop || juce::Time::getMillisecondCounter() >= end)
                    return;

                // MSG_NOSIGNAL turns a client that has left into an error return; a SIGPIPE would
                // by default end the test process.
                const auto sent = ::send (c, data + pos, juce::jmin (step, bodyData.getSize() - pos), MSG_NOSIGNAL);
                if (sent <= 0)
                    return;

                bytesSent += sent;

                if (bytesPerSecond > 0)
                    juce::Thread::sleep (100);
            }
        }
    }

    juce::MemoryBlock bodyData;
    bool stalled;
    int bytesPerSecond, repeats;
    int fd = -1;
    juce::String address;
    std::atomic<bool> stop { false };
    std::atomic<int> requests { 0 };
    std::atomic<juce::int64> bytesSent { 0 };
    std::thread thread;
};

} // namespace velmora::test
