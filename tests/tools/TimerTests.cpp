/*
 * Checks the classes that put work off until later: a timer that can be suspended, two ways to
 * merge many update requests into one call, and a function called once after a delay. Tests that
 * wait for a real callback run the message loop with pumpFor or pumpUntil, because nothing is
 * delivered while the test's thread is busy. The dispatcher fixture calls timerCallback itself, so
 * its ticks come at a known point. Small subclasses count the calls, and extra threads trigger
 * updates or destroy an owner.
 */
#include "support/AllocationGuard.h"
#include "support/MessageThread.h"
#include "tools/DelayedFunctionCaller.h"
#include "tools/LockfreeAsyncUpdater.h"
#include "tools/UpdateDispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace tovel;
using velmora::test::pumpFor;
using velmora::test::pumpUntil;

namespace
{
// The count is a plain int, as callbacks run on the thread that pumps the message loop, which is
// the one that reads it.
struct CountingTimer : public SuspendableTimer
{
    void timerCallback() override { ++calls; }
    int calls = 0;
};
} // namespace

TEST (SuspendableTimer, SequencesOfStartStopSuspend)
{
    struct Step
    {
        const char* name;
        std::function<void (SuspendableTimer&)> actions;
        bool runningAfter;
        int intervalAfter;
    };

    // The stored interval survives a suspension, so resuming can start the timer again, while stop
    // sets it to -1 and leaves nothing to resume. That is why the first row ends with 50 although
    // the timer is not running.
    const Step steps[] = {
        { "start while suspended runs only after resumption",
          [] (SuspendableTimer& t) { t.suspendTimer (true); t.startTimer (50); },
          false, 50 },
        { "... and resuming starts it with the stored interval",
          [] (SuspendableTimer& t) { t.suspendTimer (true); t.startTimer (50); t.suspendTimer (false); },
          true, 50 },
        { "stopped before suspension stays stopped after resumption",
          [] (SuspendableTimer& t) { t.startTimer (40); t.stop(); t.suspendTimer (true); t.suspendTimer (false); },
          false, -1 },
        { "suspension is a flag, not a count",
          [] (SuspendableTimer& t) { t.startTimer (20); t.suspendTimer (true); t.suspendTimer (true); t.suspendTimer (false); },
          true, 20 },
        { "stop while suspended forgets the interval",
          [] (SuspendableTimer& t) { t.startTimer (20); t.suspendTimer (true); t.stop(); t.suspendTimer (false); },
          false, -1 },
    };

    for (const auto& step : steps)
    {
        // A new timer for each row keeps the rows independent, so the second row has to repeat the
        // calls of the first.
        CountingTimer t;
        step.actions (t);
        EXPECT_EQ (t.isTimerRunning(), step.runningAfter) << step.name;
        EXPECT_EQ (t.getStoredInterval(), step.intervalAfter) << step.name;
    }
}

TEST (SuspendableTimer, SuspendedTimerDoesNotFireAndResumedOneDoes)
{
    CountingTimer t;
    t.suspendTimer (true);
    t.startTimer (5);
    // Long enough for several ticks of 5 ms, had the timer been running.
    pumpFor (40);
    EXPECT_EQ (t.calls, 0);

    t.suspendTimer (false);
    EXPECT_TRUE (pumpUntil ([&] { return t.calls > 0; }));
}

namespace
{
/** An owner dropped on another thread, as a script object is on the scripting thread: its
    tick lets the other thread go on, then takes a while and writes to the owner. */
struct SlowTickOwner : public SuspendableTimer
{
    explicit SlowTickOwner (std::atomic<bool>& flag) : inTick (flag) {}
    // Has to happen in this destructor: by the time a base class destructor runs, the members that
    // the tick uses are already gone.
    ~SlowTickOwner() override { detachTimer(); }

    void timerCallback() override
    {
        inTick = true;
        std::this_thread::sleep_for (std::chrono::milliseconds (30));
        // Written after the sleep, so a delete that did not wait for the tick would have freed
        // this member by now.
        ++ticks;
    }

