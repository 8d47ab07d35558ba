/*
 * Checks the filter sub types by their coefficients, their impulse responses and their samples.
 * Most tests set up a MultiChannelFilter, render through it in blocks and then look at the output
 * or at the sub type inside. Magnitudes come from an impulse response summed at one frequency,
 * while exact tests compare with JUCE's IIR filter or with a second instance that runs frame by
 * frame. The exact tests drive the sub types directly, so they call updateCoefficients()
 * themselves. Two typed suites repeat their tests for each sub type in their lists.
 */
#include "FilterTestHelpers.h"
#include "support/AudioFixtures.h"
#include "support/RenderSetups.h"
#include "tv_modules/dsp/MultiChannelFilter.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

using namespace tovel;
using namespace velmora::test;

namespace
{
constexpr double subTypePi = juce::MathConstants<double>::pi;

// The gain is a linear factor, not decibels: the equaliser test below expects 6.02 dB from a gain
// of 2.
template <class SubType>
void setUpSubType (MultiChannelFilter<SubType>& f, int type, double frequency, double q = 1.0, double gain = 1.0, double sampleRate = 44100.0)
{
    f.setType (type);
    f.setFrequency (frequency);
    f.setQ (q);
    f.setGain (gain);
    f.setSampleRate (sampleRate);
}

/** The filter's impulse response (one channel, long enough for the tails to die away). */
template <class SubType>
std::vector<double> subTypeImpulseResponse (MultiChannelFilter<SubType>& f, int length = 1 << 16)
{
    // The filter has to come in fresh, since a tail from earlier input would be added to the
    // response. The default length of 65536 samples is about 1.5 seconds at 44100 Hz.
    juce::AudioSampleBuffer b (1, length);
    b.clear();
    b.setSample (0, 0, 1.0f);
    renderFilterInBlocks (f, b);
    // The two pointers are taken as a range, which copies the samples out of the local buffer and
    // widens them from float to double.
    return { b.getReadPointer (0), b.getReadPointer (0) + length };
}

/** |H| in dB at the frequency, from an impulse response. */
double subTypeMagnitudeDb (const std::vector<double>& h, double frequency, double sampleRate = 44100.0)
{
    // Sums h[n] times e^(-jwn) at exactly the frequency asked for, so no rounding to an FFT bin
    // comes in. A lone 1 at n = 0 gives a sum of 1 and so 0 dB; a response of zeros gives minus
    // infinity.
    std::complex<double> sum;
    const double w = 2.0 * subTypePi * frequency / sampleRate;

    for (size_t n = 0; n < h.size(); ++n)
        sum += h[n] * std::polar (1.0, -w * (double) n);

    return 20.0 * std::log10 (std::abs (sum));
}

// All of these lie below 22050 Hz, half of the default rate, so each can be measured there.
const double subTypeTestFrequencies[] = { 20.0, 50.0, 100.0, 300.0, 700.0, 1000.0, 1500.0, 3000.0, 7000.0, 12000.0, 16000.0, 20000.0 };
} // namespace

//==============================================================================
TEST (FilterSubTypes, RingModulatorBlendsByQ)
{
    constexpr double frequency = 440.0, sampleRate = 44100.0;
    const auto input = makeWhiteNoise (2, 512);

    // Q 0.3: nothing of the modulation, the input itself.
    MultiChannelFilter<RingmodFilterSubType> dry;
    setUpSubType (dry, 0, frequency, 0.3);
    auto output = input;
    renderFilterInBlocks (dry, output);
    EXPECT_EQ (dry.getSubType().mix, 0.0f);
    // The tolerance is 0: with a mix of 0 the output has to equal the input exactly, not just
    // closely.
    EXPECT_TRUE (buffersNear (input, output, 0.0f));

    // Q 9.9: fully modulated, x times a sine that starts at phase 0 on every channel.
    MultiChannelFilter<RingmodFilterSubType> wet;
    setUpSubType (wet, 0, frequency, 9.9);
    // Rendering works in place, so the buffer is filled from the untouched input again before the
    // second filter.
    output = input;
    renderFilterInBlocks (wet, output);
    EXPECT_EQ (wet.getSubType().mix, 1.0f);

    // Sample 0 is multiplied by sin(0) and has to come out as 0. Sample 25 lies 0.249 of a cycle
    // in, so it passes almost unchanged. The tolerance leaves room for float rounding against the
    // double sine.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 512; ++i)
            ASSERT_NEAR (output.getSample (ch, i), input.getSample (ch, i) * std::sin (2.0 * subTypePi * frequency / sampleRate * i), 1.0e-5) << ch << " " << i;

    // A reset starts the sine over.
    wet.reset();
    // The 512 samples cover about 5.1 cycles, so without the reset the sine would stand partway
    // through a cycle.
    EXPECT_EQ (wet.getSubType().phase, 0.0);
}

