#pragma once

#include "core/factories/ModulePlaceholder.h"

namespace tovel
{

// Placeholder until the macro modulation source is built: it reports its type and renders silence.
/** A container that processes Modulator instances that can be used as modulation sources for the macro control system */
struct MacroModulationSource : public ModulePlaceholder<ModulatorSynth>
{
    MacroModulationSource (MainController* mc, const juce::String& id, int numVoices) : ModulePlaceholder ({ "MacroModulationSource", "Macro Modulation Source", "A container that processes Modulator instances that can be used as modulation sources for the macro control system" }, mc, id, numVoices) {}
};

} // namespace tovel
