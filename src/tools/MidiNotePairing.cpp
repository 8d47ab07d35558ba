#include "tools/MidiNotePairing.h"

#include <array>
#include <vector>

namespace tovel
{

namespace
{
using Holder = juce::MidiMessageSequence::MidiEventHolder;

// A malformed message may carry a note number above 127; the toolkit still tells it apart.
constexpr int numKeys = 16 * 256;

int keyOf (const juce::MidiMessage& m) noexcept
{
    return (m.getChannel() - 1) * 256 + m.getNoteNumber();
}
} // namespace

void MidiNotePairing::updateMatchedPairs (juce::MidiMessageSequence& sequence)
{
    const int numEvents = sequence.getNumEvents();

    // Walking back from the end, the next note-on or note-off of every key is known at each
    // event; other events never end a note.
    std::array<int, numKeys> nextOfKey;
    nextOfKey.fill (-1);

    // For every event: the index of its note-off, or of the note-on that a new note-off must
    // precede (needsNewNoteOff), or -1.
    std::vector<int> partner ((size_t) numEvents, -1);
    std::vector<bool> needsNewNoteOff ((size_t) numEvents, false);
    bool anyNew = false;

    for (int i = numEvents; --i >= 0;)
    {
        const auto& m = sequence.getEventPointer (i)->message;
        const bool isOn = m.isNoteOn();

        if (! isOn && ! m.isNoteOff())
            continue;

        const int key = keyOf (m);

        if (! juce::isPositiveAndBelow (key, numKeys))
            continue;

        if (isOn)
        {
            if (const int next = nextOfKey[(size_t) key]; next >= 0)
            {
                partner[(size_t) i] = next;

                if (sequence.getEventPointer (next)->message.isNoteOn())
                {
                    needsNewNoteOff[(size_t) next] = true;
                    anyNew = true;
                }
            }
        }

        nextOfKey[(size_t) key] = i;
    }

    if (! anyNew)
    {
        for (int i = 0; i < numEvents; ++i)
        {
            auto* e = sequence.getEventPointer (i);

            if (e->message.isNoteOn())
                e->noteOffObject = partner[(size_t) i] >= 0 ? sequence.getEventPointer (partner[(size_t) i]) : nullptr;
        }

        return;
    }

    // The sequence offers no insertion at an index: the events are added anew in their order,
    // each stamped with its place so that every add appends (an event's order in a sequence
    // need not follow its time), and given its own time back once all are in.
    juce::MidiMessageSequence result;
    std::vector<Holder*> newHolder ((size_t) numEvents, nullptr), newNoteOff ((size_t) numEvents, nullptr);
    double place = 0.0;

    for (int i = 0; i < numEvents; ++i)
    {
        const auto& m = sequence.getEventPointer (i)->message;

        if (needsNewNoteOff[(size_t) i])
            newNoteOff[(size_t) i] = result.addEvent (juce::MidiMessage::noteOff (m.getChannel(), m.getNoteNumber()).withTimeStamp (place++));

        newHolder[(size_t) i] = result.addEvent (juce::MidiMessage (m).withTimeStamp (place++));
    }

    for (int i = 0; i < numEvents; ++i)
    {
        const double time = sequence.getEventPointer (i)->message.getTimeStamp();
        newHolder[(size_t) i]->message.setTimeStamp (time);

        if (auto* off = newNoteOff[(size_t) i])
            off->message.setTimeStamp (time);

        if (newHolder[(size_t) i]->message.isNoteOn())
            if (const int p = partner[(size_t) i]; p >= 0)
                newHolder[(size_t) i]->noteOffObject = newNoteOff[(size_t) p] != nullptr ? newNoteOff[(size_t) p] : newHolder[(size_t) p];
    }

    sequence.swapWith (result);
}

bool MidiNotePairing::readMidiFile (juce::InputStream& input, juce::MidiFile& result)
{
    const bool read = result.readFrom (input, false);

    // Tracks read before a failure are kept paired, as the toolkit's reader keeps them.
    juce::OwnedArray<juce::MidiMessageSequence> tracks;

    for (int t = 0; t < result.getNumTracks(); ++t)
    {
        auto* track = tracks.add (new juce::MidiMessageSequence (*result.getTrack (t)));
        updateMatchedPairs (*track);
    }

    result.clear();

    for (auto* track : tracks)
        result.addTrack (*track);

    return read;
}

} // namespace tovel
