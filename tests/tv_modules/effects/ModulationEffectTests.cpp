/*
 * Checks delay, reverb, chorus, phaser and an effect slot, mostly by comparing rendered samples
 * with a known answer: the echoes of an impulse, a recurrence written out in the test, or the
 * toolkit's own reverb. The delay tests share a fixture that builds a fresh effect for each test.
 * The order of calls matters in them, since a delay time is read as a division or as milliseconds
 * depending on the sync setting at that moment. The last tests run a table of effect kinds through
 * the shared checks for bad values, allocations and control changes during rendering.
 */
#include "support/AllocationGuard.h"
#include "support/AudioFixtures.h"
#include "support/EffectRendering.h"
#include "support/RenderSetups.h"
#include "support/SetAttribute.h"
#include "support/TestMainController.h"
#include "tools/TempoSyncTable.h"
#include "tv_modules/effects/ChorusEffect.h"
#include "tv_modules/effects/DelayEffect.h"
#include "tv_modules/effects/PhaseFX.h"
#include "tv_modules/effects/SimpleReverbEffect.h"
#include "tv_modules/effects/SlotFX.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <limits>
#include <memory>
#include <thread>

using namespace tovel;
using namespace velmora::test;

namespace
{
const std::vector<EffectKind> modulationEffectKinds = {
    { "Delay", [] (MainController* mc) { return std::make_unique<DelayEffect> (mc, "delay"); } },
    { "SimpleReverb", [] (MainController* mc) { return std::make_unique<SimpleReverbEffect> (mc, "reverb"); } },
    { "Chorus", [] (MainController* mc) { return std::make_unique<ChorusEffect> (mc, "chorus"); } },
    { "PhaseFX", [] (MainController* mc) { return std::make_unique<PhaseFX> (mc, "phaser"); } },
    { "SlotFX", [] (MainController* mc) {
         auto slot = std::make_unique<SlotFX> (mc, "slot");
         // The slot is filled before it is handed out, so the checks run a delay hosted inside the
         // slot and not just the slot itself.
         slot->loadEffect ("Delay");
         return slot;
     } },
};

/** A buffer of silence with a single 1 at that sample on both channels. */
juce::AudioSampleBuffer makeImpulse (int numSamples, int position)
{
    juce::AudioSampleBuffer b (2, numSamples);
    b.clear();
    b.setSample (0, position, 1.0f);
    b.setSample (1, position, 1.0f);
    return b;
}

struct DelayTest : public ::testing::Test
{
    TestMainController mc;
    // The effect takes the controller's address, so the controller has to be declared first: it is
    // then built before the effect and destroyed after it.
    DelayEffect fx { &mc, "delay" };
    juce::ScopedNoDenormals noDenormals;
};
} // namespace

