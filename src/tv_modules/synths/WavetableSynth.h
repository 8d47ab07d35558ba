#pragma once

#include "core/factories/ModulePlaceholder.h"

namespace tovel
{

// Placeholder until the wavetable synthesiser is built: it reports its type and renders silence.
/** A two-dimensional wavetable synthesiser. */
struct WavetableSynth : public ModulePlaceholder<ModulatorSynth>
{
    WavetableSynth (MainController* mc, const juce::String& id, int numVoices) : ModulePlaceholder ({ "WavetableSynth", "Wavetable Synthesiser", "A two-dimensional wavetable synthesiser." }, mc, id, numVoices) {}
};

} // namespace tovel
