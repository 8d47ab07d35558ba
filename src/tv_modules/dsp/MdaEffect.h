#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

namespace tovel
{

/** The small self-contained processors that the limiter and degrade effects wrap, with a plug-in
    style parameter interface: every parameter is a normalised value 0..1 addressed by index, and
    the processor prints its own title, unit and value texts.

    Threads: parameters arrive on a control thread ([message, loading or scripting thread]) as
    relaxed atomics together with the values derived from them; the audio thread reads them once
    per block and owns the running state. Nothing allocates after construction.
*/
class MdaEffect
{
public:
    virtual ~MdaEffect() = default;

    /** [audio thread] Adds the processed two-channel input to the outputs. wait-free */
    virtual void renderAdding (const float* const* inputs, float* const* outputs, int numSamples) noexcept = 0;

    /** [audio thread] Writes the processed two-channel input to the outputs (they may be the
        inputs). wait-free */
    virtual void renderReplacing (const float* const* inputs, float* const* outputs, int numSamples) noexcept = 0;

    /** [any thread] Stores the value (limited to 0..1; not a number changes nothing) and derives
        the processing values from it; unknown indices are ignored. wait-free */
    virtual void setParameterValue (int index, float value) noexcept = 0;

    /** [any thread] The stored value, 0 for an unknown index. wait-free */
    virtual float getParameterValue (int index) const noexcept = 0;

    /** [message thread] The unit, value and title texts of a parameter; an unknown index leaves
        the text as it is. May allocate. */
    virtual void getParameterUnitText (int index, juce::String& text) const = 0;
    virtual void getParameterValueText (int index, juce::String& text) const = 0;
    virtual void getParameterTitle (int index, juce::String& text) const = 0;

    virtual int getParameterCount() const noexcept = 0;
    virtual juce::String getEffectTitle() const = 0;

    /** [non-audio thread] The processor's rate; only rates above 0 are taken. */
    virtual void setSampleRate (double newSampleRate) noexcept
    {
        if (newSampleRate > 0.0)
            sampleRate.store (newSampleRate, std::memory_order_relaxed);
    }

    /** -1 until the wrapper prepares the processor. */
    double getSampleRate() const noexcept { return sampleRate.load (std::memory_order_relaxed); }

protected:
    /** The parameter value as the processors store it: beyond 0..1 their formulas overflow (a
        restored state may hold anything). */
    static float limitParameterValue (float value) noexcept { return juce::jlimit (0.0f, 1.0f, value); }

    std::atomic<double> sampleRate { -1.0 };
};

} // namespace tovel
