#pragma once

#include <array>

#include "core/midi/MidiProcessor.h"
#include "core/processors/Chain.h"

namespace tovel
{

/** The MIDI processor chain of one sound generator ("Midi Processor").

    Once per block, before any voice renders, the sound generator hands its event buffer to
    processEventBuffer: buffer preprocessors (the MIDI player) fill it first, then every event
    passes the processors in chain order. Events that processors add wait in the future-event
    buffer until the block their timestamp falls into; timestamps leave the pass aligned to the
    8-sample control-rate raster.

    A processor may hold events back (a script whose engine is busy); it then holds every later
    one too, and when its store is full the chain keeps every further event that reaches it for
    a later block. Events of earlier blocks go first, in the order they came, so no event ever
    overtakes another on its way through the chain.

    Threads: adding and removing take the iterator and audio locks while the chain is live; the
    pass runs on the audio thread without locks and never allocates. Both event buffers hold at
    most 256 events; further events are dropped.
*/
class MidiProcessorChain : public MidiProcessor,
                           public Chain
{
public:
    /** Adds, removes and lists the processors; moving does nothing. */
    class MidiProcessorChainHandler : public Chain::Handler
    {
    public:
        explicit MidiProcessorChainHandler (MidiProcessorChain* chain);
        ~MidiProcessorChainHandler() override;

        /** [message or loading thread] Inserts before the sibling (appends when it is
            null or not found); a buffer preprocessor moves in front of every processor that is
            not one. Takes ownership. May allocate. */
        void add (Processor* newProcessor, Processor* siblingToInsertBefore) override;

        /** [message or loading thread] */
        void remove (Processor* processorToBeRemoved, bool deleteProcessor = true) override;

        Processor* getProcessor (int index) override;
        const Processor* getProcessor (int index) const override;
        int getNumProcessors() const override;

        /** Tells the listeners, then empties the list without deleting anything. */
        void clear() override;

    private:
        MidiProcessorChain* chain;

        JUCE_DECLARE_NON_COPYABLE (MidiProcessorChainHandler)
    };

    /** The control-rate step that event timestamps are aligned to. */
    static constexpr int rasterSize = 8;

    /** [message or loading thread] Built by its sound generator, which becomes the owner
        and the parent. May allocate. */
    MidiProcessorChain (MainController* mc, const juce::String& id, ModulatorSynth* ownerSynth);
    ~MidiProcessorChain() override;

    //==============================================================================
    /** [audio thread] The block pass over the sound generator's event buffer. Never allocates. */
    void processEventBuffer (TovelEventBuffer& buffer, int numSamples);

    /** [audio thread] The per-event step: every processor in order that is not bypassed, until
        one marks the event ignored. A bypassed chain only marks TimerEvents ignored. */
    void processEvent (TovelEvent& e) override;

    /** Events added by processors, held until their block; timestamps relative to the start of
        the next block between passes. [audio thread] */
    TovelEventBuffer& getFutureEventBuffer() noexcept { return futureEventBuffer; }

    /** Events this chain lost since construction because it had no room to keep them for a
        later block (its own store or its future-event buffer); never a note-off while another
        event could go instead. [audio thread, or between blocks] */
    int getNumDroppedEvents() const noexcept { return numCarryDrops + futureEventBuffer.getNumDroppedEvents(); }

    /** Events waiting for a processor with a full store to take them. [audio thread] */
    int getNumCarriedEvents() const noexcept { return numCarried; }

    /** [audio thread, wait-free] Moves every timestamp onto the 8-sample raster: remainders
        5 to 7 round up, 1 to 4 down; a result at or past numSamples moves back by 8. */
    static void alignEventsToRaster (TovelEventBuffer& buffer, int numSamples) noexcept;

    //==============================================================================
    const juce::Identifier getTypeId() const override;
    juce::String getName() const override { return "Midi Processor Chain"; }
    juce::String getDescription() const override { return "chain"; }
    juce::Colour getColour() const override { return juce::Colour (0xffc65638); }

    float getAttribute (int) const override { return 1.0f; }
    float getDefaultValue (int) const override { return 1.0f; }
    void setInternalAttribute (int, float) override {}

    Processor* getChildProcessor (int index) override { return handler.getProcessor (index); }
    const Processor* getChildProcessor (int index) const override { return handler.getProcessor (index); }
    int getNumChildProcessors() const override { return handler.getNumProcessors(); }

    /** [non-audio thread] Stores both and prepares every processor. May allocate. */
    void prepareToPlay (double newSampleRate, int samplesPerBlock) override;

    Processor* getParentProcessor() override { return parentProcessor; }
    const Processor* getParentProcessor() const override { return parentProcessor; }
    Handler* getHandler() override { return &handler; }
    const Handler* getHandler() const override { return &handler; }

private:
    friend class MidiProcessorChainHandler;

    Processor* const parentProcessor;

    MidiProcessorChainHandler handler { this };

    juce::Array<MidiProcessor*> processors;
    juce::Array<juce::WeakReference<MidiProcessor>> preprocessors;

    TovelEventBuffer futureEventBuffer;

    /** [audio thread] Through the processors from index first on (as processEvent); returns
        the index of a processor whose held-event store is full, where the event stops for a
        later block, or -1 when it went all the way. */
    int forwardFrom (TovelEvent& e, int first) noexcept;

    /** [audio thread] Asks each processor for the events it held back and sends them on through
        the processors after it; those that finish are appended to continuedEvents, those that
        meet a full store are carried. */
    void collectHeldEvents() noexcept;

    /** [audio thread] Sends the carried events on from where they stopped, oldest first, while
        the block has room; what still cannot go on stays carried, in order. */
    void continueCarriedEvents() noexcept;

    /** [audio thread] Keeps an event for a later block, to go on at processor index from, at
        the position in the carried list. A full list makes room for an event that ends notes
        by dropping the newest one that does not; anything else is dropped. Drops are counted.
        Returns the position after the event (where the next one of the same run goes). */
    int carry (const TovelEvent& e, int from, int position) noexcept;

    /** [audio thread] The block's own events through the processors: as many as the block
        has room for after the continued ones; the rest, and those that meet a full store, are
        carried and marked ignored here. */
    void processOwnEvents (TovelEventBuffer& buffer) noexcept;

    // Events of earlier blocks that finished the chain in this block, in order.
    std::array<TovelEvent, TovelEventBuffer::capacity> continuedEvents {};
    int numContinued = 0;

    // Events that could not go on past a processor with a full store, oldest first (their
    // processor indices never rise along the list), for a later block.
    std::array<TovelEvent, TovelEventBuffer::capacity> carriedEvents {};
    std::array<int, TovelEventBuffer::capacity> carriedFrom {};
    int numCarried = 0;
    int numCarryDrops = 0;

    // The scratch of collectHeldEvents.
    std::array<TovelEvent, TovelEventBuffer::capacity> releasedEvents {};

    JUCE_DECLARE_NON_COPYABLE (MidiProcessorChain)
};

} // namespace tovel
