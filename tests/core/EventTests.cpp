/*
 * Takes events from MIDI message to numbered note: messages convert to events and back, a fixed
 * buffer of 256 holds them by time or by index, and an id pass over that buffer gives a note-off
 * the id of the note-on it ends. IdFixture refills one buffer for each block while its id table
 * keeps the sounding notes, so a note started in one block can be ended in a later one. The last
 * two tests feed MIDI blocks to the keyboard state and check the order its listeners see, and what
 * happens to a block that meets an edit of the listener list.
 */
#include "core/events/CustomKeyboardState.h"
#include "core/events/EventIdTable.h"
#include "core/events/TovelEventBuffer.h"
#include "support/AllocationGuard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <future>
#include <limits>
#include <thread>
#include <vector>

using namespace tovel;
using Type = TovelEvent::Type;

TEST (TovelEvent, ConvertsMidiMessages)
{
    struct Case
    {
        const char* what;
        juce::MidiMessage message;
        Type type;
        int channel, number, value;
    };

    // A 14-bit pitch wheel value is split into 7-bit halves: 8197 gives 8197 & 127 = 5 as the
    // number and 8197 >> 7 = 64 as the value. Channel pressure has a single data byte, which is
    // stored in both fields. Messages the engine has no type for become an Empty event with
    // channel 0.
    const Case cases[] = {
        { "note on", juce::MidiMessage::noteOn (2, 60, (juce::uint8) 100), Type::NoteOn, 2, 60, 100 },
        { "velocity-0 note on", juce::MidiMessage (0x90, 61, 0), Type::NoteOff, 1, 61, 0 },
        { "note off", juce::MidiMessage::noteOff (16, 62, (juce::uint8) 40), Type::NoteOff, 16, 62, 40 },
        { "controller", juce::MidiMessage::controllerEvent (3, 74, 99), Type::Controller, 3, 74, 99 },
        { "controller 123", juce::MidiMessage::allNotesOff (4), Type::AllNotesOff, 4, 123, 0 },
        { "pitch wheel", juce::MidiMessage::pitchWheel (1, 8192 + 5), Type::PitchBend, 1, 5, 64 },
        { "poly aftertouch", juce::MidiMessage::aftertouchChange (1, 64, 33), Type::Aftertouch, 1, 64, 33 },
        { "channel pressure", juce::MidiMessage::channelPressureChange (5, 77), Type::Aftertouch, 5, 77, 77 },
        { "program change", juce::MidiMessage::programChange (6, 12), Type::ProgramChange, 6, 12, 0 },
        { "sysex", juce::MidiMessage::createSysExMessage ("\x01\x02", 2), Type::Empty, 0, 0, 0 },
        { "clock", juce::MidiMessage::midiClock(), Type::Empty, 0, 0, 0 },
        { "song position", juce::MidiMessage::songPositionPointer (4), Type::Empty, 0, 0, 0 },
    };

    for (const auto& c : cases)
    {
        const TovelEvent e (c.message);
        EXPECT_EQ (e.getType(), c.type) << c.what;
        EXPECT_EQ (e.getChannel(), c.channel) << c.what;
        EXPECT_EQ (e.getNumber(), c.number) << c.what;
        EXPECT_EQ (e.getValue(), c.value) << c.what;
    }

    // The two halves join again without loss: 96 * 128 + 57 = 12345.
    EXPECT_EQ (TovelEvent (juce::MidiMessage::pitchWheel (1, 12345)).getPitchWheelValue(), 12345);
}

TEST (TovelEvent, ConvertsBackToMidi)
{
    TovelEvent on (Type::NoteOn, 3, 120, 200);
    // Transposition is applied on the way out: 120 + 10 = 130, and 130 & 127 = 2. The velocity is
    // treated differently, as 200 is limited to 127.
    on.setTransposeAmount (10);
    const auto m = on.toMidiMessage();
    EXPECT_TRUE (m.isNoteOn());
    EXPECT_EQ (m.getNoteNumber(), 2) << "note is masked, not limited";
    EXPECT_EQ (m.getVelocity(), 127);
    EXPECT_EQ (m.getChannel(), 3);

    EXPECT_TRUE (TovelEvent (Type::NoteOff, 1, 60, 50).toMidiMessage().isNoteOff());
    EXPECT_TRUE (TovelEvent (Type::AllNotesOff, 2, 0, 0).toMidiMessage().isAllNotesOff());
    EXPECT_TRUE (TovelEvent (Type::ProgramChange, 1, 7, 0).toMidiMessage().isProgramChange());
    EXPECT_EQ (TovelEvent (Type::ProgramChange, 1, 7, 0).toMidiMessage().getRawDataSize(), 2);
    // JUCE counts channels from 1, so status nibble 0 reads back as channel 1.
    EXPECT_EQ (TovelEvent (Type::Controller, 0, 7, 9).toMidiMessage().getChannel(), 1) << "channel 0 gives nibble 0";

    // A volume fade has no MIDI counterpart. It becomes a system exclusive message without
    // content, just the start and end bytes, which a receiver can skip.
    const auto fade = TovelEvent (Type::VolumeFade, 1, 0, 0).toMidiMessage();
    ASSERT_EQ (fade.getRawDataSize(), 2);
    EXPECT_EQ (fade.getRawData()[0], 0xf0);
    EXPECT_EQ (fade.getRawData()[1], 0xf7);
}

