// Note pairing of MIDI sequences from outside: the same pairs and added note-offs as the
// toolkit's pairing on a table of small sequences, the same tracks from a MIDI file, and
// hostile sequences of a million events paired in one pass (the test's CTest timeout guards
// against a pairing that scans ahead from every note-on).

#include "tools/MidiNotePairing.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace tovel;

namespace
{
using Builder = std::function<void (juce::MidiMessageSequence&)>;

// Velocity is fixed at 100, since a note-on with velocity 0 counts as a note-off.
juce::MidiMessage on (int channel, int note, double time) { return juce::MidiMessage::noteOn (channel, note, (juce::uint8) 100).withTimeStamp (time); }
juce::MidiMessage off (int channel, int note, double time) { return juce::MidiMessage::noteOff (channel, note).withTimeStamp (time); }

/** Every event's bytes, time and the index of its note-off, one line each. */
std::vector<std::string> describe (const juce::MidiMessageSequence& s)
{
    std::vector<std::string> lines;

    for (int i = 0; i < s.getNumEvents(); ++i)
    {
        const auto& m = s.getEventPointer (i)->message;
        // The note-off is written as an index, not a pointer, so that two separate sequences can
        // be compared; -1 means the event has none. Two equal texts mean equal bytes, printed
        // times and pairs.
        lines.push_back (juce::String::toHexString (m.getRawData(), m.getRawDataSize()).toStdString() + " @" + std::to_string (m.getTimeStamp()) + " -> " + std::to_string (s.getIndexOfMatchingKeyUp (i)));
    }

    return lines;
}

struct Case
{
    const char* name;
    // Adds the case's events to an empty sequence. It is run once per sequence, so the expected
    // and the actual one start out equal without sharing events.
    Builder build;
};

const std::vector<Case>& cases()
{
    // In the third case five note-ons on key 70 at times 0 to 4 meet a single note-off at 9. The
    // toolkit ends each of the first four at the next note-on, adding note-offs at 1, 2, 3 and 4,
    // and pairs the last with the one at 9, which makes 10 events.
    static const std::vector<Case> table {
        { "pairs and a chord", [] (auto& s) { s.addEvent (on (1, 60, 0)); s.addEvent (on (1, 64, 0)); s.addEvent (off (1, 60, 2)); s.addEvent (off (1, 64, 3)); s.addEvent (on (1, 60, 4)); s.addEvent (off (1, 60, 5)); } },
        { "a last note-on stays unpaired", [] (auto& s) { s.addEvent (on (1, 60, 0)); s.addEvent (off (1, 60, 1)); s.addEvent (on (1, 60, 2)); s.addEvent (on (2, 61, 3)); } },
        { "note-ons on one key get note-offs", [] (auto& s) { for (int i = 0; i < 5; ++i) s.addEvent (on (3, 70, i)); s.addEvent (off (3, 70, 9)); } },
        { "velocity 0 ends a note", [] (auto& s) { s.addEvent (on (1, 60, 0)); s.addEvent (juce::MidiMessage (0x90, 60, 0, 1.0)); s.addEvent (on (1, 60, 2)); } },
        { "keys are told apart by channel", [] (auto& s) { s.addEvent (on (1, 60, 0)); s.addEvent (on (2, 60, 1)); s.addEvent (off (1, 60, 2)); s.addEvent (on (1, 60, 3)); s.addEvent (off (2, 60, 4)); } },
        { "other events never end a note", [] (auto& s) { s.addEvent (on (1, 60, 0)); s.addEvent (juce::MidiMessage::controllerEvent (1, 60, 5).withTimeStamp (1)); s.addEvent (juce::MidiMessage::aftertouchChange (1, 60, 9).withTimeStamp (1)); s.addEvent (juce::MidiMessage::tempoMetaEvent (500000).withTimeStamp (1)); s.addEvent (on (1, 60, 2)); s.addEvent (off (1, 60, 3)); } },
        { "a note number above 127", [] (auto& s) { s.addEvent (juce::MidiMessage (0x90, 200, 1, 0.0)); s.addEvent (juce::MidiMessage (0x80, 200, 0, 1.0)); s.addEvent (on (1, 72, 1)); } },
        { "events out of time order", [] (auto& s) {
             // addEvent sorts by time, so disorder can only be made afterwards: the events are
             // added in order, then the first is moved to 8 and the third to -1 while they keep
             // their places in the list.
             s.addEvent (on (1, 60, 0)); s.addEvent (on (1, 62, 1)); s.addEvent (on (1, 60, 2)); s.addEvent (off (1, 62, 3)); s.addEvent (off (1, 60, 4));
             s.getEventPointer (0)->message.setTimeStamp (8.0); s.getEventPointer (2)->message.setTimeStamp (-1.0); } },
        { "nothing to pair", [] (auto& s) { s.addEvent (juce::MidiMessage::pitchWheel (1, 100)); } },
        { "empty", [] (auto&) {} },
    };

    return table;
}
} // namespace

