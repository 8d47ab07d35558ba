// The real FFT, the zero-latency partitioned convolvers and the background tail thread, all
// checked against plain arithmetic: the direct DFT and direct convolution.

#include "support/AllocationGuard.h"
#include "tv_modules/dsp/MultithreadedConvolver.h"
#include "tv_modules/dsp/RealFft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

using namespace tovel;

namespace
{
std::vector<float> makeNoiseSamples (int n, int seed, float level = 1.0f)
{
    juce::Random r (seed);
    std::vector<float> v ((size_t) n);

    for (auto& x : v)
        x = level * (r.nextFloat() * 2.0f - 1.0f);

    return v;
}

/** A noise impulse decaying by 60 dB over its length, scaled so a full-scale noise input gives
    an output around unity. */
std::vector<float> makeDecayingImpulse (int n, int seed)
{
    auto ir = makeNoiseSamples (n, seed);
    const float scale = 2.0f / std::sqrt ((float) n);

    for (int i = 0; i < n; ++i)
        ir[(size_t) i] *= scale * std::pow (10.0f, -3.0f * (float) i / (float) n);

    return ir;
}

/** y[t] of the direct convolution, in double precision. */
double directSample (const std::vector<float>& x, const std::vector<float>& ir, int t)
{
    double sum = 0.0;

    for (int k = juce::jmax (0, t - (int) x.size() + 1); k <= t && k < (int) ir.size(); ++k)
        sum += (double) ir[(size_t) k] * (double) x[(size_t) (t - k)];

    return sum;
}

/** Feeds the input in calls of the given lengths (cycling), then silence, into output. */
template <class Convolver>
std::vector<float> convolveInCalls (Convolver& c, const std::vector<float>& input, int outputLength, const std::vector<int>& callLengths)
{
    std::vector<float> in ((size_t) outputLength, 0.0f), out ((size_t) outputLength, 0.0f);
    std::copy (input.begin(), input.begin() + juce::jmin ((int) input.size(), outputLength), in.begin());

    size_t call = 0;

    for (int pos = 0; pos < outputLength;)
    {
        const int n = juce::jmin (callLengths[call++ % callLengths.size()], outputLength - pos);
        c.process (in.data() + pos, out.data() + pos, n);
        pos += n;
    }

    return out;
}

/** RMS of (output - direct convolution) over every step-th sample. */
double rmsErrorAgainstDirect (const std::vector<float>& out, const std::vector<float>& x, const std::vector<float>& ir, int step)
{
    double sum = 0.0;
    int count = 0;

    for (int t = 0; t < (int) out.size(); t += step, ++count)
    {
        const double d = (double) out[(size_t) t] - directSample (x, ir, t);
        sum += d * d;
    }

    return std::sqrt (sum / juce::jmax (1, count));
}
} // namespace

//==============================================================================
struct RealFftTest : public ::testing::TestWithParam<RealFft::BackEnd>
{
};

TEST_P (RealFftTest, MatchesTheDirectTransformAndInvertsForEverySize)
{
    if (GetParam() == RealFft::BackEnd::fastest && ! RealFft::isFftwAvailable())
        GTEST_SKIP() << "no FFTW3 library on this machine";

    for (const int n : { 1, 2, 4, 8, 64, 1024, 16384 })
    {
        RealFft fft (GetParam());
        fft.init (n);
        ASSERT_EQ (fft.getNumBins(), n / 2 + 1);
        EXPECT_EQ (fft.usesFftw(), GetParam() == RealFft::BackEnd::fastest && n >= 4);

        const auto x = makeNoiseSamples (n, n);
        std::vector<float> re ((size_t) fft.getNumBins()), im ((size_t) fft.getNumBins()), back ((size_t) n);
        fft.forward (x.data(), re.data(), im.data());

        // The direct DFT at a few bins (all of them for small sizes), relative to the input size.
        for (int k = 0; k <= n / 2; k += juce::jmax (1, n / 64))
        {
            double dr = 0.0, di = 0.0;

            for (int t = 0; t < n; ++t)
            {
                const double a = -juce::MathConstants<double>::twoPi * (double) k * t / n;
                dr += x[(size_t) t] * std::cos (a);
                di += x[(size_t) t] * std::sin (a);
            }

            EXPECT_NEAR (re[(size_t) k], dr, 1.0e-4 * n) << "size " << n << " bin " << k;
            EXPECT_NEAR (im[(size_t) k], di, 1.0e-4 * n) << "size " << n << " bin " << k;
        }

        fft.inverse (re.data(), im.data(), back.data());

        for (int t = 0; t < n; ++t)
            ASSERT_NEAR (back[(size_t) t], x[(size_t) t], 1.0e-5f) << "size " << n << " sample " << t;
    }

    RealFft odd (GetParam());
    odd.init (12);
    EXPECT_FALSE (odd.isInitialised());
}