TEST (TovelEvent, FieldsAndFlags)
{
    TovelEvent e (Type::NoteOn, 1, 69, 100);
    EXPECT_DOUBLE_EQ (e.getFrequency(), 440.0);
    e.setCoarseDetune (12);
    EXPECT_DOUBLE_EQ (e.getFrequency(), 880.0);
    // Coarse detune goes back to zero so that only the fine detune acts. It counts in cents: -100
    // is one semitone down, a factor of 2^(-1/12), or about 415.3 Hz.
    e.setCoarseDetune (0);
    e.setFineDetune (-100);
    EXPECT_NEAR (e.getFrequency(), 440.0 * std::pow (2.0, -1.0 / 12.0), 1e-9);

    // Both marks are set before the timestamp is written, so that a write which disturbed them
    // would show in the checks below.
    e.setArtificial();
    e.setIgnored (true);
    e.setTimeStamp (2000000000);
    EXPECT_EQ (e.getTimeStamp(), TovelEvent::maxTimeStamp) << "clamped, never wrapped";
    EXPECT_TRUE (e.isArtificial());
    EXPECT_TRUE (e.isIgnored());

    e.setTimeStamp (-5);
    EXPECT_EQ (e.getTimeStamp(), 0);
    e.addToTimeStamp (10);
    // 10 - 20 would be -10; the sum is held at 0, just as a negative value is when set directly.
    e.addToTimeStamp (-20);
    EXPECT_EQ (e.getTimeStamp(), 0);
    EXPECT_TRUE (e.isArtificial() && e.isIgnored()) << "the marks survive every timestamp write";

    e.setIgnored (false);
    EXPECT_FALSE (e.isIgnored());

    EXPECT_EQ (TovelEvent().getTypeAsText(), "Empty");
    EXPECT_EQ (TovelEvent (Type::ProgramChange, 1, 0, 0).getTypeAsText(), "ProgramChange");
    // A type number outside the enum is still given a text, so a damaged event can be logged.
    EXPECT_EQ (TovelEvent ((Type) 200, 1, 0, 0).getTypeAsText(), "Undefined");
}

namespace
{
// Makes a note-on at the given time. The buffer tests use the note number as a label to tell apart
// events with the same timestamp.
TovelEvent at (int timeStamp, int note = 60)
{
    TovelEvent e (Type::NoteOn, 1, note, 100);
    e.setTimeStamp (timeStamp);
    return e;
}
} // namespace

