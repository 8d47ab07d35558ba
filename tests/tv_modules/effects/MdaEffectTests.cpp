/*
 * Pins down the limiter and degrader at two levels: the bare processors, driven through raw
 * channel pointers, and the effects that wrap them, driven through attributes, prepareToPlay and
 * block rendering. Parameter texts, coefficients and state keys are compared with expected values,
 * while the audio tests feed noise, a constant or a sine and compare the output with a second
 * render or a hand-worked level. Both processors keep running state, so renders that are compared
 * with each other start from fresh instances. The sample rate is set before rendering, since some
 * texts and the filter coefficient depend on it.
 */
#include "support/AudioFixtures.h"
#include "support/EffectRendering.h"
#include "support/TestMainController.h"
#include "support/TestModulators.h"
#include "tv_modules/effects/MdaDegradeEffect.h"
#include "tv_modules/effects/MdaLimiterEffect.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tovel;
using namespace velmora::test;

namespace
{
// GoogleTest builds the fixture anew for each test, so no controller state carries over, and
// denormals stay switched off until the test body has ended.
struct MdaEffectTest : public ::testing::Test
{
    TestMainController mc;
    juce::ScopedNoDenormals noDenormals;
};

juce::String titleOf (const MdaEffect& e, int index)
{
    juce::String s;
    e.getParameterTitle (index, s);
    return s;
}

juce::String unitOf (const MdaEffect& e, int index)
{
    // The starting text tells two results apart: a parameter with an empty unit clears the string,
    // while a call that writes nothing leaves "unchanged" in it.
    juce::String s = "unchanged";
    e.getParameterUnitText (index, s);
    return s;
}

juce::String valueTextOf (const MdaEffect& e, int index)
{
    juce::String s;
    e.getParameterValueText (index, s);
    return s;
}

/** A steady stereo sine of the period (in samples), starting at the phase. */
juce::AudioSampleBuffer makeSine (int numSamples, double period, double phase)
{
    juce::AudioSampleBuffer b (2, numSamples);

    for (int i = 0; i < numSamples; ++i)
        for (int ch = 0; ch < 2; ++ch)
            b.setSample (ch, i, (float) (0.5 * std::sin (juce::MathConstants<double>::twoPi * i / period + phase)));

    return b;
}
} // namespace

//==============================================================================
TEST_F (MdaEffectTest, LimiterTexts)
{
    mdaLimiter limiter;
    // The times in ms are worked out from per-sample coefficients, so the rate has to be set
    // before the texts are read.
    limiter.setSampleRate (44100.0);

    struct Case
    {
        int index;
        float value;
        const char *title, *unit, *text;
    };

    // Releases and attacks in ms from the coefficients 10^(-2 - 3 p) and 10^(-2 p).
    for (const auto& c : { Case { 0, 0.6f, "Thresh", "dB", "-16" }, Case { 0, 1.0f, "Thresh", "dB", "0" }, Case { 1, 0.6f, "Output", "dB", "4" }, Case { 2, 0.5f, "Release", "ms", "49" }, Case { 3, 0.5f, "Attack", "ms", "149" }, Case { 4, 0.4f, "Knee", "", "HARD" }, Case { 4, 0.5f, "Knee", "", "SOFT" }, Case { 4, 0.9f, "Knee", "", "SOFT" } })
    {
        // Threshold and output are linear in dB: 40 * 0.6 - 40 = -16 and 40 * 0.6 - 20 = 4. For
        // the release, 10^-3.5 per sample halves a level in about 2192 samples, which is 49.7 ms
        // at 44.1 kHz and is shown as 49.
        limiter.setParameterValue (c.index, c.value);
        EXPECT_EQ (titleOf (limiter, c.index), c.title);
        EXPECT_EQ (unitOf (limiter, c.index), c.unit) << c.title;
        EXPECT_EQ (valueTextOf (limiter, c.index), c.text) << c.title << " " << c.value;
    }

    EXPECT_EQ (limiter.getEffectTitle(), "Limiter");
    EXPECT_EQ (limiter.getParameterCount(), 5);
    // Index 5 lies one past the last parameter; the call must leave the caller's string as it was.
    EXPECT_EQ (unitOf (limiter, 5), "unchanged");
}

