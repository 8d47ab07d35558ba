#include "core/threading/SampleThreadPool.h"
#include "support/BlockingJob.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

using namespace tovel;
using velmora::test::BlockingJob;

namespace
{
struct RecordingJob : public SampleThreadPool::Job
{
    RecordingJob (juce::String n, std::vector<juce::String>& log, int runsWanted = 1)
        : Job (n), order (log), runsLeft (runsWanted) {}

    ~RecordingJob() override { detachFromPool(); }

    JobStatus execute() override
    {
        order.push_back (getName());
        ++runs;
        return --runsLeft > 0 ? jobNeedsRunningAgain : jobHasFinished;
    }

    std::vector<juce::String>& order;
    int runsLeft;
    std::atomic<int> runs { 0 };
};

bool waitFor (std::function<bool()> condition)
{
    for (int i = 0; i < 5000; ++i)
    {
        if (condition())
            return true;

        juce::Thread::sleep (1);
    }

    return condition();
}
} // namespace

TEST (SampleThreadPool, RunsJobsInOrderAndPutsRunAgainJobsAtTheEnd)
{
    SampleThreadPool pool;
    EXPECT_EQ (pool.getThreadName(), "Sample Loading Thread");

    std::vector<juce::String> order;
    BlockingJob blocker;
    RecordingJob a ("a", order, 2), b ("b", order), c ("c", order);
    pool.addJob (&blocker);
    pool.addJob (&a);
    pool.addJob (&b);
    pool.addJob (&c);
    EXPECT_TRUE (a.isQueued());

    pool.startThread();
    ASSERT_TRUE (waitFor ([&] { return blocker.started.load(); }));
    blocker.release = true;
    ASSERT_TRUE (waitFor ([&] { return ! a.isQueued() && ! c.isQueued(); }));

    EXPECT_EQ (order, (std::vector<juce::String> { "a", "b", "c", "a" }));
    EXPECT_FALSE (a.isRunning());
}

TEST (SampleThreadPool, JobsBeyondTheInitialRoomAllRunInOrder)
{
    // The queue starts with one block and grows on the posting thread.
    SampleThreadPool pool;
    std::vector<juce::String> order, expected;
    std::vector<std::unique_ptr<RecordingJob>> jobs;
    BlockingJob blocker;
    pool.addJob (&blocker);

    for (int i = 0; i < 4 * SampleThreadPool::queueCapacity; ++i)
    {
        jobs.push_back (std::make_unique<RecordingJob> (juce::String (i), order));
        expected.push_back (juce::String (i));
        ASSERT_TRUE (pool.addJob (jobs.back().get()));
    }

    pool.startThread();
    ASSERT_TRUE (waitFor ([&] { return blocker.started.load(); }));
    blocker.release = true;
    ASSERT_TRUE (waitFor ([&] { return ! jobs.back()->isQueued(); }));

    EXPECT_EQ (order, expected);
}

TEST (SampleThreadPool, DestroyedRemovedAndSupersededEntriesDoNotRun)
{
    SampleThreadPool pool;
    std::vector<juce::String> order;
    RecordingJob kept ("kept", order), removed ("removed", order), twice ("twice", order);

    {
        RecordingJob gone ("gone", order);
        pool.addJob (&gone);
    }

    pool.addJob (&removed);
    pool.removeJob (&removed);
    EXPECT_FALSE (removed.isQueued());

    pool.addJob (&twice);
    pool.addJob (&kept);
    pool.addJob (&twice); // the newer entry replaces the first

    pool.startThread();
    ASSERT_TRUE (waitFor ([&] { return ! twice.isQueued() && ! kept.isQueued(); }));
    EXPECT_EQ (order, (std::vector<juce::String> { "kept", "twice" }));
}

TEST (SampleThreadPool, ClearingPendingJobsAsksThemToStop)
{
    SampleThreadPool pool;
    std::vector<juce::String> order;
    RecordingJob a ("a", order), b ("b", order);
    pool.addJob (&a);
    pool.addJob (&b);
    pool.clearPendingJobs();

    EXPECT_FALSE (a.isQueued());
    EXPECT_TRUE (a.shouldStop());
    EXPECT_TRUE (b.shouldStop());

    pool.startThread();
    juce::Thread::sleep (50);
    EXPECT_TRUE (order.empty());

    // The pool counts what waits so it need not look at an empty queue: clearing must leave
    // that count right, or later posts would wait unseen.
    RecordingJob later ("later", order);
    pool.addJob (&later);
    ASSERT_TRUE (waitFor ([&] { return later.runs.load() == 1; }));
    EXPECT_EQ (order, (std::vector<juce::String> { "later" }));
}

