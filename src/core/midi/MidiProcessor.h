#pragma once

#include "core/events/TovelEventBuffer.h"
#include "core/processors/Processor.h"

namespace tovel
{

class ModulatorSynth;

/** A module that sees every event of its sound generator before the voices do: it may change
    an event, mark it ignored or add new events (through addEventToBuffer).

    Processors live in their sound generator's MIDI processor chain, which runs them once per
    block on the audio thread. Event handling never allocates or locks.
*/
class MidiProcessor : public Processor
{
public:
    /** [message or loading thread] May allocate. */
    MidiProcessor (MainController* mc, const juce::String& id);
    ~MidiProcessor() override;

    //==============================================================================
    /** True for processors that fill the event buffer themselves before the event pass (the
        MIDI player); the chain moves them in front of all others. */
    virtual bool isBufferPreprocessor() const { return false; }

    /** [audio thread] Handles one event in place. */
    virtual void processEvent (TovelEvent& e) = 0;

    /** [audio thread] Fills the buffer before the event pass; the base does nothing. */
    virtual void preprocessBuffer (TovelEventBuffer& buffer, int numSamples);

    /** [audio thread] Events the processor held back in an earlier block (it could not handle
        them then), handled now and written to destination in their order; returns how many
        (at most maxEvents). The chain sends them on through the processors after this one and
        plays them at the start of the block; it asks bypassed processors too. The base holds
        none. */
    virtual int releaseHeldEvents (TovelEvent* destination, int maxEvents) noexcept
    {
        juce::ignoreUnused (destination, maxEvents);
        return 0;
    }

    /** [audio thread] True while the processor holds events back and has no room for another:
        the chain keeps every further event before it, in order, for a later block instead of
        passing it on ahead of the held ones. The base holds none. */
    virtual bool isHeldEventStoreFull() const noexcept { return false; }

    /** [audio thread] Before the chain's pass: moves what the processor's calls from other
        threads queued (script events) into the future-event buffer. The base queues none. */
    virtual void addQueuedEvents() noexcept {}

    /** The sound generator whose events this processor sees. */
    virtual void setOwnerSynth (ModulatorSynth* newOwner);
    ModulatorSynth* getOwnerSynth() const noexcept { return ownerSynth; }

    //==============================================================================
    /** [audio thread, wait-free] Inserts the event, sorted, into the future-event buffer of the
        owner's MIDI processor chain, which releases it in the block its timestamp falls into.
        Only code running on the audio thread may call it. Dropped when there is no owner or the
        buffer is full. */
    void addEventToBuffer (const TovelEvent& e) noexcept;

    /** The index (0..3) of the owner's timer slot this processor uses, -1 for none. TimerEvents
        carry that index as their channel. */
    void setTimerSlot (int newTimerSlot) noexcept { timerSlot = newTimerSlot; }
    int getTimerSlot() const noexcept { return timerSlot; }

    //==============================================================================
    juce::Colour getColour() const override { return juce::Colour (0xffc65638); }
    juce::Path getSymbolPath() const override;

    Processor* getChildProcessor (int) override { return nullptr; }
    const Processor* getChildProcessor (int) const override { return nullptr; }
    int getNumChildProcessors() const override { return 0; }

private:
    int timerSlot = -1;
    ModulatorSynth* ownerSynth = nullptr;

    JUCE_DECLARE_WEAK_REFERENCEABLE (MidiProcessor)
    JUCE_DECLARE_NON_COPYABLE (MidiProcessor)
};

} // namespace tovel