TEST_F (MdaEffectTest, LimiterKneeOfOneHalfIsHard)
{
    // Starting values until the first change; afterwards the ones the parameters give.
    mdaLimiter fresh;
    EXPECT_FLOAT_EQ (fresh.getAttackCoefficient(), 0.489779f);
    fresh.setParameterValue (mdaLimiter::Knee, 0.4f);
    // Changing the knee alone recomputes the other coefficients too: the attack goes from 0.4898
    // to 10^-0.3, about 0.5012. The threshold of 10^-0.8 is the -16 dB that belongs to a parameter
    // value of 0.6.
    EXPECT_FLOAT_EQ (fresh.getAttackCoefficient(), std::pow (10.0f, -0.3f));
    EXPECT_FLOAT_EQ (fresh.getThreshold(), std::pow (10.0f, -0.8f));

    const auto render = [] (float knee) {
        mdaLimiter l;
        l.setSampleRate (44100.0);
        l.setParameterValue (mdaLimiter::Knee, knee);
        auto b = makeNoise (2, 2048, 9);
        const float* in[2] = { b.getReadPointer (0), b.getReadPointer (1) };
        // Input and output pointers name the same channels, so this renders in place and each call
        // needs its own buffer.
        float* out[2] = { b.getWritePointer (0), b.getWritePointer (1) };
        l.renderReplacing (in, out, b.getNumSamples());
        return b;
    };

    const auto hard = render (0.4f);
    const auto half = render (0.5f);
    const auto soft = render (0.51f);
    // Zero tolerance shows that 0.5 renders exactly as 0.4 does; the curve changes only above one
    // half, and 0.51 is already enough.
    EXPECT_TRUE (buffersNear (hard, half, 0.0f));
    EXPECT_FALSE (buffersNear (half, soft, 1.0e-3f));
}

TEST_F (MdaEffectTest, RenderAddingAddsWhatReplacingWrites)
{
    // Each way of rendering gets its own instance, as a shared one would carry the state left by
    // the first render into the second.
    mdaLimiter limiterA, limiterB;
    mdaDegrade degradeA, degradeB;

    for (const auto& pair : { std::pair<MdaEffect*, MdaEffect*> { &limiterA, &limiterB }, std::pair<MdaEffect*, MdaEffect*> { &degradeA, &degradeB } })
    {
        const auto input = makeNoise (2, 1024, 4);
        auto replaced = input;
        juce::AudioSampleBuffer added (2, 1024);

        // The 0.5 already in the buffer tells adding from overwriting: a render that overwrote it
        // would come out 0.5 too low.
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (added.getWritePointer (ch), 0.5f, 1024);

        for (auto* e : { pair.first, pair.second })
        {
            e->setSampleRate (44100.0);
            e->setParameterValue (0, 0.3f);
        }

        const float* in[2] = { input.getReadPointer (0), input.getReadPointer (1) };
        float* replacedOut[2] = { replaced.getWritePointer (0), replaced.getWritePointer (1) };
        float* addedOut[2] = { added.getWritePointer (0), added.getWritePointer (1) };

        // Two blocks each, so the running state carries over the same way.
        for (int start = 0; start < 1024; start += 512)
        {
            const float* inPart[2] = { in[0] + start, in[1] + start };
            float* replacedPart[2] = { replacedOut[0] + start, replacedOut[1] + start };
            float* addedPart[2] = { addedOut[0] + start, addedOut[1] + start };
            pair.first->renderReplacing (inPart, replacedPart, 512);
            pair.second->renderAdding (inPart, addedPart, 512);
        }

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 1024; ++i)
                ASSERT_NEAR (added.getSample (ch, i), replaced.getSample (ch, i) + 0.5f, 1.0e-6f) << pair.first->getEffectTitle() << " " << i;
    }
}

