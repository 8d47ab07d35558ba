/*
 * Moves one running gain that holds both channels down together, and prints the parameter texts. A
 * parameter change stores one value and derives threshold, trim, attack and release again; the
 * render template loads them once per block and updates the gain pair by pair. That gain is the
 * only state carried between blocks. What the threshold number means depends on the knee, so
 * deriving and rendering have to apply the same knee test.
 */
#include "MdaLimiter.h"

#include "tools/SaturatingCasts.h"

#include <cmath>

namespace tovel
{

namespace
{
constexpr const char* limiterTitles[] = { "Thresh", "Output", "Release", "Attack", "Knee" };
constexpr const char* limiterUnits[] = { "dB", "dB", "ms", "ms", "" };
} // namespace

void mdaLimiter::setParameterValue (int index, float value) noexcept
{
    if (! juce::isPositiveAndBelow (index, (int) numParameters) || value != value)
        return;

    // Stored before all five are read back, so the derivation sees the new value. A change of Knee
    // alone also needs a new threshold.
    parameters[(size_t) index].store (limitParameterValue (value), std::memory_order_relaxed);

    const double p0 = parameters[Thresh].load (std::memory_order_relaxed);
    const double p1 = parameters[Output].load (std::memory_order_relaxed);
    const double p2 = parameters[Release].load (std::memory_order_relaxed);
    const double p3 = parameters[Attack].load (std::memory_order_relaxed);
    const bool softKnee = parameters[Knee].load (std::memory_order_relaxed) > 0.5f;

    // Hard knee: a level, 0.6 giving 10^-0.8 = 0.158 or -16 dB. Soft knee: a factor on the input
    // that falls as Thresh rises, 0.6 giving 10^-0.2 = 0.63, so a higher setting still means less
    // reduction.
    thresh.store ((float) (softKnee ? std::pow (10.0, 1.0 - 2.0 * p0) : std::pow (10.0, 2.0 * p0 - 2.0)), std::memory_order_relaxed);
    trim.store ((float) std::pow (10.0, 2.0 * p1 - 1.0), std::memory_order_relaxed);
    // Coefficients per sample, smaller being slower: Attack 0..1 gives 1 down to 0.01, Release
    // 0..1 gives 0.01 down to 0.00001.
    att.store ((float) std::pow (10.0, -2.0 * p3), std::memory_order_relaxed);
    rel.store ((float) std::pow (10.0, -2.0 - 3.0 * p2), std::memory_order_relaxed);
}

float mdaLimiter::getParameterValue (int index) const noexcept
{
    return juce::isPositiveAndBelow (index, (int) numParameters) ? parameters[(size_t) index].load (std::memory_order_relaxed) : 0.0f;
}

template <bool adding>
void mdaLimiter::render (const float* const* inputs, float* const* outputs, int numSamples) noexcept
{
    const float th = thresh.load (std::memory_order_relaxed);
    const float at = att.load (std::memory_order_relaxed);
    const float re = rel.load (std::memory_order_relaxed);
    const float tr = trim.load (std::memory_order_relaxed);
    const bool softKnee = parameters[Knee].load (std::memory_order_relaxed) > 0.5f;

    const float* inL = inputs[0];
    const float* inR = inputs[1];
    float* outL = outputs[0];
    float* outR = outputs[1];
    float g = gain;

    for (int i = 0; i < numSamples; ++i)
    {
        const float l = inL[i];
        const float r = inR[i];

        if (softKnee)
        {
            // The target comes from the input alone: 0.5 on both channels with th = 0.63 gives 1 /
            // 1.63 = 0.61, and silence gives 1. Neither derived coefficient exceeds 1, so the gain
            // approaches the target without passing it.
            const float lev = (float) (1.0 / (1.0 + (double) th * std::abs ((double) (l + r))));

            if (g > lev)
                g -= (g - lev) * at;
            else
                g += (lev - g) * re;
        }
        else
        {
            // Measured after the current gain, which closes the feedback loop. With 0.8 on both
            // channels, g = 1, th = 0.158 and at = 0.5, g drops by 0.642 x 0.5 to 0.68.
            const float lev = std::abs (l + r) * 0.5f * g;

            if (lev > th)
                g -= (lev - th) * at;
            else
                g += (1.0f - g) * re;
        }

        if constexpr (adding)
        {
            outL[i] += l * tr * g;
            outR[i] += r * tr * g;
        }
        else
        {
            outL[i] = l * tr * g;
            outR[i] = r * tr * g;
        }
    }

    gain = g;
}

void mdaLimiter::renderAdding (const float* const* inputs, float* const* outputs, int numSamples) noexcept
{
    render<true> (inputs, outputs, numSamples);
}

void mdaLimiter::renderReplacing (const float* const* inputs, float* const* outputs, int numSamples) noexcept
{
    render<false> (inputs, outputs, numSamples);
}

void mdaLimiter::getParameterUnitText (int index, juce::String& text) const
{
    if (juce::isPositiveAndBelow (index, (int) numParameters))
        text = limiterUnits[index];
}

void mdaLimiter::getParameterTitle (int index, juce::String& text) const
{
    if (juce::isPositiveAndBelow (index, (int) numParameters))
        text = limiterTitles[index];
}

void mdaLimiter::getParameterValueText (int index, juce::String& text) const
{
    const double sr = getSampleRate();
    const float p = getParameterValue (index);

    // Truncated towards zero; a time that is no number (no rate yet) reads 0.
    const auto integerText = [&text] (double v) { text = juce::String (SaturatingCasts::toInt (v)); };

    // The decibel texts in single precision, as the values are stored: 0.6 reads -16, where the
    // same sum in double precision lands just above it.
    switch (index)
    {
        case Thresh: integerText (40.0f * p - 40.0f); break;
        case Output: integerText (40.0f * p - 20.0f); break;
        // After n samples (1 - rel)^n of the distance to the target remains, and log10 (0.5) is
        // -0.30103, so this is the half time in milliseconds: rel = 0.000316 at 44100 Hz gives
        // 49.7.
        case Release: integerText (-301.0301 / (sr * std::log10 (1.0 - (double) rel.load (std::memory_order_relaxed)))); break;
        case Attack: integerText (-301030.1 / (sr * std::log10 (1.0 - (double) att.load (std::memory_order_relaxed)))); break;
        case Knee: text = p < 0.5f ? "HARD" : "SOFT"; break;
        default: break;
    }
}

} // namespace tovel
