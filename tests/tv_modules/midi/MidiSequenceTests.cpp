/*
 * Checks the sequence class by itself, without a player or audio blocks. MIDI files are built in
 * memory and imported, which rescales their ticks to 960 per quarter, and the result is read back
 * as tracks, as a value tree, as an event list in samples or as rectangles for drawing. Several
 * tests go there and back again and compare both ends. At 48 kHz and 120 BPM, the values used for
 * event lists, one tick is 25 samples.
 */
#include "tv_modules/midi/TovelMidiSequence.h"

#include "resources/DictionaryProviders.h"
#include "resources/PoolHelpers.h"

#include <gtest/gtest.h>

using namespace tovel;

namespace midi_sequence_tests
{
// Takes notes as number, start tick and end tick. The events are sorted before pairing, which
// searches forward from a note-on.
juce::MidiMessageSequence makeTrack (std::initializer_list<std::tuple<int, double, double>> notes)
{
    juce::MidiMessageSequence track;

    for (const auto& [note, on, off] : notes)
    {
        track.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), on);
        track.addEvent (juce::MidiMessage::noteOff (1, note), off);
    }

    track.sort();
    track.updateMatchedPairs();
    return track;
}

// Goes through a MIDI file, so the tracks pass the same import as a loaded file; with a timeFormat
// other than 960 their ticks would be rescaled.
TovelMidiSequence::Ptr makeSequence (std::initializer_list<juce::MidiMessageSequence> tracks, short timeFormat = 960)
{
    juce::MidiFile file;
    file.setTicksPerQuarterNote (timeFormat);

    for (const auto& t : tracks)
        file.addTrack (t);

    TovelMidiSequence::Ptr seq = new TovelMidiSequence();
    seq->loadFrom (file);
    return seq;
}

// Leaves the loop points at their defaults; tests that need others set them on the result.
TovelMidiSequence::TimeSignature signature (double bars, double nom, double den)
{
    TovelMidiSequence::TimeSignature s;
    s.numBars = bars;
    s.nominator = nom;
    s.denominator = den;
    return s;
}
} // namespace midi_sequence_tests

using namespace midi_sequence_tests;

TEST (MidiSequence, LengthsFromBarsAndFromEvents)
{
    // A sequence without tracks must give zeros and an empty list, also for a target area of no
    // size.
    TovelMidiSequence empty;
    EXPECT_EQ (empty.getLength(), 0.0);
    EXPECT_EQ (empty.getLengthInQuarters(), 0.0);
    EXPECT_TRUE (empty.getNoteRectangles ({}).isEmpty());

    TovelMidiSequence bars;
    // Two bars of 3/4 are 6 quarters, and 6 times 960 gives 5760 ticks. No track is needed for
    // this.
    bars.setLengthFromTimeSignature (signature (2, 3, 4));
    EXPECT_DOUBLE_EQ (bars.getLengthInQuarters(), 6.0);
    EXPECT_DOUBLE_EQ (bars.getLength(), 5760.0);

    // The length in ticks looks at every track, the length in quarters at the first one only.
    // Tracks edited through event lists carry no bar count (24000 samples per quarter).
    auto seq = TovelMidiSequence::Ptr (new TovelMidiSequence());

    seq->createEmptyTrack();
    seq->createEmptyTrack();

    // The longer track first: an edit never reaches past the length it finds.
    for (auto [track, note, on, off] : { std::tuple { 1, 62, 24000, 96000 }, std::tuple { 0, 60, 0, 48000 } })
    {
        TovelEvent a (TovelEvent::Type::NoteOn, 1, note, 100), b (TovelEvent::Type::NoteOff, 1, note, 0);
        a.setTimeStamp (on);
        b.setTimeStamp (off);
        // The list is written to the current track, so the index has to be set before each load.
        seq->setCurrentTrackIndex (track);
        seq->loadFromEventList ({ a, b }, 120.0, 48000.0);
    }

    EXPECT_EQ (seq->getNumTracks(), 2);
    // Track 1 ends at sample 96000, which is 4 quarters or 3840 ticks. Track 0 ends at 48000, the
    // 2 quarters expected below.
    EXPECT_DOUBLE_EQ (seq->getLength(), 3840.0);
    EXPECT_DOUBLE_EQ (seq->getLengthInQuarters(), 2.0);
}

