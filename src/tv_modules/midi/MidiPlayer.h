#pragma once

#include "core/factories/ModulePlaceholder.h"

namespace tovel
{

// Placeholder until the MIDI player is built: it reports its type and leaves every event untouched.
/** A player for MIDI sequences. */
struct MidiPlayer : public ModulePlaceholder<MidiProcessor>
{
    MidiPlayer (MainController* mc, const juce::String& id) : ModulePlaceholder ({ "MidiPlayer", "MIDI Player", "A player for MIDI sequences." }, mc, id) {}
};

} // namespace tovel
