#pragma once

#include "scripting/hardcoded/HardcodedScriptProcessor.h"

namespace tovel
{

// Placeholder until the MIDI muter is built: it reports its type and leaves every event untouched.
/** Mutes the incoming note-on messages, but leaves everything else through. */
struct MuteAllScriptProcessor : public HardcodedScriptPlaceholder
{
    MuteAllScriptProcessor (MainController* mc, const juce::String& id, ModulatorSynth* ownerSynth) : HardcodedScriptPlaceholder ({ "MidiMuter", "MidiMuter", "Mutes the incoming note-on messages, but leaves everything else through." }, mc, id, ownerSynth) {}
};

} // namespace tovel
