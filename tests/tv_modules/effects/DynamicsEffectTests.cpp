/*
 * Runs the saturator and the dynamics effect on noise and compares the result with values the
 * tests work out themselves. The expected samples come from the written-out curve, from a second
 * effect with the same settings, or from a bare compressor fed the same signal. Each test sets its
 * attributes, prepares the effect and then renders in place, so the input is copied first wherever
 * it is needed again. Other tests cover the attribute limits, the make-up gains and the saved
 * state, including trees that lack some properties.
 */
#include "core/factories/TimeVariantModulatorFactoryType.h"
#include "support/AudioFixtures.h"
#include "support/EffectRendering.h"
#include "support/TestMainController.h"
#include "support/TestModulators.h"
#include "tv_modules/dsp/SimpleCompressorKit.h"
#include "tv_modules/effects/DynamicsEffect.h"
#include "tv_modules/effects/SaturatorEffect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace tovel;
using namespace velmora::test;

namespace
{
// The members depend on their order: the effect is built with the address of the controller, so
// the controller must be declared first and is then destroyed last.
struct DynamicsTest : public ::testing::Test
{
    TestMainController mc;
    juce::ScopedNoDenormals noDenormals;
    DynamicsEffect fx { &mc, "dynamics" };

    void set (int index, float value) { fx.setAttribute (index, value, juce::dontSendNotification); }
};

struct SaturatorTest : public ::testing::Test
{
    TestMainController mc;
    // Acts on the thread that builds the fixture, which is also the one that renders, and lasts
    // for the whole test body.
    juce::ScopedNoDenormals noDenormals;
    SaturatorEffect fx { &mc, "saturator" };

    void set (int index, float value) { fx.setAttribute (index, value, juce::dontSendNotification); }
};

/** The saturator's curve for an amount a, written out. */
float saturate (float x, float a)
{
    // An amount of 0 gives k = 0 and returns x unchanged; 0.6 gives k = 1.2 / 0.4 = 3, so x = 0.5
    // becomes 4 * 0.5 / 2.5 = 0.8. Full scale maps to itself for each amount below 1. An amount of
    // exactly 1 divides by zero, so callers have to stay below it.
    const float k = 2.0f * a / (1.0f - a);
    return (1.0f + k) * x / (1.0f + k * std::abs (x));
}
} // namespace

//==============================================================================
TEST_F (SaturatorTest, SaturationZeroIsTheLinearMix)
{
    struct Case
    {
        // The gains are in decibels; expectedDry is 1 - wetAmount.
        float wetAmount, preDb, postDb, expectedDry;
    };

    // The amounts are exact in binary, which lets the dry share be compared without a tolerance.
    // The last case is fully dry with 12 dB on both gains, so a wet path that leaked through would
    // be plain to see. All cases share one effect, so each pass has to set all four attributes
    // again.
    for (const auto& c : { Case { 0.5f, 0.0f, 0.0f, 0.5f }, Case { 1.0f, 6.0f, -12.0f, 0.0f }, Case { 0.25f, -6.0f, 3.0f, 0.75f }, Case { 0.0f, 12.0f, 12.0f, 1.0f } })
    {
        set (SaturatorEffect::Saturation, 0.0f);
        set (SaturatorEffect::WetAmount, c.wetAmount);
        set (SaturatorEffect::PreGain, c.preDb);
        set (SaturatorEffect::PostGain, c.postDb);
        fx.prepareToPlay (44100.0, 256);
        EXPECT_EQ (fx.getDryAmount(), c.expectedDry) << c.wetAmount;
        EXPECT_EQ (fx.getSaturator().getCurveFactor(), 0.0f);

        const float pre = juce::Decibels::decibelsToGain (c.preDb);
        const float post = juce::Decibels::decibelsToGain (c.postDb);
        const auto input = makeNoise (2, 256 * 4, 3);
        auto b = input;
        renderInBlocks (fx, b, 256);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < b.getNumSamples(); ++i)
            {
                const float x = input.getSample (ch, i);
                // With no saturation the curve drops out and only the gains remain. In the third
                // case they add up to -3 dB, about 0.708, so the output is 0.75x + 0.25 * 0.708x,
                // or about 0.927x.
                ASSERT_NEAR (b.getSample (ch, i), c.expectedDry * x + c.wetAmount * post * pre * x, 1.0e-5f) << c.wetAmount << " " << i;
            }
    }
}

