#pragma once

#include "scripting/hardcoded/HardcodedScriptProcessor.h"

namespace tovel
{

// Placeholder until the channel setter is built: it reports its type and leaves every event untouched.
/** Changes the MIDI channel of every incoming message. */
class ChannelSetterScriptProcessor : public HardcodedScriptProcessor
{
public:
    /** [message thread or loading thread] May allocate. */
    ChannelSetterScriptProcessor (MainController* mc, const juce::String& id, ModulatorSynth* ownerSynth)
        : HardcodedScriptProcessor (mc, id, ownerSynth)
    {
    }

    const juce::Identifier getTypeId() const override
    {
        static const juce::Identifier typeId ("ChannelSetter");
        return typeId;
    }

    juce::String getName() const override { return "MIDI Channel Setter"; }
    juce::String getDescription() const override { return "Changes the MIDI channel of every incoming message."; }

    /** [audio thread] Leaves the event as it is. */
    void processEvent (TovelEvent&) override {}

    float getAttribute (int) const override { return 0.0f; }
    void setInternalAttribute (int, float) override {}
};

} // namespace tovel