TEST (MidiNotePairing, GivesTheToolkitsPairsAndNoteOffs)
{
    for (const auto& c : cases())
    {
        // The second pass starts from events that already have pairs and added note-offs. It must
        // treat them as the toolkit does, not pile up further note-offs.
        for (const int passes : { 1, 2 })
        {
            juce::MidiMessageSequence expected, actual;
            c.build (expected);
            c.build (actual);

            for (int p = 0; p < passes; ++p)
            {
                expected.updateMatchedPairs();
                MidiNotePairing::updateMatchedPairs (actual);
            }

            EXPECT_EQ (describe (actual), describe (expected)) << c.name << ", paired " << passes << " times";
        }
    }
}

TEST (MidiNotePairing, AFileReadsIntoTheToolkitsTracks)
{
    juce::MidiFile file;
    file.setTicksPerQuarterNote (96);

    for (const auto& c : cases())
    {
        juce::MidiMessageSequence track;
        c.build (track);
        // Every case becomes one track of a single file, the empty one included, so track numbers
        // in a failure follow the order of the table.
        file.addTrack (track);
    }

    juce::MemoryOutputStream out;
    ASSERT_TRUE (file.writeTo (out));

    juce::MidiFile expected, actual;
    // Both streams read out's memory without copying it, so out has to outlive them. Each reader
    // gets its own stream because reading moves the position.
    juce::MemoryInputStream expectedIn (out.getData(), out.getDataSize(), false), actualIn (out.getData(), out.getDataSize(), false);
    ASSERT_TRUE (expected.readFrom (expectedIn));
    ASSERT_TRUE (MidiNotePairing::readMidiFile (actualIn, actual));
    // Stops on a different count, since the loop below dereferences the track at each index in
    // both files.
    ASSERT_EQ (actual.getNumTracks(), expected.getNumTracks());
    EXPECT_EQ (actual.getTimeFormat(), 96);

    for (int t = 0; t < expected.getNumTracks(); ++t)
        EXPECT_EQ (describe (*actual.getTrack (t)), describe (*expected.getTrack (t))) << "track " << t;

    // Starts with the right file tag but has no valid header after it. actual still holds the
    // tracks read above, so the count of 0 shows that a failed read clears the file it was given.
    juce::MemoryInputStream garbage ("MThd garbage", 12, false);
    EXPECT_FALSE (MidiNotePairing::readMidiFile (garbage, actual));
    EXPECT_EQ (actual.getNumTracks(), 0);
}

TEST (MidiNotePairing, AMillionNoteOnsPairInOnePass)
{
    constexpr int numNoteOns = 1000000;

    struct Hostile
    {
        const char* name;
        // Maps the number of an event to its note, which decides how many keys the million
        // note-ons are spread over.
        std::function<int (int)> noteOf;
    };

    // All on one key (every note-on but the last gets a new note-off), and spread over every key
    // of a channel without a single note-off.
    for (const auto& h : { Hostile { "one key", [] (int) { return 60; } }, Hostile { "every key", [] (int i) { return i % 128; } } })
    {
        juce::MidiMessageSequence s;

        // Times rise with i, so each event goes to the end of the sequence and building it stays
        // cheap.
        for (int i = 0; i < numNoteOns; ++i)
            s.addEvent (on (1, h.noteOf (i), (double) i));

        MidiNotePairing::updateMatchedPairs (s);

        // The two cases are told apart by their first two notes: 60 and 60 mean one key, 0 and 1
        // mean 128.
        const int numKeys = h.noteOf (1) == h.noteOf (0) ? 1 : 128;
        // Every note-on gains a note-off except the last on each key. One key gives 2000000 - 1 =
        // 1999999 events, 128 keys give 2000000 - 128 = 1999872.
        ASSERT_EQ (s.getNumEvents(), 2 * numNoteOns - numKeys) << h.name;

        // Each added note-off sits right before the key's next note-on, at its time.
        int numPaired = 0;

        for (int i = 0; i < s.getNumEvents(); ++i)
        {
            const auto* e = s.getEventPointer (i);

            // Added note-offs are skipped here, as are the last note-ons of each key, which have
            // no partner.
            if (e->message.isNoteOn() && e->noteOffObject != nullptr)
            {
                ++numPaired;
                // Asserting stops at the first wrong pair; otherwise a broken pairing could print
                // a million failures.
                ASSERT_EQ (e->noteOffObject->message.getNoteNumber(), e->message.getNoteNumber()) << h.name << " at " << i;
                ASSERT_TRUE (e->noteOffObject->message.isNoteOff()) << h.name << " at " << i;
            }
        }

        EXPECT_EQ (numPaired, numNoteOns - numKeys) << h.name;
        // The last event is still the final note-on at 999999, so no note-off was added after it.
        EXPECT_EQ (s.getEventTime (s.getNumEvents() - 1), (double) numNoteOns - 1.0) << h.name;
    }
}