// The file has 480 ticks per quarter, so the import doubles every time: the note from 240 to 480
// comes out as 480 to 960. The signature is taken from the first track although that track itself
// is not kept.
TEST (MidiSequence, ImportRescalesTicksKeepsLastSignatureAndDropsMetaOnlyTracks)
{
    juce::MidiFile file;
    file.setTicksPerQuarterNote (480);

    juce::MidiMessageSequence meta;
    meta.addEvent (juce::MidiMessage::timeSignatureMetaEvent (3, 4), 0);
    meta.addEvent (juce::MidiMessage::timeSignatureMetaEvent (6, 8), 0);
    meta.addEvent (juce::MidiMessage::tempoMetaEvent (500000), 0);
    file.addTrack (meta);
    file.addTrack (makeTrack ({ { 60, 240, 480 }, { 64, 960, 1440 } }));

    TovelMidiSequence seq;
    seq.loadFrom (file);

    ASSERT_EQ (seq.getNumTracks(), 1) << "the meta-only track is dropped";
    EXPECT_EQ (seq.getTimeSignature().nominator, 6.0);
    EXPECT_EQ (seq.getTimeSignature().denominator, 8.0);

    const auto* track = seq.getTrack (0);
    const double expected[] = { 480, 960, 1920, 2880 };

    ASSERT_EQ (track->getNumEvents(), 4);

    for (int i = 0; i < 4; ++i)
        EXPECT_DOUBLE_EQ (track->getEventPointer (i)->message.getTimeStamp(), expected[i]) << i;

    // 2880 ticks = 3 quarters = 6 eighths = one bar of 6/8.
    EXPECT_DOUBLE_EQ (seq.getTimeSignature().numBars, 1.0);
}

// The events end at tick 1500 while the signature spans three bars of 3/4, or 8640 ticks, so the
// length shows which of the two the restored sequence uses.
TEST (MidiSequence, ExportAndRestoreReproduceEverything)
{
    auto seq = makeSequence ({ makeTrack ({ { 60, 0, 480 }, { 67, 1000, 1500 } }), makeTrack ({ { 48, 10, 20 } }) });
    seq->setId ("groove");
    auto sig = signature (3, 3, 4);
    sig.loopStart = 0.25;
    sig.loopEnd = 0.75;
    seq->setLengthFromTimeSignature (sig);

    TovelMidiSequence restored;
    restored.restoreFromValueTree (seq->exportAsValueTree());

    EXPECT_EQ (restored.getId(), "groove");
    ASSERT_EQ (restored.getNumTracks(), 2);

    for (int t = 0; t < 2; ++t)
    {
        ASSERT_EQ (restored.getTrack (t)->getNumEvents(), seq->getTrack (t)->getNumEvents());

        for (int i = 0; i < seq->getTrack (t)->getNumEvents(); ++i)
        {
            const auto& a = seq->getTrack (t)->getEventPointer (i)->message;
            const auto& b = restored.getTrack (t)->getEventPointer (i)->message;
            // Times are compared exactly: a value tree round trip must not round them. The
            // description covers the type, note, velocity and channel of a message.
            EXPECT_EQ (a.getTimeStamp(), b.getTimeStamp());
            EXPECT_EQ (a.getDescription(), b.getDescription());
        }
    }

    const auto& r = restored.getTimeSignature();
    EXPECT_EQ (r.numBars, 3.0);
    EXPECT_EQ (r.nominator, 3.0);
    EXPECT_EQ (r.loopStart, 0.25);
    EXPECT_EQ (r.loopEnd, 0.75);
    EXPECT_DOUBLE_EQ (restored.getLength(), 3 * 3 * 960.0) << "fixed by the stored bars, not by the events";
}

