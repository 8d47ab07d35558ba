#pragma once

#include "scripting/hardcoded/HardcodedScriptProcessor.h"

namespace tovel
{

// Placeholder until the release trigger is built: it reports its type and leaves every event untouched.
/** Allows release trigger functionality with a time variant decrease of the velocity. */
struct ReleaseTriggerScriptProcessor : public HardcodedScriptPlaceholder
{
    ReleaseTriggerScriptProcessor (MainController* mc, const juce::String& id, ModulatorSynth* ownerSynth) : HardcodedScriptPlaceholder ({ "ReleaseTrigger", "Release Trigger", "Allows release trigger functionality with a time variant decrease of the velocity. " }, mc, id, ownerSynth) {}
};

} // namespace tovel
