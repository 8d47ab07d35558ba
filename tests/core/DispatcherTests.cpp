/*
 * Checks how the dispatcher runs, postpones, repeats and drops jobs. A job given to callOrQueue on
 * the message thread runs at once, while one from another thread waits in a queue that
 * timerCallback works through. What the job returns decides what follows: OK finishes it,
 * cancelled keeps it for a later tick, and an abort drops it and ends the tick. The tests queue
 * from a short-lived thread, join it, and then pump messages or call timerCallback by hand to
 * control each tick.
 */
#include "core/controller/GlobalAsyncModuleHandler.h"
#include "core/threading/LockFreeDispatcher.h"
#include "support/DebugLoggerFixture.h"
#include "support/MessageThread.h"
#include "support/TemporaryHome.h"
#include "support/TestProcessors.h"

#include <thread>

using namespace tovel;
using namespace velmora::test;
using Dispatcher = MainController::LockFreeDispatcher;

namespace
{
struct DispatcherFixture : public ::testing::Test
{
    // Declared first because the dispatcher reference and the target are built on it; it is also
    // destroyed last.
    TestMainController mc;
    Dispatcher& dispatcher = mc.getLockFreeDispatcher();
    TestProcessor target { &mc, "target" };

    // Makes a job that counts its runs and ends with the given status. The job holds a reference,
    // so the counter has to outlive the job's stay in the queue.
    static Dispatcher::Function counting (int& calls, SafeFunctionCall::Status result = SafeFunctionCall::OK)
    {
        return [&calls, result] (Dispatchable*) {
            ++calls;
            return result;
        };
    }
};
} // namespace

TEST_F (DispatcherFixture, RunsAtOnceOnTheMessageThreadAndLaterFromOthers)
{
    int now = 0, later = 0;
    EXPECT_TRUE (dispatcher.callOrQueue (&target, counting (now)));
    EXPECT_EQ (now, 1);

    // Starts as true, so that the false returned by the queueing call can be seen.
    bool result = true;
    std::thread loader ([&] { result = dispatcher.callOrQueue (&target, counting (later)); });
    loader.join();

    // false means that the job has not finished within the call, not that it was refused.
    EXPECT_FALSE (result);
    EXPECT_EQ (later, 0);
    EXPECT_TRUE (pumpUntil ([&] { return later == 1; }));
    // Gives a finished job the time to run a second time, which it must not do.
    pumpFor (70);
    EXPECT_EQ (later, 1);
}

TEST_F (DispatcherFixture, UnfinishedJobsRunAgainOnLaterTicks)
{
    int calls = 0;
    // Asks for another run twice and finishes in the third call: the first call happens inside
    // callOrQueue, the other two on ticks.
    auto untilThird = [&calls] (Dispatchable*) { return ++calls < 3 ? SafeFunctionCall::cancelled : SafeFunctionCall::OK; };

    EXPECT_FALSE (dispatcher.callOrQueue (&target, untilThird));
    EXPECT_TRUE (pumpUntil ([&] { return calls == 3; }));
    pumpFor (70);
    EXPECT_EQ (calls, 3);
}

TEST_F (DispatcherFixture, JobsOfDeletedTargetsAreDroppedAndAbortEndsTheTick)
{
    auto doomed = std::make_unique<TestProcessor> (&mc, "doomed");
    int doomedCalls = 0, first = 0, third = 0;
    bool aborted = false;

    std::thread producer ([&] {
        dispatcher.callOrQueue (doomed.get(), counting (doomedCalls));
        dispatcher.callOrQueue (&target, counting (first));
        dispatcher.callOrQueue (&target, [&aborted] (Dispatchable*) -> SafeFunctionCall::Status {
            if (! aborted)
            {
                aborted = true;
                throw Dispatcher::AbortSignal();
            }
            return SafeFunctionCall::OK;
        });
        dispatcher.callOrQueue (&target, counting (third));
    });
    producer.join();
    // Deleted while its job is still queued, so the dispatcher has to notice that the target is
    // gone before it runs the job.
    doomed.reset();

    // This tick skips the doomed job, runs the first one and stops at the abort. The third job has
    // to wait for the next tick.
    dispatcher.timerCallback();
    EXPECT_EQ (doomedCalls, 0);
    EXPECT_EQ (first, 1);
    EXPECT_TRUE (aborted);
    EXPECT_EQ (third, 0) << "an aborted job ends the tick";

    dispatcher.timerCallback();
    EXPECT_EQ (third, 1);
}