// With a curve that bends, the place of each gain matters: the pre gain drives the curve, the post
// gain scales its result, and neither touches the dry part. Swapping the two gains would pass the
// linear test above but fail here.
TEST_F (SaturatorTest, CurveAndGainsFollowTheirFormula)
{
    set (SaturatorEffect::Saturation, 0.6f);
    set (SaturatorEffect::WetAmount, 0.75f);
    set (SaturatorEffect::PreGain, 6.0f);
    set (SaturatorEffect::PostGain, -3.0f);
    fx.prepareToPlay (48000.0, 128);

    const float pre = juce::Decibels::decibelsToGain (6.0f);
    const float post = juce::Decibels::decibelsToGain (-3.0f);
    const auto input = makeNoise (2, 128 * 3, 5);
    auto b = input;
    renderInBlocks (fx, b, 128);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < b.getNumSamples(); ++i)
        {
            const float x = input.getSample (ch, i);
            // For x = 0.25 the pre gain gives about 0.499, the curve lifts that to 0.799, and 0.75
            // * 0.708 * 0.799 + 0.25 * 0.25 comes to about 0.487.
            ASSERT_NEAR (b.getSample (ch, i), 0.25f * x + 0.75f * post * saturate (pre * x, 0.6f), 1.0e-5f) << i;
        }

    // Extreme gains stay finite; -100 dB and below is silence; the amount stops short of 1.
    set (SaturatorEffect::PreGain, -120.0f);
    // The factor has to be exactly zero, not merely tiny, while the attribute reads back as the
    // limit of -100 and not as the -120 that was set.
    EXPECT_EQ (fx.getPreGainFactor(), 0.0f);
    EXPECT_EQ (fx.getAttribute (SaturatorEffect::PreGain), -100.0f);
    // An unlimited infinite gain would turn silence into NaN, since zero times infinity has no
    // value.
    set (SaturatorEffect::PostGain, std::numeric_limits<float>::infinity());
    EXPECT_TRUE (std::isfinite (fx.getPostGainFactor()));
    set (SaturatorEffect::Saturation, 1.0f);
    // The cap keeps 1 - a away from zero: at 0.999 the curve's k is 1998. Only the saturator holds
    // the capped amount; the attribute still reports the 1 that was set, so a control does not
    // jump back.
    EXPECT_EQ (fx.getSaturator().getSaturationAmount(), 0.999f);
    EXPECT_EQ (fx.getAttribute (SaturatorEffect::Saturation), 1.0f);
}

TEST_F (SaturatorTest, StateRoundTripAndEmptyTree)
{
    set (SaturatorEffect::Saturation, 0.3f);
    set (SaturatorEffect::WetAmount, 0.4f);
    set (SaturatorEffect::PreGain, 6.0f);
    set (SaturatorEffect::PostGain, -6.0f);

    const auto tree = fx.exportAsValueTree();

    for (const auto* key : { "Saturation", "WetAmount", "PreGain", "PostGain" })
        EXPECT_TRUE (tree.hasProperty (key)) << key;

    // A second effect with untouched attributes, so matching values can only have come from the
    // tree.
    SaturatorEffect restored (&mc, "restored");
    restored.restoreFromValueTree (tree);

    for (int i = 0; i < SaturatorEffect::numAttributes; ++i)
        EXPECT_NEAR (restored.getAttribute (i), fx.getAttribute (i), 1.0e-4f) << i;

    // A tree without the properties: no saturation, fully dry, unity gains.
    juce::ValueTree bare ("Processor");
    bare.setProperty ("Type", "Saturator", nullptr);
    bare.setProperty ("ID", "restored", nullptr);
    // The effect still holds the values restored above, so this shows that a missing property
    // resets its attribute and does not leave the old value standing.
    restored.restoreFromValueTree (bare);
    EXPECT_EQ (restored.getAttribute (SaturatorEffect::Saturation), 0.0f);
    EXPECT_EQ (restored.getWetAmount(), 0.0f);
    EXPECT_EQ (restored.getDryAmount(), 1.0f);
    EXPECT_EQ (restored.getPreGainFactor(), 1.0f);
    EXPECT_EQ (restored.getPostGainFactor(), 1.0f);

    // The reported default is separate from what a missing property restores to: 100 here, against
    // the 0 read from the bare tree.
    EXPECT_EQ (fx.getDefaultValue (SaturatorEffect::WetAmount), 100.0f);
    EXPECT_EQ (fx.getDefaultValue (SaturatorEffect::PreGain), 0.0f);
}

