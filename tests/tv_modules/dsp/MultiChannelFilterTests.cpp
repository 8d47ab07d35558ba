/*
 * Checks the filter's numbers from outside: each test sets parameters, pushes a sine, a constant
 * or silence through it, and compares the result with a formula, a twin filter or the JUCE
 * coefficient makers. Most signals go through renderFilterInBlocks, whose pieces of 64 samples
 * matter because smoothing moves on once per render call. A new frequency is therefore a ramp over
 * many calls, and tests that need steady coefficients call reset() after the setters and before
 * the first render. Which type numbers filter at all depends on the sub type, so the same number
 * can filter in one and pass the signal in another.
 */
#include "FilterTestHelpers.h"
#include "support/AllocationGuard.h"
#include "support/AudioFixtures.h"
#include "tv_modules/dsp/MultiChannelFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace tovel;
using namespace velmora::test;

namespace
{
constexpr double pi = juce::MathConstants<double>::pi;

/** A filter of the sub type with a type, a rate and two channels, as the filter banks set one up. */
template <class SubType>
void setUp (MultiChannelFilter<SubType>& f, int type, double sampleRate = 44100.0)
{
    f.setType (type);
    f.setSampleRate (sampleRate);
}

// Every channel gets the same sine of amplitude 1 starting at phase 0, so channels can be compared
// with each other and levels read directly as gain.
juce::AudioSampleBuffer makeSine (int numChannels, int numSamples, double frequency, double sampleRate)
{
    juce::AudioSampleBuffer b (numChannels, numSamples);

    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < numSamples; ++i)
            b.setSample (ch, i, (float) std::sin (2.0 * pi * frequency * i / sampleRate));

    return b;
}
} // namespace

TEST (MultiChannelFilter, ParametersAreLimited)
{
    MultiChannelFilter<SimpleOnePoleSubType> f;

    struct Case
    {
        double in, frequency, q, gain;
    };

    // The input frequency also picks the other two inputs: 10 Hz goes with Q 0.1 and a hugely
    // negative gain, 30000 Hz with 1.0e9 for both, and 500 Hz with values inside the limits that
    // must come back untouched.
    for (const auto& c : { Case { 10.0, 20.0, 0.3, -18.0 }, Case { 30000.0, 20000.0, 9.999, 18.0 }, Case { 500.0, 500.0, 5.0, 0.5 } })
    {
        f.setFrequency (c.in);
        f.setQ (c.in == 500.0 ? 5.0 : (c.in < 100.0 ? 0.1 : 1.0e9));
        f.setGain (c.in == 500.0 ? 0.5 : (c.in < 100.0 ? -1.0e9 : 1.0e9));
        EXPECT_EQ (f.getTargetFrequency(), c.frequency);
        EXPECT_EQ (f.getTargetQ(), c.q);
        EXPECT_EQ (f.getTargetGain(), c.gain);
    }

    // Not a number keeps the last value.
    f.setFrequency (std::numeric_limits<double>::quiet_NaN());
    // 500 is what the last case of the loop left behind, so this line depends on the order of the
    // cases.
    EXPECT_EQ (f.getTargetFrequency(), 500.0);

    // The channel count is clamped to 0 to 16 rather than refused: 40 becomes 16 and -1 becomes 0.
    f.setNumChannels (40);
    EXPECT_EQ (f.getNumChannels(), 16);
    f.setNumChannels (-1);
    EXPECT_EQ (f.getNumChannels(), 0);
}

