#pragma once

#include "core/factories/ModulePlaceholder.h"

namespace tovel
{

// Placeholder until the note-number modulator is built: it reports its type and gives the value that changes nothing.
/** Creates a modulation value based on the note-number. */
struct KeyModulator : public ModulePlaceholder<VoiceStartModulator>
{
    KeyModulator (MainController* mc, const juce::String& id, int numVoices, Modulation::Mode m) : Modulation (m), ModulePlaceholder ({ "KeyNumber", "Notenumber Modulator", "Creates a modulation value based on the note-number." }, mc, id, numVoices, m) {}
};

} // namespace tovel
