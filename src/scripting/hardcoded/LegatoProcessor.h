#pragma once

#include "scripting/hardcoded/HardcodedScriptProcessor.h"

namespace tovel
{

// Placeholder until the legato processor is built: it reports its type and leaves every event untouched.
/** Enables monophonic mode and retriggers the pressed key if there was a key release. */
class LegatoProcessor : public HardcodedScriptProcessor
{
public:
    /** [message thread or loading thread] May allocate. */
    LegatoProcessor (MainController* mc, const juce::String& id, ModulatorSynth* ownerSynth)
        : HardcodedScriptProcessor (mc, id, ownerSynth)
    {
    }

    const juce::Identifier getTypeId() const override
    {
        static const juce::Identifier typeId ("LegatoWithRetrigger");
        return typeId;
    }

    juce::String getName() const override { return "Legato with Retrigger"; }
    juce::String getDescription() const override { return "Enables monophonic mode and retriggers the pressed key if there was a key release. "; }

    /** [audio thread] Leaves the event as it is. */
    void processEvent (TovelEvent&) override {}

    float getAttribute (int) const override { return 0.0f; }
    void setInternalAttribute (int, float) override {}
};

} // namespace tovel