TEST (TovelEventBuffer, InsertsSortedAfterEqualTimestampsAndDropsWhenFull)
{
    TovelEventBuffer b;
    b.insertSorted (at (5, 1));
    b.insertSorted (at (5, 2));
    b.insertSorted (at (3, 3));

    // The event at 3 comes first. The two at 5 keep the order in which they were inserted, so a
    // note-on and note-off at the same time do not change places.
    ASSERT_EQ (b.getNumUsed(), 3);
    EXPECT_EQ (b.getEvent (0).getNoteNumber(), 3);
    EXPECT_EQ (b.getEvent (1).getNoteNumber(), 1);
    EXPECT_EQ (b.getEvent (2).getNoteNumber(), 2);

    b.clear();

    // Event i gets timestamp i, so in the full buffer an event's index equals its time. The index
    // checks below rely on this.
    for (int i = 0; i < TovelEventBuffer::capacity; ++i)
        b.insertSorted (at (i));

    b.insertSorted (at (0, 99));
    EXPECT_EQ (b.getNumUsed(), 256);
    EXPECT_EQ (b.getEvent (0).getNoteNumber(), 60) << "the 257th event was dropped, not inserted";
    EXPECT_EQ (b.getNumDroppedEvents(), 1);

    // A note-off is never the one that goes: it takes the place of the latest event that does
    // not end a note. An ignored event gives up its slot first, and that loses nothing.
    TovelEvent off (Type::NoteOff, 1, 60, 0);
    // Time 100 is already held at index 100, so the note-off belongs at index 101.
    off.setTimeStamp (100);
    EXPECT_TRUE (b.insertSorted (off));
    EXPECT_EQ (b.getNumDroppedEvents(), 2);
    EXPECT_TRUE (b.getEvent (101).isNoteOff()) << "after the one at the same time";
    // The events at 101 to 254 each moved up by one slot, so the last slot now holds 254.
    EXPECT_EQ (b.getEvent (255).getTimeStamp(), 254) << "the note-on at 255 made room";

    // Slot 3 is given up, so the events at 4 to 7 move down to indices 3 to 6, and the new event
    // at time 7 lands behind them at index 7. The drop count stays the same.
    b.getEventReference (3).setIgnored (true);
    EXPECT_TRUE (b.insertSorted (at (7, 98)));
    EXPECT_EQ (b.getNumDroppedEvents(), 2) << "the ignored event sounded nowhere";
    EXPECT_EQ (b.getEvent (7).getNoteNumber(), 98);

    b.clear();
    EXPECT_EQ (b.getNumUsed(), 0);
    // Reads a slot beyond the count on purpose: clearing also empties the slot and does not just
    // reset the count.
    EXPECT_TRUE (b.getEventReference (0).isEmpty());
}

