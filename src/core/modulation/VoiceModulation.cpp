/*
 * Keeps the voice count and resets the voices through the subclass's resetVoice, from index 0
 * upwards.
 */
#include "core/modulation/VoiceModulation.h"

namespace tovel
{

VoiceModulation::VoiceModulation (Mode m, int voices) : Modulation (m), numVoices (voices)
{
}

VoiceModulation::~VoiceModulation() = default;

void VoiceModulation::resetAllVoices()
{
    for (int i = 0; i < numVoices; ++i)
        resetVoice (i);
}

} // namespace tovel
