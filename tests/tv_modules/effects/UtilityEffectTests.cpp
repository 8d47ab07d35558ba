/*
 * Renders noise, impulses and constant signals through four utility effects and compares the
 * output with the arithmetic each one stands for. Most cases set attributes, call prepareToPlay,
 * render in place and compare with an untouched copy of the input. Whether an attribute is set
 * before or after prepareToPlay matters: a gain set before it is the settled starting point, one
 * set after it is reached through a ramp. State round trips, value texts and unknown indices are
 * covered per effect. The last tests feed a shared table of factories to common helpers for
 * hostile values and allocations, and move controls while blocks render.
 */
#include "support/AllocationGuard.h"
#include "support/AudioFixtures.h"
#include "support/EffectRendering.h"
#include "support/RenderSetups.h"
#include "support/TestMainController.h"
#include "support/TestModulators.h"
#include "tv_modules/effects/GainCollector.h"
#include "tv_modules/effects/GainEffect.h"
#include "tv_modules/effects/RouteEffect.h"
#include "tv_modules/effects/StereoEffect.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <thread>

using namespace tovel;
using namespace velmora::test;

namespace
{
/** The first three attributes away from their defaults, so every stage runs. */
void engageUtility (EffectProcessor& fx, MainController&)
{
    // Plain indices, because the same function serves all four effects in the table below and
    // their attribute enums differ.
    fx.setAttribute (0, 0.5f, juce::dontSendNotification);
    fx.setAttribute (1, 30.0f, juce::dontSendNotification);
    fx.setAttribute (2, 150.0f, juce::dontSendNotification);
}

// One row per effect: a name, a factory that builds a fresh instance for the given controller, and
// the function that moves it off its defaults. An effect added here joins both the hostile-value
// and the allocation test.
const std::vector<EffectKind> effectKinds = {
    { "SimpleGain", [] (MainController* mc) { return std::make_unique<GainEffect> (mc, "gain"); }, engageUtility },
    { "StereoFX", [] (MainController* mc) { return std::make_unique<StereoEffect> (mc, "stereo", 4); }, engageUtility },
    { "RouteFX", [] (MainController* mc) { return std::make_unique<RouteEffect> (mc, "route"); }, engageUtility },
    { "GainCollector", [] (MainController* mc) { return std::make_unique<GainCollector> (mc, "collector"); }, engageUtility },
};

// The effect sits in a unique_ptr because some tests rebuild it for each case and one destroys it
// early. The controller is declared first and so outlives it.
struct GainEffectTest : public ::testing::Test
{
    TestMainController mc;
    std::unique_ptr<GainEffect> fx = std::make_unique<GainEffect> (&mc, "gain");
    juce::ScopedNoDenormals noDenormals; // as every engine block runs

    void set (int index, float value) { fx->setAttribute (index, value, juce::dontSendNotification); }
};
} // namespace

