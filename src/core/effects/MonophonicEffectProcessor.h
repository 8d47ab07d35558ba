#pragma once

#include "core/effects/EffectProcessor.h"

namespace tovel
{

/** An effect that runs once per block on the sound generator's summed signal but follows the
    last started note like a single voice (voice 0 of its modulation chains).

    [audio thread] for everything but construction; nothing here allocates.
*/
class MonophonicEffectProcessor : public EffectProcessor
{
public:
    /** [message or loading thread] May allocate. */
    MonophonicEffectProcessor (MainController* mc, const juce::String& id);
    ~MonophonicEffectProcessor() override;

    /** [audio thread] Every modulation chain starts voice 0; the base does not read the event. */
    virtual void startMonophonicVoice (const TovelEvent& noteOn);

    /** [audio thread] Every modulation chain stops voice 0. */
    virtual void stopMonophonicVoice();

    /** [audio thread] Every modulation chain resets voice 0. */
    virtual void resetMonophonicVoice();

    /** [audio thread] The signal processing on the summed signal. */
    virtual void applyEffect (juce::AudioSampleBuffer& buffer, int startSample, int numSamples) = 0;

    /** [audio thread] The block's modulation values, then the effect in pieces of at most 64
        samples (the remainder last). */
    void renderNextBlock (juce::AudioSampleBuffer& buffer, int startSample, int numSamples) override;

    juce::Path getSymbolPath() const override;

private:
    JUCE_DECLARE_NON_COPYABLE (MonophonicEffectProcessor)
};

} // namespace tovel
