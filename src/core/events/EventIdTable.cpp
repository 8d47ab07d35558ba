/*
 * Pairs note-offs with their note-ons through ids drawn from one counter that real and artificial
 * notes share. assignEventIds walks the master buffer in order and changes its events in place,
 * filling and emptying the table of held notes as it goes. Artificial note-ons are kept apart in a
 * ring, with a second table that remembers the latest id per channel and note.
 */
#include "core/events/EventIdTable.h"

namespace tovel
{

static_assert (std::is_trivially_copyable_v<TovelEvent> && std::is_trivially_destructible_v<TovelEvent>,
               "the ring's events are taken from zeroed memory");

EventIdTable::EventIdTable (TovelEventBuffer& b) : masterBuffer (b), artificialEvents ((size_t) numArtificialSlots, true) {}

EventIdTable::~EventIdTable()
{
    for (auto& e : overflow)
        e = TovelEvent();

    overflowCount = 0;
}

int EventIdTable::getChannelIndex (const TovelEvent& e) noexcept
{
    // Channels 1 to 16 map to rows 0 to 15; channel 0 shares row 0 with channel 1, and higher
    // values land in row 15.
    return e.getChannel() == 0 ? 0 : juce::jmin (15, e.getChannel() - 1);
}

void EventIdTable::assignEventIds() noexcept
{
    TovelEventBuffer::Iterator it (masterBuffer);

    while (auto* e = it.next())
    {
        if (e->isAllNotesOff())
        {
            // The artificial ring and its id table stay as they are.
            for (auto& row : realNoteOns)
                for (auto& slot : row)
                    slot = TovelEvent();

            for (int i = 0; i < overflowCount; ++i)
                overflow[i] = TovelEvent();

            overflowCount = 0;
        }
        else if (e->isNoteOn())
        {
            // Set before the event is copied below, so the stored note-on carries the id its
            // note-off will receive.
            e->setEventId (counter.fetch_add (1));

            auto& slot = realNoteOns[getChannelIndex (*e)][e->getNoteNumber() & 0x7f];

            if (slot.isEmpty())
            {
                slot = *e;
            }
            else
            {
                // A full list keeps writing to its last slot without counting it, so such notes
                // are never found again and their note-offs end up ignored.
                overflow[overflowCount] = *e;
                overflowCount = juce::jmin (maxOverflowCount, overflowCount + 1);
            }
        }
        else if (e->isNoteOff())
        {
            auto& slot = realNoteOns[getChannelIndex (*e)][e->getNoteNumber() & 0x7f];

            // The table is asked before the overflow list: if note 60 starts twice with ids 5 and
            // 6, the first note-off takes 5 and the second finds 6 in the list.
            if (! slot.isEmpty())
            {
                e->setEventId (slot.getEventId());
                e->setTransposeAmount (slot.getTransposeAmount());
                slot = TovelEvent();
                continue;
            }

            bool found = false;

            for (int i = 0; i < overflowCount; ++i)
            {
                auto& entry = overflow[i];

                if (entry.getNoteNumber() == e->getNoteNumber() && entry.getChannel() == e->getChannel())
                {
                    e->setEventId (entry.getEventId());
                    e->setTransposeAmount (entry.getTransposeAmount());

                    // The last entry fills the gap, so nothing is shifted but the list does not
                    // keep its order.
                    --overflowCount;
                    entry = overflow[overflowCount];
                    overflow[overflowCount] = TovelEvent();
                    found = true;
                    break;
                }
            }

            if (! found)
                e->setIgnored (true);
        }
    }
}

void EventIdTable::addArtificialNoteOn (TovelEvent& e) noexcept
{
    e.setEventId (reserveArtificialId());
    keepArtificialNoteOn (e);
}

void EventIdTable::keepArtificialNoteOn (const TovelEvent& e) noexcept
{
    const uint16_t id = e.getEventId();
    // Ids 16384 apart share a slot, so keeping id 16389 replaces id 5.
    artificialEvents[id % numArtificialSlots] = e;
    // Channel 16 falls into row 0 here, unlike in getChannelIndex; lookupNoteOnId has to use the
    // same modulo to find the id.
    artificialIds[e.getChannel() % 16][e.getNoteNumber() & 0x7f] = id;
}

uint16_t EventIdTable::lookupNoteOnId (const TovelEvent& noteOff) const noexcept
{
    if (noteOff.isArtificial())
    {
        if (noteOff.getEventId() != 0)
            return noteOff.getEventId();

        return artificialIds[noteOff.getChannel() % 16][noteOff.getNoteNumber() & 0x7f];
    }

    const auto& slot = realNoteOns[getChannelIndex (noteOff)][noteOff.getNoteNumber() & 0x7f];

    if (! slot.isEmpty())
        return slot.getEventId();

    for (int i = 0; i < overflowCount; ++i)
        if (overflow[i].getNoteNumber() == noteOff.getNoteNumber() && overflow[i].getChannel() == noteOff.getChannel())
            return overflow[i].getEventId();

    return 0;
}

TovelEvent EventIdTable::takeArtificialNoteOn (uint16_t id) noexcept
{
    TovelEvent result;
    // The swap leaves an empty event in the slot, so a note-on can be taken only once.
    std::swap (result, artificialEvents[id % numArtificialSlots]);
    return result;
}

} // namespace tovel
