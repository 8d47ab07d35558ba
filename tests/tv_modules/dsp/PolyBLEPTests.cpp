/*
 * Measures the oscillator by its output. runOscillator collects samples, and the tests look at
 * their spectrum, their peaks or single values. The aliasing test sets the energy between the
 * harmonics against that of an uncorrected saw. Output comes late by the kernel's half length, so
 * the other tests skip or check those first samples. Frequencies are given in cycles per sample,
 * that is hertz divided by the rate.
 */
#include "tv_modules/dsp/PolyBLEP.h"

#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <vector>

using mf::PolyBLEP;

namespace
{
constexpr int oscillatorLatency = PolyBLEP::kernelHalfLength;

// Reads before it advances, so the first value belongs to the starting phase.
std::vector<float> runOscillator (PolyBLEP& osc, int numSamples)
{
    std::vector<float> out ((size_t) numSamples);

    for (auto& s : out)
    {
        s = osc.getSample();
        osc.advance();
    }

    return out;
}

/** The energy of a windowed spectrum outside the harmonics of f0 (and DC): what aliasing put
    between them. */
double energyBetweenHarmonics (const std::vector<float>& signal, double f0, double sampleRate)
{
    constexpr int order = 15;
    constexpr int size = 1 << order;
    jassert ((int) signal.size() >= size);

    juce::dsp::FFT fft (order);
    // The transform works in place and needs room for twice its size; the second half starts as
    // zeros.
    std::vector<float> data (2 * size, 0.0f);
    juce::dsp::WindowingFunction<float> window (size, juce::dsp::WindowingFunction<float>::blackmanHarris, false);
    std::copy (signal.begin(), signal.begin() + size, data.begin());
    // 5000 Hz does not fall on a whole bin. Without the window its harmonics would leak across the
    // spectrum and be counted as aliases.
    window.multiplyWithWindowingTable (data.data(), size);
    fft.performFrequencyOnlyForwardTransform (data.data());

    const double binWidth = sampleRate / size;
    constexpr double mainLobeBins = 6.0; // the window's main lobe and a margin
    double energy = 0.0;

    for (int bin = 0; bin <= size / 2; ++bin)
    {
        const double f = bin * binWidth;
        // At 44.1 kHz the 9th harmonic of 5000 Hz, 45000 Hz, folds down to 900 Hz. The nearest
        // multiple is then 0 and the distance far more than six bins of about 1.35 Hz, so it
        // counts as aliasing.
        const double nearestHarmonic = std::round (f / f0) * f0;

        if (std::abs (f - nearestHarmonic) > mainLobeBins * binWidth)
            energy += (double) data[(size_t) bin] * data[(size_t) bin];
    }

    return energy;
}
} // namespace

TEST (PolyBLEP, SawAt5kHzAliasesFortyDecibelsBelowANaiveSaw)
{
    constexpr double rate = 44100.0, f0 = 5000.0;
    // The extra 1024 samples are cut off again below, which leaves exactly the 32768 the transform
    // needs.
    constexpr int settle = 1024, length = (1 << 15) + settle;

    PolyBLEP osc (rate, PolyBLEP::SAWTOOTH, f0 / rate);
    auto blep = runOscillator (osc, length);
    blep.erase (blep.begin(), blep.begin() + settle);

    std::vector<float> naive ((size_t) length - settle);
    double phase = 0.0;

    for (auto& s : naive)
    {
        s = (float) (2.0 * phase - 1.0);
        phase += f0 / rate;
        // Keeps the phase from 0 up to 1; the sudden jump this leaves in the saw is the source of
        // its aliases.
        phase -= std::floor (phase);
    }

    const double naiveAliases = energyBetweenHarmonics (naive, f0, rate);
    const double blepAliases = energyBetweenHarmonics (blep, f0, rate);
    // These are energies, hence 10 and not 20 times the logarithm: 40 dB is a ratio of 10000.
    const double belowNaive = 10.0 * std::log10 (naiveAliases / blepAliases);

    EXPECT_GT (belowNaive, 40.0);
    RecordProperty ("AliasingBelowNaiveDb", (int) belowNaive);
}

