#pragma once

#include "scripting/hardcoded/HardcodedScriptProcessor.h"

namespace tovel
{

// Placeholder until the controller-to-note processor is built: it reports its type and leaves every event untouched.
/** The controller-to-note processor, kept for the presets that use it. */
class CCToNoteProcessor : public HardcodedScriptProcessor
{
public:
    /** [message thread or loading thread] May allocate. */
    CCToNoteProcessor (MainController* mc, const juce::String& id, ModulatorSynth* ownerSynth)
        : HardcodedScriptProcessor (mc, id, ownerSynth)
    {
    }

    const juce::Identifier getTypeId() const override
    {
        static const juce::Identifier typeId ("CC2Note");
        return typeId;
    }

    juce::String getName() const override { return "MIDI CC to Note Generator"; }
    juce::String getDescription() const override { return "deprecated"; }

    /** [audio thread] Leaves the event as it is. */
    void processEvent (TovelEvent&) override {}

    float getAttribute (int) const override { return 0.0f; }
    void setInternalAttribute (int, float) override {}
};

} // namespace tovel