TEST (FilterSubTypes, MoogAndLadderLimitTheirCoefficients)
{
    struct MoogCase
    {
        double q, res;
    };

    // The expected resonance is half of Q with a ceiling of 4: Q 9.999 would give almost 5 and is
    // held to 4, Q 1 gives 0.5 and Q 0.3 gives 0.15.
    for (const auto& c : { MoogCase { 9.999, 4.0 }, MoogCase { 1.0, 0.5 }, MoogCase { 0.3, 0.15 } })
    {
        MultiChannelFilter<MoogFilterSubType> moog;
        setUpSubType (moog, 0, 1000.0, c.q);
        auto b = makeWhiteNoise (2, 64);
        // A block is rendered before the look inside, so the values read are those the audio was
        // filtered with.
        renderFilterInBlocks (moog, b);
        EXPECT_DOUBLE_EQ (moog.getSubType().res, c.res) << c.q;
    }

    struct LadderCase
    {
        double frequency, sampleRate, q;
        float g, k;
    };

    // The expected g is 2 pi times frequency over rate, at most 0.8: 20 kHz at 44100 Hz would give
    // 2.85 and is held there, 1 kHz gives 0.142. The expected k fits half of Q between 0.3 and 4:
    // Q 1 gives 0.5, Q 9.999 stops at 4, and Q 0.3 would give 0.15 but is raised to 0.3.
    for (const auto& c : { LadderCase { 20000.0, 44100.0, 1.0, 0.8f, 0.5f }, LadderCase { 1000.0, 44100.0, 9.999, 6.2831855f * 1000.0f / 44100.0f, 4.0f }, LadderCase { 1000.0, 48000.0, 0.3, 6.2831855f * 1000.0f / 48000.0f, 0.3f } })
    {
        MultiChannelFilter<LadderSubType> ladder;
        setUpSubType (ladder, 0, c.frequency, c.q, 1.0, c.sampleRate);
        auto b = makeWhiteNoise (2, 64);
        renderFilterInBlocks (ladder, b);
        EXPECT_FLOAT_EQ (ladder.getSubType().g, c.g) << c.frequency << " at " << c.sampleRate;
        EXPECT_FLOAT_EQ (ladder.getSubType().k, c.k) << c.q;
    }
}

TEST (FilterSubTypes, LowPassFamiliesPassTheBassAndCutTheTreble)
{
    MultiChannelFilter<MoogFilterSubType> moog;
    MultiChannelFilter<LadderSubType> ladder;
    MultiChannelFilter<LinkwitzRiley> crossover;
    setUpSubType (moog, 0, 500.0);
    setUpSubType (ladder, 0, 500.0);
    setUpSubType (crossover, 0, 500.0);

    struct Case
    {
        const char* name;
        std::vector<double> h;
    };

    for (const auto& c : { Case { "moog", subTypeImpulseResponse (moog) }, Case { "ladder", subTypeImpulseResponse (ladder) }, Case { "linkwitz-riley", subTypeImpulseResponse (crossover) } })
    {
        const double bass = subTypeMagnitudeDb (c.h, 50.0), treble = subTypeMagnitudeDb (c.h, 10000.0);
        // The bass may lose up to 7 dB, so the treble is judged against the measured bass and not
        // against 0 dB.
        EXPECT_GT (bass, -7.0) << c.name;
        // From 500 Hz to 10 kHz is about 4.3 octaves, which at 24 dB each makes some 104 dB. The
        // limit of 60 leaves a wide margin and still fails a two-pole slope of about 52 dB.
        EXPECT_LT (treble - bass, -60.0) << c.name << ": four poles fall 24 dB per octave";
    }
}

