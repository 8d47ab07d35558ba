#pragma once

#include "core/factories/ModulePlaceholder.h"

namespace tovel
{

// Placeholder until the constant modulator is built: it reports its type and gives the value that changes nothing.
/** creates a constant modulation signal (1.0). */
struct ConstantModulator : public ModulePlaceholder<VoiceStartModulator>
{
    ConstantModulator (MainController* mc, const juce::String& id, int numVoices, Modulation::Mode m) : Modulation (m), ModulePlaceholder ({ "Constant", "Constant", "creates a constant modulation signal (1.0)." }, mc, id, numVoices, m) {}
};

} // namespace tovel
