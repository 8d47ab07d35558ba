#pragma once

#include "core/modulation/Modulation.h"

namespace tovel
{

/** The per-voice side of a modulation: a value or state that starts with a voice and is reset
    when the voice is cleared.

    [audio thread] Everything here runs while the owning sound generator renders; nothing
    allocates.
*/
class VoiceModulation : public virtual Modulation
{
public:
    /** numVoices is the owner's polyphony. */
    VoiceModulation (Mode m, int numVoices);
    ~VoiceModulation() override;

    /** [audio thread] A voice starts; returns the modulation's value at the start. */
    virtual float startVoice (int voiceIndex) = 0;

    /** [audio thread] The voice was cleared. */
    virtual void resetVoice (int voiceIndex) = 0;

    /** [audio thread] resetVoice for every voice. */
    virtual void resetAllVoices();

    int getLastStartedVoice() const noexcept { return lastStartedVoice; }
    void setLastStartedVoice (int voiceIndex) noexcept { lastStartedVoice = voiceIndex; }

    /** The voice whose values are being calculated right now, -1 when none. */
    int getCurrentVoice() const noexcept { return currentVoice; }
    void setCurrentVoice (int voiceIndex) noexcept { currentVoice = voiceIndex; }

    int getNumVoices() const noexcept { return numVoices; }

protected:
    int lastStartedVoice = 0;
    int currentVoice = -1;
    const int numVoices;

private:
    JUCE_DECLARE_NON_COPYABLE (VoiceModulation)
};

} // namespace tovel
