/*
 * Checks how work that must not meet a rendering engine reaches the sample loading thread. A
 * deferred function asks for a suspension, the host callback steps the engine's state until it is
 * suspended, the loading thread runs the function, and the engine resumes once the tickets are
 * back. StateRecordingLoop plays the host and notes the states, while pumpUntil lets the test
 * thread wait in its role as the message thread. The state advances only while callbacks come, so
 * several tests choose deliberately when the loop starts or stops.
 */
#include "core/controller/SampleManager.h"
#include "core/threading/KillStateHandler.h"
#include "core/threading/SuspendHelpers.h"
#include "core/threading/ThreadAssert.h"
#include "support/BlockingJob.h"
#include "support/MessageThread.h"
#include "support/SimulatedAudioThread.h"
#include "support/TestProcessors.h"

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

using namespace tovel;
using namespace velmora::test;
using State = MainController::KillStateHandler::State;
using Target = MainController::KillStateHandler::TargetThread;

namespace
{
/** The engine's state step on a simulated host callback, recording the states it passes
    through. */
struct StateRecordingLoop
{
    explicit StateRecordingLoop (MainController& mc)
        : loop (mc, [this, &mc] (bool) { record (mc.getKillStateHandler().getCurrentState()); })
    {
    }

    std::vector<State> getStates()
    {
        // Returns a copy made under the lock, because the simulated callback may be adding a state
        // at the same time.
        std::lock_guard<std::mutex> lg (lock);
        return states;
    }

private:
    void record (State s)
    {
        std::lock_guard<std::mutex> lg (lock);

        // Stores changes only: Running, Running, Suspended, Suspended, Running becomes three
        // entries. The number of Suspended entries is therefore the number of suspensions seen.
        if (states.empty() || states.back() != s)
            states.push_back (s);
    }

    std::mutex lock;
    std::vector<State> states;
    SimulatedEngineLoop loop; // last: it stops before the states go
};

juce::String currentThreadName()
{
    // Null for a thread that JUCE did not start, such as the one running the tests.
    if (auto* t = juce::Thread::getCurrentThread())
        return t->getThreadName();

    return "message thread";
}
} // namespace

TEST (KillState, BeforeTheFirstBlockDeferredWorkRunsAtOnce)
{
    TestMainController mc;
    bool ran = false;

    // No simulated host exists here, so there is nothing to suspend: the function runs on the
    // calling thread before the call returns, and the result true says so.
    const bool handled = mc.getKillStateHandler().deferToThread (
        nullptr, [&] (Processor*) {
            ran = true;
            return SafeFunctionCall::OK;
        },
        Target::SampleLoadingThread);

    EXPECT_TRUE (handled);
    EXPECT_TRUE (ran);
    EXPECT_FALSE (mc.getKillStateHandler().isAudioRunning());
}

TEST (KillState, DeferredWorkSuspendsTheEngineRunsOnTheLoadingThreadAndResumes)
{
    TestMainController mc;
    StateRecordingLoop audio (mc);
    auto& ksh = mc.getKillStateHandler();
    // Blocks must already be rendering, or the function below would run at once, as in the test
    // before.
    ASSERT_TRUE (ksh.isRunningUnsuspended());

    std::atomic<int> calls { 0 };
    juce::String ranOn;
    State stateWhileRunning = State::Running;

    const bool handled = ksh.deferToThread (
        nullptr, [&] (Processor*) {
            ranOn = currentThreadName();
            stateWhileRunning = ksh.getCurrentState();
            // Counted last. The test thread reads the two plain variables above only after it has
            // seen this atomic change, so they must be written by then.
            ++calls;
            return SafeFunctionCall::OK;
        },
        Target::SampleLoadingThread);

    EXPECT_FALSE (handled) << "handed over, not run on the message thread";
    // Waits for the resume as well, because the function finishes before the engine is running
    // again.
    EXPECT_TRUE (pumpUntil ([&] { return calls.load() == 1 && ksh.isRunningUnsuspended(); }, 5000));

    EXPECT_EQ (ranOn, "Sample Loading Thread");
    EXPECT_EQ (stateWhileRunning, State::Suspended);
    EXPECT_EQ (ksh.getNumTickets(), 0);

    // Running, (fading,) suspended while the work runs, then running again.
    const auto states = audio.getStates();
    ASSERT_GE (states.size(), 3u);
    EXPECT_EQ (states.front(), State::Running);
    EXPECT_EQ (states.back(), State::Running);
    EXPECT_NE (std::find (states.begin(), states.end(), State::Suspended), states.end());
}