//==============================================================================
TEST_F (DelayTest, FirstBlockPassesAndMixGivesTheGainTable)
{
    // Sync goes off before the times are set; with sync on, 10 would be taken as the index of a
    // division and not as 10 ms.
    set (fx, DelayEffect::TempoSync, 0.0f);
    set (fx, DelayEffect::DelayTimeLeft, 10.0f);
    set (fx, DelayEffect::DelayTimeRight, 10.0f);
    set (fx, DelayEffect::FeedbackLeft, 0.0f);
    set (fx, DelayEffect::FeedbackRight, 0.0f);
    fx.prepareToPlay (44100.0, 512);

    const auto input = makeNoise (2, 512);
    auto first = input;
    renderBlock (fx, first);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 512; ++i)
            ASSERT_EQ (first.getSample (ch, i), input.getSample (ch, i)) << "the first block is untouched";

    struct Case
    {
        float mix, dry, wet;
    };

    // 10 ms = 441 samples; the line's crossfade (1024 samples) is long over after the warm-up.
    for (const auto& c : { Case { 0.0f, 1.0f, 0.0f }, Case { 0.5f, 1.0f, 1.0f }, Case { 1.0f, 0.0f, 1.0f }, Case { 0.25f, 1.0f, 0.5f }, Case { 0.75f, 0.5f, 1.0f } })
    {
        // The gains in the table follow dry = min(1, 2 * (1 - mix)) and wet = min(1, 2 * mix): a
        // mix of 0.25 gives 1 and 0.5, 0.75 gives 0.5 and 1, and the middle keeps both at 1.
        set (fx, DelayEffect::Mix, c.mix);
        fx.resetEffect();

        auto warmUp = makeNoise (2, 2048, 7);
        renderInBlocks (fx, warmUp, 512);

        // Silence flushes the line, then an impulse: dry at 0, wet 441 samples later.
        auto silence = makeImpulse (1024, 0);
        silence.clear();
        // 1024 samples of silence exceed the delay of 441, and with no feedback nothing of the
        // noise is left in the line.
        renderInBlocks (fx, silence, 512);

        auto b = makeImpulse (1024, 10);
        renderInBlocks (fx, b, 512);

        EXPECT_NEAR (b.getSample (0, 10), c.dry, 1.0e-6f) << c.mix;
        EXPECT_NEAR (b.getSample (1, 10 + 441), c.wet, 1.0e-6f) << c.mix;
        EXPECT_NEAR (b.getSample (0, 10 + 441), c.wet, 1.0e-6f) << c.mix;
    }
}

TEST_F (DelayTest, FeedbackReentersOneBlockLater)
{
    set (fx, DelayEffect::TempoSync, 0.0f);
    set (fx, DelayEffect::DelayTimeLeft, 5.0f); // 220 samples at 44.1 kHz
    set (fx, DelayEffect::FeedbackLeft, 0.5f);
    // A mix of 1 removes the dry impulse, so the samples checked below hold echoes alone.
    set (fx, DelayEffect::Mix, 1.0f);
    fx.prepareToPlay (44100.0, 256);

    auto silence = makeImpulse (256 * 8, 0);
    silence.clear();
    renderInBlocks (fx, silence, 256); // first block and crossfade

    auto b = makeImpulse (256 * 4, 0);
    renderInBlocks (fx, b, 256);

    // The echo at 220 re-enters at 220 + 256 (the next block, same index) and comes out 220 later.
    EXPECT_NEAR (b.getSample (0, 220), 1.0f, 1.0e-6f);
    // The second echo is at 220 + 256 + 220 = 696, at half the level after one pass through the
    // feedback of 0.5. On the right, 250 ms are 11025 samples, far beyond this buffer of 1024.
    EXPECT_NEAR (b.getSample (0, 220 + 256 + 220), 0.5f, 1.0e-6f);
    EXPECT_NEAR (b.getSample (1, 250), 0.0f, 1.0e-6f) << "the right side is 250 ms by default";
}

