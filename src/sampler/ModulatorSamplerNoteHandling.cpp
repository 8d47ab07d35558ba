#include "ModulatorSampler.h"

namespace tovel
{

void ModulatorSampler::handleEvent (TovelEvent& e) { ModulatorSynth::handleEvent (e); }
void ModulatorSampler::handleNoteOff (const TovelEvent& noteOff) { ModulatorSynth::handleNoteOff (noteOff); }

bool ModulatorSampler::soundCanBePlayed (ModulatorSynthSound* sound, int midiChannel, int midiNoteNumber, float velocity)
{
    return ModulatorSynth::soundCanBePlayed (sound, midiChannel, midiNoteNumber, velocity);
}

void ModulatorSampler::preStartVoice (int voiceIndex, const TovelEvent& e) { ModulatorSynth::preStartVoice (voiceIndex, e); }
void ModulatorSampler::handleRepeatedNote (ModulatorSynthVoice* voice) { ModulatorSynth::handleRetriggeredNote (voice); }

} // namespace tovel
