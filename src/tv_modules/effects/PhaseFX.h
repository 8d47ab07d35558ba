#pragma once

#include "core/effects/MasterEffectProcessor.h"
#include "tv_modules/dsp/PhaserStageChain.h"

#include <atomic>
#include <functional>

namespace tovel
{

/** "PhaseFX": a six-stage all-pass phaser per channel. The "Phase Modulation" chain sweeps the
    stages between "Frequency1" and "Frequency2" (in either order); the two frequencies glide at
    block rate over 50 ms.

    Attributes are relaxed atomics written by the message or scripting thread; the audio thread
    takes them into its ramps and stage chains at the start of each block.
*/
class PhaseFX : public MasterEffectProcessor
{
public:
    enum Attributes
    {
        Frequency1 = 0,
        Frequency2,
        Feedback,
        Mix,
        numAttributes
    };

    /** Builds the "Phase Modulation" chain and installs its value-to-text converter, which shows
        a modulation value as the frequency between "Frequency1" and "Frequency2" while the
        effect exists. [message or loading thread] May allocate. */
    PhaseFX (MainController* mc, const juce::String& id);

    /** The frequency ramps' length. */
    static constexpr double rampSeconds = 0.05;

    /** The stored value; other indices read as 1. */
    float getAttribute (int index) const override;
    float getDefaultValue (int) const override { return 1.0f; }
    juce::Range<float> getAttributeRange (int index) const override;

    /** Frequencies are limited to 0..20000 Hz, feedback and mix to 0..1; values that are not
        numbers and unknown indices change nothing. */
    void setInternalAttribute (int index, float newValue) override;

    const juce::Identifier getTypeId() const override { return "PhaseFX"; }
    juce::String getName() const override { return "Phase FX"; }
    juce::String getDescription() const override { return "A general purpose phase effect used for phasers."; }
    bool hasTail() const override { return false; }

    Processor* getChildProcessor (int index) override;
    const Processor* getChildProcessor (int index) const override;
    int getNumChildProcessors() const override { return 1; }
    int getNumInternalChains() const override { return 1; }

    /** The text of a "Phase Modulation" value: the frequency (f2 - f1) * value + f1 as a slider
        shows it while the effect exists, else the value as a percentage. The function holds the
        effect weakly, so a copy may outlive it. */
    static std::function<juce::String (float)> createPhaseModulationTextConverter (PhaseFX* fx);

    /** [non-audio thread] On a new rate: the ramps restart at the stored frequencies and the
        stage chains take the rate. */
    void prepareToPlay (double newSampleRate, int samplesPerBlock) override;

    /** [audio thread] The phaser on the two channels, swept per sample when the chain gives
        per-sample values, else once per block. No allocation, wait-free. */
    void applyEffect (juce::AudioSampleBuffer& buffer, int startSample, int numSamples) override;

    /** [audio thread] Empties the stages. */
    void resetEffect() override;

    /** The master effect tree plus one property per attribute. */
    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    /** The phaser's feedback as the stage chains get it: 0.99 x "Feedback". */
    static constexpr float feedbackScale = 0.99f;

private:
    std::atomic<float> values[numAttributes] = { { 400.0f }, { 1600.0f }, { 0.7f }, { 1.0f } };

    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> frequencyRamps[2];
    PhaserStageChain stageChains[2];
    double lastSampleRate = 0.0;

    JUCE_DECLARE_NON_COPYABLE (PhaseFX)
};

} // namespace tovel