//==============================================================================
TEST_F (GainEffectTest, GainLevelsAfterTheRamp)
{
    constexpr int rampLength = 2205; // 50 ms at 44.1 kHz

    struct Case
    {
        float startDb, targetDb;
    };

    // Each pair is start and target. -100 dB and -140 dB both have to end in exact silence, not
    // merely in a very small gain.
    for (const auto& c : { Case { -6.0f, 0.0f }, Case { 0.0f, -100.0f }, Case { 0.0f, -140.0f } })
    {
        fx = std::make_unique<GainEffect> (&mc, "gain");
        // The order sets up the ramp: prepareToPlay takes the start level as settled, and the
        // target set after it is approached over 50 ms.
        set (GainEffect::Gain, c.startDb);
        fx->prepareToPlay (44100.0, 512);
        set (GainEffect::Gain, c.targetDb);

        // 3072 samples in six blocks. The ramp ends at 2205, which leaves 867 samples per channel
        // to check at the target level.
        const auto input = makeNoise (2, 512 * 6);
        auto output = input;
        renderInBlocks (*fx, output, 512);

        for (int ch = 0; ch < 2; ++ch)
        {
            // Sample 100 lies well inside the ramp. Towards 0 dB it must not equal the input yet,
            // and towards silence it must not be zero yet. This keeps an effect that jumps to its
            // target from passing.
            EXPECT_NE (output.getSample (ch, 100), c.targetDb == 0.0f ? input.getSample (ch, 100) : 0.0f) << "still ramping";

            for (int i = rampLength; i < output.getNumSamples(); ++i)
            {
                if (c.targetDb == 0.0f)
                    ASSERT_EQ (output.getSample (ch, i), input.getSample (ch, i)) << "0 dB is bit-identical, " << ch << " " << i;
                else
                    ASSERT_EQ (output.getSample (ch, i), 0.0f) << c.targetDb << " dB is silence, " << ch << " " << i;
            }
        }
    }

    // The effect left over from the last case was set to -140 dB, so the attribute is limited to
    // -100 on the way in.
    EXPECT_EQ (fx->getAttribute (GainEffect::Gain), -100.0f);
}

TEST_F (GainEffectTest, WidthScalesTheSideSignal)
{
    struct Case
    {
        float widthPercent, sideFactor;
    };

    for (const auto& c : { Case { 0.0f, 0.0f }, Case { 100.0f, 1.0f }, Case { 200.0f, 2.0f }, Case { 50.0f, 0.5f } })
    {
        // Set before prepareToPlay, so the width holds from the first sample and the whole block
        // can be compared.
        set (GainEffect::Width, c.widthPercent);
        fx->prepareToPlay (44100.0, 256);

        const auto input = makeNoise (2, 256);
        auto output = input;
        renderBlock (*fx, output);

        for (int i = 0; i < 256; ++i)
        {
            const float l = input.getSample (0, i), r = input.getSample (1, i);
            // With this sign, left is mid - side and right is mid + side. For l = 0.2 and r = 0.6,
            // mid is 0.4 and side 0.2: width 0 gives 0.4 on both channels, width 100 gives the
            // input back, and width 200 gives 0 and 0.8.
            const float mid = (l + r) * 0.5f, side = (r - l) * 0.5f;
            ASSERT_NEAR (output.getSample (0, i), mid - c.sideFactor * side, 1.0e-6f) << c.widthPercent << " " << i;
            ASSERT_NEAR (output.getSample (1, i), mid + c.sideFactor * side, 1.0e-6f) << c.widthPercent << " " << i;

            if (c.widthPercent == 0.0f)
            {
                // Exact, unlike the tolerance above: at width 0 both channels must carry the very
                // same value, without a rounding residue of the side signal.
                ASSERT_EQ (output.getSample (0, i), output.getSample (1, i)) << "mono is exactly the mid";
            }
        }
    }
}

