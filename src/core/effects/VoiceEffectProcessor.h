#pragma once

#include "core/effects/EffectProcessor.h"

namespace tovel
{

/** An effect that runs once per sounding voice, on the voice's own buffer.

    The sound generator starts, stops and resets it with its voices and renders it per voice;
    the signal is processed in pieces of at most 64 samples. [audio thread] for everything but
    construction; nothing here allocates.
*/
class VoiceEffectProcessor : public EffectProcessor
{
public:
    /** [message or loading thread] May allocate. */
    VoiceEffectProcessor (MainController* mc, const juce::String& id, int numVoices);
    ~VoiceEffectProcessor() override;

    /** [audio thread] Before the voices of a stretch: monophonic modulation values, and voice 0's
        values when the effect renders monophonically. */
    virtual void preVoiceRendering (int startSample, int numSamples);

    /** [audio thread] The signal processing of one voice. */
    virtual void applyEffect (int voiceIndex, juce::AudioSampleBuffer& buffer, int startSample, int numSamples) = 0;

    /** [audio thread] Computes the voice's modulation values and applies the effect in pieces of
        at most 64 samples. Returns whether an effect with a tail is still sounding. */
    virtual bool renderVoice (int voiceIndex, juce::AudioSampleBuffer& buffer, int startSample, int numSamples);

    /** [audio thread] Every modulation chain starts the voice; the base does not read the event. */
    virtual void startVoice (int voiceIndex, const TovelEvent& noteOn);

    /** [audio thread] Every modulation chain stops the voice. */
    virtual void stopVoice (int voiceIndex);

    /** [audio thread] Every modulation chain resets the voice. */
    virtual void resetVoice (int voiceIndex);

    juce::Path getSymbolPath() const override;

    /** Copied from the effect chain when the effect joins it. */
    void setMonophonicRendering (bool shouldRenderMonophonic) noexcept { monophonicRendering = shouldRenderMonophonic; }
    bool isRenderingMonophonic() const noexcept { return monophonicRendering; }

private:
    bool monophonicRendering = false;

    JUCE_DECLARE_NON_COPYABLE (VoiceEffectProcessor)
};

} // namespace tovel
