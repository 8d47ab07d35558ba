#pragma once

#include "core/factories/ModulePlaceholder.h"

namespace tovel
{

// Placeholder until the random modulator is built: it reports its type and gives the value that changes nothing.
/** Creates a random modulation value at voice start. */
struct RandomModulator : public ModulePlaceholder<VoiceStartModulator>
{
    RandomModulator (MainController* mc, const juce::String& id, int numVoices, Modulation::Mode m) : Modulation (m), ModulePlaceholder ({ "Random", "Random Modulator", "Creates a random modulation value at voice start." }, mc, id, numVoices, m) {}
};

} // namespace tovel