TEST (FilterSubTypes, LinkwitzRileySumIsFlatAndUnknownTypesAreSilent)
{
    // One filter for each type, as each response has to start from cleared state: 0 is the low
    // half, 1 the high half, 2 their sum, and 3 is not a known type.
    MultiChannelFilter<LinkwitzRiley> sum, low, high, unknown;
    setUpSubType (sum, 2, 1000.0);
    setUpSubType (low, 0, 1000.0);
    setUpSubType (high, 1, 1000.0);
    setUpSubType (unknown, 3, 1000.0);

    const auto h = subTypeImpulseResponse (sum);

    for (const double f : subTypeTestFrequencies)
        EXPECT_NEAR (subTypeMagnitudeDb (h, f), 0.0, 0.1) << f << " Hz";

    // At the crossover both halves are 6 dB down.
    EXPECT_NEAR (subTypeMagnitudeDb (subTypeImpulseResponse (low), 1000.0), -6.02, 0.05);
    // Half the amplitude is 20 log10(0.5) = -6.02 dB. Two such halves in phase add up to 1, which
    // is why the sum above can be flat through the crossover.
    EXPECT_NEAR (subTypeMagnitudeDb (subTypeImpulseResponse (high), 1000.0), -6.02, 0.05);

    auto b = makeWhiteNoise (2, 256);
    renderFilterInBlocks (unknown, b);
    // Noise went in, so a magnitude of exactly 0 shows that an unknown type overwrites the buffer
    // and does not pass its input on.
    EXPECT_EQ (b.getMagnitude (0, 256), 0.0f);
}

TEST (FilterSubTypes, StateVariableEqIsFlatAtUnityGainAndShapesOtherwise)
{
    // Gain factor 1: the shelves and the bell mix in nothing but the input.
    for (const int type : { 2, 3, 4 })
    {
        MultiChannelFilter<StateVariableEqSubType> eq;
        setUpSubType (eq, type, 1000.0, 2.0, 1.0);
        const auto input = makeWhiteNoise (2, 1024);
        auto output = input;
        renderFilterInBlocks (eq, output);
        EXPECT_TRUE (buffersNear (input, output, 1.0e-6f)) << "type " << type;
    }

    // The filter itself is always set to 1000 Hz; the frequency in a case is only where its
    // response is measured.
    struct Case
    {
        int type;
        double gain, frequency, expectedDb;
    };

    const double boost = 20.0 * std::log10 (2.0);

    // Each gain of 2 is measured where the shape should act and where it should not: the bell (4)
    // at its centre and at 50 Hz, the shelves (2 and 3) at both ends. A gain of 0 has to land at
    // -100 dB, a factor of 0.00001, and not at minus infinity. Types 0 and 1 are measured in their
    // pass bands, at the bottom and at the top.
    for (const auto& c : { Case { 4, 2.0, 1000.0, boost }, Case { 4, 2.0, 50.0, 0.0 }, Case { 2, 2.0, 20.0, boost }, Case { 2, 2.0, 20000.0, 0.0 },
                           Case { 3, 2.0, 20000.0, boost }, Case { 3, 2.0, 20.0, 0.0 }, Case { 4, 0.0, 1000.0, -100.0 }, Case { 0, 1.0, 20.0, 0.0 },
                           Case { 1, 1.0, 20000.0, 0.0 } })
    {
        MultiChannelFilter<StateVariableEqSubType> eq;
        setUpSubType (eq, c.type, 1000.0, 0.7071, c.gain);
        EXPECT_NEAR (subTypeMagnitudeDb (subTypeImpulseResponse (eq), c.frequency), c.expectedDb, 0.25) << "type " << c.type << " gain " << c.gain << " at " << c.frequency;
    }
}

