/*
 * Links a MIDI processor to its owner synth, the route by which added events reach that synth's
 * chain, and draws the default symbol.
 */
#include "core/midi/MidiProcessor.h"

#include "core/midi/MidiProcessorChain.h"
#include "core/synths/ModulatorSynth.h"

namespace tovel
{

MidiProcessor::MidiProcessor (MainController* mc, const juce::String& id) : Processor (mc, id, 1) {}

MidiProcessor::~MidiProcessor()
{
    // Weak references, such as those in the chain's preprocessor list, read null from here on.
    masterReference.clear();
}

void MidiProcessor::preprocessBuffer (TovelEventBuffer&, int) {}

void MidiProcessor::setOwnerSynth (ModulatorSynth* newOwner)
{
    ownerSynth = newOwner;
}

// The event goes to the future-event buffer, so a call from processEvent leaves the buffer being
// walked unchanged.
void MidiProcessor::addEventToBuffer (const TovelEvent& e) noexcept
{
    if (ownerSynth == nullptr)
        return;

    // A sound generator's first internal chain is its MIDI processor chain.
    if (auto* chain = dynamic_cast<MidiProcessorChain*> (ownerSynth->getChildProcessor (0)))
        chain->getFutureEventBuffer().insertSorted (e);
}

juce::Path MidiProcessor::getSymbolPath() const
{
    // A five-pin MIDI socket.
    juce::Path p;
    p.addEllipse (0.0f, 0.0f, 1.0f, 1.0f);

    for (int i = 0; i < 5; ++i)
    {
        // Runs from 135 to 405 degrees in steps of 67.5; with y pointing down, the pins arc over
        // the top and leave a gap at the bottom.
        const float angle = juce::MathConstants<float>::pi * (0.75f + 0.375f * (float) i);
        const float x = 0.5f + 0.32f * std::cos (angle);
        const float y = 0.5f + 0.32f * std::sin (angle);
        p.addEllipse (x - 0.06f, y - 0.06f, 0.12f, 0.12f);
    }

    return p;
}

} // namespace tovel
