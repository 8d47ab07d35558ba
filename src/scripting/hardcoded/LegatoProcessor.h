#pragma once

#include "scripting/hardcoded/HardcodedScriptProcessor.h"

namespace tovel
{

// Placeholder until the legato processor is built: it reports its type and leaves every event untouched.
/** Enables monophonic mode and retriggers the pressed key if there was a key release. */
struct LegatoProcessor : public HardcodedScriptPlaceholder
{
    LegatoProcessor (MainController* mc, const juce::String& id, ModulatorSynth* ownerSynth) : HardcodedScriptPlaceholder ({ "LegatoWithRetrigger", "Legato with Retrigger", "Enables monophonic mode and retriggers the pressed key if there was a key release. " }, mc, id, ownerSynth) {}
};

} // namespace tovel
