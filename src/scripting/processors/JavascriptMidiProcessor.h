#pragma once

#include "core/JavascriptProcessor.h"
#include "core/MidiProcessor.h"

namespace tovel
{

// Placeholder until the script MIDI processor is built: it reports its type and leaves every event untouched.
/** MIDI Processor that allows scripting. */
class JavascriptMidiProcessor : public JavascriptProcessor,
                                public MidiProcessor
{
public:
    /** [message thread or loading thread] May allocate. */
    JavascriptMidiProcessor (MainController* mc, const juce::String& id)
        : MidiProcessor (mc, id)
    {
    }

    const juce::Identifier getTypeId() const override
    {
        static const juce::Identifier typeId ("ScriptProcessor");
        return typeId;
    }

    juce::String getName() const override { return "Script Processor"; }
    juce::String getDescription() const override { return "MIDI Processor that allows scripting."; }

    /** [audio thread] Leaves the event as it is. */
    void processEvent (TovelEvent&) override {}

    float getAttribute (int) const override { return 0.0f; }
    void setInternalAttribute (int, float) override {}

    /** True for the script processor whose content is the plug-in's interface. */
    bool isFront() const noexcept { return front; }
    void setFront (bool isFrontInterface) noexcept { front = isFrontInterface; }

private:
    bool front = false;
};

} // namespace tovel
