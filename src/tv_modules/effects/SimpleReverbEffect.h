#pragma once

#include "core/effects/MasterEffectProcessor.h"

#include <atomic>

namespace tovel
{

/** "SimpleReverb": the toolkit's Freeverb-style juce::Reverb on the two channels, 6 dB down.

    The dry level follows the wet level (1 - wet) and cannot be set on its own. Attributes are
    relaxed atomics written by the message or scripting thread; the audio thread hands them to
    the reverb at the start of the block after a change, so the reverb is only touched by the
    thread that renders it.
*/
class SimpleReverbEffect : public MasterEffectProcessor
{
public:
    enum Attributes
    {
        RoomSize = 0,
        Damping,
        WetLevel,
        DryLevel,
        Width,
        FreezeMode,
        numAttributes
    };

    /** The reverb's output level in the effect's (6 dB down, dry part included). */
    static constexpr float outputGain = 0.5f;

    /** [message or loading thread] May allocate. */
    SimpleReverbEffect (MainController* mc, const juce::String& id);
    ~SimpleReverbEffect() override;

    const juce::Identifier getTypeId() const override { return "SimpleReverb"; }
    juce::String getName() const override { return "Simple Reverb"; }
    juce::String getDescription() const override { return "a algorithmic reverb based on Freeverb."; }

    /** The parameter; other indices read 1. */
    float getAttribute (int index) const override;
    float getDefaultValue (int) const override { return 1.0f; }
    juce::Range<float> getAttributeRange (int index) const override;

    /** Values are limited to 0..1; values that are not numbers, "DryLevel" and unknown indices
        change nothing. "WetLevel" also sets the dry level to 1 - wet. */
    void setInternalAttribute (int index, float newValue) override;

    Processor* getChildProcessor (int) override { return nullptr; }
    const Processor* getChildProcessor (int) const override { return nullptr; }
    int getNumChildProcessors() const override { return 0; }

    bool hasTail() const override { return true; }

    /** [non-audio thread] The reverb's rate, then a reset. */
    void prepareToPlay (double newSampleRate, int samplesPerBlock) override;

    /** [audio thread] The reverb on the two channels, then everything 6 dB down. No allocation. */
    void applyEffect (juce::AudioSampleBuffer& buffer, int startSample, int numSamples) override;

    /** [audio thread] Empties the reverb. */
    void resetEffect() override;

    /** The master effect tree plus one property per attribute. */
    juce::ValueTree exportAsValueTree() const override;

    /** Index order, so the stored dry level is replaced by the one "WetLevel" sets. */
    void restoreFromValueTree (const juce::ValueTree& v) override;

    /** The parameter set the attributes describe. [any thread] wait-free */
    juce::Reverb::Parameters getParameters() const noexcept;

private:
    std::atomic<float> values[numAttributes] = { { 0.8f }, { 0.6f }, { 0.2f }, { 0.8f }, { 0.8f }, { 0.1f } };
    std::atomic<bool> parametersChanged { false };

    juce::Reverb reverb;

    JUCE_DECLARE_NON_COPYABLE (SimpleReverbEffect)
};

} // namespace tovel