TEST_F (MdaEffectTest, HardKneeHoldsTheSumAtTheThreshold)
{
    // A steady 1.0 on both channels against a threshold of 0.1 with unity trim: the shared gain
    // settles where half the summed level meets the threshold.
    MdaLimiterEffect fx (&mc, "limiter");
    // A value of 0.5 gives 40 * 0.5 - 40 = -20 dB, which is the threshold of 0.1, and an output of
    // 0.5 is 0 dB.
    fx.setAttribute (MdaLimiterEffect::Threshhold, 0.5f, juce::dontSendNotification);
    fx.setAttribute (MdaLimiterEffect::Output, 0.5f, juce::dontSendNotification);
    fx.setAttribute (MdaLimiterEffect::Knee, 0.0f, juce::dontSendNotification);
    fx.prepareToPlay (44100.0, 512);

    juce::AudioSampleBuffer b (2, 512);

    // 40 blocks of 512 are 20480 samples, about 0.46 s, which lets the gain settle. Rendering
    // overwrites the buffer, so the input is filled in again each time.
    for (int block = 0; block < 40; ++block)
    {
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (b.getWritePointer (ch), 1.0f, 512);

        renderBlock (fx, b);
    }

    EXPECT_NEAR (b.getSample (0, 511), 0.1f, 0.02f);
    // Both channels carry the same input and are scaled by one gain, so they match exactly. The
    // input display reads the level before limiting, the output display the level after it.
    EXPECT_EQ (b.getSample (0, 511), b.getSample (1, 511));
    EXPECT_EQ (fx.getDisplayValues().inL, 1.0f);
    EXPECT_NEAR (fx.getDisplayValues().outL, 0.1f, 0.02f);
}

TEST_F (MdaEffectTest, StateKeysAreTheParameterTitles)
{
    MdaLimiterEffect limiter (&mc, "limiter");
    EXPECT_EQ (limiter.getTypeId().toString(), "Limiter");
    EXPECT_EQ (limiter.getName(), "Limiter");
    // Attribute ids and state keys are two separate sets of names: "Threshhold" is the id, while
    // the exported tree uses the title "Thresh". Changing a title therefore changes the stored
    // format.
    EXPECT_EQ (limiter.getParameterId (0).toString(), "Threshhold");
    EXPECT_EQ (limiter.getParameterId (2).toString(), "Attack");

    // "Attack" (attribute 2) is the limiter's parameter titled "Release".
    limiter.setAttribute (MdaLimiterEffect::Attack, 0.25f, juce::dontSendNotification);
    limiter.setAttribute (MdaLimiterEffect::Knee, 0.7f, juce::dontSendNotification);
    EXPECT_EQ (limiter.getLimiter().getParameterValue (mdaLimiter::Release), 0.25f);

    auto tree = limiter.exportAsValueTree();

    for (const auto* key : { "Thresh", "Output", "Release", "Attack", "Knee" })
        EXPECT_TRUE (tree.hasProperty (key)) << key;

    EXPECT_FALSE (tree.hasProperty ("Threshhold"));
    // 0.25 has an exact binary form, so it survives the way from float to double and can be
    // compared for equality; the 0.3 further down needs a tolerance.
    EXPECT_EQ ((double) tree["Release"], 0.25);

    // A missing property is 0, not the value before.
    tree.removeProperty ("Knee", nullptr);
    limiter.restoreFromValueTree (tree);
    EXPECT_EQ (limiter.getAttribute (MdaLimiterEffect::Knee), 0.0f);
    EXPECT_EQ (limiter.getAttribute (MdaLimiterEffect::Attack), 0.25f);

    MdaDegradeEffect degrade (&mc, "degrade");
    EXPECT_EQ (degrade.getTypeId().toString(), "Degrade");
    EXPECT_EQ (degrade.getDescription(), "deprecated");
    degrade.setAttribute (MdaDegradeEffect::DryWet, 0.3f, juce::dontSendNotification);
    degrade.setAttribute (MdaDegradeEffect::Quant, 0.75f, juce::dontSendNotification);
    EXPECT_EQ (degrade.getAttribute (MdaDegradeEffect::DryWet), 0.3f);
    // DryWet is held by the wrapping effect and is not passed on as the degrader's Output, yet the
    // tree stores it under that parameter's title.
    EXPECT_EQ (degrade.getDegrader().getParameterValue (mdaDegrade::Output), 0.5f) << "the degrader's own output stays at unity";

    const auto degradeTree = degrade.exportAsValueTree();

    for (const auto* key : { "Headroom", "Quant", "Rate", "PostFilt", "Non-Lin", "Output" })
        EXPECT_TRUE (degradeTree.hasProperty (key)) << key;

    EXPECT_NEAR ((double) degradeTree["Output"], 0.3, 1.0e-6);

    MdaDegradeEffect restored (&mc, "restored");
    restored.restoreFromValueTree (degradeTree);
    EXPECT_NEAR (restored.getAttribute (MdaDegradeEffect::DryWet), 0.3f, 1.0e-6f);
    EXPECT_EQ (restored.getAttribute (MdaDegradeEffect::Quant), 0.75f);

    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (degrade.getDefaultValue (i), 1.0f);
}