TEST (MultiChannelFilter, ARampTakesOneStepPerRenderCall)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        MultiChannelFilter<StateVariableFilterSubType> f;
        setUp (f, 0, rate);

        // The ramp lasts 30 ms, counted in whole calls of 64 samples and rounded down: 20.67 gives
        // 20 at 44.1 kHz, 22.5 gives 22 at 48 kHz, and 96 kHz gives 45.
        const int steps = (int) std::floor (0.03 * rate / 64.0);
        f.setFrequency (2000.0);

        juce::AudioSampleBuffer b (2, 64);
        b.clear();

        for (int call = 1; call <= steps; ++call)
        {
            // The buffer holds 64 samples, so this is exactly one render call and one step of the
            // ramp.
            renderFilterInBlocks (f, b);

            if (call < steps)
            {
                ASSERT_LT (f.getFrequency(), 2000.0) << rate << " call " << call;
            }
        }

        // Compared exactly: the last step has to land on the target itself, not merely close to
        // it.
        EXPECT_EQ (f.getFrequency(), 2000.0) << rate;
    }

    MultiChannelFilter<StateVariableFilterSubType> f;
    setUp (f, 0);
    EXPECT_EQ ((int) std::floor (0.03 * 44100.0 / 64.0), 20);

    // Modulation applies on top of the smoothed value and is limited too.
    juce::AudioSampleBuffer b (2, 64);
    b.clear();
    FilterRenderData d (b);
    d.numSamples = 64;
    // No frequency was set on this filter, so the jump to the upper limit of 20000 comes from the
    // modulation alone. getFrequency() reports the value after modulation, unlike
    // getTargetFrequency().
    d.bipolarFrequencyDelta = 1.0;
    f.render (d);
    EXPECT_EQ (f.getFrequency(), 20000.0);

    // With the frequency delta back at 0, the other two modulations are tried: a gain modulation
    // of 0 brings the gain to 0, and a Q modulation of 0.01 would fall below the range, so Q stops
    // at its lower limit of 0.3.
    d.bipolarFrequencyDelta = 0.0;
    d.gainModValue = 0.0;
    d.qModValue = 0.01;
    f.render (d);
    EXPECT_EQ (f.getGain(), 0.0);
    EXPECT_EQ (f.getQ(), 0.3);
}

TEST (MultiChannelFilter, StaticBiquadLowPassIsThreeDecibelsDownAtItsCutoff)
{
    constexpr double rate = 44100.0;
    MultiChannelFilter<StaticBiquadSubType> f;
    setUp (f, 0, rate);
    f.setFrequency (1000.0);
    f.reset(); // no ramp from the default

    auto b = makeSine (2, 44100, 1000.0, rate);
    renderFilterInBlocks (f, b);

    // Steady state: the last half second.
    double sum = 0.0;

    // 22050 samples hold exactly 500 periods of 1000 Hz, so no partial period distorts the RMS.
    for (int i = 22050; i < 44100; ++i)
        sum += (double) b.getSample (0, i) * b.getSample (0, i);

    const double rms = std::sqrt (sum / 22050.0);
    // The factor sqrt 2 turns the RMS of a sine into its peak, which is the gain because the input
    // peaks at 1. At the cutoff that gain is 1 / sqrt 2, or -3.01 dB.
    EXPECT_NEAR (juce::Decibels::gainToDecibels (rms * std::sqrt (2.0)), -3.01, 0.05);
    EXPECT_EQ (b.getSample (0, 30000), b.getSample (1, 30000)) << "both channels share the coefficients";
}

TEST (MultiChannelFilter, TypesOutsideASubTypesRangePassTheSignalUnchanged)
{
    auto input = makeSine (2, 512, 440.0, 44100.0);

    auto onePole = input;
    MultiChannelFilter<SimpleOnePoleSubType> a;
    // The one-pole filters with types 0 and 1, so 2 is the first number outside its range; for the
    // state-variable filter that is 5, and for the biquad further down 6.
    setUp (a, 2);
    renderFilterInBlocks (a, onePole);

    auto svf = input;
    MultiChannelFilter<StateVariableFilterSubType> s;
    setUp (s, 5);
    renderFilterInBlocks (s, svf);

    // Equality is exact, so a pass-through has to leave the samples alone; a filter that is merely
    // almost flat would fail.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 512; ++i)
        {
            ASSERT_EQ (onePole.getSample (ch, i), input.getSample (ch, i)) << "one-pole type 2 at " << i;
            ASSERT_EQ (svf.getSample (ch, i), input.getSample (ch, i)) << "state-variable type 5 at " << i;
        }

    // The biquad keeps its previous coefficients for an unknown type.
    MultiChannelFilter<StaticBiquadSubType> q;
    setUp (q, 1);
    auto tmp = input;
    renderFilterInBlocks (q, tmp);
    const auto before = q.getSubType().coefficients;
    q.setType (6);
    // A new frequency would normally change the coefficients. Setting one together with the
    // unknown type shows that the type is what keeps the old ones.
    q.setFrequency (5000.0);
    renderFilterInBlocks (q, tmp);

    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (q.getSubType().coefficients.coefficients[i], before.coefficients[i]);
}

