/*
 * Posts jobs to the scripting thread's pool and checks where, when and in what order they run.
 * With a simulated engine loop running, posted jobs are queued and the scripting thread works
 * through them in passes; without it a job runs inside postTask on the calling thread. Most tests
 * first block the scripting thread with a compilation job, fill the queues while it waits, then
 * release it and compare a shared log with the expected order. The remaining tests cover jobs that
 * must not run or that end in a failure.
 */
#include "core/threading/KillStateHandler.h"
#include "scripting/processors/JavascriptMidiProcessor.h"
#include "scripting/processors/JavascriptThreadPool.h"
#include "support/AllocationGuard.h"
#include "support/MessageThread.h"
#include "support/SimulatedAudioThread.h"
#include "support/TestMainController.h"

#include <atomic>
#include <mutex>

using namespace velmora::test;
using namespace tovel;

namespace
{
using Task = JavascriptThreadPool::Task;

/** What ran, in order (written on the scripting thread, read by the test). */
struct RunLog
{
    void add (const juce::String& s)
    {
        const std::lock_guard<std::mutex> sl (lock);
        entries.add (s);
    }

    // Returns a copy made under the lock, so the caller can inspect it while the scripting thread
    // goes on adding entries.
    juce::StringArray get() const
    {
        const std::lock_guard<std::mutex> sl (lock);
        return entries;
    }

    bool contains (const juce::String& s) const { return get().contains (s); }

    // Mutable so that the const get() can lock it.
    mutable std::mutex lock;
    juce::StringArray entries;
};

/** A panel whose repaint shows up in the log. */
struct LoggingPanel : public ScriptingApi::Content::ScriptPanel
{
    explicit LoggingPanel (RunLog& l) : ScriptPanel (nullptr, "Panel"), log (l) {}
    void runPaintRoutine (bool) override { log.add ("repaint"); }
    RunLog& log;
};

Task::Function logging (RunLog& log, const juce::String& name)
{
    // The log is captured by reference and has to outlive the job; the name is copied because the
    // job may run long after this function has returned.
    return [&log, name] (JavascriptProcessor*) {
        log.add (name);
        return juce::Result::ok();
    };
}

/** The engine runs (a host calls the kill-state step every millisecond), so the pool queues what
    the message thread posts. */
struct ScriptingThreadWithAudio : public ::testing::Test
{
    JavascriptThreadPool& pool() { return mc.getJavascriptThreadPool(); }

    /** Posts a compilation job that holds the scripting thread inside its pass until released. */
    void holdScriptingThread (const std::function<void()>& whileHeld = {})
    {
        // whileHeld is captured by value because the job is still waiting when this function
        // returns.
        pool().postTask (Task::Compilation, nullptr, [this, whileHeld] (JavascriptProcessor*) {
            held.store (true);
            // The wait is bounded, so a test that leaves early without signalling cannot block the
            // scripting thread for more than five seconds.
            release.wait (5000);

            // Runs after the release but still inside the compilation job, so it sees what the
            // test has queued in the meantime, before the pass moves on to those queues.
            if (whileHeld)
                whileHeld();

            return juce::Result::ok();
        });

        // Returning only once the job is running guarantees that whatever the test posts next
        // arrives in the middle of the pass.
        ASSERT_TRUE (pumpUntil ([this] { return held.load(); }));
    }

    TestMainController mc;
    SimulatedEngineLoop engine { mc };
    RunLog log;
    std::atomic<bool> held { false };
    juce::WaitableEvent release;
};
} // namespace

TEST_F (ScriptingThreadWithAudio, OnePassRunsCompilationsThenHighThenLowPriorityJobsThenRepaints)
{
    // The test keeps its own reference, so the panel lives until the log has been checked.
    juce::ReferenceCountedObjectPtr<LoggingPanel> panel (new LoggingPanel (log));

    holdScriptingThread();

    // Posted while the pass is inside its compilations, in the reverse of the order they run.
    pool().addDeferredPaintJob (panel.get());
    pool().postTask (Task::LowPriorityCallbackExecution, nullptr, logging (log, "2"));
    pool().postTask (Task::HiPriorityCallbackExecution, nullptr, logging (log, "1"));
    pool().postTask (Task::Compilation, nullptr, logging (log, "0"));
    release.signal();

    // Waiting for all four entries first means that a wrong order is reported as such and not as
    // an unfinished pass.
    ASSERT_TRUE (pumpUntil ([this] { return log.get().size() == 4; }));
    EXPECT_EQ (log.get().joinIntoString (" "), "0 1 2 repaint");
}