// Damaged data must leave a sequence without tracks. What happens to the time signature depends on
// how far the restore gets: text that does not decode ends it before the signature is read, while
// a failure to decompress still leaves the signature restored.
TEST (MidiSequence, BadDataRestoresNoTracks)
{
    auto good = makeSequence ({ makeTrack ({ { 60, 0, 480 } }) }).get()->exportAsValueTree();

    // A frame that declares 100 MB of content: above the 64 MB that MIDI data may expand to.
    juce::MemoryBlock huge;
    {
        // Zero-filled content packs into a small frame, so the size that the frame declares is
        // tested and not a large input.
        juce::MemoryBlock content (100 * 1024 * 1024, true);
        PlainCompressor c;
        huge = c.compressInternal (content);
    }

    struct Case
    {
        const char* name;
        juce::String data;
        bool restoresSignature;
    };

    const Case cases[] = {
        { "bad base64", "no separator", false },
        { "not zstd", juce::MemoryBlock ("garbage!", 8).toBase64Encoding(), true },
        { "too large", huge.toBase64Encoding(), true },
    };

    for (const auto& c : cases)
    {
        auto v = good.createCopy();
        v.setProperty ("Data", c.data, nullptr);
        // Five bars mark the signature as restored, since a new sequence has zero. The change is
        // made on a copy, so the cases do not affect each other.
        v.getChildWithName ("TimeSignature").setProperty ("NumBars", 5.0, nullptr);

        TovelMidiSequence seq;
        seq.restoreFromValueTree (v);
        EXPECT_EQ (seq.getNumTracks(), 0) << c.name;
        EXPECT_EQ (seq.getTimeSignature().numBars, c.restoresSignature ? 5.0 : 0.0) << c.name;
    }
}

TEST (MidiSequence, EventListDropsNotesThatCollapseButCountsTheirIds)
{
    // The note at 1000 has no length: it is dropped, and the next note gets id 3, not 2.
    auto seq = makeSequence ({ makeTrack ({ { 60, 0, 960 }, { 62, 960, 1920 }, { 64, 1000, 1000 }, { 65, 1920, 2880 } }) });
    seq->setLengthFromTimeSignature (signature (1, 4, 4));

    const auto list = seq->getEventList (48000.0, 120.0); // 24000 samples per quarter

    // Three of the four notes remain, with two events each.
    ASSERT_EQ (list.size(), 6);
    juce::Array<int> ids;

    for (const auto& e : list)
        if (e.isNoteOn())
            ids.add (e.getEventId());

    EXPECT_EQ (ids, juce::Array<int> ({ 0, 1, 3 }));
    // The first note-off and the second note-on share this time, tick 960, so the check holds
    // whichever comes first.
    EXPECT_EQ (list[1].getTimeStamp(), 24000);

    for (const auto& e : list)
        EXPECT_TRUE (e.getNoteNumber() != 64);
}

// No length is set from a signature here. The second note lies at samples 24000 and 48000, so a
// far note-off that had wrapped or dropped to zero would no longer be last in the list.
TEST (MidiSequence, EventListSaturatesTicksBeyondTheSampleRange)
{
    // A note-off 2^28 ticks away is 6.7e9 samples at 48 kHz: an int cast of that was undefined
    // (and landed on sample 0 in release builds, ending the note at once).
    auto seq = makeSequence ({ makeTrack ({ { 60, 0, 268435456.0 }, { 62, 960, 1920 } }) });
    const auto list = seq->getEventList (48000.0, 120.0);

    ASSERT_EQ (list.size(), 4);
    EXPECT_TRUE (list.getLast().isNoteOff());
    EXPECT_EQ (list.getLast().getNoteNumber(), 60);
    // The bound is loose, about 134 million samples, as the test asks for a far time and not for a
    // certain limit.
    EXPECT_GT (list.getLast().getTimeStamp(), 1 << 27) << "the far note-off stays far";

    for (const auto& e : list)
        EXPECT_GE (e.getTimeStamp(), 0);
}

