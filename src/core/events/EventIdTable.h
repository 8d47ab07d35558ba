#pragma once

#include "core/events/TovelEventBuffer.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <type_traits>

namespace tovel
{

/** Gives every note-on a 16-bit event id and hands it to the matching note-off.

    One per main controller. Real note-ons sound in a channel x note table (a second note-on on an
    occupied slot goes to an overflow list); script-made note-ons live in a ring indexed by id so
    a later call can find them. Notes are released by id, never by note number.

    [audio thread] Allocates only its ring, at construction, as zeroed pages the system maps
    when a slot is first written (the ring is mostly never reached); no locks. Callers must not use it
    from two threads at once, except reserveArtificialId, which any thread may call.
*/
class EventIdTable
{
public:
    static constexpr int numArtificialSlots = 16384;
    static constexpr int overflowSlots = 256;
    static constexpr int maxOverflowCount = 255;

    /** May allocate: the 16384-event ring. */
    explicit EventIdTable (TovelEventBuffer& masterBuffer);
    ~EventIdTable();

    /** The per-block pass over the master buffer: ids for note-ons, ids and transpose for
        note-offs, ignored marks for note-offs without a note-on; AllNotesOff empties the table. */
    void assignEventIds() noexcept;

    /** Gives an artificial note-on the next id (written into e) and keeps a copy of it. */
    void addArtificialNoteOn (TovelEvent& e) noexcept;

    /** [any thread, wait-free] Takes the next id for a note-on that keepArtificialNoteOn will
        store later on the audio thread. */
    uint16_t reserveArtificialId() noexcept { return counter.fetch_add (1); }

    /** Keeps a copy of an artificial note-on whose id was reserved (as addArtificialNoteOn
        does after giving the id). */
    void keepArtificialNoteOn (const TovelEvent& e) noexcept;

    /** The id of the note-on a note-off belongs to, without changing the table; 0 when none. */
    uint16_t lookupNoteOnId (const TovelEvent& noteOff) const noexcept;

    /** Takes the kept artificial note-on with this id out of the ring (an empty event when the
        slot holds none). */
    TovelEvent takeArtificialNoteOn (uint16_t id) noexcept;

    /** The id the next note-on receives. */
    uint16_t getCounter() const noexcept { return counter.load(); }

    /** Test and restore hook: sets the id the next note-on receives. */
    void setCounter (uint16_t next) noexcept { counter.store (next); }

    int getNumOverflowEntries() const noexcept { return overflowCount; }

private:
    static int getChannelIndex (const TovelEvent& e) noexcept;

    TovelEventBuffer& masterBuffer;
    // All-zero bytes are an empty event, so the ring comes from calloc.
    juce::HeapBlock<TovelEvent> artificialEvents;
    uint16_t artificialIds[16][128] {};
    TovelEvent realNoteOns[16][128] {};
    std::atomic<uint16_t> counter { 1 };
    TovelEvent overflow[overflowSlots] {};
    int overflowCount = 0;

    JUCE_DECLARE_NON_COPYABLE (EventIdTable)
};

} // namespace tovel
