#pragma once

#include "scripting/hardcoded/HardcodedScriptProcessor.h"

namespace tovel
{

// Placeholder until the channel setter is built: it reports its type and leaves every event untouched.
/** Changes the MIDI channel of every incoming message. */
struct ChannelSetterScriptProcessor : public HardcodedScriptPlaceholder
{
    ChannelSetterScriptProcessor (MainController* mc, const juce::String& id, ModulatorSynth* ownerSynth) : HardcodedScriptPlaceholder ({ "ChannelSetter", "MIDI Channel Setter", "Changes the MIDI channel of every incoming message." }, mc, id, ownerSynth) {}
};

} // namespace tovel