TEST_F (DelayTest, TempoSyncChoosesDivisions)
{
    // The divisions below are worked out for 120 bpm, so the test stops here if the controller
    // starts at another tempo.
    ASSERT_EQ (mc.getCurrentBpm(), 120.0);
    fx.prepareToPlay (44100.0, 512);

    // Sync is on from the start, so both times read back as division indices and not as
    // milliseconds.
    EXPECT_EQ (fx.getAttribute (DelayEffect::DelayTimeLeft), 6.0f);
    EXPECT_EQ (fx.getAttribute (DelayEffect::DelayTimeRight), 5.0f);

    struct Case
    {
        float leftValue;
        float expectedLeft;
    };

    // 300 ms at 120 bpm lies nearest to 1/4T (333 ms); 18 is a division, 2.9 truncates to 2; a
    // negative or NaN index would name no division: it is taken as the first, or ignored.
    for (const auto& c : { Case { 300.0f, 6.0f }, Case { 18.0f, 18.0f }, Case { 2.9f, 2.0f }, Case { -4.0f, 0.0f },
                           Case { std::numeric_limits<float>::quiet_NaN(), 0.0f }, Case { 1.0e9f, 5.0f } })
    {
        set (fx, DelayEffect::DelayTimeLeft, c.leftValue);
        EXPECT_EQ (fx.getAttribute (DelayEffect::DelayTimeLeft), c.expectedLeft) << c.leftValue;
        EXPECT_EQ (fx.getAttribute (DelayEffect::DelayTimeRight), 5.0f) << "the right side's division stays";

        const float ms = TempoSyncTable::getMillisecondsForDivision (120.0, (int) c.expectedLeft);
        // Index 6 lasts a third of a second, about 14700 samples at 44.1 kHz. The cap matters for
        // long divisions, which are cut to the length of the line.
        EXPECT_EQ (fx.getDelayTimeSamples (true), juce::jmin (DelayEffect::maxDelaySamples, (int) ((double) ms * 0.001 * 44100.0))) << c.leftValue;
    }

    // 1/4 at 120 bpm is 500 ms; at 60 bpm the line follows the tempo.
    EXPECT_EQ (fx.getDelayTimeSamples (false), 22050);
    mc.updateTempo (60.0);
    // No attribute is set between the two reads: the tempo change alone doubles the time from 500
    // to 1000 ms.
    EXPECT_EQ (fx.getDelayTimeSamples (false), 44100);

    // Only exactly 1 turns sync on.
    set (fx, DelayEffect::TempoSync, 0.5f);
    EXPECT_EQ (fx.getAttribute (DelayEffect::TempoSync), 0.0f);
    // With sync off, the same 300 that became division 6 above is kept as milliseconds: 0.3 *
    // 44100 = 13230 samples.
    set (fx, DelayEffect::DelayTimeLeft, 300.0f);
    EXPECT_EQ (fx.getAttribute (DelayEffect::DelayTimeLeft), 300.0f);
    EXPECT_EQ (fx.getDelayTimeSamples (true), 13230);
}

TEST_F (DelayTest, LongTimesClampToTheLine)
{
    set (fx, DelayEffect::TempoSync, 0.0f);
    fx.prepareToPlay (96000.0, 512);

    // 1000 ms at 96 kHz are 96000 samples, already enough to reach the limit. 1.0e9 ms and
    // infinity do not fit an int as a sample count, and such a conversion is undefined in C++, so
    // the limit has to act before it.
    for (const float ms : { 1000.0f, 5000.0f, 1.0e9f, std::numeric_limits<float>::infinity() })
    {
        set (fx, DelayEffect::DelayTimeLeft, ms);
        EXPECT_EQ (fx.getDelayTimeSamples (true), DelayEffect::maxDelaySamples) << ms;
    }

    // A whole-note division at 30 bpm (8 s) is also beyond the line.
    set (fx, DelayEffect::TempoSync, 1.0f);
    // Sync is on first so that 0 is read as the first division and not as a time of 0 ms. At 96
    // kHz its 8 s would be 768000 samples.
    set (fx, DelayEffect::DelayTimeLeft, 0.0f);
    mc.updateTempo (30.0);
    EXPECT_EQ (fx.getDelayTimeSamples (true), DelayEffect::maxDelaySamples);
}

TEST_F (DelayTest, StateRoundTripRestoresSyncFirst)
{
    set (fx, DelayEffect::DelayTimeLeft, 9.0f);
    set (fx, DelayEffect::FeedbackRight, 0.8f);
    set (fx, DelayEffect::LowPassFreq, 5000.0f);
    set (fx, DelayEffect::Mix, 0.2f);

    const auto tree = fx.exportAsValueTree();
    EXPECT_EQ ((double) tree.getProperty ("DelayTimeLeft"), 9.0);

    DelayEffect restored (&mc, "restored");
    // The target starts with sync off, the opposite of the stored state. If the stored 9 were
    // applied before sync, it would be taken as 9 ms and not as a division.
    set (restored, DelayEffect::TempoSync, 0.0f);
    restored.restoreFromValueTree (tree);

    for (int i = 0; i < DelayEffect::numAttributes; ++i)
        EXPECT_EQ (restored.getAttribute (i), fx.getAttribute (i)) << i;

    // This default moves with the attribute, here to the 5000 set above, while Mix was set to 0.2
    // and still reports 0.5.
    EXPECT_EQ (restored.getDefaultValue (DelayEffect::LowPassFreq), 5000.0f) << "indices 0 to 5 default to their value";
    EXPECT_EQ (restored.getDefaultValue (DelayEffect::Mix), 0.5f);
}

