#pragma once

#include "tv_modules/dsp/MdaEffect.h"

#include <array>
#include <atomic>

namespace tovel
{

/** "Degrade": a sample-rate and bit-depth reducer. Each hold period quantises one value (the
    latest input, or the average of the period's inputs when "Rate" is above 0.5), bends it
    with an odd or even non-linearity, clips it at the headroom and runs it through an
    eight-stage low-pass.

    Parameters: 0 "Headroom", 1 "Quant" (4..16 bits), 2 "Rate", 3 "PostFilt" (200 Hz..20 kHz),
    4 "Non-Lin", 5 "Output" (40 p - 20 dB).

    The values derived from the parameters follow every parameter change and every new sample
    rate, so the post filter sits where its text says once the processor is prepared.
*/
class mdaDegrade : public MdaEffect
{
public:
    enum Parameters
    {
        Headroom = 0,
        Quant,
        Rate,
        PostFilt,
        NonLin,
        Output,
        numParameters
    };

    /** The constants of the post filter's coefficient. */
    static constexpr double filterCosineScale = 1.9960020780563354;
    static constexpr double filterRootOffset = 0.00001598338;
    static constexpr double filterDivisor = -0.003997922;

    /** [message or loading thread] Derives the values once, before any rate is known. */
    mdaDegrade();

    void renderAdding (const float* const* inputs, float* const* outputs, int numSamples) noexcept override;
    void renderReplacing (const float* const* inputs, float* const* outputs, int numSamples) noexcept override;

    void setParameterValue (int index, float value) noexcept override;
    float getParameterValue (int index) const noexcept override;

    void getParameterUnitText (int index, juce::String& text) const override;
    void getParameterValueText (int index, juce::String& text) const override;
    void getParameterTitle (int index, juce::String& text) const override;

    int getParameterCount() const noexcept override { return numParameters; }
    juce::String getEffectTitle() const override { return "Degrade"; }

    /** Also derives the values again at the new rate. */
    void setSampleRate (double newSampleRate) noexcept override;

    /** The post filter's pole, its gain (1 - fo)^4 and the hold length in samples. */
    float getFilterCoefficient() const noexcept { return fo.load (std::memory_order_relaxed); }
    float getFilterGain() const noexcept { return gf.load (std::memory_order_relaxed); }
    int getHoldLength() const noexcept { return tn.load (std::memory_order_relaxed); }

private:
    /** One channel's running state. */
    struct ChannelState
    {
        float accumulator = 0.0f, held = 0.0f;
        std::array<float, 8> stages {};
    };

    void updateDerivedValues() noexcept;

    template <bool adding>
    void render (const float* const* inputs, float* const* outputs, int numSamples) noexcept;

    std::array<std::atomic<float>, numParameters> parameters { { { 0.8f }, { 0.5f }, { 0.5f }, { 0.9f }, { 0.58f }, { 0.5f } } };

    std::atomic<float> mode { 0.0f }, fo { 0.0f }, clp { 0.0f }, lin { 0.0f }, lin2 { 0.0f };
    std::atomic<float> gi { 0.0f }, g2 { 0.0f }, g3 { 0.0f }, gf { 0.0f };
    std::atomic<int> tn { 1 };

    // The control thread restarts the hold period when the values change; the audio thread
    // takes the counter at the start of a block and stores it at its end.
    std::atomic<int> holdCounter { 1 };

    std::array<ChannelState, 2> channels; // audio thread only
};

} // namespace tovel