// A pair is the left and right sample at one index. The modulated amount is taken over for each
// pair except those at a multiple of eight, which reuse the amount of the pair before.
TEST_F (SaturatorTest, ModulationSetsTheAmountPerPairButKeepsItOnEveryEighth)
{
    auto* chain = fx.getModulationChains().getChain (0);
    EXPECT_NE (dynamic_cast<TimeVariantModulatorFactoryType*> (chain->getFactoryType()), nullptr) << "the chain takes time-variant modulators only";

    // A ramp over the control values, so neighbouring pairs get different amounts.
    auto* lfo = new TestTimeVariantModulator (&mc, "lfo", Modulation::GainMode);
    // Runs from 0.2 at index 0 to 0.95 at index 15 and then starts over. Neighbouring values
    // differ by at least 0.05, so using the value of the wrong pair shifts the curve noticeably.
    lfo->valueAt = [] (int index) { return 0.2f + 0.05f * (float) (index % 16); };
    chain->getHandler()->add (lfo, nullptr);

    const float amount = 0.8f;
    set (SaturatorEffect::Saturation, amount);
    set (SaturatorEffect::WetAmount, 1.0f);
    fx.prepareToPlay (44100.0, 128);

    for (int block = 0; block < 3; ++block)
    {
        // The amount left from before this block: the attribute at first, then the last pair's.
        float current = fx.getSaturator().getSaturationAmount();
        const auto input = makeNoise (2, 128, block);
        auto b = input;
        // Rendering is split here to get at the modulation in between: this call makes the block's
        // values available, and renderWholeBuffer below applies them to the audio.
        fx.renderNextBlock (b, 0, 128);

        // This is a pointer into the chain and not a copy. The loop reads it after the buffer is
        // rendered, so it relies on the values staying in place until then.
        const float* m = fx.getModulationChains()[0].getCurrentValues();
        ASSERT_NE (m, nullptr);
        fx.renderWholeBuffer (b);

        for (int i = 0; i < 128; ++i)
        {
            // Pair 8 still uses the amount of pair 7, and pair 0 uses the one left by pair 127 of
            // the previous block. That is why the amount is read from the saturator before each
            // block.
            if (i % 8 != 0)
                current = juce::jmin (0.999f, m[i] * amount);

            // Both channels share the amount. The formula has no dry term and no gains because the
            // effect is fully wet and its gains are left at 0 dB.
            for (int ch = 0; ch < 2; ++ch)
                ASSERT_NEAR (b.getSample (ch, i), saturate (input.getSample (ch, i), current), 1.0e-5f) << "block " << block << " pair " << i;
        }
    }
}

//==============================================================================
TEST_F (DynamicsTest, MakeupGains)
{
    struct Case
    {
        float ratio, threshold;
        bool makeup;
        float expected;
    };

    // The make-up gain in decibels is -threshold * (1 - 1 / ratio). At 4:1 and -20 dB that is 20 *
    // 0.75 = 15 dB, a factor of 10^0.75 or about 5.62; at 2:1 and -40 dB it is 20 dB, a factor of
    // 10. A ratio of 0 counts as 1:1, which avoids the division by zero.
    for (const auto& c : { Case { 4.0f, -20.0f, true, std::pow (10.0f, 0.75f) }, Case { 4.0f, -20.0f, false, 1.0f }, Case { 1.0f, -20.0f, true, 1.0f }, Case { 2.0f, -40.0f, true, 10.0f }, Case { 0.0f, -30.0f, true, 1.0f } })
    {
        set (DynamicsEffect::CompressorMakeup, c.makeup ? 1.0f : 0.0f);
        set (DynamicsEffect::CompressorRatio, c.ratio);
        set (DynamicsEffect::CompressorThreshold, c.threshold);
        EXPECT_NEAR (fx.getCompressorMakeupGain(), c.expected, 1.0e-4f) << c.ratio << ":1 at " << c.threshold;
    }

    // Reads the ratio left by the last case of the loop, so that case has to stay last.
    EXPECT_EQ (fx.getAttribute (DynamicsEffect::CompressorRatio), 1.0f) << "a ratio of 0 is no compression";

    set (DynamicsEffect::LimiterMakeup, 1.0f);
    // The limiter's make-up is the threshold with its sign turned: -6 dB gives +6 dB, and a
    // threshold of 120 gives -120 dB, which counts as silence.
    set (DynamicsEffect::LimiterThreshold, -6.0f);
    EXPECT_NEAR (fx.getLimiterMakeupGain(), juce::Decibels::decibelsToGain (6.0f), 1.0e-4f);
    set (DynamicsEffect::LimiterThreshold, 120.0f);
    EXPECT_EQ (fx.getLimiterMakeupGain(), 0.0f) << "-100 dB and below is silence";
    // Unlimited, this would ask for +1000 dB, a factor of 10^50, which overflows a float to
    // infinity.
    set (DynamicsEffect::LimiterThreshold, -1000.0f);
    EXPECT_TRUE (std::isfinite (fx.getLimiterMakeupGain()));
    set (DynamicsEffect::LimiterMakeup, 0.0f);
    EXPECT_EQ (fx.getLimiterMakeupGain(), 1.0f);
}

