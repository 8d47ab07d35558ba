/*
 * Feeds the compressor, limiter and gate of chunkware_simple one stereo sample pair at a time and
 * compares settled levels, delays and time limits with values worked out by hand. Before any audio
 * runs, a test sets the parameters and then calls initRuntime. steadySinePeakDb supplies the level
 * measurements; the limiter's delay is read from a single impulse instead.
 */
#include "tv_modules/dsp/SimpleCompressorKit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
/** Runs a steady stereo sine through a processor and returns the output's peak (dB) over the
    last 50 ms of two seconds. */
template <class Processor>
double steadySinePeakDb (Processor& p, double amplitude, double sampleRate = 44100.0)
{
    // At 44100 Hz this is 88200 samples, of which the last 2205 are measured: 50 periods of the 1
    // kHz tone, long after attack and release have settled.
    const int length = (int) (2.0 * sampleRate);
    const int tail = (int) (0.05 * sampleRate);
    double peak = 0.0;

    for (int i = 0; i < length; ++i)
    {
        double l = amplitude * std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * i / sampleRate);
        double r = l;
        // Both channels are overwritten in place. They carry the same signal, so measuring the
        // left is enough.
        p.process (l, r);

        if (i >= length - tail)
            peak = juce::jmax (peak, std::abs (l));
    }

    // A completely silent tail gives minus infinity, which still satisfies the shut gate's check
    // for less than -100.
    return 20.0 * std::log10 (peak);
}
} // namespace

TEST (SimpleCompressorKit, CompressorStaticCurveFollowsRatioAndThreshold)
{
    struct Case
    {
        double ratio, thresholdDb, inputDb;
    };

    for (const auto& c : { Case { 2.0, -20.0, -6.0 }, Case { 4.0, -20.0, -6.0 }, Case { 10.0, -12.0, 0.0 }, Case { 4.0, -30.0, -3.0 }, Case { 1.0, -20.0, -6.0 } })
    {
        chunkware_simple::SimpleComp comp;
        comp.setSampleRate (44100.0);
        comp.setThresh (c.thresholdDb);
        // The setter takes the slope, which is the inverse of the ratio: 4:1 is passed as 0.25.
        comp.setRatio (1.0 / c.ratio);
        comp.initRuntime();

        // Only the part above the threshold is divided. For 4:1 at -20 dB with -6 dB in, the
        // excess of 14 dB becomes 3.5 dB, so -16.5 dB comes out. The 1:1 row must return its input
        // level.
        const double expected = c.thresholdDb + (c.inputDb - c.thresholdDb) / c.ratio;
        EXPECT_NEAR (steadySinePeakDb (comp, std::pow (10.0, c.inputDb / 20.0)), expected, 0.1) << c.ratio << ":1 at " << c.thresholdDb << " dB";
    }

    // Below the threshold the signal passes untouched.
    chunkware_simple::SimpleComp comp;
    comp.setThresh (-6.0);
    comp.setRatio (0.25);
    comp.initRuntime();
    // 0.25 is about -12 dB, 6 dB under the threshold, so the tight tolerance allows practically no
    // gain change.
    EXPECT_NEAR (steadySinePeakDb (comp, 0.25), 20.0 * std::log10 (0.25), 1.0e-3);
}

TEST (SimpleCompressorKit, LimiterDelaysByItsAttackInWholeSamples)
{
    struct Case
    {
        double attackMs, sampleRate;
        int delay;
    };

    // 0.03 ms at 44.1 kHz is 1.32 samples and gives 1; 1 ms is 44.1 and gives 44. The last row
    // shows an enormous attack ending at the largest index of the lookahead buffer.
    for (const auto& c : { Case { 0.03, 44100.0, 1 }, Case { 1.0, 44100.0, 44 }, Case { 0.0, 48000.0, 0 }, Case { 1.0e9, 44100.0, chunkware_simple::SimpleLimit::maxLookahead - 1 } })
    {
        chunkware_simple::SimpleLimit limiter;
        limiter.setSampleRate (c.sampleRate);
        limiter.setAttack (c.attackMs);
        limiter.setThresh (-0.5);
        limiter.initRuntime();
        ASSERT_EQ (limiter.getLatency(), c.delay) << c.attackMs;

        // An impulse below the threshold comes out unchanged, delayed.
        std::vector<double> out;

        for (int i = 0; i < c.delay + 4; ++i)
        {
            // 0.5 is about -6 dB, below the -0.5 dB threshold, so no gain reduction disturbs the
            // exact comparison. The negated right channel shows that both are delayed alike.
            double l = i == 0 ? 0.5 : 0.0, r = -l;
            limiter.process (l, r);
            out.push_back (l);
            ASSERT_EQ (r, -l);
        }

        for (int i = 0; i < (int) out.size(); ++i)
            ASSERT_EQ (out[(size_t) i], i == c.delay ? 0.5 : 0.0) << c.attackMs << " ms, sample " << i;
    }

    EXPECT_EQ ([] { chunkware_simple::SimpleLimit l; l.setAttack (0.001); return l.getAttack(); }(), 0.02) << "the limiter's attack floor";
}

TEST (SimpleCompressorKit, LimiterHoldsASteadyToneAtTheThreshold)
{
    chunkware_simple::SimpleLimit limiter;
    limiter.setSampleRate (44100.0);
    limiter.setAttack (1.0);
    limiter.setRelease (100.0);
    limiter.setThresh (-6.0);
    limiter.initRuntime();

    EXPECT_NEAR (steadySinePeakDb (limiter, 1.0), -6.0, 0.1);
    // getGr is a linear factor: bringing 0 dB down to -6 dB takes about 0.5.
    EXPECT_LT (limiter.getGr(), 0.6);
}

TEST (SimpleCompressorKit, GateClosesBelowAndOpensAboveTheThreshold)
{
    chunkware_simple::SimpleGate gate;
    gate.setSampleRate (44100.0);
    gate.setThresh (-20.0);
    gate.initRuntime();

    EXPECT_LT (steadySinePeakDb (gate, 0.05), -100.0) << "-26 dB stays shut";
    // The same gate runs on from its shut state, so this also covers opening.
    EXPECT_NEAR (steadySinePeakDb (gate, 0.5), 20.0 * std::log10 (0.5), 0.01) << "-6 dB opens fully";
    EXPECT_NEAR (gate.getGr(), 1.0, 1.0e-2);

    gate.setAttack (-5.0);
    EXPECT_EQ (gate.getAttack(), 0.01) << "times below 0.01 ms are raised";
}
