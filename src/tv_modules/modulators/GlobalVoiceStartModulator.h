#pragma once

#include "core/factories/ModulePlaceholder.h"

namespace tovel
{

// Placeholder until the global voice-start modulator is built: it reports its type and gives the value that changes nothing.
/** A modulator that connects to a global VoiceStartModulator (eg. Velocity). */
struct GlobalVoiceStartModulator : public ModulePlaceholder<VoiceStartModulator>
{
    GlobalVoiceStartModulator (MainController* mc, const juce::String& id, int numVoices, Modulation::Mode m) : Modulation (m), ModulePlaceholder ({ "GlobalVoiceStartModulator", "Global Voice Start Modulator", "A modulator that connects to a global VoiceStartModulator (eg. Velocity)." }, mc, id, numVoices, m) {}
};

} // namespace tovel
