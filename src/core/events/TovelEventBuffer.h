#pragma once

#include "core/EngineCapacities.h"
#include "core/events/TovelEvent.h"

#include <array>

namespace tovel
{

/** The per-block event list of one sound generator (or of the engine block): at most 256
    events, kept in ascending timestamp order. A full buffer drops further events, counted; a
    note-off (or an all-notes-off) takes the place of an ignored or a less vital event instead,
    because a lost note-off leaves a note hanging.

    [audio thread] Nothing allocates or locks; every operation is bounded.
*/
class TovelEventBuffer
{
public:
    static constexpr int capacity = EngineCapacities::maxEventsPerBlock;

    /** Reads the events in order, optionally skipping ignored or artificial ones. */
    class Iterator
    {
    public:
        explicit Iterator (TovelEventBuffer& b) noexcept : buffer (&b) {}

        /** The next event as a writable pointer into the buffer, or null at the end. */
        TovelEvent* next (bool skipIgnored = false, bool skipArtificial = false) noexcept;

        /** Copies the next event; false at the end. */
        bool getNextEvent (TovelEvent& e, bool skipIgnored = false, bool skipArtificial = false) noexcept;

    private:
        TovelEventBuffer* buffer;
        int index = 0;
    };

    TovelEventBuffer() noexcept = default;

    /** Inserts after every event with an equal or smaller timestamp. When full, the last
        ignored event makes room; failing that, a note-off displaces the last event that is
        not one; otherwise the new event is dropped. Every lost event is counted. Returns false
        when e was dropped. */
    bool insertSorted (const TovelEvent& e) noexcept;

    /** Inserts at the index, moving later events up by one (never past the last slot); an index
        past the held events appends, so no stale slot is ever counted, and a negative one
        inserts first. A full buffer makes room as insertSorted does. Returns false when e was
        dropped. */
    bool insertEventAt (const TovelEvent& e, int index) noexcept;

    /** True for a note-off or an all-notes-off: losing one leaves notes hanging. */
    static bool endsNotes (const TovelEvent& e) noexcept { return e.isNoteOff() || e.isAllNotesOff(); }

    /** Events lost to a full buffer since construction, ignored ones not counted (clear does
        not reset it). */
    int getNumDroppedEvents() const noexcept { return numDropped; }

    /** Orders the used slots by timestamp (not stable for equal timestamps). */
    void sort() noexcept;

    /** Zeroes the used slots and empties the buffer. */
    void clear() noexcept;

    /** Replaces the content with a copy of another buffer's used slots. */
    void copyFrom (const TovelEventBuffer& other) noexcept;

    /** Adds the events of another buffer, each inserted in timestamp order. */
    void addEvents (const TovelEventBuffer& other) noexcept;

    /** Subtracts delta from every timestamp (a negative result becomes 0). */
    void subtractFromTimeStamps (int delta) noexcept;

    /** Drops the first numToRemove events; the rest moves to the front, freed slots are zeroed. */
    void removeFromFront (int numToRemove) noexcept;

    /** Keeps the first newNumUsed events; the slots after them are zeroed. */
    void truncate (int newNumUsed) noexcept;

    int getNumUsed() const noexcept { return numUsed; }
    bool isEmpty() const noexcept { return numUsed == 0; }
    bool isFull() const noexcept { return numUsed >= capacity; }

    const TovelEvent& getEvent (int index) const noexcept { return buffer[(size_t) index]; }
    TovelEvent& getEventReference (int index) noexcept { return buffer[(size_t) index]; }

    const TovelEvent* begin() const noexcept { return buffer.data(); }
    const TovelEvent* end() const noexcept { return buffer.data() + numUsed; }
    TovelEvent* begin() noexcept { return buffer.data(); }
    TovelEvent* end() noexcept { return buffer.data() + numUsed; }

private:
    /** A full buffer's slot to give up for e: the last ignored event, else (for a note-off) the
        last event that does not end notes; -1 when e itself must go. */
    int findSlotToGiveUp (const TovelEvent& e) const noexcept;

    /** Frees a slot of a full buffer for e, counting what is lost; false when e must go. */
    bool makeRoomFor (const TovelEvent& e) noexcept;

    void removeAt (int index) noexcept;

    std::array<TovelEvent, capacity> buffer {};
    int numUsed = 0;
    int numDropped = 0;
};

} // namespace tovel