TEST (KillState, TwoDeferredFunctionsRunInOrderAfterOneSuspension)
{
    TestMainController mc;
    StateRecordingLoop audio (mc);
    auto& ksh = mc.getKillStateHandler();
    auto& sm = mc.getSampleManager();

    std::vector<int> order;
    std::atomic<int> done { 0 };
    std::atomic<bool> resumedBetween { false };

    for (int i = 0; i < 2; ++i)
        sm.addDeferredFunction (nullptr, [&, i] (Processor*) {
            if (ksh.isRunningUnsuspended())
                resumedBetween = true;

            // Needs no lock: both functions run one after the other on the loading thread, and the
            // test reads the vector only after "done" has reached 2.
            order.push_back (i);
            ++done;
            return SafeFunctionCall::OK;
        });

    EXPECT_TRUE (pumpUntil ([&] { return done.load() == 2 && ksh.isRunningUnsuspended(); }, 5000));
    EXPECT_EQ (order, (std::vector<int> { 0, 1 }));
    EXPECT_FALSE (resumedBetween.load()) << "the engine resumes only after both tickets are back";

    const auto states = audio.getStates();
    // Repeated states are merged in the record, so an engine that resumed and suspended again
    // between the functions would give 2.
    EXPECT_EQ (std::count (states.begin(), states.end(), State::Suspended), 1);
}

TEST (KillState, DeferringTakesWaitingStreamingJobsOutAndAsksThemToStop)
{
    TestMainController mc;
    auto& sm = mc.getSampleManager();
    auto* pool = sm.getGlobalSampleThreadPool();

    struct CountingJob : public SampleThreadPool::Job
    {
        CountingJob() : Job ("stream") {}
        JobStatus execute() override
        {
            // Counts executions, so the test can show that a job taken out of the queue never ran
            // at all.
            ++runs;
            return jobHasFinished;
        }
        std::atomic<int> runs { 0 };
    };

    // Block the pool with a job that waits, so the streaming jobs stay queued.
    BlockingJob blocker;

    CountingJob streamA, streamB;
    pool->addJob (&blocker);

    // The streaming jobs may be added only once the blocker occupies the thread; otherwise they
    // could run before the deferral takes them out.
    while (! blocker.started.load())
        juce::Thread::sleep (1);

    pool->addJob (&streamA);
    pool->addJob (&streamB);

    std::atomic<bool> ran { false };
    StateRecordingLoop audio (mc);
    sm.addDeferredFunction (nullptr, [&] (Processor*) {
        ran = true;
        return SafeFunctionCall::OK;
    });

    // Checked while the blocker still holds the thread, so the jobs were taken out by the
    // deferring call itself and not later by the loading thread.
    EXPECT_TRUE (streamA.shouldStop());
    EXPECT_FALSE (streamA.isQueued());
    // The deferred function shares the thread with the blocker and cannot run until the blocker
    // ends.
    blocker.release = true;

    EXPECT_TRUE (pumpUntil ([&] { return ran.load(); }, 5000));
    EXPECT_EQ (streamA.runs.load() + streamB.runs.load(), 0);
}

