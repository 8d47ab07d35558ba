#pragma once

#include "core/modulation/Modulator.h"
#include "core/modulation/VoiceModulation.h"

#include <memory>

namespace tovel
{

/** A modulator that computes one value per voice at the note-on and keeps it for the voice's
    life.

    Cycle of one voice: handleEvent (NoteOn) computes the raw value, startVoice hands it to the
    voice, getVoiceStartValue reads it while the voice lives, resetVoice marks it -1.

    [audio thread] handleEvent, startVoice, resetVoice and getVoiceStartValue; nothing allocates.
*/
class VoiceStartModulator : public Modulator,
                            public VoiceModulation
{
public:
    /** [message or loading thread] May allocate: one value per voice. */
    VoiceStartModulator (MainController* mc, const juce::String& id, int numVoices, Modulation::Mode m);
    ~VoiceStartModulator() override;

    /** Stores the value of the last note-on as the voice's value and returns it. */
    float startVoice (int voiceIndex) override;

    Processor* getProcessor() override { return this; }

    /** Marks the voice's value as -1. */
    void resetVoice (int voiceIndex) override;

    /** The voice's stored value (1.0 for an index outside the voices). */
    virtual float getVoiceStartValue (int voiceIndex) const;

    /** The raw value (0..1) for a note-on. */
    virtual float calculateVoiceStartValue (const TovelEvent& noteOn) = 0;

    /** Note-ons compute the next voice's value; other events are ignored. */
    void handleEvent (const TovelEvent& e) override;

    /** Stores sample rate and block size. */
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;

    /** The processor tree plus "Intensity" and, outside gain mode, "Bipolar". */
    juce::ValueTree exportAsValueTree() const override;

    /** The processor restore, then "Intensity" (default 1) and, outside gain mode, "Bipolar"
        (default true). */
    void restoreFromValueTree (const juce::ValueTree& v) override;

    /** The value computed at the last note-on, not yet given to a voice. */
    float getUnsavedValue() const noexcept { return unsavedValue; }

protected:
    float unsavedValue = 1.0f;

private:
    std::unique_ptr<float[]> voiceValues;

    JUCE_DECLARE_NON_COPYABLE (VoiceStartModulator)
};

} // namespace tovel