TEST_F (ScriptingThreadWithAudio, QueuesGrowBeyondTheirInitialRoomAndLoseNoJob)
{
    // The job queues start small and grow on the posting thread: jobs past the initial room run
    // too, in their order.
    const int perType[] = { 4 * JavascriptThreadPool::compilationQueueSize, 4 * JavascriptThreadPool::highPriorityQueueSize,
                            4 * JavascriptThreadPool::lowPriorityQueueSize };

    holdScriptingThread();

    // The type is also the index into perType, with compilations at 0 and low priority at 2.
    // Counting down posts the jobs in the reverse of the order in which the types run.
    for (int type = Task::LowPriorityCallbackExecution; type >= Task::Compilation; --type)
        for (int i = 0; i < perType[type]; ++i)
            pool().postTask (type, nullptr, logging (log, juce::String (type)));

    release.signal();

    const int total = perType[0] + perType[1] + perType[2];
    ASSERT_TRUE (pumpUntil ([&] { return log.get().size() == total; }));

    juce::StringArray expected;

    // Counting up gives the running order: all the 0 entries, then all the 1 entries, then all the
    // 2 entries. The comparison therefore fails on a lost job as well as on one that runs in the
    // wrong group.
    for (int type = Task::Compilation; type <= Task::LowPriorityCallbackExecution; ++type)
        for (int i = 0; i < perType[type]; ++i)
            expected.add (juce::String (type));

    EXPECT_EQ (log.get(), expected);
}

TEST_F (ScriptingThreadWithAudio, JobsPostedByRunningJobsRunAtOnceOrLaterInTheSamePass)
{
    // A low-priority job posted by a high-priority one waits for the low-priority queue of the
    // same pass (well within the 500 ms idle wait); the other way round it runs inside the caller.
    pool().postTask (Task::HiPriorityCallbackExecution, nullptr, [this] (JavascriptProcessor*) {
        pool().postTask (Task::LowPriorityCallbackExecution, nullptr, logging (log, "low from high"));
        log.add ("high ends");
        return juce::Result::ok();
    });

    // The limit of 400 ms is below the idle wait, so a job that was left for the next wake-up
    // would miss it.
    ASSERT_TRUE (pumpUntil ([this] { return log.contains ("low from high"); }, 400));

    // Posted only after the first pair has been logged, so the two halves cannot mix in the log.
    pool().postTask (Task::LowPriorityCallbackExecution, nullptr, [this] (JavascriptProcessor*) {
        pool().postTask (Task::HiPriorityCallbackExecution, nullptr, logging (log, "high from low"));
        log.add ("low ends");
        return juce::Result::ok();
    });

    ASSERT_TRUE (pumpUntil ([this] { return log.contains ("low ends"); }));
    // "high ends" precedes its posted job because that job was queued, while "high from low"
    // precedes "low ends" because it ran inside postTask.
    EXPECT_EQ (log.get().joinIntoString (", "), "high ends, low from high, high from low, low ends");
}

TEST_F (ScriptingThreadWithAudio, AJobPostedFromAnAudioThreadNeverRuns)
{
    std::atomic<bool> ran { false };
    // Starts at -1, so a block that never measured anything is not mistaken for zero allocations.
    std::atomic<int64_t> allocations { -1 };
    // Converted to a Task::Function here, outside the guarded block, so that the conversion is not
    // counted as an allocation of postTask.
    const Task::Function job = [&ran] (JavascriptProcessor*) {
        ran.store (true);
        return juce::Result::ok();
    };

    SimulatedAudioThread audio (
        mc, [&] {
            AllocationGuard guard;
            pool().postTask (Task::HiPriorityCallbackExecution, nullptr, job);
            allocations.store (guard.getNumAllocations());
        },
        SimulatedAudioThread::blocks (1));

    // The audio thread is stopped before the marker is posted, so its job would have been ahead of
    // the marker in the same queue.
    audio.stop();

    // A marker posted afterwards has run: the pool's queues hold nothing before it.
    pool().postTask (Task::HiPriorityCallbackExecution, nullptr, logging (log, "marker"));
    ASSERT_TRUE (pumpUntil ([this] { return log.contains ("marker"); }));
    EXPECT_FALSE (ran.load());

    // The count means something only where the guard can observe allocations.
    if (AllocationGuard::isSupported())
    {
        EXPECT_EQ (allocations.load(), 0);
    }
}