TEST_F (GainEffectTest, BalancePolarityAndDelay)
{
    fx->prepareToPlay (44100.0, 512);

    // Balance 0 with no pan modulators changes nothing at all.
    auto input = makeNoise (2, 1024);
    auto output = input;
    renderInBlocks (*fx, output, 512);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 1024; ++i)
            ASSERT_EQ (output.getSample (ch, i), input.getSample (ch, i));

    set (GainEffect::InvertPolarity, 1.0f);
    output = input;
    renderInBlocks (*fx, output, 512);
    // Sample 10 follows the switch almost at once and sample 700 lies in the second block, so the
    // polarity flips without a fade and holds across blocks.
    EXPECT_EQ (output.getSample (0, 10), -input.getSample (0, 10));
    EXPECT_EQ (output.getSample (1, 700), -input.getSample (1, 700));
    set (GainEffect::InvertPolarity, 0.0f);

    // Balance fully left: the balance smoother (1 s at block rate) takes the right side down.
    set (GainEffect::Balance, -100.0f);
    // 200 blocks are 102400 samples, about 2.3 s, which gives the one-second smoother time to
    // settle. Only the last ten blocks are measured. If the equal-power gain on the left is sqrt
    // (2), a noise peak of 0.85 is enough to pass 1.2.
    auto long_ = makeNoise (2, 512 * 200);
    renderInBlocks (*fx, long_, 512);
    EXPECT_LT (long_.getMagnitude (1, 512 * 190, 512 * 10), 0.01f);
    EXPECT_GT (long_.getMagnitude (0, 512 * 190, 512 * 10), 1.2f) << "equal power: the left side gains";
    set (GainEffect::Balance, 0.0f);

    // 10 ms is 441 samples at 44.1 kHz, the same on both sides; beyond the line it is limited.
    auto delayed = std::make_unique<GainEffect> (&mc, "delay");
    // Set before prepareToPlay, so the delay stands at its full length from the start. The impulse
    // then comes out whole at a single sample instead of being smeared by a moving delay time.
    delayed->setAttribute (GainEffect::Delay, 10.0f, juce::dontSendNotification);
    delayed->prepareToPlay (44100.0, 512);

    juce::AudioSampleBuffer impulse (2, 1024);
    impulse.clear();
    impulse.setSample (0, 0, 1.0f);
    impulse.setSample (1, 0, 1.0f);
    renderInBlocks (*delayed, impulse, 512);

    for (int ch = 0; ch < 2; ++ch)
    {
        EXPECT_EQ (impulse.getSample (ch, 441), 1.0f) << ch;
        // Covers samples 0 to 440: neither the dry impulse nor an early echo may appear before the
        // delay time is up.
        EXPECT_EQ (impulse.getMagnitude (ch, 0, 441), 0.0f) << ch;
    }
}

