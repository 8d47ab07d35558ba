#pragma once

#include "core/midi/MidiProcessor.h"

#include <atomic>

namespace tovel
{

/** Transposes all midi note messages by the specified amount.

    Only note-ons are changed: note-offs take their note-on's transpose through the event ids.
    The amount is kept within the event's 8-bit transpose field whatever a state or host hands
    over, and reaches the audio thread atomically.
*/
class Transposer : public MidiProcessor
{
public:
    enum Parameters
    {
        TransposeAmount = 0
    };

    /** [message or loading thread] May allocate. */
    Transposer (MainController* mc, const juce::String& id);

    const juce::Identifier getTypeId() const override { return "Transposer"; }
    juce::String getName() const override { return "Transposer"; }
    juce::String getDescription() const override { return "Transposes all midi note messages by the specified amount."; }

    /** Every index reads and writes the amount (truncated to an integer). */
    float getAttribute (int index) const override;
    void setInternalAttribute (int index, float newValue) override;

    /** The module state with "TransposeAmount". */
    juce::ValueTree exportAsValueTree() const override;

    /** Sets the amount from "TransposeAmount" (0 when missing) without notification. */
    void restoreFromValueTree (const juce::ValueTree& v) override;

    /** [audio thread] Adds the amount to a note-on's transpose field. Wait-free. */
    void processEvent (TovelEvent& e) override;

private:
    std::atomic<int> transposeAmount { 0 };
};

} // namespace tovel
