#pragma once

#include "core/effects/MasterEffectProcessor.h"
#include "tv_modules/dsp/Saturator.h"

#include <atomic>

namespace tovel
{

/** "Saturator": the soft saturation curve on the summed stereo signal with input and output
    gain and a dry/wet balance, kept for the presets that use it. Time-variant modulators in the
    "Saturation Modulation" chain scale the amount per sample.

    Attributes: 0 "Saturation" (0..1; at most 0.999 reaches the curve), 1 "WetAmount" (0..1; the dry share
    is 1 - wet), 2 "PreGain" and 3 "PostGain" in dB (-100 dB and below is silence).

    Threads: attributes are relaxed atomics written by the message, loading or scripting thread
    and read per sample by the audio thread; no lock.
*/
class SaturatorEffect : public MasterEffectProcessor
{
public:
    enum Attributes
    {
        Saturation = 0,
        WetAmount,
        PreGain,
        PostGain,
        numAttributes
    };

    /** The loudest pre or post gain: beyond it a value from a script or an old preset would turn
        into an infinite factor. */
    static constexpr float maxGainDecibels = 100.0f;

    /** [message or loading thread] Builds the chain, which takes time-variant modulators only.
        May allocate. */
    SaturatorEffect (MainController* mc, const juce::String& id);

    const juce::Identifier getTypeId() const override { return "Saturator"; }
    juce::String getName() const override { return "Saturator"; }
    juce::String getDescription() const override { return "deprecated"; }

    /** The stored value (gains in dB); 0 for other indices. */
    float getAttribute (int index) const override;

    /** 100 for "WetAmount", 0 for the others. */
    float getDefaultValue (int index) const override { return index == WetAmount ? 100.0f : 0.0f; }
    juce::Range<float> getAttributeRange (int index) const override;

    /** Values that are not numbers and unknown indices change nothing. */
    void setInternalAttribute (int index, float newValue) override;

    Processor* getChildProcessor (int index) override;
    const Processor* getChildProcessor (int index) const override;
    int getNumChildProcessors() const override { return 1; }
    int getNumInternalChains() const override { return 1; }

    bool hasTail() const override { return false; }

    /** [audio thread] y = dry x + wet post S (pre x) on channels 0 and 1. wait-free */
    void applyEffect (juce::AudioSampleBuffer& buffer, int startSample, int numSamples) override;

    /** The master effect tree plus "Saturation", "WetAmount", "PreGain", "PostGain". */
    juce::ValueTree exportAsValueTree() const override;

    /** The four attributes in index order, each 0 when missing. */
    void restoreFromValueTree (const juce::ValueTree& v) override;

    float getDryAmount() const noexcept { return dry.load (std::memory_order_relaxed); }
    float getWetAmount() const noexcept { return wet.load (std::memory_order_relaxed); }
    float getPreGainFactor() const noexcept { return preGain.load (std::memory_order_relaxed); }
    float getPostGainFactor() const noexcept { return postGain.load (std::memory_order_relaxed); }
    const Saturator& getSaturator() const noexcept { return saturator; }

private:
    std::atomic<float> dry { 0.0f }, wet { 1.0f }, saturation { 0.0f };
    std::atomic<float> preGain { 1.0f }, postGain { 1.0f };
    Saturator saturator;

    JUCE_DECLARE_NON_COPYABLE (SaturatorEffect)
};

} // namespace tovel