//==============================================================================
TEST (SimpleReverb, OutputIsHalfTheToolkitReverb)
{
    TestMainController mc;
    juce::ScopedNoDenormals noDenormals;
    SimpleReverbEffect fx (&mc, "reverb");

    EXPECT_EQ (fx.getAttribute (SimpleReverbEffect::RoomSize), 0.8f);
    EXPECT_EQ (fx.getAttribute (SimpleReverbEffect::DryLevel), 0.8f);

    // Setting the wet level also sets the dry level, to 1 - 0.3 = 0.7, and a dry level written
    // afterwards has no effect.
    set (fx, SimpleReverbEffect::WetLevel, 0.3f);
    EXPECT_FLOAT_EQ (fx.getAttribute (SimpleReverbEffect::DryLevel), 0.7f);
    set (fx, SimpleReverbEffect::DryLevel, 0.1f);
    EXPECT_FLOAT_EQ (fx.getAttribute (SimpleReverbEffect::DryLevel), 0.7f) << "the dry level follows the wet level only";
    set (fx, SimpleReverbEffect::RoomSize, 0.5f);
    fx.prepareToPlay (48000.0, 256);

    juce::Reverb reference;
    // The parameters are read after the last change, so the reference runs with the same values as
    // the effect.
    reference.setParameters (fx.getParameters());
    reference.setSampleRate (48000.0);
    reference.reset();

    const auto input = makeNoise (2, 256 * 8);
    auto output = input, expected = input;
    // The effect renders in blocks of 256 and the reference in one call, so the two agree only if
    // the reverb's state carries across blocks.
    renderInBlocks (fx, output, 256);
    reference.processStereo (expected.getWritePointer (0), expected.getWritePointer (1), expected.getNumSamples());

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_NEAR (output.getSample (ch, i), 0.5f * expected.getSample (ch, i), 1.0e-6f) << ch << " " << i;

    // A restored tree applies "WetLevel" before "DryLevel": the stored dry level is never used.
    auto tree = fx.exportAsValueTree();
    tree.setProperty ("DryLevel", 0.05, nullptr);
    SimpleReverbEffect restored (&mc, "restored");
    restored.restoreFromValueTree (tree);
    EXPECT_FLOAT_EQ (restored.getAttribute (SimpleReverbEffect::DryLevel), 0.7f);
    EXPECT_EQ (restored.getAttribute (SimpleReverbEffect::RoomSize), 0.5f);
}

//==============================================================================
TEST (Chorus, WidthZeroSubtractsTheFedBackInput)
{
    TestMainController mc;
    juce::ScopedNoDenormals noDenormals;

    for (const float feedbackAmount : { 0.3f, 0.0f, 1.0f })
    {
        ChorusEffect fx (&mc, "chorus");
        set (fx, ChorusEffect::Width, 0.0f);
        set (fx, ChorusEffect::Feedback, feedbackAmount);
        fx.prepareToPlay (44100.0, 128);

        const auto input = makeNoise (2, 128 * 4, 3);
        auto output = input;
        renderInBlocks (fx, output, 128);

        // A delay of 0 samples reads the sample just written: input plus the fed-back term.
        const float c = 1.9f * feedbackAmount - 0.95f;

        for (int ch = 0; ch < 2; ++ch)
        {
            float memory = 0.0f;

            for (int i = 0; i < input.getNumSamples(); ++i)
            {
                const float x = input.getSample (ch, i);
                const float delayed = x + memory * c;
                ASSERT_NEAR (output.getSample (ch, i), 0.53f * x - 0.47f * delayed, 1.0e-5f) << feedbackAmount << " " << ch << " " << i;
                // The delayed sample is fed back, not the output. For a first input of 1, delayed
                // is 1 and the output is 0.53 - 0.47 = 0.06.
                memory = delayed;
            }
        }
    }
}