TEST (PolyBLEP, EveryWaveformStaysNearUnitAmplitude)
{
    // Low, middle and high notes: the corrections overshoot a little at jumps (as a band-limited
    // step does); high up a square keeps little more than its fundamental, 4 / pi tall.
    for (const double hz : { 55.0, 1000.0, 8000.0 })
    {
        for (int code = 0; code < PolyBLEP::numWaveforms; ++code)
        {
            PolyBLEP osc (44100.0, (PolyBLEP::Waveform) code, hz / 44100.0);
            osc.setPulseWidth (0.3);
            const auto out = runOscillator (osc, 8192);

            float peak = 0.0f;

            // The first samples are silence from the latency and say nothing about the waveform.
            for (size_t i = oscillatorLatency; i < out.size(); ++i)
            {
                ASSERT_TRUE (std::isfinite (out[i])) << code;
                peak = std::max (peak, std::abs (out[i]));
            }

            EXPECT_GT (peak, 0.8f) << "code " << code << " at " << hz;
            // The upper limit is about 1.32: the fundamental of a unit square, 1.27, and a small
            // margin.
            EXPECT_LT (peak, 4.0f / juce::MathConstants<float>::pi + 0.05f) << "code " << code << " at " << hz;

            // Noise has no jumps to correct, so it is held to the strict range from -1 up to, but
            // not including, 1.
            if (code == PolyBLEP::WHITE_NOISE)
            {
                for (size_t i = oscillatorLatency; i < out.size(); ++i)
                    ASSERT_TRUE (out[i] >= -1.0f && out[i] < 1.0f) << out[i];
            }
        }
    }
}

TEST (PolyBLEP, PhaseFrequencyAndRateFollowTheirContract)
{
    PolyBLEP osc (44100.0, PolyBLEP::SAWTOOTH, 0.3);

    // From a quarter of the rate on every waveform is a plain sine, late by the kernel.
    const auto out = runOscillator (osc, 64);

    // Exactly 0: nothing may sound before the kernel's delay is over.
    for (int i = 0; i < oscillatorLatency; ++i)
        EXPECT_EQ (out[(size_t) i], 0.0f);

    for (int i = oscillatorLatency; i < 64; ++i)
        EXPECT_NEAR (out[(size_t) i], std::sin (2.0 * juce::MathConstants<double>::pi * std::fmod (0.3 * (i - oscillatorLatency), 1.0)), 1.0e-5) << i;

    PolyBLEP slow (44100.0, PolyBLEP::RECTANGLE, 0.01);
    int wraps = 0;

    // 1050 steps of 0.01 are 10.5 cycles. Ending half a cycle past the last wrap keeps rounding in
    // the sum from changing the count.
    for (int i = 0; i < 1050; ++i)
        wraps += slow.advance() ? 1 : 0;

    EXPECT_EQ (wraps, 10);

    // 0.01 at 44.1 kHz is 441 Hz, and at twice the rate the same pitch is 0.005 cycles per sample.
    slow.setSampleRate (88200.0);
    EXPECT_DOUBLE_EQ (slow.getFrequency(), 0.005) << "the pitch in hertz stays";

    struct Case
    {
        double set, expected;
    };

    // A finite phase wraps into one cycle, so -0.25 becomes 0.75; NaN and infinity have no place
    // in a cycle and give 0.
    for (const auto& c : { Case { 1.25, 0.25 }, Case { -0.25, 0.75 }, Case { std::nan (""), 0.0 }, Case { INFINITY, 0.0 } })
    {
        slow.setPhase (c.set);
        EXPECT_DOUBLE_EQ (slow.getPhase(), c.expected) << c.set;
    }

    // Unlike the phase, a frequency is clamped and not wrapped: 0.6 stops at the maximum and -1 at
    // 0.
    for (const auto& c : { Case { 0.6, PolyBLEP::maxFrequency }, Case { -1.0, 0.0 }, Case { std::nan (""), 0.0 } })
    {
        slow.setFrequency (c.set);
        EXPECT_DOUBLE_EQ (slow.getFrequency(), c.expected) << c.set;
    }

    // An unknown code is ignored and the rectangle chosen at construction stays.
    slow.setWaveform (99);
    EXPECT_EQ (slow.getWaveform(), PolyBLEP::RECTANGLE);
    slow.setPulseWidth (1.5);
    EXPECT_EQ (slow.getPulseWidth(), 1.0);
}