    // Refers to a flag outside the owner, because the other thread polls it independently of the
    // owner's lifetime.
    std::atomic<bool>& inTick;
    int ticks = 0;
};
} // namespace

TEST (SuspendableTimer, AnOwnerDroppedOnAnotherThreadWaitsForATickUnderWay)
{
    for (int round = 0; round < 3; ++round)
    {
        std::atomic<bool> inTick { false }, dropped { false };
        auto* owner = new SlowTickOwner (inTick);
        owner->startTimer (5);

        // The drop begins while the tick runs: it returns after the tick, and no tick follows.
        std::thread other ([&] {
            while (! inTick.load())
                std::this_thread::yield();

            delete owner;
            dropped = true;
        });

        // Pumps before joining, since the other thread waits for a tick and ticks need this
        // thread's message loop. Joining first would leave both waiting for each other.
        EXPECT_TRUE (pumpUntil ([&] { return dropped.load(); })) << round;
        other.join();
        pumpFor (20); // the timer goes on the message thread
    }
}

namespace
{
struct CountingAsyncUpdater : public LockfreeAsyncUpdater
{
    void handleAsyncUpdate() override { ++calls; }
    int calls = 0;
};
} // namespace

TEST (LockfreeAsyncUpdater, ManyTriggersGiveOneCall)
{
    CountingAsyncUpdater u;

    for (int i = 0; i < 1000; ++i)
        u.triggerAsyncUpdate();

    EXPECT_TRUE (pumpUntil ([&] { return u.calls > 0; }));
    // Keeps the loop running after the first call, so a second one from the other 999 triggers
    // would be counted.
    pumpFor (70);
    EXPECT_EQ (u.calls, 1);
    EXPECT_FALSE (u.isUpdatePending());
}

TEST (LockfreeAsyncUpdater, TriggerFromAnotherThreadAllocatesNothing)
{
    VELMORA_REQUIRE_ALLOCATION_GUARD();
    CountingAsyncUpdater u;

    std::thread audio ([&] {
        // Created inside the thread, so the work of starting the thread lies outside the measured
        // span.
        velmora::test::AllocationGuard guard;
        u.triggerAsyncUpdate();
        EXPECT_EQ (guard.getNumAllocations(), 0);
    });
    audio.join();

    EXPECT_TRUE (pumpUntil ([&] { return u.calls == 1; }));
}

TEST (LockfreeAsyncUpdater, DestroyedWhilePendingCallsNothing)
{
    // Lives outside the updater, so it can still be read once the updater is gone.
    int calls = 0;

    struct Updater : public LockfreeAsyncUpdater
    {
        explicit Updater (int& c) : counter (c) {}
        void handleAsyncUpdate() override { ++counter; }
        int& counter;
    };

    {
        // The scope ends before the message loop runs again, so the update is still pending when
        // the updater is destroyed.
        Updater u (calls);
        u.triggerAsyncUpdate();
    }

    pumpFor (70);
    EXPECT_EQ (calls, 0);
}

namespace
{
struct DispatcherListener : public UpdateDispatcher::Listener
{
    using Listener::Listener;
    void handleAsyncUpdate() override { ++calls; }
    int calls = 0;
};

struct DispatcherFixture : public ::testing::Test
{
    UpdateDispatcher dispatcher { nullptr };
    // Stands in for the timer, so a test can look at a listener right before and right after a
    // tick.
    void tick() { dispatcher.timerCallback(); }
};
} // namespace

TEST_F (DispatcherFixture, RequestCancelSequences)
{
    struct Case
    {
        const char* sequence; // r = request, c = cancel
        int expectedCalls;
    };

    const Case cases[] = {
        { "r", 1 },
        { "rrrr", 1 },
        { "rc", 0 },
        { "rcr", 1 },
        { "rcrc", 0 },
        { "c", 0 },
    };

    for (const auto& c : cases)
    {
        DispatcherListener l (&dispatcher);

        for (const char* p = c.sequence; *p != 0; ++p)
        {
            if (*p == 'r')
                l.requestUpdate();
            else
                l.cancelPendingUpdate();
        }

        // In "rcr" the second request counts again after the cancel, yet the tick gives one call
        // and not two.
        tick();
        EXPECT_EQ (l.calls, c.expectedCalls) << c.sequence;
        EXPECT_FALSE (l.isPending()) << c.sequence << ": the tick returns the listener to idle";

        // An idle listener can ask again.
        l.requestUpdate();
        tick();
        EXPECT_EQ (l.calls, c.expectedCalls + 1) << c.sequence;
    }
}

