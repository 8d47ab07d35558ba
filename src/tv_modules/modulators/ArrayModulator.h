#pragma once

#include "core/factories/ModulePlaceholder.h"

namespace tovel
{

// Placeholder until the array modulator is built: it reports its type and gives the value that changes nothing.
/** Creates a modulation signal from an array (note-number based). */
struct ArrayModulator : public ModulePlaceholder<VoiceStartModulator>
{
    ArrayModulator (MainController* mc, const juce::String& id, int numVoices, Modulation::Mode m) : Modulation (m), ModulePlaceholder ({ "ArrayModulator", "Array Modulator", "Creates a modulation signal from an array (note-number based)." }, mc, id, numVoices, m) {}
};

} // namespace tovel
