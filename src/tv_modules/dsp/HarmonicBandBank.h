#pragma once

#include "tv_modules/dsp/FilterSubTypes.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cmath>

namespace tovel
{

/** Up to 16 resonant peak filters (state-variable form) tuned to a note's root frequency and its
    harmonics: band n (from 1) sits at n times the root. The bands run in series over channel 0;
    the result goes to channels 0 and 1.

    Only bands below 0.4 x the sample rate are processed (at least one). Coefficients change only
    for a band whose gain changed and, for all active bands, at a note start. Single precision,
    one thread (the audio thread), no allocation.
*/
class HarmonicBandBank
{
public:
    static constexpr int maxNumBands = 16;

    /** One band: coefficients, gain and state. */
    struct Band
    {
        float a1 = 0.0f, a2 = 0.0f, a3 = 0.0f, m1 = 0.0f; // coefficients
        float A = 1.0f, sqrtA = 1.0f;
        float ic1 = 0.0f, ic2 = 0.0f; // state
        float g = 0.0f, k = 0.0f, q = 1.0f;
        float gainDb = 0.0f;
        bool changed = false;

        void updateCoefficients() noexcept
        {
            k = 1.0f / (q * A);
            m1 = (A * A - 1.0f) * k;
            a1 = 1.0f / (1.0f + g * (g + k));
            a2 = a1 * g;
            a3 = a2 * g;
        }
    };

    HarmonicBandBank() { clearAll(); }

    /** The bands in use (limited to 1..16); all of them are active until the next note, and
        their states are cleared. */
    void setNumBands (int n) noexcept
    {
        numBands = numActive = juce::jlimit (1, maxNumBands, n);
        clear();
    }

    void setQ (double newQ) noexcept { q = newQ; }
    void setSampleRate (double sr) noexcept { sampleRate = sr; }

    /** The band's gain in dB; its coefficients follow. */
    void setGain (int band, float db) noexcept
    {
        auto& b = bands[(size_t) band];
        b.gainDb = db;
        b.A = std::pow (10.0f, db / 40.0f);
        b.sqrtA = std::sqrt (b.A);
        b.updateCoefficients();
    }

    /** Tunes the bands to the root frequency; the harmonics at or above 0.4 x the sample rate are
        left out (one band stays, below Nyquist). Every active band takes the bank's Q. */
    void setFrequency (double f) noexcept
    {
        baseFrequency = f;

        // A non-positive or non-finite root would divide by zero; one band stays in use.
        const double ratio = f > 0.0 ? 0.4 * sampleRate / f : 1.0;
        const int n = std::isfinite (ratio) ? (int) juce::jlimit (1.0, (double) maxNumBands, std::round (ratio)) : 1;
        numActive = juce::jmin (numBands, n);

        for (int i = 0; i < numActive; ++i)
        {
            auto& b = bands[(size_t) i];
            // The one band kept for a root at or above 0.4 x the rate may still lie beyond
            // Nyquist, where the tangent turns negative and the band diverges.
            const double bandFrequency = FilterLimits::limitBelowNyquist (f * (double) (i + 1), sampleRate);
            b.g = std::tan (3.1415927f * (float) bandFrequency / (float) sampleRate);
            b.q = (float) q;
            b.updateCoefficients();
        }
    }

    /** Clears the states of the active bands. */
    void clear() noexcept
    {
        for (int i = 0; i < numActive; ++i)
            bands[(size_t) i].ic1 = bands[(size_t) i].ic2 = 0.0f;
    }

    /** Filters channel 0 of the range through the active bands and writes the result to channels 0
        and 1 (the buffer has at least two channels). [audio thread] no allocation. */
    void process (juce::AudioSampleBuffer& buffer, int startSample, int numSamples) noexcept
    {
        float* l = buffer.getWritePointer (0, startSample);
        float* r = buffer.getWritePointer (1, startSample);

        for (int s = 0; s < numSamples; ++s)
        {
            float x = l[s];

            for (int i = 0; i < numActive; ++i)
            {
                auto& b = bands[(size_t) i];
                const float e = x - b.ic2;
                const float v1 = b.a1 * b.ic1 + b.a2 * e;
                const float v2 = b.ic2 + b.a2 * b.ic1 + b.a3 * e;
                b.ic1 = 2.0f * v1 - b.ic1;
                b.ic2 = 2.0f * v2 - b.ic2;
                x += b.m1 * v1;
            }

            l[s] = x;
            r[s] = x;
        }
    }

    int getNumBands() const noexcept { return numBands; }
    int getNumActiveBands() const noexcept { return numActive; }
    double getQ() const noexcept { return q; }
    double getSampleRate() const noexcept { return sampleRate; }
    double getBaseFrequency() const noexcept { return baseFrequency; }

    Band& getBand (int index) noexcept { return bands[(size_t) index]; }
    const Band& getBand (int index) const noexcept { return bands[(size_t) index]; }

private:
    void clearAll() noexcept
    {
        for (auto& b : bands)
            b.updateCoefficients();

        clear();
    }

    int numBands = maxNumBands;
    int numActive = maxNumBands;
    double q = 1.0;
    double sampleRate = 44100.0;
    double baseFrequency = 0.0;
    std::array<Band, maxNumBands> bands;
};

} // namespace tovel
