#pragma once

#include "scripting/hardcoded/HardcodedScriptProcessor.h"

namespace tovel
{

// Placeholder until the controller swapper is built: it reports its type and leaves every event untouched.
/** Swaps two control change numbers. */
class CCSwapper : public HardcodedScriptProcessor
{
public:
    /** [message thread or loading thread] May allocate. */
    CCSwapper (MainController* mc, const juce::String& id, ModulatorSynth* ownerSynth)
        : HardcodedScriptProcessor (mc, id, ownerSynth)
    {
    }

    const juce::Identifier getTypeId() const override
    {
        static const juce::Identifier typeId ("CCSwapper");
        return typeId;
    }

    juce::String getName() const override { return "CC Swapper"; }
    juce::String getDescription() const override { return "Swaps two control change numbers."; }

    /** [audio thread] Leaves the event as it is. */
    void processEvent (TovelEvent&) override {}

    float getAttribute (int) const override { return 0.0f; }
    void setInternalAttribute (int, float) override {}
};

} // namespace tovel
