#pragma once

#include "core/midi/MidiProcessor.h"

namespace tovel
{

// Placeholder until the transposer is built: it reports its type and leaves every event untouched.
/** Transposes all midi note messages by the specified amount. */
class Transposer : public MidiProcessor
{
public:
    /** [message thread or loading thread] May allocate. */
    Transposer (MainController* mc, const juce::String& id)
        : MidiProcessor (mc, id)
    {
    }

    const juce::Identifier getTypeId() const override
    {
        static const juce::Identifier typeId ("Transposer");
        return typeId;
    }

    juce::String getName() const override { return "Transposer"; }
    juce::String getDescription() const override { return "Transposes all midi note messages by the specified amount."; }

    /** [audio thread] Leaves the event as it is. */
    void processEvent (TovelEvent&) override {}

    float getAttribute (int) const override { return 0.0f; }
    void setInternalAttribute (int, float) override {}
};

} // namespace tovel