TEST (MidiSequence, EventListRoundTripBakesTransposeAndKeepsTrackIndexRules)
{
    auto seq = makeSequence ({ makeTrack ({ { 60, 0, 960 } }), makeTrack ({ { 40, 0, 10 } }) });
    seq->setLengthFromTimeSignature (signature (1, 4, 4));

    auto list = seq->getEventList (48000.0, 120.0);
    // Only the note-on is transposed; its note-off keeps an amount of zero, and the import has to
    // give it the pitch of the note it ends, 60 + 5 = 65.
    list.getReference (0).setTransposeAmount (5);
    // The two calls take their arguments in opposite order: getEventList() wants the sample rate
    // first, loadFromEventList() the tempo.
    seq->loadFromEventList (list, 120.0, 48000.0);

    const auto* track = seq->getTrack (0);
    ASSERT_EQ (track->getNumEvents(), 2);
    EXPECT_EQ (track->getEventPointer (0)->message.getNoteNumber(), 65);
    EXPECT_EQ (track->getEventPointer (1)->message.getNoteNumber(), 65) << "the note-off follows its note-on";
    EXPECT_EQ (track->getEventPointer (1)->message.getTimeStamp(), 960.0);
    EXPECT_NE (track->getEventPointer (0)->noteOffObject, nullptr);

    // With two tracks, 0 and 1 are valid. An index outside is ignored and neither clamped nor
    // stored, so the current track stays 0.
    for (int index : { -1, 2 })
    {
        seq->setCurrentTrackIndex (index);
        EXPECT_EQ (seq->getCurrentTrackIndex(), 0) << index;
    }

    seq->setCurrentTrackIndex (1);
    EXPECT_EQ (seq->getCurrentTrackIndex(), 1);
}

// The 3840 ticks fill the width of 400, so the first note is 960 / 3840 * 400 = 100 wide and the
// second starts at 200. The 128 keys share the height, with key 127 at the top. The target's own
// offset of 10 is not added to the result.
TEST (MidiSequence, NoteRectanglesScaleToTheTarget)
{
    auto seq = makeSequence ({ makeTrack ({ { 127, 0, 960 }, { 0, 1920, 3840 } }) });
    const auto rects = seq->getNoteRectangles ({ 10.0f, 10.0f, 400.0f, 128.0f });

    ASSERT_EQ (rects.getNumRectangles(), 2);
    EXPECT_EQ (rects.getRectangle (0), juce::Rectangle<float> (0.0f, 0.0f, 100.0f, 1.0f));
    EXPECT_EQ (rects.getRectangle (1), juce::Rectangle<float> (200.0f, 127.0f, 200.0f, 1.0f));
}