TEST (FilterSubTypes, PhaseAllpassFeedbackFollowsQAndResetKeepsTheTail)
{
    MultiChannelFilter<PhaseAllpassSubType> phaser;
    setUpSubType (phaser, 0, 1000.0, 0.3);

    juce::AudioSampleBuffer b (2, 4096);
    b.clear();
    b.setSample (0, 0, 1.0f);
    renderFilterInBlocks (phaser, b);
    // Q 0.3 is the bottom of the range, where the feedback is exactly 0. The subtraction below
    // relies on that, since feedback would mix the direct path into the rest.
    EXPECT_EQ (phaser.getSubType().channels[0].feedback, 0.0f);

    // Without feedback the output is the input plus six all-passes: their gain is 1.
    std::vector<double> h (b.getReadPointer (0), b.getReadPointer (0) + 4096);
    // Takes the direct path out of the response, which leaves the all-pass chain alone to be
    // measured.
    h[0] -= 1.0;
    EXPECT_NEAR (subTypeMagnitudeDb (h, 3000.0), 0.0, 0.1);

    // A reset only takes the channel count over: the tail rings on.
    juce::AudioSampleBuffer shortBlock (2, 64);
    // A new impulse is needed, as the first one has had 4096 samples to die away.
    shortBlock.clear();
    shortBlock.setSample (0, 0, 1.0f);
    renderFilterInBlocks (phaser, shortBlock);
    phaser.reset();
    shortBlock.clear();
    renderFilterInBlocks (phaser, shortBlock);
    // The block went in silent, so sound in its first 16 samples can only come from state that
    // outlived the reset.
    EXPECT_GT (shortBlock.getMagnitude (0, 0, 16), 1.0e-4f);

    phaser.setQ (9.9);
    // This render only makes the filter take up the new Q; what the buffer holds does not matter.
    // At Q 9.9 the expected feedback is 9.6 * 0.99 / 9.6 = 0.99.
    renderFilterInBlocks (phaser, b);
    EXPECT_FLOAT_EQ (phaser.getSubType().channels[0].feedback, (float) ((9.9 - 0.3) * 0.99 / 9.6));
}

//==============================================================================
template <class SubType>
struct SubTypeFrameTest : public ::testing::Test
{
};

using AddedSubTypes = ::testing::Types<MoogFilterSubType, LadderSubType, PhaseAllpassSubType, RingmodFilterSubType, LinkwitzRiley, StateVariableEqSubType>;
// This list leaves out the biquad, the one-pole and the plain state variable filter, which the
// longer list further down includes.
TYPED_TEST_SUITE (SubTypeFrameTest, AddedSubTypes);

TYPED_TEST (SubTypeFrameTest, FramesAndBlocksFilterAlikeAndStayFinite)
{
    MultiChannelFilter<TypeParam> blocks, frames;
    // Both instances need identical settings and their own state, since they filter the same noise
    // by two different routes.
    setUpSubType (blocks, 0, 2000.0, 9.999, 4.0);
    setUpSubType (frames, 0, 2000.0, 9.999, 4.0);

    const auto input = makeWhiteNoise (2, 4096);
    auto viaBlocks = input;
    renderFilterInBlocks (blocks, viaBlocks);

    auto viaFrames = input;

    for (int i = 0; i < input.getNumSamples(); ++i)
    {
        float frame[2] = { viaFrames.getSample (0, i), viaFrames.getSample (1, i) };
        // The frame is filtered in place, with one sample for each channel, and then written back
        // over its own input.
        frames.processFrame (frame, 2);

        for (int ch = 0; ch < 2; ++ch)
            viaFrames.setSample (ch, i, frame[ch]);
    }

    EXPECT_TRUE (buffersNear (viaBlocks, viaFrames, 1.0e-6f));
    EXPECT_TRUE (allSamplesFiniteAndNormal (viaBlocks));
}

TYPED_TEST (SubTypeFrameTest, ExtremeSettingsStayFinite)
{
    for (const double sampleRate : renderSampleRates)
    {
        for (const double frequency : { 20.0, 20000.0 })
        {
            for (const double q : { 0.3, 9.999 })
            {
                // A new filter for each setting keeps the state of one extreme from hiding or
                // causing a failure in the next.
                MultiChannelFilter<TypeParam> f;
                setUpSubType (f, 0, frequency, q, 18.0, sampleRate);
                auto b = makeWhiteNoise (2, 1 << 14);
                renderFilterInBlocks (f, b);
                ASSERT_TRUE (allSamplesFiniteAndNormal (b)) << frequency << " Hz, Q " << q << " at " << sampleRate;
            }
        }
    }
}

