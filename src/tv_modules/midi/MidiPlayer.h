#pragma once

#include "core/midi/MidiProcessor.h"

namespace tovel
{

// Placeholder until the MIDI player is built: it reports its type and leaves every event untouched.
/** A player for MIDI sequences. */
class MidiPlayer : public MidiProcessor
{
public:
    /** [message thread or loading thread] May allocate. */
    MidiPlayer (MainController* mc, const juce::String& id)
        : MidiProcessor (mc, id)
    {
    }

    const juce::Identifier getTypeId() const override
    {
        static const juce::Identifier typeId ("MidiPlayer");
        return typeId;
    }

    juce::String getName() const override { return "MIDI Player"; }
    juce::String getDescription() const override { return "A player for MIDI sequences."; }

    /** [audio thread] Leaves the event as it is. */
    void processEvent (TovelEvent&) override {}

    float getAttribute (int) const override { return 0.0f; }
    void setInternalAttribute (int, float) override {}
};

} // namespace tovel
