#pragma once

#include "core/factories/ModulePlaceholder.h"

namespace tovel
{

// Placeholder until the script effect is built: it reports its type and leaves the signal untouched.
/** A scriptable audio effect. */
struct JavascriptMasterEffect : public CompilableScript, public ModulePlaceholder<MasterEffectProcessor>
{
    JavascriptMasterEffect (MainController* mc, const juce::String& id) : ModulePlaceholder ({ "ScriptFX", "Script FX", "A scriptable audio effect." }, mc, id) {}
};

} // namespace tovel
