#pragma once

#include "scripting/hardcoded/HardcodedScriptProcessor.h"

namespace tovel
{

// Placeholder until the controller swapper is built: it reports its type and leaves every event untouched.
/** Swaps two control change numbers. */
struct CCSwapper : public HardcodedScriptPlaceholder
{
    CCSwapper (MainController* mc, const juce::String& id, ModulatorSynth* ownerSynth) : HardcodedScriptPlaceholder ({ "CCSwapper", "CC Swapper", "Swaps two control change numbers." }, mc, id, ownerSynth) {}
};

} // namespace tovel
