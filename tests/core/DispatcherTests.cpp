#include "core/threading/LockFreeDispatcher.h"
#include "support/MessageThread.h"
#include "support/TestProcessors.h"

#include <thread>

using namespace tovel;
using namespace velmora::test;
using Dispatcher = MainController::LockFreeDispatcher;

namespace
{
struct DispatcherFixture : public ::testing::Test
{
    TestMainController mc;
    Dispatcher& dispatcher = mc.getLockFreeDispatcher();
    TestProcessor target { &mc, "target" };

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

    bool result = true;
    std::thread loader ([&] { result = dispatcher.callOrQueue (&target, counting (later)); });
    loader.join();

    EXPECT_FALSE (result);
    EXPECT_EQ (later, 0);
    EXPECT_TRUE (pumpUntil ([&] { return later == 1; }));
    pumpFor (70);
    EXPECT_EQ (later, 1);
}

TEST_F (DispatcherFixture, UnfinishedJobsRunAgainOnLaterTicks)
{
    int calls = 0;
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
    doomed.reset();

    dispatcher.timerCallback();
    EXPECT_EQ (doomedCalls, 0);
    EXPECT_EQ (first, 1);
    EXPECT_TRUE (aborted);
    EXPECT_EQ (third, 0) << "an aborted job ends the tick";

    dispatcher.timerCallback();
    EXPECT_EQ (third, 1);
}

TEST_F (DispatcherFixture, DestroyedDispatcherCallsNothing)
{
    int calls = 0;

    {
        TestMainController other;
        TestProcessor p (&other, "p");
        std::thread producer ([&] { other.getLockFreeDispatcher().callOrQueue (&p, counting (calls)); });
        producer.join();
    }

    pumpFor (70);
    EXPECT_EQ (calls, 0);
}
