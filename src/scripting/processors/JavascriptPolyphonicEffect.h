#pragma once

#include "core/factories/ModulePlaceholder.h"

namespace tovel
{

// Placeholder until the polyphonic script effect is built: it reports its type and leaves every voice untouched.
/** A polyphonic scriptable audio effect. */
struct JavascriptPolyphonicEffect : public CompilableScript, public ModulePlaceholder<VoiceEffectProcessor>
{
    JavascriptPolyphonicEffect (MainController* mc, const juce::String& id, int numVoices) : ModulePlaceholder ({ "PolyScriptFX", "Polyphonic Script FX", "A polyphonic scriptable audio effect." }, mc, id, numVoices) {}
};

} // namespace tovel