TEST (FilterSubTypes, BiquadPeakAtGainZeroCutsInsteadOfBreaking)
{
    // -100 dB on the effect, or a gain envelope at rest, reaches the peak as a factor of 0.
    for (const double gain : { 0.0, -1.0 })
    {
        MultiChannelFilter<StaticBiquadSubType> peak;
        setUpSubType (peak, 4, 1000.0, 1.0, gain);
        const auto h = subTypeImpulseResponse (peak);
        // The cut is measured against the filter's own level at 20 Hz, which the peak at 1 kHz
        // hardly touches. A gain of -1 has to behave as a deep cut too, although it has no value
        // in decibels.
        EXPECT_LT (subTypeMagnitudeDb (h, 1000.0), subTypeMagnitudeDb (h, 20.0) - 40.0) << gain;

        // The noise goes through the same filter after the impulse, so a broken state left over
        // from that would show up here as well.
        auto b = makeWhiteNoise (2, 4096);
        renderFilterInBlocks (peak, b);
        EXPECT_TRUE (allSamplesFiniteAndNormal (b)) << gain;
    }
}

TEST (FilterSubTypes, BiquadGivesTheToolkitFiltersSamplesBitForBit)
{
    // Noise, then silence long enough for the state to fall below the snap-to-zero level; blocks
    // of odd sizes. activeChannels below the buffer's count leaves the rest without coefficients
    // (they pass unfiltered), which splits a channel pair.
    struct Case
    {
        int type, bufferChannels, activeChannels;
    };

    for (const auto& c : { Case { 4, 1, 1 }, Case { 4, 2, 2 }, Case { 0, 3, 3 }, Case { 3, 5, 5 }, Case { 5, 2, 1 }, Case { 1, 4, 3 } })
    {
        SCOPED_TRACE (::testing::Message() << "type " << c.type << ", " << c.bufferChannels << "/" << c.activeChannels << " channels");
        StaticBiquadSubType biquad;
        // The reset comes before the coefficients because it sets the channel count, and only the
        // active channels receive coefficients.
        biquad.reset (c.activeChannels);
        biquad.setType (c.type);
        biquad.updateCoefficients (48000.0, 3000.0, 2.0, 4.0);

        // A JUCE filter without coefficients is inactive and leaves its samples alone, so the
        // references beyond the active channels stand for the unfiltered ones.
        std::vector<juce::IIRFilter> reference ((size_t) c.bufferChannels);

        for (int ch = 0; ch < c.activeChannels; ++ch)
            reference[(size_t) ch].setCoefficients (biquad.coefficients);

        constexpr int length = 30000;
        auto b = makeWhiteNoise (c.bufferChannels, length, 3);
        // Noise fills the first 2000 samples; the other 28000 are silence, in which the state
        // decays.
        b.clear (2000, length - 2000);
        juce::AudioSampleBuffer expected (b);

        for (int start = 0, size = 0; start < length; start += size)
        {
            // Sizes run from 1 to 97: a start of 0 gives 1, and a start of 700 gives 1 + 100 % 97
            // = 4. The size is never 0, so the loop always moves on.
            size = juce::jmin (length - start, 1 + (start / 7) % 97);
            biquad.processSamples (b, start, size);

            // The reference gets the same block borders, because JUCE snaps its state to zero at
            // the end of a block and other borders could change the bits.
            for (int ch = 0; ch < c.bufferChannels; ++ch)
                reference[(size_t) ch].processSamples (expected.getWritePointer (ch, start), size);
        }

        for (int ch = 0; ch < c.bufferChannels; ++ch)
            for (int i = 0; i < length; ++i)
                ASSERT_EQ (b.getSample (ch, i), expected.getSample (ch, i)) << "channel " << ch << " sample " << i;

        // One frame at a time, as the voice filters run.
        std::array<float, 5> frame {};

        // Both sides go on from the state the blocks left them in. The sine is shifted for each
        // channel, so swapped channels would show, and from frame 50 on the input is silent.
        for (int i = 0; i < 200; ++i)
        {
            for (int ch = 0; ch < c.activeChannels; ++ch)
                frame[(size_t) ch] = i < 50 ? std::sin (0.3f * (float) (i + ch)) : 0.0f;

            // Keeps the input for the reference, since processFrame() writes its result over the
            // frame.
            auto want = frame;
            biquad.processFrame (frame.data(), c.activeChannels);

            for (int ch = 0; ch < c.activeChannels; ++ch)
                ASSERT_EQ (frame[(size_t) ch], reference[(size_t) ch].processSingleSampleRaw (want[(size_t) ch])) << "frame " << i;
        }
    }
}

