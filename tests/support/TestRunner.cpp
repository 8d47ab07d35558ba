#include "TestRunner.h"
#include "TemporaryHome.h"
#include "ThreadStarts.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace
{
/** Writes the name of every test that ran more than one thread (a thread started during it, or
    threads beside this one when it began) into the file VELMORA_THREADED_TESTS_FILE names, a
    line each, appended. The main test run writes it, one test per process; the ThreadSanitizer
    stage runs the tests it lists, since a test that never runs a second thread has no race to
    find. */
class ThreadedTestRecorder : public ::testing::EmptyTestEventListener
{
public:
    explicit ThreadedTestRecorder (std::string fileToAppendTo) : file (std::move (fileToAppendTo)) {}

    void OnTestStart (const ::testing::TestInfo&) override
    {
        threadsStartedBefore = velmora::test::getNumThreadsStarted();
        threadsAliveAtStart = countThreadsAlive();
    }

    void OnTestEnd (const ::testing::TestInfo& info) override
    {
        if (velmora::test::getNumThreadsStarted() == threadsStartedBefore && threadsAliveAtStart <= 1)
            return;

        const auto line = std::string (info.test_suite_name()) + "." + info.name() + "\n";

        // One write of one line with O_APPEND: the processes of a parallel run never interleave.
        const int fd = ::open (file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);

        if (fd >= 0)
        {
            [[maybe_unused]] const auto written = ::write (fd, line.data(), line.size());
            ::close (fd);
        }
    }

private:
    static int countThreadsAlive()
    {
        std::error_code error;
        int n = 0;

        for (auto it = std::filesystem::directory_iterator ("/proc/self/task", error); ! error && it != std::filesystem::directory_iterator(); it.increment (error))
            ++n;

        return n;
    }

    std::string file;
    int64_t threadsStartedBefore = 0;
    int threadsAliveAtStart = 0;
};

/** Runs only the tests named in the file (one "Suite.Name" a line) and not excluded by a
    negative --gtest_filter: the ThreadSanitizer stage runs so the tests the main run found to
    use threads. A filter of any length, which an argument or variable could not carry. */
void runOnlyTestsListedIn (const char* path)
{
    std::ifstream in (path);
    std::string filter, name;

    while (std::getline (in, name))
        if (! name.empty())
            filter += (filter.empty() ? "" : ":") + name;

    // No test listed runs none; an unreadable list is an error, not a pass.
    if (! in.eof())
    {
        std::fprintf (stderr, "cannot read the test list %s\n", path);
        std::exit (1);
    }

    const std::string given = GTEST_FLAG_GET (filter);
    const auto negative = given.find ('-');
    GTEST_FLAG_SET (filter, (filter.empty() ? std::string ("-*") : filter) + (negative != std::string::npos ? given.substr (negative) : std::string()));
}
} // namespace

namespace velmora::test
{
int runAllTests (int argc, char** argv, MessageThread messageThread)
{
    ScopedTemporaryHome home;
    ::testing::InitGoogleTest (&argc, argv);

    if (const char* list = std::getenv ("VELMORA_TESTS_LISTED_IN"); list != nullptr && *list != 0)
        runOnlyTestsListedIn (list);

    if (const char* file = std::getenv ("VELMORA_THREADED_TESTS_FILE"); file != nullptr && *file != 0 && getNumThreadsStarted() >= 0)
        ::testing::UnitTest::GetInstance()->listeners().Append (new ThreadedTestRecorder (file));

    if (messageThread == MessageThread::thisThread)
    {
        juce::ScopedJuceInitialiser_GUI juceInitialiser;
        return RUN_ALL_TESTS();
    }

    // As a plug-in host runs it: the toolkit's message loop dispatching on a thread of its own
    // for the whole run, the tests on this one.
    juce::WaitableEvent started, stopPosted;

    std::thread loop ([&started, &stopPosted] {
        juce::ScopedJuceInitialiser_GUI juceInitialiser;
        started.signal();
        juce::MessageManager::getInstance()->runDispatchLoop();

        // The message manager goes only once the post that stopped the loop has returned.
        stopPosted.wait();
    });

    started.wait();
    const int result = RUN_ALL_TESTS();

    // The loop is ended from inside: the toolkit's stop writes a flag after posting the quit
    // message, which another thread would race with the loop deleting the message manager.
    juce::MessageManager::callAsync ([] { juce::MessageManager::getInstance()->stopDispatchLoop(); });
    stopPosted.signal();
    loop.join();
    return result;
}
} // namespace velmora::test
