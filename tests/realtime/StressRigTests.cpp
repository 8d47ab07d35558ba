// The engine as a host drives it: a message loop of its own, the audio thread at 64-sample blocks,
// host automation, MIDI learn, macros, MPE, scripts, presets, state restores and module edits at
// once. The short run here is the one CI makes (the main build counts allocations and lock waits
// on the audio thread, the ThreadSanitizer build finds races); scripts/soak.sh runs it for
// minutes.

#include "StressRig.h"
#include "support/AllocationGuard.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace velmora::test;

namespace
{
StressRigOptions optionsFromEnvironment()
{
    StressRigOptions o;

    if (const char* seconds = std::getenv ("VELMORA_SOAK_SECONDS"); seconds != nullptr && *seconds != 0)
        o.seconds = juce::jmax (1.0, juce::String (seconds).getDoubleValue());

    if (const char* seed = std::getenv ("VELMORA_SOAK_SEED"); seed != nullptr && *seed != 0)
        o.seed = juce::String (seed).getLargeIntValue();

    return o;
}
} // namespace

TEST (StressRig, TheEngineKeepsTheRealTimeRulesWhileEverythingHappensAtOnce)
{
    const auto options = optionsFromEnvironment();
    StressRig rig (options);
    const auto report = rig.run();

    RecordProperty ("report", report.describe().toStdString());
    std::printf ("%s\n", report.describe().toRawUTF8());

    EXPECT_GT (report.blocks, 100);
    EXPECT_GT (report.interfaceActions, 10);

    if (AllocationGuard::isSupported())
    {
        EXPECT_EQ (report.allocations, 0);
        EXPECT_EQ (report.deallocations, 0);
        EXPECT_EQ (report.lockWaits, 0);
    }

    EXPECT_EQ (report.nonFiniteBlocks, 0);
    EXPECT_EQ (report.activeVoicesAfterAllNotesOff, 0) << "no note hangs after all notes off";
    EXPECT_TRUE (report.failures.isEmpty()) << report.failures.joinIntoString ("\n");
}
