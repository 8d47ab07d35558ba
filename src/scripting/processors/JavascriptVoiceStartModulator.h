#pragma once

#include "core/factories/ModulePlaceholder.h"

namespace tovel
{

// Placeholder until the script voice-start modulator is built: it reports its type and gives the value that changes nothing.
/** Creates a scriptable modulation value at the start of the voice. */
struct JavascriptVoiceStartModulator : public CompilableScript, public ModulePlaceholder<VoiceStartModulator>
{
    JavascriptVoiceStartModulator (MainController* mc, const juce::String& id, int numVoices, Modulation::Mode m) : Modulation (m), ModulePlaceholder ({ "ScriptVoiceStartModulator", "Script Voice Start Modulator", "Creates a scriptable modulation value at the start of the voice." }, mc, id, numVoices, m) {}
};

} // namespace tovel