TEST_F (MdaEffectTest, DegraderTexts)
{
    mdaDegrade degrader;
    degrader.setSampleRate (48000.0);

    struct Case
    {
        int index;
        float value;
        const char *title, *unit, *text;
    };

    // Rate 0.5 shows the full 48000; 0.3 holds for 36 samples, and 48000 / 36 = 1333.3 is shown as
    // 1333. The filter's 10^(2 * 1.0 + 2.30104) is just above 20000. Output writes no unit, so the
    // string stays untouched.
    for (const auto& c : { Case { 0, 0.5f, "Headroom", "dB", "-15" }, Case { 1, 0.5f, "Quant", "bits", "10" }, Case { 2, 0.5f, "Rate", "Hz", "48000" }, Case { 2, 0.3f, "Rate", "Hz", "1333" }, Case { 3, 1.0f, "PostFilt", "Hz", "20000" }, Case { 4, 0.25f, "Non-Lin", "Odd<>Eve", "50" }, Case { 5, 0.5f, "Output", "unchanged", "0" } })
    {
        degrader.setParameterValue (c.index, c.value);
        EXPECT_EQ (titleOf (degrader, c.index), c.title);
        EXPECT_EQ (unitOf (degrader, c.index), c.unit) << c.title;
        EXPECT_EQ (valueTextOf (degrader, c.index), c.text) << c.title << " " << c.value;
    }
}

TEST_F (MdaEffectTest, DegraderFilterFollowsThePreparedRate)
{
    const auto expectedPole = [] (double rate) {
        // The frequency is 10^4.10104, about 12.6 kHz, from the filter parameter's starting value
        // of 0.9, which this test does not change. The pole then follows from the ratio of that
        // frequency to the rate, so the two rates need different coefficients.
        const double f = std::pow (10.0f, 2.0f * 0.9f + 2.30104f);
        const double c = 2.0 - std::cos (0.647 * f / rate) * mdaDegrade::filterCosineScale;
        return (float) ((std::sqrt (c * c - mdaDegrade::filterRootOffset) - c) / mdaDegrade::filterDivisor);
    };

    MdaDegradeEffect fx (&mc, "degrade");
    // Read before prepareToPlay, so that the inequality below can tell that preparing recomputes
    // the coefficient for the new rate.
    const float unprepared = fx.getDegrader().getFilterCoefficient();

    for (const double rate : { 44100.0, 96000.0 })
    {
        fx.prepareToPlay (rate, 256);
        EXPECT_NEAR (fx.getDegrader().getFilterCoefficient(), expectedPole (rate), 1.0e-6f) << rate;
        EXPECT_NE (fx.getDegrader().getFilterCoefficient(), unprepared) << rate;
    }

    // The eight stages pass DC with the output gain: a steady input comes out at the level the
    // quantiser gives it, whatever the rate.
    for (const double rate : { 44100.0, 96000.0 })
    {
        fx.setAttribute (MdaDegradeEffect::DryWet, 1.0f, juce::dontSendNotification);
        fx.prepareToPlay (rate, 512);
        juce::AudioSampleBuffer b (2, 512);

        // The filter stages need time to reach the steady level, so only the last sample of 20
        // blocks, or 10240 samples, is compared.
        for (int block = 0; block < 20; ++block)
        {
            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::fill (b.getWritePointer (ch), 0.25f, 512);

            renderBlock (fx, b);
        }

        // 0.25 quantised to 256 steps and halved by the step gain (with the sign turned), then
        // bent by the curve of "Non-Lin" 0.58 below the headroom of 10^-0.3.
        const float held = -juce::jmin (std::pow (0.125f, std::pow (10.0f, 0.3f * (0.5f - 0.58f))), std::pow (10.0f, -0.3f));
        EXPECT_NEAR (b.getSample (0, 511), held, 1.0e-3f) << rate;
    }
}

