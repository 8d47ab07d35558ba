#pragma once

#include "scripting/hardcoded/HardcodedScriptProcessor.h"

namespace tovel
{

// Placeholder until the controller-to-note processor is built: it reports its type and leaves every event untouched.
/** The controller-to-note processor, kept for the presets that use it. */
struct CCToNoteProcessor : public HardcodedScriptPlaceholder
{
    CCToNoteProcessor (MainController* mc, const juce::String& id, ModulatorSynth* ownerSynth) : HardcodedScriptPlaceholder ({ "CC2Note", "MIDI CC to Note Generator", "deprecated" }, mc, id, ownerSynth) {}
};

} // namespace tovel
