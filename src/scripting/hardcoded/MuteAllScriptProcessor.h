#pragma once

#include "scripting/hardcoded/HardcodedScriptProcessor.h"

namespace tovel
{

// Placeholder until the MIDI muter is built: it reports its type and leaves every event untouched.
/** Mutes the incoming note-on messages, but leaves everything else through. */
class MuteAllScriptProcessor : public HardcodedScriptProcessor
{
public:
    /** [message thread or loading thread] May allocate. */
    MuteAllScriptProcessor (MainController* mc, const juce::String& id, ModulatorSynth* ownerSynth)
        : HardcodedScriptProcessor (mc, id, ownerSynth)
    {
    }

    const juce::Identifier getTypeId() const override
    {
        static const juce::Identifier typeId ("MidiMuter");
        return typeId;
    }

    juce::String getName() const override { return "MidiMuter"; }
    juce::String getDescription() const override { return "Mutes the incoming note-on messages, but leaves everything else through."; }

    /** [audio thread] Leaves the event as it is. */
    void processEvent (TovelEvent&) override {}

    float getAttribute (int) const override { return 0.0f; }
    void setInternalAttribute (int, float) override {}
};

} // namespace tovel
