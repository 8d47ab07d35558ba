#pragma once

#include "core/factories/ModulePlaceholder.h"

namespace tovel
{

// Placeholder until the script synthesiser is built: it reports its type and renders silence.
/** A polyphonic scriptable synthesiser. */
struct JavascriptSynthesiser : public CompilableScript, public ModulePlaceholder<ModulatorSynth>
{
    JavascriptSynthesiser (MainController* mc, const juce::String& id, int numVoices) : ModulePlaceholder ({ "ScriptSynth", "Plexa Syntesiser", "A polyphonic scriptable synthesiser." }, mc, id, numVoices) {}
};

} // namespace tovel