TEST_F (DispatcherFixture, AnAbortedJobIsDroppedAndTheJobsBehindItKeepTheirOrder)
{
    std::vector<std::string> calls;
    auto record = [&calls] (std::string name, bool abort) {
        return [&calls, name, abort] (Dispatchable*) -> SafeFunctionCall::Status {
            calls.push_back (name);

            if (abort)
                throw Dispatcher::AbortSignal();

            return SafeFunctionCall::OK;
        };
    };

    std::thread producer ([&] {
        dispatcher.callOrQueue (&target, record ("a", false));
        dispatcher.callOrQueue (&target, record ("aborts", true));
        dispatcher.callOrQueue (&target, record ("b", false));
        dispatcher.callOrQueue (&target, record ("c", false));
    });
    producer.join();

    dispatcher.timerCallback();
    EXPECT_EQ (calls, (std::vector<std::string> { "a", "aborts" }));

    // Three ticks are more than two waiting jobs need, so a job that ran twice or an abort that
    // came back would show up in the list.
    for (int i = 0; i < 3; ++i)
        dispatcher.timerCallback();

    EXPECT_EQ (calls, (std::vector<std::string> { "a", "aborts", "b", "c" }));
}

TEST_F (DispatcherFixture, AJobThatAbortsWhenCalledAtOnceIsDroppedToo)
{
    struct Case
    {
        const char* name;
        SafeFunctionCall::Status status; // returned when not thrown
        bool throws;
    };

    // An abort can be thrown or returned as processorWasDeleted, and both ways have to lead to the
    // same result.
    for (const auto& c : { Case { "AbortSignal", SafeFunctionCall::OK, true }, Case { "status 2", SafeFunctionCall::processorWasDeleted, false } })
    {
        int calls = 0;
        const bool ranNow = dispatcher.callOrQueue (&target, [&calls, c] (Dispatchable*) {
            ++calls;

            if (c.throws)
                throw Dispatcher::AbortSignal();

            return c.status;
        });

        EXPECT_FALSE (ranNow) << c.name;

        for (int i = 0; i < 3; ++i)
            dispatcher.timerCallback();

        EXPECT_EQ (calls, 1) << c.name << ": an aborted job never runs again";
    }
}

TEST_F (DispatcherFixture, AJobThatKeepsAskingToRunAgainIsDroppedAfterItsRetries)
{
    ScopedTemporaryHome home;

    for (const bool fromMessageThread : { false, true })
    {
        SCOPED_TRACE (fromMessageThread ? "called on the message thread" : "queued from another thread");
        int calls = 0;
        auto forever = counting (calls, SafeFunctionCall::cancelled);

        if (fromMessageThread)
        {
            EXPECT_FALSE (dispatcher.callOrQueue (&target, forever));
        }
        else
        {
            std::thread producer ([&] { dispatcher.callOrQueue (&target, forever); });
            producer.join();
        }

        // Ten ticks beyond the limit show that the job is gone and does not just pause at the
        // expected count.
        for (int i = 0; i < Dispatcher::maxRetries + 10; ++i)
            dispatcher.timerCallback();

        // The first call and maxRetries more.
        EXPECT_EQ (calls, Dispatcher::maxRetries + 1);
    }

    const auto log = flushDebugLog (mc);
    // One message for each of the two rounds: both ways of handing over a job reach the same
    // limit.
    EXPECT_EQ (countOccurrences (log, "Dispatcher: dropped a job that still asked to run again after " + juce::String (Dispatcher::maxRetries) + " retries"), 2) << log;
}

TEST_F (DispatcherFixture, DestroyedDispatcherCallsNothing)
{
    int calls = 0;

    {
        // Nothing is pumped inside this block, so the job is still queued when the target and then
        // its controller are destroyed.
        TestMainController other;
        TestProcessor p (&other, "p");
        std::thread producer ([&] { other.getLockFreeDispatcher().callOrQueue (&p, counting (calls)); });
        producer.join();
    }

    pumpFor (70);
    EXPECT_EQ (calls, 0);
}

TEST_F (DispatcherFixture, AModuleQueuedForDeletionIsDeletedWhenTheControllerGoes)
{
    // A module taken out off the message thread (or while the engine holds jobs back) waits in
    // the queue for its deletion; the controller going before the queue drains must delete it.
    juce::WeakReference<Processor> doomed;

    {
        TestMainController other;
        auto* p = new TestProcessor (&other, "doomed");
        // Follows the module without owning it and turns null when the module is deleted, so it
        // can be checked after the controller has gone.
        doomed = p;
        std::thread remover ([&] { other.getGlobalAsyncModuleHandler().removeAsync (p, {}); });
        remover.join();
        EXPECT_NE (doomed.get(), nullptr);
    }

    EXPECT_EQ (doomed.get(), nullptr);
}
