#pragma once

#include "core/effects/VoiceEffectProcessor.h"
#include "tv_modules/dsp/MidSideWidth.h"

#include <atomic>
#include <functional>

namespace tovel
{

/** "Stereo FX": a polyphonic panner. Each voice is panned by its "Pan Modulation" chain scaled
    by "Pan"; the summed output is then narrowed or widened by "Width". Without pan modulators
    the voices are not panned at all.

    Attributes are relaxed atomics written by the message or scripting thread and read per voice by
    the audio thread.
*/
class StereoEffect : public VoiceEffectProcessor
{
public:
    enum Attributes
    {
        Pan = 0,
        Width,
        numAttributes
    };

    static constexpr float maxWidthPercent = 1000.0f;

    /** [message or loading thread] Builds the pan chain and its value text. May allocate. */
    StereoEffect (MainController* mc, const juce::String& id, int numVoices);
    ~StereoEffect() override;

    const juce::Identifier getTypeId() const override { return "StereoFX"; }
    juce::String getName() const override { return "Stereo FX"; }
    juce::String getDescription() const override { return "A polyphonic stereo panner."; }

    /** "Pan" -100..100, "Width" in percent; other indices read 1. */
    float getAttribute (int index) const override;
    float getDefaultValue (int index) const override;
    juce::Range<float> getAttributeRange (int index) const override;

    /** Unknown indices and values that are not numbers are ignored; "Pan" is limited to
        -100..100, "Width" to +-1000 %. */
    void setInternalAttribute (int index, float newValue) override;

    Processor* getChildProcessor (int index) override;
    const Processor* getChildProcessor (int index) const override;
    int getNumChildProcessors() const override { return 1; }
    int getNumInternalChains() const override { return 1; }

    bool hasTail() const override { return false; }

    /** [audio thread] Pans the voice's range by its pan modulation. No allocation. */
    void applyEffect (int voiceIndex, juce::AudioSampleBuffer& buffer, int startSample, int numSamples) override;

    /** [audio thread] The width over the summed output. No allocation. */
    void renderNextBlock (juce::AudioSampleBuffer& buffer, int startSample, int numSamples) override;

    /** The processor tree plus "Pan" and "Width". */
    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    /** The editor text of a pan chain value: the balance -Pan x v; the raw value once the effect
        is gone. */
    static std::function<juce::String (float)> createPanValueText (StereoEffect* fx);

private:
    // Written by the message or scripting thread, read by the audio thread.
    std::atomic<float> panAmount { 1.0f }; // (Pan + 100) / 200
    std::atomic<float> widthFactor { 1.0f };

    JUCE_DECLARE_NON_COPYABLE (StereoEffect)
};

} // namespace tovel
