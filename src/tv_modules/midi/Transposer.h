#pragma once

#include "core/factories/ModulePlaceholder.h"

namespace tovel
{

// Placeholder until the transposer is built: it reports its type and leaves every event untouched.
/** Transposes all midi note messages by the specified amount. */
struct Transposer : public ModulePlaceholder<MidiProcessor>
{
    Transposer (MainController* mc, const juce::String& id) : ModulePlaceholder ({ "Transposer", "Transposer", "Transposes all midi note messages by the specified amount." }, mc, id) {}
};

} // namespace tovel