// A hostile file of a few megabytes as a user drops it into the pool and the player takes it:
// a million note-ons on one key, each after a text event. Read, imported, stored with the
// player's state and restored in one pass each (the test's CTest timeout guards against passes
// that scan ahead from every note-on or delete events one at a time).
TEST (MidiSequence, AHostileFileOfAMillionNoteOnsLoadsStoresAndRestores)
{
    constexpr int numNoteOns = 1000000;
    // No note-offs are added. They come from reading the file, which ends a held note when its key
    // is struck again.
    juce::MidiMessageSequence track;

    for (int i = 0; i < numNoteOns; ++i)
    {
        track.addEvent (juce::MidiMessage::textMetaEvent (1, "x"), (double) i);
        track.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), (double) i);
    }

    juce::MidiFile file;
    file.setTicksPerQuarterNote (960);
    file.addTrack (track);
    juce::MemoryOutputStream bytes;
    ASSERT_TRUE (file.writeTo (bytes));
    EXPECT_GT (bytes.getDataSize(), (size_t) 6000000);

    SharedFileReference<juce::MidiFile> pooled;
    // The stream does not copy its data, and the block it points to is a temporary that lasts
    // until the end of this statement, so loadData() must have finished reading when it returns.
    PoolHelpers::loadData (std::make_unique<juce::MemoryInputStream> (bytes.getMemoryBlock(), false), pooled);
    ASSERT_EQ (pooled.getFile()->getNumTracks(), 1);
    EXPECT_EQ (pooled.getFile()->getTrack (0)->getNumEvents(), 3 * numNoteOns - 1 + 1) << "a note-off before every later note-on, and the end of the track";

    TovelMidiSequence::Ptr seq = new TovelMidiSequence();
    seq->loadFrom (*pooled.getFile());
    ASSERT_EQ (seq->getNumTracks(), 1);
    const auto* imported = seq->getTrack (0);
    // A million note-ons and a note-off for all but the last, which no later note-on ends.
    ASSERT_EQ (imported->getNumEvents(), 2 * numNoteOns - 1) << "the text events are dropped";
    // The note-on at tick 0 is ended by the one at tick 1. The events then run on, off, on, so
    // index 2 below is the second note-on, which ends at tick 2.
    EXPECT_EQ (imported->getTimeOfMatchingKeyUp (0), 1.0);

    TovelMidiSequence restored;
    restored.restoreFromValueTree (seq->exportAsValueTree());
    ASSERT_EQ (restored.getNumTracks(), 1);
    EXPECT_EQ (restored.getTrack (0)->getNumEvents(), 2 * numNoteOns - 1);
    EXPECT_EQ (restored.getTrack (0)->getTimeOfMatchingKeyUp (2), 2.0);
}

// Repeated notes on one key, each note-off at the next note-on's tick (as in most files): an
// edit or a recording writes the event list back, and every note keeps its length.
TEST (MidiSequence, AnEventListRoundTripKeepsRepeatedNotesOnOneKey)
{
    constexpr int numNotes = 64;
    juce::MidiMessageSequence track;

    for (int i = 0; i < numNotes; ++i)
    {
        track.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 960.0 * i);
        track.addEvent (juce::MidiMessage::noteOff (1, 60), 960.0 * (i + 1));
    }

    track.sort();
    track.updateMatchedPairs();
    auto seq = makeSequence ({ track });
    // The notes fill 16 bars exactly, 64 times 960 or 61440 ticks. The 17th bar keeps the last
    // note-off away from the end of the sequence.
    seq->setLengthFromTimeSignature (signature (numNotes / 4 + 1, 4, 4));

    // The second pass starts from a track that loadFromEventList() wrote itself, so an order of
    // events that it can write but not read back correctly would show up here.
    for (int pass = 0; pass < 2; ++pass)
    {
        seq->loadFromEventList (seq->getEventList (48000.0, 120.0), 120.0, 48000.0);
        const auto* result = seq->getTrack (0);
        int numNoteOns = 0;

        for (const auto* e : *result)
        {
            if (! e->message.isNoteOn())
                continue;

            // Where a note-off and a note-on share a tick, the note-off has to come first.
            // Otherwise it would be paired with the new note, which would then have no length, and
            // the earlier one would be left open.
            ASSERT_NE (e->noteOffObject, nullptr) << "note " << numNoteOns << ", pass " << pass;
            EXPECT_EQ (e->message.getTimeStamp(), 960.0 * numNoteOns) << "pass " << pass;
            EXPECT_EQ (e->noteOffObject->message.getTimeStamp(), 960.0 * (numNoteOns + 1)) << "note " << numNoteOns << ", pass " << pass;
            ++numNoteOns;
        }

        EXPECT_EQ (numNoteOns, numNotes) << "pass " << pass;
    }
}