TEST (MultiChannelFilter, SubTypesMatchTheirDifferenceEquations)
{
    // One-pole low and high pass against the recursion written out.
    for (const int type : { 0, 1 })
    {
        MultiChannelFilter<SimpleOnePoleSubType> f;
        setUp (f, type);
        f.setFrequency (800.0);
        // 256 samples are just four render calls, well inside a ramp. Without the reset the
        // coefficients would still be moving and could not match the fixed ones below.
        f.reset();

        auto b = makeSine (1, 256, 3000.0, 44100.0);
        const auto input = b;
        renderFilterInBlocks (f, b);

        // The pole for 800 Hz is about 0.892, so a0 is about 0.108. b1 carries the minus sign,
        // which is why the recursion subtracts b1 * lp and in effect adds 0.892 of the last
        // output. The high-pass is the input minus this low-pass.
        const double p = std::exp (-2.0 * pi * 800.0 / 44100.0);
        const float a0 = (float) (1.0 - p), b1 = (float) -p;
        float lp = 0.0f;

        for (int i = 0; i < 256; ++i)
        {
            const float x = input.getSample (0, i);
            lp = a0 * x - b1 * lp;
            ASSERT_FLOAT_EQ (b.getSample (0, i), type == 0 ? lp : x - lp) << type << " " << i;
        }
    }

    // The state-variable low-pass attenuates an octave above by about 12 dB at the lowest Q.
    MultiChannelFilter<StateVariableFilterSubType> svf;
    setUp (svf, 0);
    svf.setFrequency (1000.0);
    svf.setQ (0.1);
    svf.reset();
    // The tone lies at 4000 Hz, two octaves above the cutoff of 1000 Hz. Its peak is read from the
    // second half, after the transient of the start.
    auto b = makeSine (1, 44100, 4000.0, 44100.0);
    renderFilterInBlocks (svf, b);
    EXPECT_NEAR (svf.getSubType().k, 0.9703f, 1.0e-6f) << "Q 0.1 is limited to 0.3: r = 0.03";
    EXPECT_LT (juce::Decibels::gainToDecibels (b.getMagnitude (0, 22050, 22050)), -18.0);

    // The all-pass keeps the level.
    MultiChannelFilter<StateVariableFilterSubType> ap;
    setUp (ap, 4);
    auto c = makeSine (1, 44100, 700.0, 44100.0);
    renderFilterInBlocks (ap, c);
    // 700 Hz has 63 samples per period, so whatever phase the filter adds, a sample lies within
    // half a step of the true peak and misses it by about 0.1 percent at most. The tolerance of
    // 0.01 covers that.
    EXPECT_NEAR (c.getMagnitude (0, 22050, 22050), 1.0f, 0.01f);
}

