#pragma once

#include "scripting/hardcoded/HardcodedScriptProcessor.h"

namespace tovel
{

// Placeholder until the channel filter is built: it reports its type and leaves every event untouched.
/** Filters messages that do not fit the given channel. */
struct ChannelFilterScriptProcessor : public HardcodedScriptPlaceholder
{
    ChannelFilterScriptProcessor (MainController* mc, const juce::String& id, ModulatorSynth* ownerSynth) : HardcodedScriptPlaceholder ({ "ChannelFilter", "MIDI Channel Filter", "Filters messages that do not fit the given channel." }, mc, id, ownerSynth) {}
};

} // namespace tovel