TEST_F (ScriptingThreadWithAudio, AQueuedCompilationOfADeletedProcessorRunsNothingAndReturnsItsTicket)
{
    auto& ksh = mc.getKillStateHandler();
    auto processor = std::make_unique<JavascriptMidiProcessor> (&mc, "Script");
    std::atomic<bool> ran { false };

    holdScriptingThread();

    pool().postTask (Task::Compilation, processor.get(), [&ran] (JavascriptProcessor*) {
        ran.store (true);
        return juce::Result::ok();
    });

    // A ticket is taken when the compilation is posted, not when it starts.
    EXPECT_EQ (ksh.getNumTickets(), 2); // the held job's and the queued one's
    // Deleted while its job is still queued: the job must notice this when its turn comes, skip
    // its function and nevertheless give back its ticket.
    processor.reset();
    release.signal();

    ASSERT_TRUE (pumpUntil ([&ksh] { return ksh.getNumTickets() == 0; }));
    EXPECT_FALSE (ran.load());

    // The same job run directly says why it did nothing.
    auto other = std::make_unique<JavascriptMidiProcessor> (&mc, "Other");
    // Built directly and run without the pool's queues, so the result can be read. The task does
    // not keep the processor alive; it detects the deletion.
    Task t (&pool(), Task::Compilation, other.get(), logging (log, "never"));
    other.reset();
    EXPECT_EQ (t.callWithResult().getErrorMessage(), "Processor deleted");
}

TEST_F (ScriptingThreadWithAudio, AQueuedJobWithoutFunctionGivesInvalidFunctionCall)
{
    juce::Result drained = juce::Result::ok();

    // The drain happens on the scripting thread, inside the held job. The empty job is posted
    // before the release and is therefore already queued when the drain starts.
    holdScriptingThread ([this, &drained] { drained = pool().drainQueue (Task::HiPriorityCallbackExecution); });
    pool().postTask (Task::HiPriorityCallbackExecution, nullptr, {});
    release.signal();

    // Checks for an idle pool, but also that the held job has been entered, since an idle pool
    // alone could mean that nothing has started yet.
    ASSERT_TRUE (pumpUntil ([this] { return ! pool().isBusy() && held.load() && pool().getNumPendingTasks() == 0; }));
    pool().postTask (Task::HiPriorityCallbackExecution, nullptr, logging (log, "marker"));
    ASSERT_TRUE (pumpUntil ([this] { return log.contains ("marker"); }));

    // This text comes from draining the queue; calling an empty task directly gives "invalid
    // function" instead.
    EXPECT_EQ (drained.getErrorMessage(), "Invalid function call");
}

TEST (ScriptingThreadWithoutAudio, AJobFromTheMessageThreadRunsBeforePostTaskReturns)
{
    TestMainController mc;
    auto& pool = mc.getJavascriptThreadPool();

    for (int type : { 0, 1, 2 })
    {
        // Plain variables are enough, because the job has finished on this same thread by the time
        // postTask returns.
        juce::Thread::ThreadID ranOn = nullptr;
        bool busyInside = false;

        pool.postTask (type, nullptr, [&] (JavascriptProcessor*) {
            ranOn = juce::Thread::getCurrentThreadId();
            busyInside = pool.isBusy();
            return juce::Result::ok();
        });

        EXPECT_EQ (ranOn, juce::Thread::getCurrentThreadId()) << "type " << type;
        EXPECT_TRUE (busyInside);
        // The busy state must end with the job, also when the job ran in its caller.
        EXPECT_FALSE (pool.isBusy());
    }
}

TEST (ScriptingThreadWithoutAudio, AJobBodyThatThrowsGivesAFailureInsteadOfLeaving)
{
    TestMainController mc;
    auto& pool = mc.getJavascriptThreadPool();

    // The return type is written out because a body that only throws would otherwise be deduced as
    // void.
    Task text (&pool, Task::HiPriorityCallbackExecution, nullptr, [] (JavascriptProcessor*) -> juce::Result { throw juce::String ("thrown text"); });
    Task result (&pool, Task::HiPriorityCallbackExecution, nullptr, [] (JavascriptProcessor*) -> juce::Result { throw juce::Result::fail ("thrown result"); });
    Task empty (&pool, Task::HiPriorityCallbackExecution, nullptr, {});

    // A thrown string becomes the text of a failure, a thrown result is handed on with its
    // message, and a missing function is reported without being called.
    EXPECT_EQ (text.callWithResult().getErrorMessage(), "thrown text");
    EXPECT_EQ (result.callWithResult().getErrorMessage(), "thrown result");
    EXPECT_EQ (empty.callWithResult().getErrorMessage(), "invalid function");
}