TEST_F (DispatcherFixture, CancelReportsWhetherAnUpdateWasPending)
{
    DispatcherListener l (&dispatcher);
    EXPECT_FALSE (l.cancelPendingUpdate());
    l.requestUpdate();
    EXPECT_TRUE (l.cancelPendingUpdate());
}

TEST_F (DispatcherFixture, DestroyedListenerIsSkipped)
{
    DispatcherListener survivor (&dispatcher);

    {
        DispatcherListener doomed (&dispatcher);
        // Still pending when the scope ends, so the tick has to pass over a listener that no
        // longer exists and go on to the survivor.
        doomed.requestUpdate();
    }

    survivor.requestUpdate();
    tick();
    EXPECT_EQ (survivor.calls, 1);
}

TEST (UpdateDispatcher, DestroyedDispatcherCallsNobodyAndListenersWithoutOneStayPending)
{
    // Held by pointer so that it can go before its listener. The listener's destructor then runs
    // at the end of the test, when its dispatcher is long gone.
    auto dispatcher = std::make_unique<UpdateDispatcher> (nullptr);
    DispatcherListener queued (dispatcher.get());
    queued.requestUpdate();
    dispatcher.reset();

    DispatcherListener orphan (nullptr);
    orphan.requestUpdate();
    EXPECT_TRUE (orphan.isPending());

    pumpFor (70);
    EXPECT_EQ (queued.calls, 0);
    EXPECT_EQ (orphan.calls, 0);
    EXPECT_TRUE (orphan.isPending());
}

TEST (UpdateDispatcher, DeliversFromOtherThreadsOnTheTimer)
{
    // Declared before the listeners, so it is destroyed after them.
    UpdateDispatcher d (nullptr);
    std::vector<std::unique_ptr<DispatcherListener>> listeners;

    for (int i = 0; i < 64; ++i)
        listeners.push_back (std::make_unique<DispatcherListener> (&d));

    std::vector<std::thread> threads;

    for (int t = 0; t < 4; ++t)
        threads.emplace_back ([&] {
            for (auto& l : listeners)
                l->requestUpdate();
        });

    // All 256 requests are in before this thread pumps the loop, so the four for each listener
    // merge into one call.
    for (auto& t : threads)
        t.join();

    EXPECT_TRUE (pumpUntil ([&] {
        for (auto& l : listeners)
            if (l->calls == 0)
                return false;
        return true;
    }));

    for (auto& l : listeners)
        EXPECT_EQ (l->calls, 1);
}

TEST (DelayedFunctionCaller, CallsOnceAfterTheDelay)
{
    int calls = 0;
    const auto start = juce::Time::getMillisecondCounter();
    juce::uint32 calledAt = 0;

    // Nothing keeps the pointer, as the object deletes itself. The lambda captures locals by
    // reference, so the test has to pump until the call has come.
    new DelayedFunctionCaller ([&] {
        ++calls;
        calledAt = juce::Time::getMillisecondCounter();
    },
                               60);

    new DelayedFunctionCaller ({}, 10); // an empty function only deletes itself

    EXPECT_TRUE (pumpUntil ([&] { return calls > 0; }));
    // Longer than the 60 ms delay, so a caller that repeated itself would be noticed.
    pumpFor (100);
    EXPECT_EQ (calls, 1);
    // Unsigned subtraction stays right when the millisecond counter wraps. The bound is 10 ms
    // below the delay, which leaves room for coarse timer steps.
    EXPECT_GE (calledAt - start, 50u);
}