TEST_F (DynamicsTest, AttributesReadAsTheProcessorsKeepThem)
{
    struct Case
    {
        int index;
        float value, expected;
    };

    const float nan = std::numeric_limits<float>::quiet_NaN();

    // The rows run in order on one effect, and some lean on the row before: a NaN threshold is
    // ignored, so the -24 set just above it remains. The limiter's attack has a floor of 0.02 ms,
    // the other times shown one of 0.01 ms. A switch is on only above 0.5, a meter cannot be set,
    // and an index past the last attribute reads as 0.
    for (const auto& c : { Case { DynamicsEffect::GateAttack, 0.0f, 0.01f }, Case { DynamicsEffect::CompressorRelease, -5.0f, 0.01f }, Case { DynamicsEffect::LimiterAttack, 0.01f, 0.02f }, Case { DynamicsEffect::LimiterRelease, 0.01f, 0.01f }, Case { DynamicsEffect::GateRelease, 250.0f, 250.0f }, Case { DynamicsEffect::GateRelease, std::numeric_limits<float>::infinity(), DynamicsEffect::maxTimeMs }, Case { DynamicsEffect::CompressorThreshold, -24.0f, -24.0f }, Case { DynamicsEffect::CompressorThreshold, nan, -24.0f }, Case { DynamicsEffect::CompressorRatio, 8.0f, 8.0f }, Case { DynamicsEffect::CompressorRatio, 0.5f, 1.0f }, Case { DynamicsEffect::CompressorRatio, nan, 1.0f }, Case { DynamicsEffect::GateEnabled, 0.6f, 1.0f }, Case { DynamicsEffect::GateEnabled, 0.5f, 0.0f }, Case { DynamicsEffect::GateReduction, 0.7f, 0.0f }, Case { 18, 1.0f, 0.0f } })
    {
        set (c.index, c.value);
        EXPECT_FLOAT_EQ (fx.getAttribute (c.index), c.expected) << fx.getParameterId (c.index).toString() << " = " << c.value;
    }

    // Listed by attribute index. The loop below runs to numAttributes, so a new attribute needs an
    // entry here or the loop reads past the end of the array.
    const float defaults[] = { 0, -100, 10, 40, 0, 0, 0, 1, 10, 40, 0, 0, 0, 0, 10, 40, 0, 0 };

    for (int i = 0; i < DynamicsEffect::numAttributes; ++i)
        EXPECT_EQ (fx.getDefaultValue (i), defaults[i]) << i;
}

// No stage is switched on, yet each has settings that would be obvious if it ran. The compressor's
// make-up alone would be 40 * (1 - 1 / 10) = 36 dB. The zero tolerance also rules out a stage that
// runs at unity gain but rounds the samples.
TEST_F (DynamicsTest, AllOffPassesTheSignalUnchanged)
{
    set (DynamicsEffect::GateThreshold, -10.0f);
    set (DynamicsEffect::CompressorThreshold, -40.0f);
    set (DynamicsEffect::CompressorRatio, 10.0f);
    set (DynamicsEffect::CompressorMakeup, 1.0f);
    set (DynamicsEffect::LimiterMakeup, 1.0f);
    set (DynamicsEffect::LimiterThreshold, -20.0f);
    fx.prepareToPlay (44100.0, 256);

    const auto input = makeNoise (2, 256 * 4);
    auto b = input;
    renderInBlocks (fx, b, 256);
    EXPECT_TRUE (buffersNear (input, b, 0.0f));
}

