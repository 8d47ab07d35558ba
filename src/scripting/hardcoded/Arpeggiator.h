#pragma once

#include "scripting/hardcoded/HardcodedScriptProcessor.h"

namespace tovel
{

// Placeholder until the arpeggiator is built: it reports its type and leaves every event untouched.
/** A arpeggiator module */
struct Arpeggiator : public HardcodedScriptPlaceholder
{
    Arpeggiator (MainController* mc, const juce::String& id, ModulatorSynth* ownerSynth) : HardcodedScriptPlaceholder ({ "Arpeggiator", "Arpeggiator", "A arpeggiator module" }, mc, id, ownerSynth) {}
};

} // namespace tovel
