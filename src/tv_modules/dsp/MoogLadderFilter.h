#pragma once

#include <juce_core/juce_core.h>

#include <cmath>

namespace tovel
{

/** A four-pole transistor-ladder low-pass (24 dB per octave) with a saturating stage in each
    pole and resonance fed back from the last pole.

    The cutoff is normalised: 1 stands for 0.42 times the sample rate, the highest frequency the
    ladder stays stable at. Resonance runs from 0 (none) to 1 (the edge of self-oscillation);
    values beyond are limited there. One thread sets and processes; nothing allocates.
*/
class MoogLadderFilter
{
public:
    /** [any thread] Keeps the normalised cutoff; the coefficient follows the new rate. */
    void setSampleRate (double newSampleRate) noexcept
    {
        if (newSampleRate > 0.0)
            sampleRate = newSampleRate;

        updateCoefficient();
    }

    /** [any thread] The cutoff as a fraction of 0.42 times the sample rate. */
    void setCutoff (float normalisedCutoff) noexcept
    {
        cutoff = std::isfinite (normalisedCutoff) ? juce::jlimit (0.0f, 1.0f, normalisedCutoff) : 1.0f;
        updateCoefficient();
    }

    /** [any thread] 0 .. 1. */
    void setResonance (float newResonance) noexcept
    {
        resonance = std::isfinite (newResonance) ? juce::jlimit (0.0f, 1.0f, newResonance) : 0.0f;
    }

    /** Filters the array in place. [audio thread] no allocation. */
    void process (float* data, int numSamples) noexcept
    {
        const float k = 3.96f * resonance;

        for (int i = 0; i < numSamples; ++i)
        {
            const float input = std::tanh (data[i] - k * stage[3]);

            // Each pole's saturated output is computed once and reused by the next pole and by
            // the same pole in the next sample.
            stage[0] += g * (input - saturated[0]);
            saturated[0] = std::tanh (stage[0]);
            stage[1] += g * (saturated[0] - saturated[1]);
            saturated[1] = std::tanh (stage[1]);
            stage[2] += g * (saturated[1] - saturated[2]);
            saturated[2] = std::tanh (stage[2]);
            stage[3] += g * (saturated[2] - saturated[3]);
            saturated[3] = std::tanh (stage[3]);

            // A non-finite input must not stay in the ladder for good.
            if (! std::isfinite (stage[3]))
                reset();

            data[i] = stage[3];
        }
    }

    /** [audio thread] Clears the poles. */
    void reset() noexcept
    {
        for (int i = 0; i < 4; ++i)
            stage[i] = saturated[i] = 0.0f;
    }

    float getCutoff() const noexcept { return cutoff; }
    float getResonance() const noexcept { return resonance; }

private:
    void updateCoefficient() noexcept
    {
        const double hz = (double) cutoff * 0.42 * sampleRate;
        g = (float) (1.0 - std::exp (-juce::MathConstants<double>::twoPi * hz / sampleRate));
    }

    double sampleRate = 44100.0;
    float cutoff = 1.0f;
    float resonance = 0.0f;
    float g = 0.0f;
    float stage[4] = {};
    float saturated[4] = {};
};

} // namespace tovel