TEST (MultiChannelFilter, ProcessFrameUpdatesOnTheFirstCallAndThenEvery64th)
{
    MultiChannelFilter<SimpleOnePoleSubType> f;
    setUp (f, 0);
    f.setSmoothingTime (0.0); // no ramp: a new frequency lands at the next update
    f.setFrequency (500.0);

    float frame[2] = { 0.0f, 0.0f };
    f.processFrame (frame, 2);
    EXPECT_EQ (f.getFrequency(), 500.0) << "the first frame updates";

    f.setFrequency (3000.0);

    // The count starts with the updating first call, so calls 2 to 64 still run on 500 Hz and the
    // new frequency has to wait for call 65.
    for (int i = 1; i < 64; ++i)
    {
        f.processFrame (frame, 2);
        ASSERT_EQ (f.getFrequency(), 500.0) << "frame " << i;
    }

    f.processFrame (frame, 2);
    EXPECT_EQ (f.getFrequency(), 3000.0) << "the 65th frame updates";

    // Frames and blocks filter alike.
    MultiChannelFilter<StaticBiquadSubType> blockFilter, frameFilter;

    // Both filters get the same settings and a reset, so they start from equal state without a
    // ramp and any difference comes from the way of rendering.
    for (auto* x : { &blockFilter, &frameFilter })
    {
        setUp (*x, 4);
        x->setGain (2.0);
        x->setFrequency (1200.0);
        x->reset();
    }

    // 64 samples are one render call and also one update interval of processFrame, so both ways
    // compute their coefficients at the same point.
    auto b = makeSine (2, 64, 900.0, 44100.0);
    auto frames = b;
    renderFilterInBlocks (blockFilter, b);

    for (int i = 0; i < 64; ++i)
    {
        float fr[2] = { frames.getSample (0, i), frames.getSample (1, i) };
        frameFilter.processFrame (fr, 2);
        ASSERT_NEAR (fr[0], b.getSample (0, i), 1.0e-6f) << i;
    }
}

TEST (MultiChannelFilter, AChannelCountChangeClearsTheStateAndForcesAnUpdate)
{
    MultiChannelFilter<StaticBiquadSubType> f;
    setUp (f, 0);
    auto stereo = makeSine (2, 128, 300.0, 44100.0);
    renderFilterInBlocks (f, stereo);
    f.setFrequency (5000.0);

    // Render takes the channel count from the buffer; nobody calls setNumChannels here. The stereo
    // sine left energy in the filter's state, and as the mono buffer is silent, any output above 0
    // would be a remnant of it.
    juce::AudioSampleBuffer mono (1, 64);
    mono.clear();
    FilterRenderData d (mono);
    d.numSamples = 64;
    f.render (d);

    EXPECT_EQ (f.getNumChannels(), 1);
    EXPECT_TRUE (f.isDirty()) << "the next render recomputes the coefficients";
    EXPECT_EQ (mono.getMagnitude (0, 0, 64), 0.0f) << "no state left from the louder past";
}

TEST (MultiChannelFilter, DisplayCoefficientsFollowTheTargets)
{
    MultiChannelFilter<StaticBiquadSubType> f;
    const auto expectSame = [] (const juce::IIRCoefficients& a, const juce::IIRCoefficients& b) {
        for (int i = 0; i < 5; ++i)
            EXPECT_FLOAT_EQ (a.coefficients[i], b.coefficients[i]) << i;
    };

    // No type yet: a low-pass with Q 1/sqrt 2.
    expectSame (f.getApproximateCoefficients(), juce::IIRCoefficients::makeLowPass (44100.0, 1000.0));

    setUp (f, 4);
    // Nothing is rendered or reset after these setters, so the smoothed values have not moved yet.
    // A match shows that the display curve reads the targets and does not lag behind the ramp.
    f.setFrequency (2000.0);
    f.setQ (2.0);
    f.setGain (1.5);
    expectSame (f.getApproximateCoefficients(), juce::IIRCoefficients::makePeakFilter (44100.0, 2000.0, 2.0, 1.5f));

    // Frequency and Q keep their defaults here, 1000 Hz and 1, and type 4 is an all-pass for this
    // sub type while it is a peak for the biquad above.
    MultiChannelFilter<StateVariableFilterSubType> s;
    setUp (s, 4);
    expectSame (s.getApproximateCoefficients(), juce::IIRCoefficients::makeAllPass (44100.0, 1000.0, 1.0));
}