TEST_F (GainEffectTest, TheDisplayShowsEachChannelsPeakOfTheBlock)
{
    struct Case
    {
        const char* name;
        float gainDb, delayMs, width, balance;
        int blockSize;
    };

    // The peak is found in the last gain pass, or in a pass of its own after the width stage or
    // while the gain ramps; odd block sizes leave a scalar tail.
    const Case cases[] {
        { "gain", -6.0f, 0.0f, 100.0f, 0.0f, 512 },
        { "gain, odd blocks", -6.0f, 0.0f, 100.0f, 0.0f, 509 },
        { "delay", -6.0f, 5.0f, 100.0f, 0.0f, 512 },
        { "width", -6.0f, 0.0f, 150.0f, 0.0f, 512 },
        { "balance", -6.0f, 0.0f, 100.0f, 40.0f, 510 },
        { "width and balance", 3.0f, 5.0f, 50.0f, -40.0f, 512 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        fx = std::make_unique<GainEffect> (&mc, "gain");
        fx->prepareToPlay (44100.0, 512);
        // Changed after prepareToPlay on purpose, so the first blocks render while the gain is
        // still moving.
        set (GainEffect::Gain, c.gainDb);
        set (GainEffect::Delay, c.delayMs);
        set (GainEffect::Width, c.width);
        set (GainEffect::Balance, c.balance);

        // Through the ramp (50 ms) and on past it.
        for (int block = 0; block < 12; ++block)
        {
            // The noise differs from block to block, so a display value left over from the block
            // before would not match.
            auto b = makeNoise (2, c.blockSize, block + 1);
            renderBlock (*fx, b);
            // Compared exactly with the rendered buffer: the display holds the linear peak of what
            // leaves the effect, after all stages, for each side on its own.
            ASSERT_EQ (fx->getDisplayValues().outL, b.getMagnitude (0, 0, c.blockSize)) << "block " << block;
            ASSERT_EQ (fx->getDisplayValues().outR, b.getMagnitude (1, 0, c.blockSize)) << "block " << block;
        }
    }
}

TEST_F (GainEffectTest, ADelayThatReturnsFromZeroStartsFromSilence)
{
    // While "Delay" is 0 the lines stand still; they used to replay the audio they held when the
    // delay came back (a peak of 0.9 of two-second-old audio with silence in).
    set (GainEffect::Delay, 100.0f);
    // The 100 ms delay is active from the start, so the two seconds of noise below really fill the
    // lines.
    fx->prepareToPlay (44100.0, 512);

    auto noise = makeNoise (2, 44100 * 2);
    renderInBlocks (*fx, noise, 512);
    // Guards the test itself: unless loud audio came out of the lines, the silence expected
    // further down would prove nothing.
    ASSERT_GT (noise.getMagnitude (0, 44100, 44100), 0.5f);

    set (GainEffect::Delay, 0.0f);
    auto undelayed = makeNoise (2, 44100, 2);
    renderInBlocks (*fx, undelayed, 512);

    // Back to 100 ms, and a few blocks later on to 300 ms: neither reads what the lines held
    // before they stopped.
    for (const float delayMs : { 100.0f, 300.0f })
    {
        set (GainEffect::Delay, delayMs);
        // The first pass is 2048 samples, about 46 ms, which is shorter than the 100 ms delay. The
        // step to 300 ms then reaches 13230 samples back, far beyond the restart, where old noise
        // would turn up if it were still readable. The second pass lasts 500 ms, long enough to
        // play out all 300 ms.
        juce::AudioSampleBuffer silence (2, delayMs == 100.0f ? 2048 : 22050);
        silence.clear();
        renderInBlocks (*fx, silence, 512);
        EXPECT_EQ (silence.getMagnitude (0, silence.getNumSamples()), 0.0f) << delayMs << " ms";
    }
}

TEST_F (GainEffectTest, StateRoundTripsAndMissingPropertiesReadZero)
{
    set (GainEffect::Gain, -12.0f);
    set (GainEffect::Delay, 20.0f);
    set (GainEffect::Width, 150.0f);
    set (GainEffect::Balance, -30.0f);
    set (GainEffect::InvertPolarity, 1.0f);

    const auto tree = fx->exportAsValueTree();

    for (const auto* key : { "Gain", "Delay", "Width", "Balance", "InvertPolarity" })
        EXPECT_TRUE (tree.hasProperty (key)) << key;

    GainEffect restored (&mc, "gain2");
    restored.restoreFromValueTree (tree);

    // Loops over the whole enum, so an attribute added later must be exported and restored as well
    // or differ here. The tolerance allows for values that are converted on the way.
    for (int i = 0; i < GainEffect::numAttributes; ++i)
        EXPECT_NEAR (restored.getAttribute (i), fx->getAttribute (i), 1.0e-4f) << i;

    // The restored effect still has its polarity inverted from the first tree. Reading 0
    // afterwards shows that a missing property resets the attribute instead of leaving the old
    // value.
    auto withoutInvert = tree.createCopy();
    withoutInvert.removeProperty ("InvertPolarity", nullptr);
    restored.restoreFromValueTree (withoutInvert);
    EXPECT_EQ (restored.getAttribute (GainEffect::InvertPolarity), 0.0f);
    EXPECT_EQ (restored.getDefaultValue (GainEffect::InvertPolarity), 0.0f);

    EXPECT_EQ (restored.getAttribute (17), 1.0f) << "an unknown index";
    // Nothing is checked after this call. It only has to return without touching memory that does
    // not belong to an attribute.
    restored.setAttribute (17, 5.0f, juce::dontSendNotification);
}

TEST_F (GainEffectTest, ChainsAndValueTexts)
{
    ASSERT_EQ (fx->getNumChildProcessors(), 4);
    EXPECT_EQ (fx->getNumInternalChains(), 4);

    // The order is that of the child processors, and callers find a chain by its position.
    const char* names[] = { "Gain Modulation", "Delay Modulation", "Width Modulation", "Pan Modulation" };

    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (fx->getChildProcessor (i)->getId(), names[i]);

    EXPECT_EQ (fx->getChildProcessor (4), nullptr);

    set (GainEffect::Gain, -6.0f);
    set (GainEffect::Width, 200.0f);
    set (GainEffect::Balance, 50.0f);

    auto text = [this] (int chain, float v) { return GainEffect::createValueText (fx.get(), chain) (v); };
    // The modulation value is a linear factor on the gain: 0.5 is about -6 dB, and with the -6 dB
    // of the attribute that makes -12.0 dB.
    EXPECT_EQ (text (GainEffect::GainChain, 0.5f), "-12.0 dB");
    // Modulation scales the distance from 100%, not the width itself: 100 + (200 - 100) * 0.5 =
    // 150.
    EXPECT_EQ (text (GainEffect::WidthChain, 0.5f), "150%");
    // The value is spread over both sides of the centre and scaled by the balance: (2 * v - 1) *
    // 50 gives 50 for 1, -50 for 0 and the centre for 0.5.
    EXPECT_EQ (text (GainEffect::BalanceChain, 1.0f), "50 R");
    EXPECT_EQ (text (GainEffect::BalanceChain, 0.0f), "50 L");
    EXPECT_EQ (text (GainEffect::BalanceChain, 0.5f), "C");

    // The function is created while the effect lives and called after it has been destroyed. It
    // must notice that and not use a stale pointer, since a text function can outlive the effect
    // it describes.
    auto orphan = GainEffect::createValueText (fx.get(), GainEffect::GainChain);
    fx.reset();
    EXPECT_EQ (orphan (0.25f), "0.25") << "once the effect is gone the raw value";
}

//==============================================================================
TEST (StereoEffect, PansOnlyWithPanModulators)
{
    TestMainController mc;
    juce::ScopedNoDenormals noDenormals;
    StereoEffect fx (&mc, "stereo", 4);
    fx.prepareToPlay (44100.0, 512);

    EXPECT_EQ (fx.getAttribute (StereoEffect::Pan), 100.0f);
    EXPECT_EQ (fx.getAttribute (StereoEffect::Width), 100.0f);

    // Without a modulator the pan attribute alone must not change the signal, whatever its value,
    // and the samples are compared exactly.
    for (const float pan : { -100.0f, 50.0f, 100.0f })
    {
        fx.setAttribute (StereoEffect::Pan, pan, juce::dontSendNotification);
        const auto input = makeNoise (2, 512);
        auto output = input;
        renderBlock (fx, output);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                ASSERT_EQ (output.getSample (ch, i), input.getSample (ch, i)) << pan;
    }

    // With a modulator at full right, "Pan" 100 sends the voice right.
    fx.getModulationChains().getChain (0)->getHandler()->add (new TestTimeVariantModulator (&mc, "lfo", Modulation::PanMode, 1.0f), nullptr);
    // The chain has gained a modulator since the first call, so the effect is prepared again
    // before it renders.
    fx.prepareToPlay (44100.0, 512);
    fx.setAttribute (StereoEffect::Pan, 100.0f, juce::dontSendNotification);

    // A constant input of 1 turns each output sample into the gain of its channel.
    juce::AudioSampleBuffer ones (2, 512);

    for (int block = 0; block < 4; ++block)
    {
        // Rendering works in place, so the buffer has to be filled with ones again before every
        // block or the gains would multiply up.
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (ones.getWritePointer (ch), 1.0f, 512);

        renderBlock (fx, ones);
    }

    // Looks only at the second half of the last block, when the pan has had time to settle. Full
    // right means near silence on the left and the equal-power gain of sqrt (2), about 1.414, on
    // the right.
    EXPECT_LT (ones.getMagnitude (0, 256, 256), 0.01f);
    EXPECT_NEAR (ones.getSample (1, 511), std::sqrt (2.0f), 0.01f);
}

TEST (StereoEffect, WidthAndState)
{
    TestMainController mc;
    StereoEffect fx (&mc, "stereo", 4);
    fx.prepareToPlay (44100.0, 256);
    // Set after prepareToPlay, and yet the loop below expects mono from the first sample.
    fx.setAttribute (StereoEffect::Width, 0.0f, juce::dontSendNotification);

    auto b = makeNoise (2, 256);
    fx.renderNextBlock (b, 0, 256);

    for (int i = 0; i < 256; ++i)
        ASSERT_EQ (b.getSample (0, i), b.getSample (1, i));

    fx.setAttribute (StereoEffect::Pan, -40.0f, juce::dontSendNotification);
    StereoEffect restored (&mc, "stereo2", 4);
    restored.restoreFromValueTree (fx.exportAsValueTree());
    EXPECT_NEAR (restored.getAttribute (StereoEffect::Pan), -40.0f, 1.0e-4f);
    EXPECT_EQ (restored.getAttribute (StereoEffect::Width), 0.0f);
    EXPECT_EQ (StereoEffect::createPanValueText (&fx) (0.5f), "20 R");
}

//==============================================================================
TEST (RouteEffect, AddsChannelsIntoValidSendsOnly)
{
    TestMainController mc;
    RouteEffect fx (&mc, "route");

    // Four channels, each connected to itself; sends: 0 -> 2, 1 -> none, 2 -> 7 (beyond the
    // destinations), 3 -> 1.
    juce::ValueTree matrix ("RoutingMatrix");
    matrix.setProperty ("NumSourceChannels", 4, nullptr);

    // Indexed by source channel, with -1 for no send. With four destinations the valid targets are
    // 0 to 3, so 7 must be ignored instead of writing past the buffer.
    const int sends[] = { 2, -1, 7, 1 };

    for (int i = 0; i < 4; ++i)
    {
        matrix.setProperty ("Channel" + juce::String (i), i, nullptr);
        matrix.setProperty ("Send" + juce::String (i), sends[i], nullptr);
    }

    fx.getMatrix().restoreFromValueTree (matrix);
    fx.getMatrix().setNumDestinationChannels (4);
    fx.prepareToPlay (44100.0, 64);

    const auto input = makeNoise (4, 64);
    auto output = input;
    fx.renderWholeBuffer (output);

    for (int i = 0; i < 64; ++i)
    {
        EXPECT_EQ (output.getSample (0, i), input.getSample (0, i));
        // A send adds to the target and leaves its source as it was. Channel 1 becomes 1 + 3 and
        // channel 2 becomes 2 + 0, while channels 0 and 3 are no valid target and stay
        // bit-identical.
        EXPECT_FLOAT_EQ (output.getSample (1, i), input.getSample (1, i) + input.getSample (3, i));
        EXPECT_FLOAT_EQ (output.getSample (2, i), input.getSample (2, i) + input.getSample (0, i));
        EXPECT_EQ (output.getSample (3, i), input.getSample (3, i));
    }

    // Without sends nothing changes; the meters see the levels when asked.
    fx.getMatrix().resetToDefault();
    // The levels have to be asked for before the block is rendered, because the value read at the
    // end comes from that block.
    fx.getMatrix().setMetersWanted (true);
    output = input;
    fx.renderWholeBuffer (output);

    for (int ch = 0; ch < 4; ++ch)
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ (output.getSample (ch, i), input.getSample (ch, i));

    EXPECT_EQ (fx.getMatrix().getGainValue (0, true), input.getMagnitude (0, 0, 64));
}

TEST (GainCollector, MeasuresWithoutChangingTheAudio)
{
    TestMainController mc;
    GainCollector fx (&mc, "collector");
    EXPECT_EQ (fx.getAttribute (GainCollector::Smoothing), 200.0f);
    // An unknown index reads -1 here, whereas GainEffect answers 1.
    EXPECT_EQ (fx.getAttribute (9), -1.0f);

    // A short smoothing time lets the level settle within the ten blocks below, which last about
    // 116 ms.
    fx.setAttribute (GainCollector::Smoothing, 10.0f, juce::dontSendNotification);
    fx.setAttribute (GainCollector::Mode, 2.7f, juce::dontSendNotification);
    // The mode is cut to a whole number and not rounded: 2.7 becomes 2, not 3.
    EXPECT_EQ (fx.getAttribute (GainCollector::Mode), 2.0f);
    fx.prepareToPlay (44100.0, 512);

    juce::AudioSampleBuffer b (2, 512);

    for (int block = 0; block < 10; ++block)
    {
        // The channels differ widely so that the result shows what was measured. A level of 0.5
        // means that the 3.0 on the right has no part in it; an average would give 1.75.
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (b.getWritePointer (ch), ch == 0 ? 0.5f : 3.0f, 512);

        renderBlock (fx, b);
        EXPECT_EQ (b.getSample (0, 100), 0.5f);
        EXPECT_EQ (b.getSample (1, 100), 3.0f);
    }

    EXPECT_NEAR (fx.getCurrentLevel(), 0.5f, 1.0e-3f);

    GainCollector restored (&mc, "collector2");
    restored.restoreFromValueTree (fx.exportAsValueTree());
    EXPECT_EQ (restored.getAttribute (GainCollector::Smoothing), 10.0f);
    EXPECT_EQ (restored.getAttribute (GainCollector::Mode), 2.0f);
}

//==============================================================================
TEST (UtilityEffects, HostileAttributeValuesNeverReachTheAudio)
{
    TestMainController mc;
    expectHostileAttributesNeverReachTheAudio (effectKinds, mc);
}

// Carries only the parameter. The helper gets the effect table and the controller from the test
// body, and each render setup becomes a test of its own.
class UtilityEffectRender : public ::testing::TestWithParam<RenderSetup>
{
};

TEST_P (UtilityEffectRender, RenderingAllocatesNothing)
{
    VELMORA_REQUIRE_ALLOCATION_GUARD();

    TestMainController mc;
    expectRenderingAllocatesNothing (effectKinds, mc, GetParam(), [] (EffectProcessor& fx, int block) {
        // The second attribute moves with every block, 0, 5, 10 and so on, so the code that reacts
        // to a change is covered by the allocation check as well.
        fx.setAttribute (1, 5.0f * (float) block, juce::dontSendNotification);
    });
}

INSTANTIATE_TEST_SUITE_P (Setups, UtilityEffectRender, ::testing::ValuesIn (renderSetups()), RenderSetupName());

TEST (UtilityEffects, AttributesSetWhileRenderingStayConsistent)
{
    // The message thread moves every control while the audio thread renders.
    TestMainController mc;
    GainEffect gain (&mc, "gain");
    StereoEffect stereo (&mc, "stereo", 4);
    gain.prepareToPlay (44100.0, 256);
    stereo.prepareToPlay (44100.0, 256);

    expectRenderingStaysFiniteWhileControlsMove ({ &gain, &stereo }, 400, [&] (int i) {
        // Runs from -100 to 99 and starts over every 200 steps. That moves the gain between -10
        // and 9.9 dB, the balance and pan across nearly their whole range, and both widths from 0
        // to 199.
        const float v = (float) (i % 200) - 100.0f;
        gain.setAttribute (GainEffect::Gain, v * 0.1f, juce::dontSendNotification);
        // Climbs from 0 to 29 ms and drops back to 0, so the delay is switched off and on again
        // while blocks render.
        gain.setAttribute (GainEffect::Delay, (float) (i % 30), juce::dontSendNotification);
        gain.setAttribute (GainEffect::Width, v + 100.0f, juce::dontSendNotification);
        gain.setAttribute (GainEffect::Balance, v, juce::dontSendNotification);
        gain.setAttribute (GainEffect::InvertPolarity, (float) (i & 1), juce::dontSendNotification);
        stereo.setAttribute (StereoEffect::Pan, v, juce::dontSendNotification);
        stereo.setAttribute (StereoEffect::Width, v + 100.0f, juce::dontSendNotification);
    });
}