TEST (SampleThreadPool, ManyThreadsPostAtOnceWhileTheThreadRuns)
{
    SampleThreadPool pool;
    pool.startThread();

    struct CountingJob : public SampleThreadPool::Job
    {
        CountingJob() : Job ("count") {}
        ~CountingJob() override { detachFromPool(); }
        JobStatus execute() override
        {
            ++runs;
            return jobHasFinished;
        }
        std::atomic<int> runs { 0 };
    };

    constexpr int numThreads = 4, postsPerThread = 2000;
    std::vector<std::unique_ptr<CountingJob>> jobs;

    for (int t = 0; t < numThreads; ++t)
    {
        jobs.push_back (std::make_unique<CountingJob>());

        if (t % 2 == 0)
            pool.enableRealtimePosting (*jobs.back());
    }

    std::vector<std::thread> threads;

    for (int t = 0; t < numThreads; ++t)
    {
        threads.emplace_back ([&, t] {
            auto& job = *jobs[(size_t) t];

            for (int i = 0; i < postsPerThread; ++i)
            {
                // Each job has one poster; it posts again once its last post has run.
                while (job.isQueued())
                    std::this_thread::yield();

                ASSERT_TRUE (pool.addJob (&job));
            }
        });
    }

    for (auto& th : threads)
        th.join();

    for (auto& j : jobs)
    {
        ASSERT_TRUE (waitFor ([&] { return ! j->isQueued(); }));
        EXPECT_EQ (j->runs.load(), postsPerThread);
    }

    EXPECT_EQ (pool.getNumRefusedPosts(), 0);
}

TEST (SampleThreadPool, AVoiceRestartedWhileThePoolIsHeldKeepsItsPosts)
{
    // A voice that stops and starts again while the pool is behind leaves a superseded entry
    // behind each time; its posts must not be refused for want of room, or the note that finally
    // sounds is refused its fill and cut. Many voices use up the blocks the queue was created with
    // (as 256 voices do); a small instrument's voice (a mono sampler retriggered fast) posts through
    // its one token far more often than its own two blocks hold, into the queue's spare room.
    struct Case
    {
        const char* what;
        int otherVoices, restarts;
    } cases[] = { { "many voices", 300, 40 }, { "a small instrument", 16, 200 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        SampleThreadPool pool;
        std::vector<juce::String> order;
        std::vector<std::unique_ptr<RecordingJob>> others;

        for (int i = 0; i < c.otherVoices; ++i)
        {
            others.push_back (std::make_unique<RecordingJob> ("other", order));
            pool.enableRealtimePosting (*others.back());
        }

        RecordingJob voice ("voice", order);
        pool.enableRealtimePosting (voice);
        pool.startThread();
        ASSERT_TRUE (waitFor ([&] { return pool.getNumQueuedJobs() == 0; }));

        BlockingJob blocker;
        pool.addJob (&blocker);
        ASSERT_TRUE (waitFor ([&] { return blocker.started.load(); }));

        int accepted = 0;

        for (int i = 0; i < c.restarts; ++i)
        {
            pool.removeJob (&voice);
            accepted += pool.addJob (&voice) ? 1 : 0;
        }

        blocker.release = true;

        EXPECT_EQ (accepted, c.restarts);
        EXPECT_EQ (pool.getNumRefusedPosts(), 0);
        ASSERT_TRUE (waitFor ([&] { return ! voice.isQueued(); }));
        EXPECT_EQ (voice.runs.load(), 1) << "only the newest entry runs";
    }
}

TEST (SampleThreadPool, AnIdleThreadStopsPromptly)
{
    auto pool = std::make_unique<SampleThreadPool>();
    pool->startThread();
    juce::Thread::sleep (20);

    const auto start = juce::Time::getMillisecondCounterHiRes();
    pool.reset();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 400.0) << "the exit signal wakes the idle wait";
}
