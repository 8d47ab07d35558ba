#pragma once

#include "scripting/hardcoded/HardcodedScriptProcessor.h"

namespace tovel
{

// Placeholder until the channel filter is built: it reports its type and leaves every event untouched.
/** Filters messages that do not fit the given channel. */
class ChannelFilterScriptProcessor : public HardcodedScriptProcessor
{
public:
    /** [message thread or loading thread] May allocate. */
    ChannelFilterScriptProcessor (MainController* mc, const juce::String& id, ModulatorSynth* ownerSynth)
        : HardcodedScriptProcessor (mc, id, ownerSynth)
    {
    }

    const juce::Identifier getTypeId() const override
    {
        static const juce::Identifier typeId ("ChannelFilter");
        return typeId;
    }

    juce::String getName() const override { return "MIDI Channel Filter"; }
    juce::String getDescription() const override { return "Filters messages that do not fit the given channel."; }

    /** [audio thread] Leaves the event as it is. */
    void processEvent (TovelEvent&) override {}

    float getAttribute (int) const override { return 0.0f; }
    void setInternalAttribute (int, float) override {}
};

} // namespace tovel