TEST (FilterSubTypes, BiquadGivesTheToolkitFiltersBitsForHostileInputAtEveryRateAndBlockSize)
{
    // NaN, infinities, denormals and the largest floats in noise, through designs at the rate
    // limits and a set of coefficients that blows up; 1 to 8 channels, blocks of 1 to 8192. The
    // bits are compared; only a NaN's sign may differ (which operand's NaN an addition passes on
    // is the compiler's choice of operand order).
    struct Case
    {
        double rate;
        int type;
        double frequency, q, gain;
        int channels;
        bool unstable;
    };

    const Case cases[] = {
        { 8000.0, 5, 3900.0, 9.999, 1.0, 1, false },
        { 8000.0, 4, 3900.0, 0.3, 8.0, 2, false },
        { 22050.0, 2, 100.0, 1.0, 0.125, 3, false },
        { 96000.0, 3, 15000.0, 4.0, 8.0, 6, false },
        { 192000.0, 0, 20.0, 1.0, 1.0, 7, false },
        { 192000.0, 1, 20000.0, 1.0, 1.0, 8, false },
        { 48000.0, 4, 1000.0, 1.0, 1.0, 5, true },
    };

    const int blockSizes[] = { 1, 2, 3, 7, 64, 511, 8192, 5 };
    // Twice the sum of the eight block sizes, 2 * 8785 = 17570, so each size is used twice and no
    // block is cut short. A new size has to be added to both lines.
    constexpr int length = 2 * (1 + 2 + 3 + 7 + 64 + 511 + 8192 + 5);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << c.rate << " Hz, type " << c.type << ", " << c.channels << " channels" << (c.unstable ? ", unstable" : ""));
        StaticBiquadSubType biquad;
        biquad.reset (c.channels);
        biquad.setType (c.type);
        biquad.updateCoefficients (c.rate, c.frequency, c.q, c.gain);

        // The unstable set has a1 = -2.5 and a2 = 1.2, which puts one pole near 1.85. The state
        // then grows by that factor each sample until it overflows.
        const auto coefficients = c.unstable ? juce::IIRCoefficients (1.0, 0.5, 0.25, 1.0, -2.5, 1.2) : biquad.coefficients;
        std::vector<juce::IIRFilter> reference ((size_t) c.channels);

        for (int ch = 0; ch < c.channels; ++ch)
        {
            // Written straight into the filters, past updateCoefficients(), so that the unstable
            // set reaches them and both sides hold the same numbers.
            biquad.filters[(size_t) ch].setCoefficients (coefficients);
            reference[(size_t) ch].setCoefficients (coefficients);
        }

        auto b = makeWhiteNoise (c.channels, length, 7);

        for (int ch = 0; ch < c.channels; ++ch)
        {
            auto* d = b.getWritePointer (ch);
            // Shifts the special values by 13 samples for each channel: the first NaN is at 100 in
            // channel 0 and at 113 in channel 1. Channels filtered together then meet them at
            // different times, and a value leaking across would show.
            const int o = 13 * ch;
            d[100 + o] = std::numeric_limits<float>::quiet_NaN();
            d[300 + o] = std::numeric_limits<float>::infinity();
            d[301 + o] = -std::numeric_limits<float>::infinity();
            d[2000 + o] = std::numeric_limits<float>::max();
            d[2001 + o] = -std::numeric_limits<float>::max();

            // Both values are smaller than the smallest normal float, about 1.18e-38, so these 500
            // samples are denormals of alternating sign.
            for (int i = 1000; i < 1500; ++i)
                d[i + o] = (i % 2 == 0 ? 1.0e-40f : -3.0e-39f);

            // These 200 NaNs fall inside the 511-sample block of the second pass, samples 8862 to
            // 9372, even for channel 7, where they end at 9290.
            for (int i = 9000 + o; i < 9200 + o; ++i)
                d[i] = std::numeric_limits<float>::quiet_NaN();
        }

        juce::AudioSampleBuffer expected (b);

        for (int start = 0, block = 0; start < length; ++block)
        {
            const int size = juce::jmin (length - start, blockSizes[block % 8]);
            biquad.processSamples (b, start, size);

            for (int ch = 0; ch < c.channels; ++ch)
                reference[(size_t) ch].processSamples (expected.getWritePointer (ch, start), size);

            start += size;
        }

        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < length; ++i)
            {
                const float got = b.getSample (ch, i), want = expected.getSample (ch, i);
                // Comparing bytes also tells -0 from +0, which == would not. Where the reference
                // is NaN, any NaN will do.
                const bool same = std::isnan (want) ? std::isnan (got) : std::memcmp (&got, &want, sizeof (float)) == 0;
                ASSERT_TRUE (same) << "channel " << ch << " sample " << i << ": " << got << " against " << want;
            }
    }
}

