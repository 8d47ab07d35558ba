#pragma once

#include "core/factories/ModulePlaceholder.h"

namespace tovel
{

// Placeholder until the metronome is built: it reports its type and leaves the signal untouched.
/** A simple metronome that connects to a MIDI player. */
struct MidiMetronome : public ModulePlaceholder<MasterEffectProcessor>
{
    MidiMetronome (MainController* mc, const juce::String& id) : ModulePlaceholder ({ "MidiMetronome", "MidiMetronome", "A simple metronome that connects to a MIDI player." }, mc, id) {}
};

} // namespace tovel