TEST_P (RealFftTest, TransformsAllocateNothing)
{
    VELMORA_REQUIRE_ALLOCATION_GUARD();

    // Up to the tail stage's transform size, the first call on the thread included.
    for (const int n : { 4, 1024, 16384 })
    {
        RealFft fft (GetParam());
        fft.init (n);
        std::vector<float> x ((size_t) n, 0.1f), re ((size_t) n / 2 + 1), im ((size_t) n / 2 + 1);

        std::thread ([&] {
            velmora::test::AllocationGuard guard;
            fft.forward (x.data(), re.data(), im.data());
            fft.inverse (re.data(), im.data(), x.data());
            EXPECT_EQ (guard.getNumAllocations(), 0) << n;
        }).join();
    }
}

INSTANTIATE_TEST_SUITE_P (BackEnds, RealFftTest, ::testing::Values (RealFft::BackEnd::fastest, RealFft::BackEnd::juceFft),
                          [] (const auto& info) { return info.param == RealFft::BackEnd::fastest ? std::string ("Fftw") : std::string ("Juce"); });

//==============================================================================
TEST (FFTConvolver, MatchesDirectConvolutionWithoutLatencyForAnyCallLength)
{
    struct Case
    {
        int blockSize, irLength;
        std::vector<int> calls;
    };

    const Case cases[] = {
        { 64, 1, { 64 } },             // a single tap
        { 64, 64, { 64 } },            // exactly one partition
        { 64, 1000, { 64 } },          // whole blocks, a short last partition
        { 128, 1000, { 37, 300, 1 } }, // calls that straddle blocks
        { 100, 777, { 8 } },           // a block size that is not a power of two
    };

    // On both transforms: the Windows build always runs JUCE's.
    for (const auto backEnd : { RealFft::BackEnd::fastest, RealFft::BackEnd::juceFft })
    {
        for (const auto& c : cases)
        {
            const auto ir = makeDecayingImpulse (c.irLength, c.irLength);
            const auto x = makeNoiseSamples (1500, 3);

            fftconvolver::FFTConvolver conv (backEnd);
            ASSERT_TRUE (conv.init (c.blockSize, ir.data(), (int) ir.size()));

            const auto out = convolveInCalls (conv, x, 1500 + c.irLength, c.calls);
            EXPECT_LT (rmsErrorAgainstDirect (out, x, ir, 1), 1.0e-5) << "block " << c.blockSize << " ir " << c.irLength;
        }
    }
}

TEST (TwoStageFFTConvolver, UnitImpulseGivesTheInputSampleAligned)
{
    // Every stage length: a single tap, the head alone, the head and the tail stage.
    for (const int irLength : { 1, 300, 2048, 2049, 9000 })
    {
        std::vector<float> ir ((size_t) irLength, 0.0f);
        ir[0] = 1.0f;

        fftconvolver::TwoStageFFTConvolver conv;
        ASSERT_TRUE (conv.init (256, 1024, ir.data(), irLength));

        const auto x = makeNoiseSamples (12000, 5);
        const auto out = convolveInCalls (conv, x, 12000, { 256 });

        for (int t = 0; t < 12000; ++t)
            ASSERT_NEAR (out[(size_t) t], x[(size_t) t], 1.0e-5f) << "ir " << irLength << " sample " << t;
    }
}

