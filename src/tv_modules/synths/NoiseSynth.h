#pragma once

#include "core/factories/ModulePlaceholder.h"

namespace tovel
{

// Placeholder until the noise generator is built: it reports its type and renders silence.
/** A simple noise generator. */
struct NoiseSynth : public ModulePlaceholder<ModulatorSynth>
{
    NoiseSynth (MainController* mc, const juce::String& id, int numVoices) : ModulePlaceholder ({ "Noise", "Noise Generator", "A simple noise generator." }, mc, id, numVoices) {}
};

} // namespace tovel