TEST (TovelEventBuffer, InsertsAtAnIndexAndAppendsPastTheHeldEvents)
{
    struct Case
    {
        int numHeld, index;
        std::vector<int> notes; // the held events are notes 1, 2, 3..., the new one is 99
    };

    // An index outside the held events is brought to the nearest end: negative ones insert at the
    // front, too large ones append. The int limits are included because index arithmetic could
    // overflow there.
    const Case cases[] = {
        { 0, 0, { 99 } },
        { 0, 5, { 99 } },
        { 3, 0, { 99, 1, 2, 3 } },
        { 3, 1, { 1, 99, 2, 3 } },
        { 3, 3, { 1, 2, 3, 99 } },
        // Past the count: appends instead of leaving a stale slot between.
        { 3, 7, { 1, 2, 3, 99 } },
        { 3, std::numeric_limits<int>::max(), { 1, 2, 3, 99 } },
        { 3, -1, { 99, 1, 2, 3 } },
        { 3, std::numeric_limits<int>::min(), { 99, 1, 2, 3 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.numHeld << " held, index " << c.index);
        TovelEventBuffer b;

        // A stale event beyond the count must never come back.
        b.insertEventAt (at (0, 77), 0);
        b.clear();

        for (int i = 0; i < c.numHeld; ++i)
            b.insertEventAt (at (i, i + 1), i);

        EXPECT_TRUE (b.insertEventAt (at (0, 99), c.index));
        std::vector<int> notes;

        // Iteration covers just the held events, so a stale slot counted by mistake would appear
        // as an extra note.
        for (const auto& e : b)
            notes.push_back (e.getNoteNumber());

        EXPECT_EQ (notes, c.notes);
    }
}

TEST (TovelEventBuffer, AnInsertAtAnIndexIntoAFullBufferGivesUpAnIgnoredSlotAndKeepsTheOrder)
{
    // The indices lie before, on and right after the ignored slot 5, far behind it, at the end and
    // out of range on both sides, because removing slot 5 shifts whatever follows it.
    for (const int index : { 0, 5, 6, 200, TovelEventBuffer::capacity, std::numeric_limits<int>::max(), -3 })
    {
        SCOPED_TRACE (index);
        TovelEventBuffer b;

        // The timestamp equals the index for all 256 slots, while the note wraps at 128 to stay
        // within the MIDI range.
        for (int i = 0; i < TovelEventBuffer::capacity; ++i)
            ASSERT_TRUE (b.insertEventAt (at (i, i % 128), i));

        b.getEventReference (5).setIgnored (true);
        ASSERT_TRUE (b.isFull());

        // The ignored slot goes; the new event lands before the event that held the index.
        std::vector<int> expected;

        for (int i = 0; i < TovelEventBuffer::capacity; ++i)
            if (i != 5)
                expected.push_back (i);

        const int clamped = juce::jlimit (0, TovelEventBuffer::capacity, index);
        // The index refers to the buffer as it was before slot 5 went. For index 200 the new event
        // goes before stamp 200, and for index 5 it goes before stamp 6, the next one left. At 256
        // nothing matches and it is appended.
        const auto before = std::find_if (expected.begin(), expected.end(), [&] (int t) { return t >= clamped && t != 5; });
        expected.insert (before, 999);

        // Stamp 999 is out of time order nearly everywhere it lands, which shows that this call
        // places by index and does not sort.
        EXPECT_TRUE (b.insertEventAt (at (999, 99), index));
        std::vector<int> stamps;

        for (const auto& e : b)
            stamps.push_back (e.getTimeStamp());

        EXPECT_EQ (stamps, expected);

        // Full again with nothing to give up: a note-on is dropped and nothing moves.
        EXPECT_FALSE (b.insertEventAt (at (998, 98), index));
        EXPECT_EQ (b.getNumUsed(), TovelEventBuffer::capacity);
    }
}

TEST (TovelEventBuffer, SortsAndIteratesWithSkipFlags)
{
    TovelEventBuffer b;
    // Inserting by index leaves the times unsorted as 9, 2, 4, which gives sort() something to do.
    b.insertEventAt (at (9, 1), 0);
    b.insertEventAt (at (2, 2), 1);
    b.insertEventAt (at (4, 3), 2);
    b.sort();
    EXPECT_EQ (b.getEvent (0).getTimeStamp(), 2);
    EXPECT_EQ (b.getEvent (2).getTimeStamp(), 9);

    // After sorting, the notes are 2, 3, 1. Note 2 becomes ignored, note 3 artificial and note 1
    // stays plain, so each combination of skip flags yields a different list.
    b.getEventReference (0).setIgnored (true);
    b.getEventReference (1).setArtificial();

    struct Case
    {
        bool skipIgnored, skipArtificial;
        std::vector<int> notes;
    };

    const Case cases[] = {
        { false, false, { 2, 3, 1 } },
        { true, false, { 3, 1 } },
        { false, true, { 2, 1 } },
        { true, true, { 1 } },
    };

    for (const auto& c : cases)
    {
        TovelEventBuffer::Iterator it (b);
        std::vector<int> seen;

        while (auto* e = it.next (c.skipIgnored, c.skipArtificial))
            seen.push_back (e->getNoteNumber());

        EXPECT_EQ (seen, c.notes) << c.skipIgnored << c.skipArtificial;
        EXPECT_EQ (it.next(), nullptr) << "stays at the end";
    }
}

namespace
{
struct IdFixture : public ::testing::Test
{
    // Must be declared before the table, which is constructed with a reference to it and reads it
    // in each id pass.
    TovelEventBuffer master;
    EventIdTable table { master };

    // Feeds one block of events through the id pass and returns the events as they left it.
    std::vector<TovelEvent> block (std::initializer_list<TovelEvent> events)
    {
        // Only the buffer is emptied. The table keeps the notes that still sound, and that is what
        // links one block() call to the next.
        master.clear();

        for (const auto& e : events)
            master.insertSorted (e);

        table.assignEventIds();
        // Returns copies, so a test can still inspect the events after the next block has refilled
        // the buffer. Ignored events are included.
        return { master.begin(), master.end() };
    }
};

TovelEvent on (int channel, int note) { return TovelEvent (Type::NoteOn, channel, note, 100); }
TovelEvent off (int channel, int note) { return TovelEvent (Type::NoteOff, channel, note, 0); }
} // namespace

TEST_F (IdFixture, NoteOffsTakeTheIdsOfTheirNoteOnsInOrder)
{
    auto ons = block ({ on (1, 60), on (1, 60) });
    const auto first = ons[0].getEventId(), second = ons[1].getEventId();
    EXPECT_EQ (second, first + 1);
    // The first note-on takes the table's own place for channel 1, note 60. The second finds it
    // occupied and goes to the overflow list.
    EXPECT_EQ (table.getNumOverflowEntries(), 1);

    auto offs = block ({ off (1, 60), off (1, 60) });
    // The oldest note-on is matched first: the first note-off gets the id from the table and the
    // second gets the one that waited in the overflow list.
    EXPECT_EQ (offs[0].getEventId(), first);
    EXPECT_EQ (offs[1].getEventId(), second);
    EXPECT_FALSE (offs[0].isIgnored() || offs[1].isIgnored());
    EXPECT_EQ (table.getNumOverflowEntries(), 0);
}

TEST_F (IdFixture, NoteOffWithoutNoteOnIsIgnored)
{
    auto transposed = on (4, 60);
    transposed.setTransposeAmount (7);
    block ({ transposed });

    // The failed match must also leave the note on channel 4 sounding, as the next block still
    // ends it.
    EXPECT_TRUE (block ({ off (3, 60) })[0].isIgnored()) << "another channel";

    const auto matching = block ({ off (4, 60) })[0];
    EXPECT_FALSE (matching.isIgnored());
    // The note-off was built without a transpose amount and takes it from its note-on. Without
    // that it would end a different pitch from the one that sounds.
    EXPECT_EQ (matching.getTransposeAmount(), 7);

    block ({ on (1, 64) });
    // Both events have timestamp 0, and sorted insertion keeps their order, so the table is
    // emptied before the note-off looks for its note.
    auto afterPanic = block ({ TovelEvent (Type::AllNotesOff, 1, 0, 0), off (1, 64) });
    EXPECT_TRUE (afterPanic[1].isIgnored()) << "AllNotesOff forgets every sounding note";
}

TEST_F (IdFixture, CounterWrapsAndArtificialNotesAreFoundById)
{
    // Ids are 16 bits wide: after 65535 the counter goes on with 0 and then 1.
    table.setCounter (65535);
    EXPECT_EQ (block ({ on (1, 1) })[0].getEventId(), 65535);
    EXPECT_EQ (block ({ on (1, 2) })[0].getEventId(), 0);
    EXPECT_EQ (block ({ on (1, 3) })[0].getEventId(), 1);

    auto artificial = on (2, 70);
    artificial.setArtificial();
    // Writes the new id into the event passed in, which is where the next line reads it.
    table.addArtificialNoteOn (artificial);
    const auto id = artificial.getEventId();
    EXPECT_EQ (id, 2) << "real and artificial note-ons share the counter";

    auto artificialOff = off (2, 70);
    artificialOff.setArtificial();
    EXPECT_EQ (table.lookupNoteOnId (artificialOff), id);

    const auto taken = table.takeArtificialNoteOn (id);
    EXPECT_EQ (taken.getNoteNumber(), 70);
    EXPECT_EQ (taken.getEventId(), id);
    // Taking a note empties its slot, so a second take returns an empty event instead of ending
    // the note twice.
    EXPECT_TRUE (table.takeArtificialNoteOn (id).isEmpty()) << "taken once only";

    // A slot never written holds what a default event holds, byte for byte.
    const TovelEvent never = table.takeArtificialNoteOn ((uint16_t) (id + 9000)), empty;
    EXPECT_EQ (std::memcmp (&never, &empty, sizeof (TovelEvent)), 0);

    block ({ on (5, 40) });
    // A lookup only reads: it neither marks the note-off as ignored nor needs it to be in the
    // buffer.
    EXPECT_NE (table.lookupNoteOnId (off (5, 40)), 0);
    EXPECT_EQ (table.lookupNoteOnId (off (5, 41)), 0);
}

TEST_F (IdFixture, FullOverflowListKeepsFurtherNotesOut)
{
    // One note in the table, 255 counted in the overflow list, then one more that is not counted.
    for (int i = 0; i < 257; ++i)
        block ({ on (1, 60) });

    EXPECT_EQ (table.getNumOverflowEntries(), EventIdTable::maxOverflowCount);

    int ignored = 0;

    // The 257 note-offs meet 256 remembered notes, one in the table and 255 in the list. The one
    // that finds none is ignored.
    for (int i = 0; i < 257; ++i)
        ignored += block ({ off (1, 60) })[0].isIgnored() ? 1 : 0;

    EXPECT_EQ (ignored, 1);
}

TEST_F (IdFixture, EventWorkAllocatesNothing)
{
    // The zero counts at the end prove something only if the guard really sees allocations in this
    // build.
    VELMORA_REQUIRE_ALLOCATION_GUARD();

    TovelEventBuffer other;
    // Created after the fixture and the second buffer, so that their own setup is not counted.
    velmora::test::AllocationGuard guard;

    for (int round = 0; round < 10; ++round)
    {
        master.clear();

        // 300 events are more than the 256 slots, so each round also takes the path for a full
        // buffer. An odd i repeats the channel and note of the even i before it: i = 5 ends the
        // note that i = 4 started, channel 5, note 4.
        for (int i = 0; i < 300; ++i)
            master.insertSorted (i % 2 == 0 ? on (1 + i % 16, i % 128) : off (1 + (i - 1) % 16, (i - 1) % 128));

        master.sort();
        table.assignEventIds();
        other.copyFrom (master);
        // The copy already fills the second buffer, so this call has to cope with a lack of room,
        // again without allocating.
        other.addEvents (master);
        other.subtractFromTimeStamps (3);

        auto e = on (1, 1);
        table.addArtificialNoteOn (e);
        table.takeArtificialNoteOn (e.getEventId());
    }

    EXPECT_EQ (guard.getNumAllocations(), 0);
    // Frees are counted too, since releasing memory can block the audio thread just as allocating
    // it can.
    EXPECT_EQ (guard.getNumDeallocations(), 0);
}

// A keyboard showing per-note expression must see a note's bend after the note that it bends,
// when both come in one block.
TEST (CustomKeyboardState, ExpressionReachesItsListenersInTheBlocksOrderAmongTheNotes)
{
    struct Recorder : public CustomKeyboardState::MidiMessageListener
    {
        explicit Recorder (CustomKeyboardState& s) : state (s) {}

        // Takes a snapshot at each expression message: whether note 60 is held on that channel at
        // that very moment. If the notes were applied before or after the whole block, the three
        // answers would be equal.
        void handleExpressionMessage (const juce::MidiMessage& m) override { noteWasOn.push_back (state.isNoteOn (m.getChannel(), 60)); }

        CustomKeyboardState& state;
        std::vector<bool> noteWasOn;
    };

    CustomKeyboardState state;
    Recorder recorder (state);
    state.addMidiMessageListener (&recorder);

    juce::MidiBuffer midi;
    // The bend at 0 comes before the note, the controller at 16 while it is held and the pressure
    // at 32 after its end, which gives false, true, false. The note messages themselves add no
    // entry.
    midi.addEvent (juce::MidiMessage::pitchWheel (2, 1000), 0);
    midi.addEvent (juce::MidiMessage::noteOn (2, 60, (juce::uint8) 100), 8);
    midi.addEvent (juce::MidiMessage::controllerEvent (2, 74, 30), 16);
    midi.addEvent (juce::MidiMessage::noteOff (2, 60), 24);
    midi.addEvent (juce::MidiMessage::channelPressureChange (2, 50), 32);
    state.processEngineMidi (midi, 64);

    EXPECT_EQ (recorder.noteWasOn, (std::vector<bool> { false, true, false }));
    // The recorder is destroyed before the state, which must not keep a pointer to it.
    state.removeMidiMessageListener (&recorder);
}

// A block that meets a listener edit on another thread neither waits for it nor forgets its
// notes: they reach the held keys, in order, with the next block.
TEST (CustomKeyboardState, ABlockMeetingAListenerEditKeepsItsNotesForTheNext)
{
    CustomKeyboardState state;
    std::promise<void> editing, done;
    std::thread editor ([&] {
        // Holds the edit open on the second thread until the test sets "done".
        const CustomKeyboardState::ListenerEdit edit (state);
        editing.set_value();
        done.get_future().wait();
    });
    // Waits until the edit is really open; otherwise the block could come first and meet nothing.
    editing.get_future().wait();

    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (3, 60, (juce::uint8) 100), 0);
    midi.addEvent (juce::MidiMessage::noteOn (3, 62, (juce::uint8) 100), 4);
    midi.addEvent (juce::MidiMessage::noteOff (3, 60), 8);
    // This call has to return while the edit is still open. If it waited for the edit, the test
    // would hang, as "done" is set further down on this same thread.
    state.processEngineMidi (midi, 64);
    EXPECT_FALSE (state.isNoteOn (3, 62)) << "no listener may be called during the edit";

    done.set_value();
    // After the join the edit has ended, so the next block can deliver what was kept.
    editor.join();

    juce::MidiBuffer next;
    next.addEvent (juce::MidiMessage::noteOn (3, 64, (juce::uint8) 100), 0);
    state.processEngineMidi (next, 64);
    // The kept block plays first: 60 starts and ends, 62 starts and stays, then 64 follows from
    // the new block. Losing the order or the note-off would leave 60 held.
    EXPECT_FALSE (state.isNoteOn (3, 60));
    EXPECT_TRUE (state.isNoteOn (3, 62));
    EXPECT_TRUE (state.isNoteOn (3, 64));
    state.releaseAllKeys();
}
