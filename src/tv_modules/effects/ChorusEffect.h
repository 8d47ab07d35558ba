#pragma once

#include "core/effects/MasterEffectProcessor.h"

#include <array>
#include <atomic>

namespace tovel
{

/** "Chorus": a stereo chorus. A short delay swept by a parabolic oscillator, with feedback, is
    subtracted from the dry signal (through-zero style: at a delay of 0 samples the delayed value
    is the sample just written).

    Attributes (all 0..1) are relaxed atomics written by the message or scripting thread; the
    derived values are recomputed on every change and read once per block. A reset of the
    oscillator asked for by another thread is carried out by the audio thread at the next block.
*/
class ChorusEffect : public MasterEffectProcessor
{
public:
    enum Attributes
    {
        Rate = 0,
        Width,
        Feedback,
        Delay,
        numAttributes
    };

    static constexpr int ringLength = 2048;
    static constexpr float wetGain = 0.47f;
    static constexpr float dryGain = 1.0f - wetGain;

    /** [message or loading thread] May allocate. */
    ChorusEffect (MainController* mc, const juce::String& id);
    ~ChorusEffect() override;

    const juce::Identifier getTypeId() const override { return "Chorus"; }
    juce::String getName() const override { return "Chorus"; }
    juce::String getDescription() const override { return "A simple chorus effect."; }

    /** The chorus's title and the registered description of each attribute. */
    ProcessorDocumentation* createDocumentation() const override;

    /** The stored value; other indices read 1. */
    float getAttribute (int index) const override;
    float getDefaultValue (int) const override { return 1.0f; }
    juce::Range<float> getAttributeRange (int index) const override;

    /** Values are limited to 0..1; values that are not numbers and unknown indices change
        nothing. "Feedback" also restarts the oscillator. */
    void setInternalAttribute (int index, float newValue) override;

    Processor* getChildProcessor (int) override { return nullptr; }
    const Processor* getChildProcessor (int) const override { return nullptr; }
    int getNumChildProcessors() const override { return 0; }

    bool hasTail() const override { return false; }

    /** [non-audio thread] Recomputes the derived values at the new rate. */
    void prepareToPlay (double newSampleRate, int samplesPerBlock) override;

    /** [audio thread] The chorus on the two channels. No allocation, wait-free. */
    void applyEffect (juce::AudioSampleBuffer& buffer, int startSample, int numSamples) override;

    /** The master effect tree plus one property per attribute. */
    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    /** [any thread] Rate, sweep and feedback coefficient from the attributes. wait-free */
    void updateParameters() noexcept;

private:
    // Attributes, written by the message or scripting thread.
    std::atomic<float> values[numAttributes] = { { 0.3f }, { 0.43f }, { 0.3f }, { 1.0f } };

    // Derived values, read once per block by the audio thread.
    std::atomic<float> phaseIncrement { 0.0f }, sweepDepth { 0.0f }, sweepOffset { 0.0f }, feedbackCoefficient { 0.0f };
    std::atomic<bool> phaseResetPending { false };

    // Audio-thread state.
    float phase = 0.0f;
    float feedbackMemory[2] = { 0.0f, 0.0f };
    int writePosition = 0;
    std::array<float, ringLength> rings[2] {};

    JUCE_DECLARE_NON_COPYABLE (ChorusEffect)
};

} // namespace tovel