TEST (FilterSubTypes, StateVariableEqBlocksGiveTheFramesSamplesBitForBit)
{
    // Blocks of odd sizes against one frame at a time, for the channel counts with loops of
    // their own and one beyond them; the target moves halfway, so the coefficients glide.
    for (const int numChannels : { 1, 2, 3 })
    {
        SCOPED_TRACE (::testing::Message() << numChannels << " channels");
        // Two instances with the same settings: one sees only blocks, the other only single
        // frames.
        StateVariableEqSubType blocks, frames;

        for (auto* f : { &blocks, &frames })
        {
            f->setType (4);
            f->updateCoefficients (48000.0, 1500.0, 2.0, 3.0);
        }

        constexpr int length = 6000;
        auto b = makeWhiteNoise (numChannels, length, 5);
        juce::AudioSampleBuffer expected (b);

        for (int start = 0, size = 0; start < length; start += size)
        {
            size = juce::jmin (length - start, 1 + (start / 5) % 61);

            // Both instances get the new target before the same block, so their glides start at
            // the same sample. Updating only one, or one later, would break the exact match.
            if (start >= length / 2 && start - size < length / 2)
                for (auto* f : { &blocks, &frames })
                    f->updateCoefficients (48000.0, 400.0, 0.7, 0.25);

            blocks.processSamples (b, start, size);

            for (int i = start; i < start + size; ++i)
            {
                // Three places are enough for the largest channel count in the loop; a higher
                // count there needs a larger array.
                std::array<float, 3> frame {};

                for (int ch = 0; ch < numChannels; ++ch)
                    frame[(size_t) ch] = expected.getSample (ch, i);

                frames.processFrame (frame.data(), numChannels);

                for (int ch = 0; ch < numChannels; ++ch)
                    expected.setSample (ch, i, frame[(size_t) ch]);
            }
        }

        for (int ch = 0; ch < numChannels; ++ch)
            for (int i = 0; i < length; ++i)
                ASSERT_EQ (b.getSample (ch, i), expected.getSample (ch, i)) << "channel " << ch << " sample " << i;
    }
}

//==============================================================================
template <class SubType>
struct SubTypeAtHostRates : public ::testing::Test
{
    /** The types the sub type knows (one for those without a type of their own). */
    static std::vector<int> types()
    {
        // A sub type without a branch here is tested with type 0 only, so a new one with several
        // types needs its own branch.
        if constexpr (std::is_same_v<SubType, StaticBiquadSubType>)
            return { 0, 1, 2, 3, 4, 5 };
        else if constexpr (std::is_same_v<SubType, StateVariableFilterSubType> || std::is_same_v<SubType, StateVariableEqSubType>)
            return { 0, 1, 2, 3, 4 };
        else if constexpr (std::is_same_v<SubType, SimpleOnePoleSubType>)
            return { 0, 1 };
        else if constexpr (std::is_same_v<SubType, LinkwitzRiley>)
            return { 0, 1, 2 };
        else
            return { 0 };
    }
};

