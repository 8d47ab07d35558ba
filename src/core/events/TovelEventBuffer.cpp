/*
 * Keeps one block's events in a fixed array whose first numUsed slots are live. insertSorted finds
 * the place by timestamp and hands over to insertEventAt, which shifts the later events up. When
 * no slot is free, makeRoomFor asks findSlotToGiveUp for a victim and counts the loss. Methods
 * that shrink the list reset the slots they free, so no old event stays behind numUsed.
 */
#include "core/events/TovelEventBuffer.h"

#include <algorithm>
#include <cstring>

namespace tovel
{

TovelEvent* TovelEventBuffer::Iterator::next (bool skipIgnored, bool skipArtificial) noexcept
{
    while (index < buffer->numUsed)
    {
        // The position is a plain index: removing an already read event during the walk moves the
        // rest down, and the next unread event is passed over.
        auto* e = &buffer->buffer[(size_t) index++];

        if ((skipArtificial && e->isArtificial()) || (skipIgnored && e->isIgnored()))
            continue;

        return e;
    }

    return nullptr;
}

bool TovelEventBuffer::Iterator::getNextEvent (TovelEvent& e, bool skipIgnored, bool skipArtificial) noexcept
{
    if (auto* n = next (skipIgnored, skipArtificial))
    {
        e = *n;
        return true;
    }

    return false;
}

int TovelEventBuffer::findSlotToGiveUp (const TovelEvent& e) const noexcept
{
    for (int i = numUsed; --i >= 0;)
        if (buffer[(size_t) i].isIgnored())
            return i;

    // An ignored note-off gets no such priority. If every slot holds a note-off or all-notes-off
    // that is not ignored, even a new note-off gets -1.
    if (endsNotes (e) && ! e.isIgnored())
        for (int i = numUsed; --i >= 0;)
            if (! endsNotes (buffer[(size_t) i]))
                return i;

    return -1;
}

bool TovelEventBuffer::makeRoomFor (const TovelEvent& e) noexcept
{
    const int victim = findSlotToGiveUp (e);
    // Must be read before removeAt, which overwrites the slot this refers to.
    const auto& lost = victim >= 0 ? buffer[(size_t) victim] : e;

    // An ignored event sounds nowhere: giving it up loses nothing.
    if (! lost.isIgnored())
        ++numDropped;

    if (victim < 0)
        return false;

    removeAt (victim);
    return true;
}

void TovelEventBuffer::removeAt (int index) noexcept
{
    // The target starts before the source, so the overlapping copy is valid. With numUsed 5 and
    // index 2, slots 3 and 4 move to 2 and 3, and slot 4 is reset.
    std::copy (buffer.begin() + index + 1, buffer.begin() + numUsed, buffer.begin() + index);
    buffer[(size_t) --numUsed] = TovelEvent();
}

bool TovelEventBuffer::insertSorted (const TovelEvent& e) noexcept
{
    // Room is made before the search, so the index found below already fits the shifted array and
    // insertEventAt gives up no second event.
    if (numUsed >= capacity && ! makeRoomFor (e))
        return false;

    const int timeStamp = e.getTimeStamp();
    int index = numUsed;

    for (int i = 0; i < numUsed; ++i)
    {
        if (buffer[(size_t) i].getTimeStamp() > timeStamp)
        {
            index = i;
            break;
        }
    }

    return insertEventAt (e, index);
}

bool TovelEventBuffer::insertEventAt (const TovelEvent& e, int index) noexcept
{
    if (numUsed >= capacity)
    {
        const int victim = findSlotToGiveUp (e);

        if (! makeRoomFor (e))
            return false;

        // Removing a slot below the target moves the target down: with victim 4 and index 10, the
        // event now belongs at 9.
        if (victim < index)
            --index;
    }

    index = juce::jlimit (0, numUsed, index);

    // Runs from the back so that each event is copied before its slot is overwritten.
    for (int i = numUsed; i > index; --i)
        buffer[(size_t) i] = buffer[(size_t) (i - 1)];

    buffer[(size_t) index] = e;
    ++numUsed;
    return true;
}

void TovelEventBuffer::sort() noexcept
{
    if (numUsed < 2)
        return;

    if (numUsed == 2)
    {
        if (buffer[1].getTimeStamp() < buffer[0].getTimeStamp())
            std::swap (buffer[0], buffer[1]);

        return;
    }

    const auto earlier = [] (const TovelEvent& a, const TovelEvent& b) { return a.getTimeStamp() < b.getTimeStamp(); };

    // The sort is not stable: a buffer already in order keeps the order of its equal timestamps
    // (a note-on and the note-off a script put right behind it).
    if (std::is_sorted (buffer.begin(), buffer.begin() + numUsed, earlier))
        return;

    std::sort (buffer.begin(), buffer.begin() + numUsed, earlier);
}

void TovelEventBuffer::clear() noexcept
{
    if (numUsed == 0)
        return;

    std::fill (buffer.begin(), buffer.begin() + numUsed, TovelEvent());
    numUsed = 0;
}

void TovelEventBuffer::copyFrom (const TovelEventBuffer& other) noexcept
{
    if (&other == this)
        return;

    // Without this, a shorter source would leave old events behind the new end. numDropped stays
    // this buffer's own.
    clear();
    std::copy (other.buffer.begin(), other.buffer.begin() + other.numUsed, buffer.begin());
    numUsed = other.numUsed;
}

void TovelEventBuffer::addEvents (const TovelEventBuffer& other) noexcept
{
    for (int i = 0; i < other.numUsed; ++i)
        insertSorted (other.buffer[(size_t) i]);
}

void TovelEventBuffer::subtractFromTimeStamps (int delta) noexcept
{
    for (int i = 0; i < numUsed; ++i)
        buffer[(size_t) i].addToTimeStamp (-delta);
}

void TovelEventBuffer::removeFromFront (int numToRemove) noexcept
{
    numToRemove = juce::jlimit (0, numUsed, numToRemove);

    if (numToRemove == 0)
        return;

    std::copy (buffer.begin() + numToRemove, buffer.begin() + numUsed, buffer.begin());
    truncate (numUsed - numToRemove);
}

void TovelEventBuffer::truncate (int newNumUsed) noexcept
{
    newNumUsed = juce::jlimit (0, numUsed, newNumUsed);
    std::fill (buffer.begin() + newNumUsed, buffer.begin() + numUsed, TovelEvent());
    numUsed = newNumUsed;
}

} // namespace tovel
