#pragma once

#include "scripting/hardcoded/HardcodedScriptProcessor.h"

namespace tovel
{

// Placeholder until the release trigger is built: it reports its type and leaves every event untouched.
/** Allows release trigger functionality with a time variant decrease of the velocity. */
class ReleaseTriggerScriptProcessor : public HardcodedScriptProcessor
{
public:
    /** [message thread or loading thread] May allocate. */
    ReleaseTriggerScriptProcessor (MainController* mc, const juce::String& id, ModulatorSynth* ownerSynth)
        : HardcodedScriptProcessor (mc, id, ownerSynth)
    {
    }

    const juce::Identifier getTypeId() const override
    {
        static const juce::Identifier typeId ("ReleaseTrigger");
        return typeId;
    }

    juce::String getName() const override { return "Release Trigger"; }
    juce::String getDescription() const override { return "Allows release trigger functionality with a time variant decrease of the velocity. "; }

    /** [audio thread] Leaves the event as it is. */
    void processEvent (TovelEvent&) override {}

    float getAttribute (int) const override { return 0.0f; }
    void setInternalAttribute (int, float) override {}
};

} // namespace tovel