TEST (MidiNotePairing, GivesTheToolkitsPairsOnRandomSequences)
{
    // Few keys, so that notes overlap and repeat; the other events reuse the keys' bytes, and
    // times repeat, run backwards or are not numbers at all.
    juce::Random random (20261229);

    const auto randomEvent = [&random] (double time) {
        // Two channels and three notes make only six keys.
        const int channel = 1 + random.nextInt (2), note = 60 + random.nextInt (3);

        // Of nine equally likely draws three are note-ons and two end a note (cases 3 and 4), so
        // note-ons outnumber the endings and many need an added note-off. The other four must
        // never end one.
        switch (random.nextInt (9))
        {
            case 0:
            case 1:
            case 2: return on (channel, note, time);
            case 3: return off (channel, note, time);
            // The low four bits of the status byte hold the channel counted from zero, so channel
            // 2 gives 0x91. With velocity 0 this counts as a note-off.
            case 4: return juce::MidiMessage (0x90 | (channel - 1), note, 0, time);
            case 5: return juce::MidiMessage::controllerEvent (channel, note, 1).withTimeStamp (time);
            case 6: return juce::MidiMessage::aftertouchChange (channel, note, 2).withTimeStamp (time);
            case 7: return juce::MidiMessage::textMetaEvent (1, "x").withTimeStamp (time);
            default: return juce::MidiMessage::createSysExMessage ("\x3c\x3d", 2).withTimeStamp (time);
        }
    };

    // Every event's bytes, time and note-off, found anywhere in the sequence.
    const auto describeAll = [] (const juce::MidiMessageSequence& s) {
        std::vector<std::string> lines;

        for (int i = 0; i < s.getNumEvents(); ++i)
        {
            const auto* e = s.getEventPointer (i);
            // getIndexOfMatchingKeyUp only searches forward from the note-on, which could miss a
            // partner standing earlier, so the object is looked up in the whole list. Times are
            // compared as text because a NaN never equals itself as a number.
            lines.push_back (juce::String::toHexString (e->message.getRawData(), e->message.getRawDataSize()).toStdString() + " @" + juce::String (e->message.getTimeStamp()).toStdString() + " -> " + std::to_string (e->noteOffObject == nullptr ? -1 : s.getIndexOf (e->noteOffObject)));
        }

        return lines;
    };

    for (int c = 0; c < 100000; ++c)
    {
        juce::MidiMessageSequence expected;
        // 0 to 23 events, so empty sequences occur as well.
        const int numEvents = random.nextInt (24);

        // Only the times 0 to 3 are used, so many events share one and their order within it
        // matters.
        for (int i = 0; i < numEvents; ++i)
            expected.addEvent (randomEvent ((double) random.nextInt (4)));

        // About a quarter of the cases get bad times, on roughly one event in three: 0, -1, -2 or
        // NaN. They are set after all events are in, so the list isn't sorted again.
        if (random.nextInt (4) == 0)
            for (int i = 0; i < numEvents; ++i)
                if (random.nextInt (3) == 0)
                    expected.getEventPointer (i)->message.setTimeStamp (random.nextBool() ? -(double) random.nextInt (3) : std::numeric_limits<double>::quiet_NaN());

        // Copied before either sequence is paired, so both start from identical events, bad times
        // included.
        auto actual = expected;
        const int passes = 1 + random.nextInt (2);

        for (int p = 0; p < passes; ++p)
        {
            expected.updateMatchedPairs();
            MidiNotePairing::updateMatchedPairs (actual);
        }

        const auto want = describeAll (expected);
        // Ends the test at the first difference, so the message names the earliest failing case.
        ASSERT_EQ (describeAll (actual), want) << "case " << c << ", paired " << passes << " times";
    }
}