TEST_F (DynamicsTest, LimiterSwitchCrossfadesOverOneBlock)
{
    // Used both as the prepared block size and as the length of each render, so the fade covers
    // exactly one buffer.
    constexpr int n = 512;

    // The same limiter switched on twice: the second call cancels the crossfade, so it limits
    // from the first sample and serves as the reference.
    DynamicsEffect reference (&mc, "reference");

    for (auto* d : { &fx, &reference })
    {
        d->setAttribute (DynamicsEffect::LimiterThreshold, -12.0f, juce::dontSendNotification);
        d->setAttribute (DynamicsEffect::LimiterAttack, 0.1f, juce::dontSendNotification);
        d->setAttribute (DynamicsEffect::LimiterEnabled, 1.0f, juce::dontSendNotification);
        d->prepareToPlay (44100.0, n);
    }

    // The pending switch survives prepareToPlay, so the first block rendered afterwards is the one
    // that fades.
    EXPECT_TRUE (fx.isLimiterSwitchPending());
    reference.setAttribute (DynamicsEffect::LimiterEnabled, 1.0f, juce::dontSendNotification);
    EXPECT_FALSE (reference.isLimiterSwitchPending()) << "setting the current state clears the pending switch";

    // Kept outside the lambda so that the reference's output can still be examined after a check.
    juce::AudioSampleBuffer limited;

    // Feeds the same noise to both effects and expects a mix of the dry input and the reference's
    // output. The block number selects the noise, which lets a caller create the same input again.
    const auto check = [&] (int block, bool switchingOn) {
        const auto dry = makeNoise (2, n, block);
        auto faded = dry;
        limited = dry;
        renderBlock (fx, faded);
        renderBlock (reference, limited);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
            {
                // Starts at 0, reaches 0.5 at sample 256 and ends at 511 / 512, so the full change
                // is only complete with the first sample of the next block.
                const float t = (float) i / (float) n;
                const float limitedShare = switchingOn ? t : 1.0f - t;
                ASSERT_NEAR (faded.getSample (ch, i), dry.getSample (ch, i) * (1.0f - limitedShare) + limited.getSample (ch, i) * limitedShare, 1.0e-5f) << "block " << block << " sample " << i;
            }

        EXPECT_FALSE (fx.isLimiterSwitchPending());
    };

    // On: from dry to limited.
    check (1, true);
    // Without this the fade check would also pass if the limiter did nothing, since mixing two
    // equal signals gives the same signal. The first half is left out of the comparison.
    EXPECT_LT (limited.getMagnitude (0, n / 2, n / 2), makeNoise (2, n, 1).getMagnitude (0, n / 2, n / 2)) << "the reference limits";

    // Afterwards both limit alike.
    auto a = makeNoise (2, n, 2), b = a;
    renderBlock (fx, a);
    renderBlock (reference, b);
    // An exact match needs equal limiter states, so the faded limiter must have processed its
    // whole first block at full input and not just the faded part.
    EXPECT_TRUE (buffersNear (b, a, 0.0f));

    // Off: from limited to dry once, then unchanged.
    fx.setAttribute (DynamicsEffect::LimiterEnabled, 0.0f, juce::dontSendNotification);
    // The reference stays on and so keeps supplying the limited signal that the effect fades away
    // from.
    check (3, false);

    const auto input = makeNoise (2, n, 4);
    auto passed = input;
    renderBlock (fx, passed);
    EXPECT_TRUE (buffersNear (input, passed, 0.0f));
}