using AllSubTypes = ::testing::Types<StaticBiquadSubType, SimpleOnePoleSubType, StateVariableFilterSubType, MoogFilterSubType, LadderSubType,
                                     PhaseAllpassSubType, RingmodFilterSubType, LinkwitzRiley, StateVariableEqSubType>;
TYPED_TEST_SUITE (SubTypeAtHostRates, AllSubTypes);

// The limit of 20 kHz lies above half of 22.05 or 32 kHz: there the designs diverged within a
// few hundred samples. Every type at both ends of the frequency, Q and gain ranges.
TYPED_TEST (SubTypeAtHostRates, EveryTypeStaysBoundedAtTheEndsOfItsRanges)
{
    for (const double sampleRate : hostSampleRates)
    {
        for (const int type : TestFixture::types())
        {
            for (const double frequency : { 20.0, 20000.0 })
            {
                for (const double q : { 0.3, 9.999 })
                {
                    for (const double gain : { 0.0, 18.0 })
                    {
                        // Built anew for each combination, so every one starts from silence and a
                        // failure belongs to its setting alone.
                        MultiChannelFilter<TypeParam> f;
                        setUpSubType (f, type, frequency, q, gain, sampleRate);
                        auto b = makeWhiteNoise (2, 1 << 13);
                        renderFilterInBlocks (f, b);

                        const auto setting = "type " + std::to_string (type) + ", " + std::to_string ((int) frequency) + " Hz, Q " + std::to_string (q) + ", gain " + std::to_string (gain) + " at " + std::to_string ((int) sampleRate) + " Hz";
                        ASSERT_TRUE (allSamplesFiniteAndNormal (b)) << setting;
                        // Output that is still finite may already be growing. The limit of 1000
                        // catches a slow divergence that 8192 samples are too few to turn into an
                        // overflow.
                        EXPECT_LT (b.getMagnitude (0, b.getNumSamples()), 1000.0f) << setting;
                        // The frequency is held to 0.49 of the rate: 20 kHz becomes at most
                        // 10804.5 Hz at 22050 Hz, while at 44100 Hz the limit is 21609 and 20 kHz
                        // fits.
                        EXPECT_LE (f.getFrequency(), 0.49 * sampleRate) << setting;
                    }
                }
            }
        }
    }
}

TEST (FilterSubTypes, PhaseAllpassAtTheTopOfTheQRangeStaysBoundedForAMinute)
{
    // Q 9.999 used to give a feedback of 1.0002: the phaser grew until it overflowed (about 20 s
    // in, at any rate).
    for (const double sampleRate : { 8000.0, 44100.0 })
    {
        // One filter runs through all 60 seconds. Building it inside the loop would clear the
        // state each second and hide a slow growth.
        MultiChannelFilter<PhaseAllpassSubType> phaser;
        setUpSubType (phaser, 0, 1000.0, 9.999, 1.0, sampleRate);
        float peak = 0.0f;

        for (int second = 0; second < 60; ++second)
        {
            auto b = makeWhiteNoise (2, (int) sampleRate, second);
            renderFilterInBlocks (phaser, b);
            ASSERT_TRUE (allSamplesFiniteAndNormal (b)) << "second " << second << " at " << sampleRate;
            peak = juce::jmax (peak, b.getMagnitude (0, b.getNumSamples()));
        }

        // The straight formula gives (9.999 - 0.3) * 0.99 / 9.6 = 1.0002 at this Q, so the value
        // has to be limited. Below 1 the loop loses a little on each pass and the level settles.
        EXPECT_LT (phaser.getSubType().channels[0].feedback, 1.0f);
        EXPECT_LT (peak, 1000.0f) << sampleRate;
    }
}