TEST (MultiChannelFilter, SixteenChannelRenderAllocatesNothingAndStaysFinite)
{
    VELMORA_REQUIRE_ALLOCATION_GUARD();
    juce::ScopedNoDenormals noDenormals; // as every engine block runs

    // The range runs past the types of the one-pole and the state-variable filter on purpose, so
    // their pass-through paths are covered as well.
    for (const int type : { 0, 1, 2, 3, 4, 5 })
    {
        MultiChannelFilter<StaticBiquadSubType> biquad;
        MultiChannelFilter<StateVariableFilterSubType> svf;
        MultiChannelFilter<SimpleOnePoleSubType> onePole;
        setUp (biquad, type);
        setUp (svf, type);
        setUp (onePole, type);

        auto b = makeSine (16, 512, 1234.0, 44100.0);

        {
            // The filters and the buffer exist before the guard starts. The first render of the
            // 16-channel buffer falls inside it, so taking on that channel count may not allocate
            // either.
            AllocationGuard guard;

            for (int block = 0; block < 4; ++block)
            {
                // Frequencies of 200 to 800 Hz and Q values of 0.5 to 2 change with each block, so
                // new coefficients are computed while the guard counts.
                biquad.setFrequency (200.0 * (block + 1));
                svf.setQ (0.5 * (block + 1));
                renderFilterInBlocks (biquad, b);
                renderFilterInBlocks (svf, b);
                renderFilterInBlocks (onePole, b);

                float frame[16] {};
                svf.processFrame (frame, 16);
            }

            EXPECT_EQ (guard.getNumAllocations(), 0) << type;
        }

        EXPECT_TRUE (allSamplesFiniteAndNormal (b)) << type;
    }
}

TEST (MultiChannelFilter, MoreThanSixteenChannelsKeepTheirStateAcrossBlocks)
{
    // An 18-channel buffer used to reset the state at every block: the filter counts 16.
    MultiChannelFilter<StaticBiquadSubType> wide, narrow;

    // The narrow filter is the reference: its buffer has exactly the 16 channels the filter can
    // count. Neither filter is reset, so both run the same ramp to 100 Hz.
    for (auto* f : { &wide, &narrow })
    {
        f->setType (0);
        f->setFrequency (100.0);
        f->setSampleRate (44100.0);
    }

    juce::AudioSampleBuffer wideBuffer (18, 4096), narrowBuffer (16, 4096);

    // A constant 1 is a step for the low-pass. 64 samples are only about 0.15 of a period at 100
    // Hz, so a filter that lost its state at each call would stay far below 1, while 4096 samples
    // are over nine periods and let it settle.
    for (auto* b : { &wideBuffer, &narrowBuffer })
        for (int ch = 0; ch < b->getNumChannels(); ++ch)
            juce::FloatVectorOperations::fill (b->getWritePointer (ch), 1.0f, b->getNumSamples());

    renderFilterInBlocks (wide, wideBuffer);
    renderFilterInBlocks (narrow, narrowBuffer);

    EXPECT_EQ (wide.getNumChannels(), 16);

    for (int ch = 0; ch < 16; ++ch)
        for (int i = 0; i < 4096; ++i)
            ASSERT_EQ (wideBuffer.getSample (ch, i), narrowBuffer.getSample (ch, i)) << "channel " << ch << ", sample " << i;

    // The step response has settled: the state was kept.
    EXPECT_NEAR (wideBuffer.getSample (0, 4095), 1.0f, 0.01f);

    // Channels beyond the 16 pass unfiltered.
    EXPECT_EQ (wideBuffer.getSample (17, 0), 1.0f);
    // Channels count from 0, so 16 is the first one beyond the limit and 17 the last of the
    // buffer.
    EXPECT_EQ (wideBuffer.getSample (16, 4095), 1.0f);
}