TEST (KillState, LoadingThreadDefersToItselfWhileSuspended)
{
    TestMainController mc;
    StateRecordingLoop audio (mc);
    auto& ksh = mc.getKillStateHandler();

    std::atomic<int> step { 0 };
    // Takes the result of the inner call, which is true if its function ran before the call
    // returned. Waiting for a suspension would make no sense here, since the outer function
    // already runs inside one.
    std::atomic<bool> innerAtOnce { false };

    ksh.deferToThread (
        nullptr, [&] (Processor*) {
            // Inside the loading thread while the engine is suspended: runs at once.
            innerAtOnce = ksh.deferToThread (
                nullptr, [&] (Processor*) {
                    step = 1;
                    return SafeFunctionCall::OK;
                },
                Target::SampleLoadingThread);
            return SafeFunctionCall::OK;
        },
        Target::SampleLoadingThread);

    EXPECT_TRUE (pumpUntil ([&] { return step.load() == 1; }, 5000));
    EXPECT_TRUE (innerAtOnce.load());
}

TEST (KillState, WorkIsQueuedWhenTheEngineDoesNotGoQuietInTime)
{
    TestMainController mc;
    auto& ksh = mc.getKillStateHandler();
    // Held by pointer so that the callbacks can stop while the controller lives on.
    auto audio = std::make_unique<StateRecordingLoop> (mc);
    audio.reset(); // the host stopped calling: the engine stays "running" and never suspends

    // A loading-thread job defers work to its own thread.
    struct Deferrer : public SampleThreadPool::Job
    {
        // Wraps a function as a pool job, so that deferToThread() is called from the loading
        // thread itself.
        explicit Deferrer (std::function<void()> f) : Job ("deferrer"), fn (std::move (f)) {}
        JobStatus execute() override
        {
            fn();
            return jobHasFinished;
        }
        std::function<void()> fn;
    };

    // -1 means the call has not returned yet, 0 that the work was queued and 1 that it ran at
    // once.
    std::atomic<int> result { -1 };
    std::atomic<bool> ran { false };

    Deferrer deferrer ([&] {
        result = ksh.deferToThread (
                     nullptr, [&] (Processor*) {
                         ran = true;
                         return SafeFunctionCall::OK;
                     },
                     Target::SampleLoadingThread)
                     ? 1
                     : 0;
    });

    mc.getSampleManager().getGlobalSampleThreadPool()->addJob (&deferrer);

    // The call has to come back even though the engine never suspends. Waiting without a limit
    // would block the loading thread for good, and with it the work queued there.
    EXPECT_TRUE (pumpUntil ([&] { return result.load() != -1; }, 5000));
    EXPECT_EQ (result.load(), 0) << "not run and not reported as done";
    EXPECT_FALSE (ran.load());

    // Once the host calls again the engine goes quiet and the queued work runs.
    StateRecordingLoop resumed (mc);
    EXPECT_TRUE (pumpUntil ([&] { return ran.load(); }, 5000));
}

TEST (KillState, TicketsSkipZeroAndOnlyCountedOnesReturn)
{
    TestMainController mc;
    auto& ksh = mc.getKillStateHandler();

    uint16_t last = 0;

    // Each ticket goes back at once, so the loop uses up the numbers 1 to 65535 without leaving
    // any open. The next 16-bit value would be 0, which is skipped.
    for (int i = 0; i < 65535; ++i)
    {
        last = ksh.requestNewTicket();
        ksh.invalidateTicket (last);
    }

    EXPECT_EQ (last, 65535);
    EXPECT_EQ (ksh.requestNewTicket(), 1) << "0 is never a ticket";

    const auto second = ksh.requestNewTicket();
    EXPECT_TRUE (ksh.invalidateTicket (1));
    EXPECT_EQ (ksh.getNumTickets(), 1);
    // Ticket 1 is already back, so it is refused and the count stays at 1. Counting it twice would
    // let the engine resume while the second ticket's work still runs.
    EXPECT_FALSE (ksh.invalidateTicket (1));
    EXPECT_TRUE (ksh.invalidateTicket (second));
    EXPECT_EQ (ksh.getNumTickets(), 0);
}

