// The wait that script calls changing the engine's structure do before they act, and the time it
// gives back to the running script.

#include "ProbedScriptProcessor.h"
#include "core/threading/KillStateHandler.h"
#include "scripting/api/SuspensionWait.h"
#include "support/SimulatedAudioThread.h"

#include <gtest/gtest.h>

using namespace velmora::test;
using namespace tovel;

namespace
{
/** Answers like the kill-state handler on the scripting thread: polls in limit / 20 steps and,
    once suspended, reports the steps times limit / 20; never suspended, it reports nothing. */
struct FakeKillStateHandler : public SuspensionWaiter
{
    bool audioRunning = true;
    int suspendAfterPolls = -1;
    int polls = 0;

    bool isAudioRunning() const override { return audioRunning; }

    void waitUntilSuspended (int* waitedMs) override
    {
        const int step = *waitedMs / 20;

        for (int round = 0; round < 20; ++round)
        {
            ++polls;

            if (polls == suspendAfterPolls)
            {
                *waitedMs = polls * step;
                return;
            }
        }
    }
};

struct SuspensionWait : public ::testing::Test
{
    SuspensionWait()
    {
        script.getScriptEngine()->setTimeout (0.5);
        script.getScriptEngine()->startTimeout();
    }

    double deadline() const { return script.getScriptEngine()->getRootObject()->deadline.load(); }

    ControllerWithSettings mc;
    ProbedScriptProcessor script { &mc, "Script" };
};
} // namespace

TEST_F (SuspensionWait, TheReportedWaitMovesTheDeadline)
{
    struct Case
    {
        const char* what;
        bool audioRunning;
        int suspendAfterPolls;
        double expectedShift;
        int expectedPolls;
    };

    for (const auto& c : { Case { "suspended after three polls", true, 3, 150.0, 3 },
                           Case { "never suspended: the preset limit", true, -1, 1000.0, 20 },
                           Case { "audio not running: no wait at all", false, 3, 0.0, 0 } })
    {
        FakeKillStateHandler handler;
        handler.audioRunning = c.audioRunning;
        handler.suspendAfterPolls = c.suspendAfterPolls;

        const auto before = deadline();
        waitUntilVoicesKilled (&script, handler);

        EXPECT_NEAR (deadline() - before, c.expectedShift, 1e-6) << c.what;
        EXPECT_EQ (handler.polls, c.expectedPolls) << c.what;
    }
}

TEST_F (SuspensionWait, TheRealHandlerOffTheScriptingThreadGivesTheWholeLimit)
{
    // Not running yet: nothing happens.
    auto before = deadline();
    waitUntilVoicesKilled (&script);
    EXPECT_NEAR (deadline() - before, 0.0, 1e-6);

    SimulatedEngineLoop engineLoop (mc);
    ASSERT_TRUE (pumpUntil ([this] { return mc.getKillStateHandler().isAudioRunning(); }));

    // This thread cannot wait for the audio thread: the handler writes nothing back.
    before = deadline();
    waitUntilVoicesKilled (&script);
    EXPECT_NEAR (deadline() - before, 1000.0, 1e-6);

    // A host restoring its state holds the engine: no wait.
    mc.getKillStateHandler().setStateRestoring (true);
    before = deadline();
    waitUntilVoicesKilled (&script);
    EXPECT_NEAR (deadline() - before, 0.0, 1e-6);
    mc.getKillStateHandler().setStateRestoring (false);

    waitUntilVoicesKilled (nullptr);
}