TEST (Chorus, DocumentsItsAttributes)
{
    TestMainController mc;
    ChorusEffect fx (&mc, "chorus");
    // The returned raw pointer is owned by the test from here on. The size is asserted before
    // entry 2 is read, as a shorter list would have no such entry.
    std::unique_ptr<ProcessorDocumentation> doc (fx.createDocumentation());
    ASSERT_NE (doc, nullptr);
    ASSERT_EQ (doc->attributes.size(), 4);
    EXPECT_EQ (doc->attributes[2].id.toString(), "Feedback");
    EXPECT_EQ (doc->attributes[2].description, "The feedback amount of the chorus");
}

TEST (Chorus, StoppedOscillatorHoldsTheFullDelay)
{
    TestMainController mc;
    ChorusEffect fx (&mc, "chorus");
    // At this rate the oscillator stays at phase 0. If it moved, the delay would drift away from
    // 500 samples and the echo would miss the index checked below.
    set (fx, ChorusEffect::Rate, 0.005f);
    set (fx, ChorusEffect::Width, 0.5f);    // 500 samples of sweep
    set (fx, ChorusEffect::Delay, 0.4f);    // depth 200, offset 300
    set (fx, ChorusEffect::Feedback, 0.5f); // coefficient 0: no feedback
    fx.prepareToPlay (44100.0, 1024);

    auto b = makeImpulse (1024, 0);
    renderBlock (fx, b);

    // Phase 0: the delay is depth + offset = 500 samples, so the impulse comes back there.
    EXPECT_NEAR (b.getSample (0, 0), 0.53f, 1.0e-6f) << "the delayed read is still silence";
    EXPECT_NEAR (b.getSample (0, 500), -0.47f, 1.0e-6f);
    EXPECT_NEAR (b.getSample (1, 499), 0.0f, 1.0e-6f);
}

//==============================================================================
TEST (PhaseFX, MixZeroPassesAndTheRangeOrderDoesNotMatter)
{
    TestMainController mc;
    juce::ScopedNoDenormals noDenormals;

    PhaseFX dry (&mc, "dry");
    set (dry, PhaseFX::Mix, 0.0f);
    dry.prepareToPlay (44100.0, 256);

    const auto input = makeNoise (2, 256 * 4);
    auto output = input;
    renderInBlocks (dry, output, 256);

    // A mix of 0 has to return the input bit for bit, so the comparison allows no tolerance.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_EQ (output.getSample (ch, i), input.getSample (ch, i));

    // 1600..400 sweeps exactly as 400..1600; with a mix of 1 the output differs from the input.
    PhaseFX upwards (&mc, "up"), downwards (&mc, "down");
    // Only this phaser has its range set; the other keeps its starting range of 400 to 1600, and
    // both must end up with the same sweep.
    set (downwards, PhaseFX::Frequency1, 1600.0f);
    set (downwards, PhaseFX::Frequency2, 400.0f);

    for (auto* fx : { &upwards, &downwards })
    {
        set (*fx, PhaseFX::Feedback, 1.0f);
        fx->prepareToPlay (44100.0, 256);
    }

    auto a = input, b = input;
    renderInBlocks (upwards, a, 256);
    renderInBlocks (downwards, b, 256);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i)) << ch << " " << i;

    // Without this check, two effects that merely passed the input through would also agree with
    // each other.
    EXPECT_GT (std::abs (a.getSample (0, 300) - input.getSample (0, 300)), 1.0e-4f);
}