TEST_F (DynamicsTest, MetersRiseAtOnceAndFallSlowly)
{
    constexpr double rate = 44100.0;
    constexpr int n = 256;
    set (DynamicsEffect::CompressorEnabled, 1.0f);
    set (DynamicsEffect::CompressorThreshold, -40.0f);
    set (DynamicsEffect::CompressorRatio, 10.0f);
    fx.prepareToPlay (rate, n);

    // The same compressor on its own gives the gain of every pair.
    chunkware_simple::SimpleComp comp;
    comp.setSampleRate (rate);
    comp.setThresh (-40.0);
    // The bare compressor takes the inverse of the effect's ratio, so 10:1 becomes 0.1. Attack and
    // release are set on neither side, so the comparison relies on both starting with the same
    // times.
    comp.setRatio (0.1);
    comp.initRuntime();
    // Starts at 0, so the first pair lifts it straight to that pair's gain.
    float meter = 0.0f;

    // Loud, then silent: the gain drops (the meter decays) and recovers (the meter follows).
    for (int block = 0; block < 8; ++block)
    {
        auto b = makeNoise (2, n, block);

        if (block >= 2)
            b.clear();

        for (int i = 0; i < n; ++i)
        {
            // Works on copies and leaves the buffer as it was. This loop has to come before the
            // render below, which overwrites the samples.
            double l = b.getSample (0, i), r = b.getSample (1, i);
            comp.process (l, r);
            const float g = (float) comp.getGr();
            // A gain above the meter is taken over at once; otherwise the meter shrinks by one
            // decay step per pair. It follows the gain and not the reduction, so 1 means that
            // nothing is being reduced.
            meter = meter < g ? g : meter * DynamicsEffect::meterDecay;
        }

        renderBlock (fx, b);
        ASSERT_NEAR (fx.getAttribute (DynamicsEffect::CompressorReduction), meter, 1.0e-6f) << "block " << block;

        if (block == 0)
        {
            // Shows that the compressor did act on the noise, so the comparison is not just
            // between two idle meters.
            EXPECT_LT (meter, 1.0f);
        }
    }

    EXPECT_EQ (fx.getAttribute (DynamicsEffect::GateReduction), 0.0f) << "a gate that is off leaves its meter alone";
}

TEST_F (DynamicsTest, StateKeysAndAMissingRatio)
{
    set (DynamicsEffect::GateEnabled, 1.0f);
    set (DynamicsEffect::GateThreshold, -50.0f);
    set (DynamicsEffect::CompressorEnabled, 1.0f);
    set (DynamicsEffect::CompressorRatio, 3.0f);
    set (DynamicsEffect::CompressorThreshold, -18.0f);
    set (DynamicsEffect::CompressorMakeup, 1.0f);
    set (DynamicsEffect::LimiterRelease, 25.0f);

    const auto tree = fx.exportAsValueTree();
    // Saved states are read by these names, so renaming one would silently drop its value from
    // existing states.
    const juce::StringArray keys { "GateEnabled", "GateThreshold", "GateAttack", "GateRelease", "CompressorEnabled", "CompressorThreshold", "CompressorRatio", "CompressorAttack", "CompressorRelease", "LimiterEnabled", "LimiterThreshold", "LimiterAttack", "LimiterRelease", "CompressorMakeup", "LimiterMakeup" };

    for (const auto& key : keys)
        EXPECT_TRUE (tree.hasProperty (key)) << key;

    // Meters are results of rendering, not settings, so they are kept out of the state.
    for (const auto* meter : { "GateReduction", "CompressorReduction", "LimiterReduction" })
        EXPECT_FALSE (tree.hasProperty (meter)) << meter;

    DynamicsEffect restored (&mc, "restored");
    restored.restoreFromValueTree (tree);

    for (int i = 0; i < DynamicsEffect::numAttributes; ++i)
        EXPECT_FLOAT_EQ (restored.getAttribute (i), fx.getAttribute (i)) << i;

    // A tree without the ratio: no compression and a finite make-up, never 1 / 0.
    auto withoutRatio = tree.createCopy();
    // A ValueTree is a shared handle, so without createCopy this would also remove the property
    // from the original tree.
    withoutRatio.removeProperty ("CompressorRatio", nullptr);
    restored.restoreFromValueTree (withoutRatio);
    EXPECT_EQ (restored.getAttribute (DynamicsEffect::CompressorRatio), 1.0f);
    // The effect held a ratio of 3 at -18 dB with make-up on, which gives 18 * 2 / 3 = 12 dB. A
    // gain of 1 therefore shows that the old ratio is gone.
    EXPECT_EQ (restored.getCompressorMakeupGain(), 1.0f);

    restored.prepareToPlay (44100.0, 256);
    auto b = makeNoise (2, 256 * 4);
    renderInBlocks (restored, b, 256);
    EXPECT_TRUE (allSamplesFiniteAndNormal (b));
}