TEST (TwoStageFFTConvolver, ClearKeepsTheImpulseAndResetDropsIt)
{
    const auto ir = makeDecayingImpulse (5000, 9);
    const auto x = makeNoiseSamples (3000, 4);

    fftconvolver::TwoStageFFTConvolver conv;
    ASSERT_TRUE (conv.init (128, 512, ir.data(), (int) ir.size()));

    const auto first = convolveInCalls (conv, x, 8000, { 128 });
    conv.clear();
    const auto again = convolveInCalls (conv, x, 8000, { 128 });

    for (int t = 0; t < 8000; ++t)
        ASSERT_NEAR (again[(size_t) t], first[(size_t) t], 1.0e-5f) << "after clear nothing of the earlier input rings on";

    conv.reset();
    EXPECT_EQ (conv.getImpulseLength(), 0);
    const auto silent = convolveInCalls (conv, x, 2000, { 128 });

    for (const float s : silent)
        ASSERT_EQ (s, 0.0f);

    EXPECT_FALSE (conv.init (128, 512, ir.data(), 0)) << "an empty impulse loads nothing";
}

//==============================================================================
struct BackgroundConvolverTest : public ::testing::TestWithParam<int>
{
};

TEST_P (BackgroundConvolverTest, RandomSecondLongStereoImpulseMatchesDirectConvolution)
{
    // A 1 s stereo impulse at 44.1 kHz as the effect partitions it: head of the block size, tails
    // of 8192; the tails on the background thread.
    const int blockSize = GetParam();
    const int irLength = 44100;

    for (int ch = 0; ch < 2; ++ch)
    {
        const auto ir = makeDecayingImpulse (irLength, 11 + ch);
        const auto x = makeNoiseSamples (22050, 21 + ch, 0.5f);

        MultithreadedConvolver conv;
        conv.switchBackgroundThread (true);
        ASSERT_TRUE (conv.init (blockSize, 8192, ir.data(), irLength));

        const auto out = convolveInCalls (conv, x, 22050 + irLength, { blockSize });
        EXPECT_LT (rmsErrorAgainstDirect (out, x, ir, 37), 1.0e-4) << "channel " << ch;

        ASSERT_NE (conv.getLastTailThread(), nullptr);
        EXPECT_EQ (conv.getLastTailThread()->getThreadName(), "Convolution Background Thread");
    }
}

INSTANTIATE_TEST_SUITE_P (BlockSizes, BackgroundConvolverTest, ::testing::Values (256, 512));

TEST (MultithreadedConvolver, TailsRunInlineWhenAskedOrWhenTheThreadStops)
{
    const auto ir = makeDecayingImpulse (20000, 2);
    const auto x = makeNoiseSamples (20000, 8);

    MultithreadedConvolver inlineConv;
    ASSERT_TRUE (inlineConv.init (256, 1024, ir.data(), (int) ir.size()));
    const auto reference = convolveInCalls (inlineConv, x, 40000, { 256 });
    EXPECT_EQ (inlineConv.getLastTailThread(), nullptr) << "without the thread the caller runs the tails";

    MultithreadedConvolver conv;
    conv.switchBackgroundThread (true);
    ASSERT_TRUE (conv.init (256, 1024, ir.data(), (int) ir.size()));

    std::vector<float> in ((size_t) 40000, 0.0f), out ((size_t) 40000, 0.0f);
    std::copy (x.begin(), x.end(), in.begin());

    // Offline rendering, then the thread switched off and on again, all in one run: every tail
    // block is computed once, by whoever is asked to, and none is lost in a switch.
    for (int pos = 0; pos < 40000; pos += 256)
    {
        if (pos == 8192)
            conv.setRunTailsInline (true);

        if (pos == 16384)
        {
            EXPECT_EQ (conv.getLastTailThread(), nullptr) << "offline tails run on the calling thread";
            conv.setRunTailsInline (false);
        }

        if (pos == 24576)
            conv.switchBackgroundThread (false);

        if (pos == 32768)
            conv.switchBackgroundThread (true);

        conv.process (in.data() + pos, out.data() + pos, juce::jmin (256, 40000 - pos));
    }

    for (int t = 0; t < 40000; ++t)
        ASSERT_NEAR (out[(size_t) t], reference[(size_t) t], 1.0e-5f) << t;
}
