#pragma once

#include "TimeBounds.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>

#if ! JUCE_WINDOWS
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace velmora::test
{
/** A temporary folder holding a FIFO, beside /dev/zero and the folder itself: the paths a hostile
    state or sample map may name where a file is expected. */
struct NonRegularFiles
{
    NonRegularFiles()
    {
        folder.createDirectory();
#if ! JUCE_WINDOWS
        fifo = folder.getChildFile ("pipe.wav");
        EXPECT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
#endif
    }

    ~NonRegularFiles() { folder.deleteRecursively(); }

    /** The paths with a name for each, for a table of cases. */
    std::vector<std::pair<const char*, juce::File>> paths() const
    {
        return { { "FIFO", fifo }, { "/dev/zero", juce::File ("/dev/zero") }, { "directory", folder } };
    }

    /** Runs load on a thread of its own and fails the test when it has not returned within the
        bound: a blocked open of the FIFO is then released by a writer that comes and goes; a load
        that still does not return (reading /dev/zero for ever) ends the test process, so the
        test itself never hangs. */
    void expectReturns (const char* what, const std::function<void()>& load) const
    {
        std::mutex lock;
        std::condition_variable changed;
        bool done = false;

        std::thread loader ([&] {
            load();
            const std::lock_guard<std::mutex> guard (lock);
            done = true;
            changed.notify_all();
        });

        bool returned;
        {
            std::unique_lock<std::mutex> guard (lock);
            returned = changed.wait_for (guard, std::chrono::duration<double> (5.0 * timeBoundScale), [&] { return done; });
        }

        EXPECT_TRUE (returned) << what << " did not return";

        if (! returned)
        {
            // Writers come and go until the load returns (each open of the FIFO blocks anew).
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double> (5.0 * timeBoundScale);
            std::unique_lock<std::mutex> guard (lock);

            while (! done && std::chrono::steady_clock::now() < deadline)
            {
#if ! JUCE_WINDOWS
                const int fd = ::open (fifo.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);

                if (fd >= 0)
                    ::close (fd);
#endif
                changed.wait_for (guard, std::chrono::milliseconds (10), [&] { return done; });
            }

            if (! done)
            {
                std::fprintf (stderr, "%s still reading after the bound: giving up\n", what);
                std::_Exit (1);
            }
        }

        loader.join();
    }

    juce::File folder { juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("velmora-nonregular-" + juce::Uuid().toString()) };
    juce::File fifo;
};
} // namespace velmora::test