TEST (KillState, WaitingAndGuardTexts)
{
    TestMainController mc;
    auto& ksh = mc.getKillStateHandler();

    int timeout = 100;
    EXPECT_FALSE (ksh.waitUntilSuspended (&timeout)) << "the message thread never waits";

    EXPECT_EQ (MainController::KillStateHandler::getOperationName (9), "ValueTree operation");
    // A number without a name gives an empty text, so the caller needs no range check.
    EXPECT_EQ (MainController::KillStateHandler::getOperationName (6), "");
    EXPECT_EQ (ksh.warnIllegalCall (13), "Illegal call in audio thread detected: \nScript compilation");
    // With the guard off the same call reports nothing.
    ksh.setGuardEnabled (false);
    EXPECT_EQ (ksh.warnIllegalCall (13), "");
}

TEST (KillState, ControllersComeAndGoWhileBlocksRender)
{
    // Also run under TSan and ASan: a controller destroyed while its blocks render and deferred
    // work waits takes that work with it, cleanly.
    std::atomic<int> runs { 0 };
    int iterationsThatRendered = 0;

    for (int i = 0; i < 20; ++i)
    {
        {
            TestMainController mc;
            StateRecordingLoop audio (mc);
            mc.getSampleManager().addDeferredFunction (nullptr, [&runs] (Processor*) {
                ++runs;
                return SafeFunctionCall::OK;
            });
            // Long enough for some blocks to render, but with no wait for the deferred function,
            // so the controller may be destroyed before, during or after its run.
            std::this_thread::sleep_for (std::chrono::milliseconds (2));

            if (! audio.getStates().empty())
                ++iterationsThatRendered;
        }

        const int afterDestruction = runs.load();
        // By round i, i + 1 functions have been handed over in total. The count may be lower,
        // since a controller can go before its function has run.
        EXPECT_LE (afterDestruction, i + 1) << "each deferred function runs at most once";

        std::this_thread::sleep_for (std::chrono::milliseconds (2));
        EXPECT_EQ (runs.load(), afterDestruction) << "nothing runs once its controller is gone";
    }

    // Without a single rendered block the rounds above would pass without testing anything.
    EXPECT_GT (iterationsThatRendered, 0) << "blocks rendered while the controllers came and went";
}

//==============================================================================
TEST (ThreadContracts, ACheckFailsOnTheWrongThreadAndPassesOnTheRightOne)
{
    TestMainController mc;

    // Static, so the handler can reach it without capturing. It keeps its value between runs of
    // the test, hence the reset below.
    static std::atomic<int> reports { 0 };
    ThreadAssert::setFailureHandler ([] (const char*) { ++reports; });
    reports = 0;

    // The test thread is the message thread: neither the loading nor the scripting thread.
    VELMORA_ASSERT_THREAD (&mc, Message);
    // The audio check passes on the message thread here, so passing it does not prove that code
    // runs in the audio callback.
    VELMORA_ASSERT_THREAD (&mc, Audio);
    VELMORA_ASSERT_THREAD (&mc, NonAudio);
    EXPECT_EQ (reports.load(), 0);

    VELMORA_ASSERT_THREAD (&mc, Loading);
    VELMORA_ASSERT_THREAD (&mc, Scripting);
    EXPECT_EQ (reports.load(), 2);

    // On the loading thread the loading check passes and the audio road's fails.
    std::atomic<bool> done { false };
    mc.getSampleManager().addDeferredFunction (nullptr, [&] (Processor*) {
        VELMORA_ASSERT_THREAD (&mc, Loading);
        VELMORA_ASSERT_THREAD (&mc, Audio);
        // Set last, so that both checks have made their reports before the test thread reads the
        // count.
        done = true;
        return SafeFunctionCall::OK;
    });

    EXPECT_TRUE (pumpUntil ([&] { return done.load(); }));
    // The two reports from the test thread plus one from the audio check on the loading thread.
    EXPECT_EQ (reports.load(), 3);

    // The handler outlives this test. From here on a failed thread check makes the running test
    // fail instead of raising a counter that is no longer read.
    ThreadAssert::setFailureHandler ([] (const char* text) { ADD_FAILURE() << text; });
}
