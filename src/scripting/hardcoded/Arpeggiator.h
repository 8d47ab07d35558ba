#pragma once

#include "scripting/hardcoded/HardcodedScriptProcessor.h"

namespace tovel
{

// Placeholder until the arpeggiator is built: it reports its type and leaves every event untouched.
/** A arpeggiator module */
class Arpeggiator : public HardcodedScriptProcessor
{
public:
    /** [message thread or loading thread] May allocate. */
    Arpeggiator (MainController* mc, const juce::String& id, ModulatorSynth* ownerSynth)
        : HardcodedScriptProcessor (mc, id, ownerSynth)
    {
    }

    const juce::Identifier getTypeId() const override
    {
        static const juce::Identifier typeId ("Arpeggiator");
        return typeId;
    }

    juce::String getName() const override { return "Arpeggiator"; }
    juce::String getDescription() const override { return "A arpeggiator module"; }

    /** [audio thread] Leaves the event as it is. */
    void processEvent (TovelEvent&) override {}

    float getAttribute (int) const override { return 0.0f; }
    void setInternalAttribute (int, float) override {}
};

} // namespace tovel
