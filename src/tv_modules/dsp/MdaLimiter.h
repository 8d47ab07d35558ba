#pragma once

#include "tv_modules/dsp/MdaEffect.h"

#include <array>
#include <atomic>

namespace tovel
{

/** "Limiter": a feed-back limiter with one gain for both channels, a hard or soft knee, an
    output trim and attack and recovery coefficients.

    Parameters: 0 "Thresh" (40 p - 40 dB), 1 "Output" (40 p - 20 dB), 2 "Release" (the recovery
    coefficient), 3 "Attack" (the attack coefficient), 4 "Knee" (soft above 0.5).
*/
class mdaLimiter : public MdaEffect
{
public:
    enum Parameters
    {
        Thresh = 0,
        Output,
        Release,
        Attack,
        Knee,
        numParameters
    };

    mdaLimiter() = default;

    void renderAdding (const float* const* inputs, float* const* outputs, int numSamples) noexcept override;
    void renderReplacing (const float* const* inputs, float* const* outputs, int numSamples) noexcept override;

    void setParameterValue (int index, float value) noexcept override;
    float getParameterValue (int index) const noexcept override;

    void getParameterUnitText (int index, juce::String& text) const override;
    void getParameterValueText (int index, juce::String& text) const override;
    void getParameterTitle (int index, juce::String& text) const override;

    int getParameterCount() const noexcept override { return numParameters; }
    juce::String getEffectTitle() const override { return "Limiter"; }

    /** [audio thread] The running gain (1 until the first loud pair). */
    float getCurrentGain() const noexcept { return gain; }

    float getThreshold() const noexcept { return thresh.load (std::memory_order_relaxed); }
    float getTrim() const noexcept { return trim.load (std::memory_order_relaxed); }
    float getAttackCoefficient() const noexcept { return att.load (std::memory_order_relaxed); }
    float getReleaseCoefficient() const noexcept { return rel.load (std::memory_order_relaxed); }

private:
    template <bool adding>
    void render (const float* const* inputs, float* const* outputs, int numSamples) noexcept;

    std::array<std::atomic<float>, numParameters> parameters { { { 0.6f }, { 0.6f }, { 0.5f }, { 0.15f }, { 0.4f } } };

    // Until the first change these are the processor's own starting values, not the ones the
    // starting parameters would give.
    std::atomic<float> thresh { 0.158489f }, att { 0.489779f }, rel { 0.000316228f }, trim { 1.58489f };

    float gain = 1.0f; // audio thread only
};

} // namespace tovel