TEST_F (MdaEffectTest, DegraderHoldsOrAveragesEachPeriod)
{
    // Rate 0.3 and 0.7 both hold for 36 samples; a sine of that period averages to nothing,
    // while holding one sample of it gives the same value every period.
    for (const float rate : { 0.3f, 0.7f })
    {
        mdaDegrade degrader;
        degrader.setSampleRate (44100.0);
        // The two rates lie equally far from 0.5 and share one hold length; the side of 0.5
        // decides between holding one sample and averaging.
        degrader.setParameterValue (mdaDegrade::Rate, rate);
        degrader.setParameterValue (mdaDegrade::Quant, 1.0f);
        // The sine below has a period of 36 samples, so the expectations rest on this length; at
        // 35 or 37 the average would keep a remainder.
        ASSERT_EQ (degrader.getHoldLength(), 36);

        // With a phase of 45 degrees the samples sit at 45, 55, 65 degrees and so on, so none of
        // them is a zero crossing that would make a held value look like an average.
        auto b = makeSine (36 * 200, 36.0, juce::MathConstants<double>::pi / 4.0);
        const float* in[2] = { b.getReadPointer (0), b.getReadPointer (1) };
        float* out[2] = { b.getWritePointer (0), b.getWritePointer (1) };
        degrader.renderReplacing (in, out, b.getNumSamples());

        const float level = std::abs (b.getSample (0, b.getNumSamples() - 1));

        if (rate < 0.5f)
            EXPECT_GT (level, 0.1f) << "one held sample per period";
        else
            EXPECT_LT (level, 1.0e-3f) << "the average of a whole period";
    }
}

TEST_F (MdaEffectTest, DryWetMixesDryAndDegraded)
{
    const auto input = makeNoise (2, 512 * 4, 11);

    // The degrader alone, as the fully wet reference.
    mdaDegrade alone;
    // Nothing but the rate is set, so the reference keeps the starting parameters that the effects
    // below also use.
    alone.setSampleRate (44100.0);
    auto degraded = input;
    {
        const float* in[2] = { input.getReadPointer (0), input.getReadPointer (1) };
        float* out[2] = { degraded.getWritePointer (0), degraded.getWritePointer (1) };
        alone.renderReplacing (in, out, input.getNumSamples());
    }

    struct Case
    {
        float dryWet, chainValue;
        bool modulated;
    };

    for (const auto& c : { Case { 0.0f, 1.0f, false }, Case { 1.0f, 1.0f, false }, Case { 0.5f, 1.0f, false }, Case { 1.0f, 0.0f, true }, Case { 1.0f, 0.4f, true } })
    {
        MdaDegradeEffect fx (&mc, "degrade");

        // The modulator is added before prepareToPlay, so the chain is already filled when the
        // effect is prepared.
        if (c.modulated)
            fx.getModulationChains().getChain (0)->getHandler()->add (new TestTimeVariantModulator (&mc, "lfo", Modulation::GainMode, c.chainValue), nullptr);

        fx.setAttribute (MdaDegradeEffect::DryWet, c.dryWet, juce::dontSendNotification);
        fx.prepareToPlay (44100.0, 512);

        auto b = input;
        // The reference was rendered in one call and this one runs in four blocks of 512, so state
        // must carry over the block borders for them to agree.
        renderInBlocks (fx, b, 512);
        // The chain scales the wet share: 1.0 * 0.4 gives 0.4 of the degraded signal plus 0.6 of
        // the dry one, and a chain value of 0 leaves the dry input even at full DryWet.
        const float w = c.dryWet * c.chainValue;

        // The chain ramps from its start value over the first control steps.
        const int settled = c.modulated ? 512 : 0;

        for (int ch = 0; ch < 2; ++ch)
            for (int i = settled; i < b.getNumSamples(); ++i)
                ASSERT_NEAR (b.getSample (ch, i), degraded.getSample (ch, i) * w + input.getSample (ch, i) * (1.0f - w), 1.0e-5f) << c.dryWet << " x " << c.chainValue << " at " << i;
    }
}
