#pragma once

#include "core/factories/ModulePlaceholder.h"

namespace tovel
{

// Placeholder until the velocity modulator is built: it reports its type and gives the value that changes nothing.
/** Creates a modulation value from the velocity of a incoming message. */
struct VelocityModulator : public ModulePlaceholder<VoiceStartModulator>
{
    VelocityModulator (MainController* mc, const juce::String& id, int numVoices, Modulation::Mode m) : Modulation (m), ModulePlaceholder ({ "Velocity", "Velocity Modulator", "Creates a modulation value from the velocity of a incoming message." }, mc, id, numVoices, m) {}
};

} // namespace tovel
