#pragma once

#include "core/events/TovelEvent.h"
#include "core/processors/Processor.h"

namespace tovel
{

/** The module base of every modulator: a Processor that reacts to the events of its owning sound
    generator and carries a display colour.

    The kinds (voice-start, time-variant, envelope) combine this with the Modulation mix-ins.
*/
class Modulator : public Processor
{
public:
    /** [message or loading thread] May allocate. */
    Modulator (MainController* mc, const juce::String& id, int numVoices);
    ~Modulator() override;

    /** [audio thread] Reacts to one event of the owning sound generator. */
    virtual void handleEvent (const TovelEvent& e) = 0;

    /** [message thread] Stores the colour and gives every child modulator the colour with its
        brightness times 0.8, down the whole subtree. */
    virtual void setColour (juce::Colour newColour);

    /** The stored colour (transparent black until one is set). */
    juce::Colour getColour() const override { return colour; }

private:
    juce::Colour colour;

    JUCE_DECLARE_WEAK_REFERENCEABLE (Modulator)
    JUCE_DECLARE_NON_COPYABLE (Modulator)
};

} // namespace tovel