TEST (PhaseFX, StageChainMatchesItsRecurrence)
{
    // The chain's output for a sweep and a feedback, against the recurrence written out.
    PhaserStageChain chain;
    chain.setSampleRate (44100.0f);
    // The ends are given high first; the chain must treat them as 400 to 1600, as the expected
    // sweep does.
    chain.setRange (1600.0f, 400.0f);
    chain.setFeedback (0.99f);
    chain.setSweep (0.25f);

    // A sweep of 0.25 lands at 400 + 300 = 700 Hz, so d is 700 / 22050, about 0.0317, and c is
    // about 0.938.
    const float d = (400.0f + 0.25f * 1200.0f) / 22050.0f;
    const float c = (1.0f - d) / (1.0f + d);
    float state[6] = {}, memory = 0.0f;
    juce::Random r (5);

    for (int i = 0; i < 1000; ++i)
    {
        const float x = r.nextFloat() * 2.0f - 1.0f;
        float a = memory * 0.99f + x;

        // Six first-order allpass stages run in series. The state is updated from the new y and
        // the old a, so a may only be replaced at the end of the step.
        for (int s = 5; s >= 0; --s)
        {
            const float y = -c * a + state[s];
            state[s] = c * y + a;
            a = y;
        }

        // The feedback takes the last stage's output before the dry sample is added; the chain's
        // result includes that dry sample.
        memory = a;
        ASSERT_NEAR (chain.processSample (x), a + x, 1.0e-4f) << i;
    }

    TestMainController mc;
    PhaseFX fx (&mc, "phaser");
    set (fx, PhaseFX::Feedback, 1.0f);
    EXPECT_EQ (fx.getAttribute (PhaseFX::Feedback), 1.0f);
    // The attribute reads back as 1 while its scaled value is 0.99. Allpass stages have unit gain,
    // so a feedback below 1 is what lets the loop decay.
    EXPECT_EQ (PhaseFX::feedbackScale * fx.getAttribute (PhaseFX::Feedback), 0.99f);
}

//==============================================================================
TEST (ModulationEffects, HostileAttributeValuesNeverReachTheAudio)
{
    TestMainController mc;
    expectHostileAttributesNeverReachTheAudio (modulationEffectKinds, mc);
}

class ModulationEffectRender : public ::testing::TestWithParam<RenderSetup>
{
};

TEST_P (ModulationEffectRender, RenderingAllocatesNothing)
{
    VELMORA_REQUIRE_ALLOCATION_GUARD();

    TestMainController mc;
    expectRenderingAllocatesNothing (modulationEffectKinds, mc, GetParam(), [] (EffectProcessor& fx, int block) {
        // Indices 0 to 3 take turns and the value grows with the block number: block 7 writes 0.7
        // to index 3, and from block 11 on the values pass 1.
        fx.setAttribute (block % 4, 0.1f * (float) block, juce::dontSendNotification);
    });
}

INSTANTIATE_TEST_SUITE_P (Setups, ModulationEffectRender, ::testing::ValuesIn (renderSetupsWithUnevenBlock()), RenderSetupName());

TEST (ModulationEffects, AttributesSetWhileRenderingStayConsistent)
{
    // The message thread moves every control while the audio thread renders.
    TestMainController mc;
    std::vector<std::unique_ptr<EffectProcessor>> effects;
    std::vector<EffectProcessor*> order;

    for (const auto& kind : modulationEffectKinds)
    {
        effects.push_back (makePreparedEffect (kind, mc, 44100.0, 256));
        order.push_back (effects.back().get());
    }

    expectRenderingStaysFiniteWhileControlsMove (order, 200, [&] (int i) {
        // Values run from 0 to 0.99 in steps of 0.01, the same for each control in a pass. Since 1
        // is not reached, the delay's tempo sync goes off as soon as its index is written.
        for (auto* fx : order)
            for (int index = 0; index < fx->getNumAttributes(); ++index)
                fx->setAttribute (index, (float) (i % 100) * 0.01f, juce::dontSendNotification);
    });
}
