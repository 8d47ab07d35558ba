// The MIDI player with files from the MIDI-file pool: a table of files (no notes, a time
// signature without meter, one note, overlapping notes, 960 ticks per quarter) loaded, looped
// and overdubbed with every note ending; recorded notes paired by the recording's own ids; the
// pools a load and a save use; a save under a file-size limit; the player search with depths;
// the clients' base type; the transport, the recording buffer and the listeners changed while
// the audio thread plays and records (and a learned controller that changes the track there);
// a note beyond the timestamp range; and loops played once per turn at host rates from 8 to
// 192 kHz and block sizes from 1 to 4096.

#include "core/controller/SampleManager.h"
#include "core/midi/MidiProcessorChain.h"
#include "core/threading/LockHelpers.h"
#include "resources/ExpansionHandler.h"
#include "resources/FrontendHandler.h"
#include "resources/PoolBase.h"
#include "resources/PoolCollection.h"
#include "support/AllocationGuard.h"
#include "support/FileSizeLimit.h"
#include "support/LogCapture.h"
#include "support/MessageThread.h"
#include "support/SimulatedAudioThread.h"
#include "support/TemporaryHome.h"
#include "support/TestMainController.h"
#include "support/TestSynths.h"
#include "support/TimeBounds.h"
#include "tools/TempoSyncTable.h"
#include "tv_modules/effects/MidiMetronome.h"
#include "tv_modules/midi/MidiControllerAutomationHandler.h"
#include "tv_modules/midi/MidiPlayer.h"
#include "tv_modules/midi/MidiPlayerBaseType.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <limits>
#include <map>
#include <sys/resource.h>
#include <thread>

using namespace tovel;
using namespace velmora::test;

namespace midi_player_file_tests
{
constexpr double playerRate = 48000.0; // 24000 samples per quarter at 120 BPM
constexpr int playerBlockSize = 512;

struct FileNote
{
    int number;
    int on, off; // in the file's ticks
};

struct FileCase
{
    const char* name;
    short ticksPerQuarter;
    int nominator, denominatorPower; // -1: no time signature event
    std::vector<FileNote> notes;
};

/** A format-1 file: one track with the time signature, a tempo and the notes. */
bool writeMidiFile (const juce::File& f, const FileCase& c)
{
    juce::MidiMessageSequence track;

    if (c.nominator >= 0)
    {
        const juce::uint8 meta[] = { 0xff, 0x58, 0x04, (juce::uint8) c.nominator, (juce::uint8) c.denominatorPower, 0x18, 0x08 };
        track.addEvent (juce::MidiMessage (meta, (int) sizeof (meta)), 0.0);
    }

    track.addEvent (juce::MidiMessage::tempoMetaEvent (500000), 0.0);

    for (const auto& n : c.notes)
    {
        track.addEvent (juce::MidiMessage::noteOn (1, n.number, (juce::uint8) 100), n.on);
        track.addEvent (juce::MidiMessage::noteOff (1, n.number), n.off);
    }

    track.updateMatchedPairs();

    juce::MidiFile file;
    file.setTicksPerQuarterNote (c.ticksPerQuarter);
    file.addTrack (track);

    f.deleteFile();
    juce::FileOutputStream out (f);
    return out.openedOk() && file.writeTo (out);
}

struct Heard
{
    bool isNoteOn;
    int number;
    int64_t time;
};

struct PlayerRig : public ::testing::Test
{
    ScopedTemporaryHome home;
    ScopedTemporaryFolder folder { "velmora-midi-files" };
    TestMainController mc;
    std::unique_ptr<TestSynth> synth = std::make_unique<TestSynth> (&mc);
    MidiPlayer* player = nullptr;
    TovelEventBuffer buffer;
    int64_t elapsed = 0;

    PlayerRig()
    {
        player = new MidiPlayer (&mc, "player");
        player->setOwnerSynth (synth.get());
        synth->getMidiProcessorChain()->getHandler()->add (player, nullptr);
        synth->prepareToPlay (playerRate, playerBlockSize);
        player->prepareToPlay (playerRate, playerBlockSize);
    }

    PoolHelpers::Reference reference (const juce::File& f) { return PoolHelpers::Reference (&mc, f.getFullPathName(), FileHandlerBase::MidiFiles); }

    std::vector<Heard> block (std::vector<TovelEvent> input = {})
    {
        buffer.clear();

        for (auto& e : input)
            buffer.insertSorted (e);

        synth->getMidiProcessorChain()->processEventBuffer (buffer, playerBlockSize);

        std::vector<Heard> out;

        for (const auto& e : buffer)
            if (e.isNoteOnOrOff())
                out.push_back ({ e.isNoteOn(), e.getNoteNumber(), elapsed + e.getTimeStamp() });

        elapsed += playerBlockSize;
        return out;
    }

    std::vector<Heard> run (int numBlocks)
    {
        std::vector<Heard> all;

        for (int i = 0; i < numBlocks; ++i)
            for (const auto& p : block())
                all.push_back (p);

        return all;
    }

    /** Stops and plays on until the note-offs waiting in the future buffer are out. */
    void stopAndDrain (std::vector<Heard>& played)
    {
        player->stop (0);

        for (const auto& p : run (400))
            played.push_back (p);
    }

    void waitForTheLoadingThread()
    {
        auto& sm = mc.getSampleManager();
        ASSERT_TRUE (pumpUntil ([&] { return (player->getRecordState() == 2 || player->getRecordState() == 0) && ! sm.isPreloading() && ! sm.hasPendingFunctions(); }, (int) (5000 * velmora::test::timeBoundScale)));
    }

    static TovelEvent note (bool on, int number, uint16_t id, int timestamp)
    {
        TovelEvent e (on ? TovelEvent::Type::NoteOn : TovelEvent::Type::NoteOff, 1, number, on ? 100 : 0);
        e.setEventId (id);
        e.setTimeStamp (timestamp);
        return e;
    }
};

/** Every note-on has a later note-off of its number: the count per number never goes below
    zero and ends at zero. */
::testing::AssertionResult everyNoteEnds (const std::vector<Heard>& played)
{
    std::map<int, int> open;

    for (const auto& p : played)
    {
        auto& n = open[p.number];
        n += p.isNoteOn ? 1 : -1;

        if (n < 0)
            return ::testing::AssertionFailure() << "a note-off of " << p.number << " before its note-on at " << p.time;
    }

    for (const auto& [number, n] : open)
        if (n != 0)
            return ::testing::AssertionFailure() << n << " notes of " << number << " never end";

    return ::testing::AssertionSuccess();
}

int countNoteOns (const std::vector<Heard>& played)
{
    return (int) std::count_if (played.begin(), played.end(), [] (const Heard& p) { return p.isNoteOn; });
}

/** Every note-on of the current track has its note-off. */
::testing::AssertionResult everyNoteOfTheTrackEnds (const TovelMidiSequence& seq, int expectedNotes)
{
    const SpinReadWriteLock::ScopedReadLock sl (seq.getLock());
    auto* track = seq.getTrack();

    if (track == nullptr)
        return ::testing::AssertionFailure() << "no track";

    int notes = 0;

    for (const auto* h : *track)
    {
        if (! h->message.isNoteOn())
            continue;

        ++notes;

        if (h->noteOffObject == nullptr)
            return ::testing::AssertionFailure() << "note " << h->message.getNoteNumber() << " at tick " << h->message.getTimeStamp() << " has no note-off";
    }

    if (notes != expectedNotes)
        return ::testing::AssertionFailure() << notes << " notes instead of " << expectedNotes;

    return ::testing::AssertionSuccess();
}
} // namespace midi_player_file_tests

using namespace midi_player_file_tests;

//==============================================================================
TEST_F (PlayerRig, FilesLoadLoopAndOverdubWithEveryNoteEnding)
{
    const std::vector<FileCase> cases {
        { "no notes (0 bars)", 480, 4, 2, {} },
        { "time signature numerator 0", 96, 0, 2, { { 60, 0, 96 }, { 64, 192, 288 } } },
        { "one note", 480, 3, 2, { { 67, 0, 240 } } },
        { "overlapping notes", 480, 4, 2, { { 60, 0, 960 }, { 60, 480, 1440 }, { 62, 240, 1200 }, { 64, 1800, 1920 } } },
        { "960 ticks per quarter", 960, 6, 3, { { 48, 0, 960 }, { 55, 480, 2400 }, { 72, 2880, 5760 } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        player->clearSequences();
        elapsed = 0;

        const auto file = folder.getChildFile (juce::String (c.name).replaceCharacters (" ()", "___") + ".mid");
        ASSERT_TRUE (writeMidiFile (file, c));

        ScopedLogCapture log;
        ASSERT_TRUE (player->loadSequenceFromPool (reference (file)));
        auto seq = player->getCurrentSequence();
        ASSERT_NE (seq, nullptr);

        const auto& sig = seq->getTimeSignature();
        ASSERT_TRUE (std::isfinite (seq->getLength()));
        ASSERT_TRUE (std::isfinite (sig.numBars));

        if (c.nominator == 0)
        {
            EXPECT_EQ (sig.nominator, 4.0);
            EXPECT_EQ (sig.denominator, 4.0);
            EXPECT_TRUE (log.lines.joinIntoString ("\n").contains ("read as 4/4")) << log.lines.joinIntoString ("\n");
        }

        const int numNotes = (int) c.notes.size();
        const double lengthInSamples = seq->getLength() / 960.0 * 24000.0;

        // Looped: three times round (at least a second), every note-on with its note-off.
        player->setAttribute (MidiPlayer::LoopEnabled, 1.0f, juce::dontSendNotification);
        ASSERT_TRUE (player->play (0));
        auto played = run (juce::jmax (100, (int) (3.0 * lengthInSamples / playerBlockSize) + 2));
        stopAndDrain (played);

        if (numNotes > 0)
        {
            EXPECT_GE (countNoteOns (played), 3 * numNotes) << "every note, every time round";
        }

        EXPECT_TRUE (everyNoteEnds (played));

        // Overdub: one note is still held when the recording ends, and its id is one the copied
        // notes use too (ids 0 .. n-1); another plays in full.
        ASSERT_TRUE (player->play (0));
        block();
        player->record (0);
        waitForTheLoadingThread();
        ASSERT_EQ (player->getRecordState(), 2);

        block ({ note (true, 90, 1, 100) });
        block ({ note (true, 91, 7, 200) });
        block ({ note (false, 91, 7, 300) });
        block();
        player->stop (0);
        waitForTheLoadingThread();
        run (400); // the note-offs of the notes played meanwhile

        seq = player->getCurrentSequence();
        EXPECT_TRUE (everyNoteOfTheTrackEnds (*seq, numNotes + 2));
        EXPECT_GT (seq->getLength(), 0.0) << "the recording gave the sequence its length";

        // Heard again, looped, the recorded notes end too.
        elapsed = 0;
        ASSERT_TRUE (player->play (0));
        played = run (juce::jmax (100, (int) (2.0 * seq->getLength() / 960.0 * 24000.0 / playerBlockSize) + 2));
        stopAndDrain (played);

        EXPECT_GE (countNoteOns (played), numNotes + 2);
        EXPECT_TRUE (everyNoteEnds (played));
    }
}

TEST_F (PlayerRig, RecordedNotesPairByTheRecordingsOwnIds)
{
    // Three copied notes take the ids 0, 1 and 2; a fresh engine gives a played note id 1..3.
    const FileCase c { "three notes", 960, 4, 2, { { 60, 0, 480 }, { 62, 960, 1440 }, { 64, 1920, 2400 } } };
    const auto file = folder.getChildFile ("three.mid");
    ASSERT_TRUE (writeMidiFile (file, c));
    ASSERT_TRUE (player->loadSequenceFromPool (reference (file)));

    ASSERT_TRUE (player->play (0));
    player->record (0);
    waitForTheLoadingThread();

    // Held to the end with id 2 (a copied note's id), and a full note with id 1.
    block ({ note (true, 80, 2, 64) });
    block ({ note (true, 81, 1, 64) });
    block ({ note (false, 81, 1, 128) });
    block();
    player->stop (0);
    waitForTheLoadingThread();

    auto seq = player->getCurrentSequence();
    ASSERT_TRUE (everyNoteOfTheTrackEnds (*seq, 5));

    const SpinReadWriteLock::ScopedReadLock sl (seq->getLock());
    std::map<int, std::pair<double, double>> notes;

    for (const auto* h : *seq->getTrack())
        if (h->message.isNoteOn() && h->noteOffObject != nullptr)
            notes[h->message.getNoteNumber()] = { h->message.getTimeStamp(), h->noteOffObject->message.getTimeStamp() };

    // The copied notes keep their own ends (the last one a tick short: the copy ends one tick
    // before the sequence does).
    EXPECT_EQ (notes[60], std::make_pair (0.0, 480.0));
    EXPECT_EQ (notes[62], std::make_pair (960.0, 1440.0));
    EXPECT_EQ (notes[64], std::make_pair (1920.0, 2399.0));
    EXPECT_NEAR (notes[81].second - notes[81].first, 576.0 / 24000.0 * 960.0, 1.0e-6) << "the full note keeps its length (one block and 64 samples)";
    EXPECT_GT (notes[80].second, notes[80].first) << "the held note ends at the recording's end";
}

TEST_F (PlayerRig, ALoopPointOrAnEditOfASequenceWithoutBarsKeepsItsLength)
{
    // A file's sequence counts its bars from its events; a new one has none at all.
    const FileCase c { "short", 960, 4, 2, { { 60, 0, 240 }, { 62, 480, 720 }, { 64, 1200, 1440 } } };
    const auto file = folder.getChildFile ("short.mid");
    ASSERT_TRUE (writeMidiFile (file, c));
    ASSERT_TRUE (player->loadSequenceFromPool (reference (file)));

    TovelMidiSequence::Ptr fresh = new TovelMidiSequence();
    fresh->createEmptyTrack();
    player->addSequence (fresh, true);
    player->applyEventListAsUndoableEdit ({ note (true, 70, 0, 0), note (false, 70, 0, 12000) });
    EXPECT_DOUBLE_EQ (fresh->getLength(), 480.0) << "one edit of a new sequence keeps its events' length";

    fresh->setLengthFromTimeSignature ({});
    EXPECT_DOUBLE_EQ (fresh->getLength(), 480.0) << "a signature without bars fixes no length";

    player->setAttribute (MidiPlayer::LoopEnd, 0.5f, juce::dontSendNotification);
    EXPECT_DOUBLE_EQ (fresh->getLength(), 480.0);
    EXPECT_DOUBLE_EQ (player->getLoopEnd(), 1.0) << "a loop is at least one beat (the whole of this one)";

    player->setAttribute (MidiPlayer::CurrentSequence, 1.0f, juce::dontSendNotification);
    auto seq = player->getCurrentSequence();
    seq->setLengthFromTimeSignature ([&] {
        auto s = seq->getTimeSignature();
        s.numBars = 0.0;
        return s;
    }());
    ASSERT_DOUBLE_EQ (seq->getLength(), 1440.0);

    player->setAttribute (MidiPlayer::LoopStart, 0.0f, juce::dontSendNotification);
    player->setAttribute (MidiPlayer::LoopEnd, 1.0f, juce::dontSendNotification);
    EXPECT_DOUBLE_EQ (seq->getLength(), 1440.0) << "a loop point keeps the length";

    // 70 blocks are 35840 samples: once through the 36000 of the sequence.
    ASSERT_TRUE (player->play (0));
    auto played = run (70);
    stopAndDrain (played);
    EXPECT_EQ (countNoteOns (played), 3);
    EXPECT_TRUE (everyNoteEnds (played));
}

TEST_F (PlayerRig, AMeterlessTimeSignatureIsReadAsFourFourEverywhere)
{
    TovelMidiSequence::TimeSignature broken;
    broken.numBars = 2.0;
    broken.nominator = 0.0;
    broken.denominator = std::numeric_limits<double>::quiet_NaN();

    TovelMidiSequence seq;
    seq.setLengthFromTimeSignature (broken);
    EXPECT_EQ (seq.getTimeSignature().nominator, 4.0);
    EXPECT_EQ (seq.getTimeSignature().denominator, 4.0);
    EXPECT_DOUBLE_EQ (seq.getLength(), 2.0 * 4.0 * 960.0);

    auto tree = seq.getTimeSignature().exportAsValueTree();
    tree.setProperty ("Nominator", 0.0, nullptr);
    tree.setProperty ("NumBars", -3.0, nullptr);
    TovelMidiSequence::TimeSignature restored;
    restored.restoreFromValueTree (tree);
    EXPECT_EQ (restored.nominator, 4.0);
    EXPECT_EQ (restored.numBars, 0.0);

    // A denominator power the toolkit would shift by unchecked.
    const FileCase c { "huge power", 480, 4, 200, { { 60, 0, 480 } } };
    const auto file = folder.getChildFile ("power.mid");
    ASSERT_TRUE (writeMidiFile (file, c));
    ScopedLogCapture log;
    ASSERT_TRUE (player->loadSequenceFromPool (reference (file)));
    EXPECT_EQ (player->getCurrentSequence()->getTimeSignature().denominator, 4.0);
    EXPECT_EQ (log.lines.size(), 1);

    for (const auto& e : player->getCurrentSequence()->getEventList (playerRate, 120.0))
        EXPECT_GE (e.getTimeStamp(), 0);
}

TEST_F (PlayerRig, AStoredMeterNoFileCanHoldIsReadAsFourFourAndTheSequenceStillSaves)
{
    struct Case
    {
        const char* name;
        double numBars, nominator, denominator;
    };

    // A state names its numbers freely: a denominator the toolkit's power search never reaches
    // (the save hung), a numerator past a byte, and a length past any double.
    const Case cases[] = {
        { "denominator past every power", 2.0, 3.0, 1.5e9 },
        { "numerator past a byte", 2.0, 1.0e30, 4.0 },
        { "bars past any length", 1.0e300, 200.0, 1.0e-300 },
    };

    int n = 0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto tree = TovelMidiSequence::TimeSignature().exportAsValueTree();
        tree.setProperty ("NumBars", c.numBars, nullptr);
        tree.setProperty ("Nominator", c.nominator, nullptr);
        tree.setProperty ("Denominator", c.denominator, nullptr);
        TovelMidiSequence::TimeSignature restored;
        restored.restoreFromValueTree (tree);
        ASSERT_EQ (restored.nominator, 4.0);
        ASSERT_EQ (restored.denominator, 4.0);

        TovelMidiSequence::Ptr seq = new TovelMidiSequence();
        seq->createEmptyTrack();
        seq->setLengthFromTimeSignature (restored);
        ASSERT_TRUE (std::isfinite (seq->getLength()));
        ASSERT_LE (seq->getLength(), (double) std::numeric_limits<int>::max()) << "the ticks a file holds";

        player->addSequence (seq, true);
        const auto file = folder.getChildFile ("meter" + juce::String (n++) + ".mid");
        ASSERT_TRUE (player->saveAsMidiFile (file.getFullPathName(), 0));
        ASSERT_TRUE (player->loadSequenceFromPool (reference (file)));
        EXPECT_EQ (player->getCurrentSequence()->getTimeSignature().nominator, 4.0);
        player->clearSequences();
    }
}

//==============================================================================
TEST_F (PlayerRig, LoadsAndSavesGoThroughTheRightPool)
{
    auto& expansions = mc.getExpansionHandler();
    const auto expansionFolder = expansions.getExpansionFolder().getChildFile ("Brass");
    ASSERT_TRUE (expansionFolder.getChildFile ("MidiFiles").createDirectory());
    ASSERT_TRUE (Expansion::getExpansionInfoFile (expansionFolder, 0).replaceWithText ("<ExpansionInfo Name=\"Brass\"/>"));
    expansions.setExpansionType ("FilesOnly");
    auto* brass = expansions.getExpansionFromName ("Brass");
    ASSERT_NE (brass, nullptr);

    const FileCase c { "riff", 480, 4, 2, { { 60, 0, 480 } } };
    ASSERT_TRUE (writeMidiFile (expansionFolder.getChildFile ("MidiFiles/riff.mid"), c));

    // A pool tells its listeners only the latest of its events (the load's handle goes at once,
    // so that is a removal): any event names the pool that read the file.
    struct EventCounter : public PoolBase::Listener
    {
        void poolEntryAdded() override { ++added; }
        void poolEntryRemoved() override { ++added; }
        void poolEntryChanged (PoolHelpers::Reference) override { ++added; }
        int added = 0;
    } expansionAdds, projectAdds;

    auto* expansionPool = brass->getPoolCollection()->getMidiFilePool();
    auto* projectPool = mc.getFrontendHandler()->getPoolCollection()->getMidiFilePool();
    pumpFor (100); // what the expansion's creation told its pools
    expansionPool->addListener (&expansionAdds);
    projectPool->addListener (&projectAdds);

    const PoolHelpers::Reference ref (&mc, "{EXP::Brass}riff.mid", FileHandlerBase::MidiFiles);
    ASSERT_TRUE (player->loadSequenceFromPool (ref));
    EXPECT_TRUE (pumpUntil ([&] { return expansionAdds.added > 0; })) << "the expansion's pool read it";
    pumpFor (50);
    EXPECT_EQ (projectAdds.added, 0);
    expansionPool->removeListener (&expansionAdds);
    projectPool->removeListener (&projectAdds);

    // A failed load changes nothing.
    const int before = player->getNumSequences();
    EXPECT_FALSE (player->loadSequenceFromPool (reference (folder.getChildFile ("missing.mid"))));
    ASSERT_TRUE (folder.getChildFile ("text.mid").replaceWithText ("not a MIDI file"));
    EXPECT_FALSE (player->loadSequenceFromPool (reference (folder.getChildFile ("text.mid"))));
    EXPECT_EQ (player->getNumSequences(), before);

    // A saved file is in its pool as it is on disk now: a new track, and a replaced one.
    const auto saved = folder.getChildFile ("saved.mid");
    const auto savedRef = reference (saved);
    ASSERT_TRUE (player->saveAsMidiFile (saved.getFullPathName(), 1));
    ASSERT_TRUE (projectPool->getWeakReferenceToEntry (savedRef).isValid());
    EXPECT_EQ (projectPool->getWeakReferenceToEntry (savedRef).getData()->getFile()->getNumTracks(), 2);

    ASSERT_TRUE (player->saveAsMidiFile (saved.getFullPathName(), 0));
    const auto entry = projectPool->getWeakReferenceToEntry (savedRef);
    ASSERT_TRUE (entry.isValid());
    EXPECT_EQ (entry.getData()->getFile()->getNumTracks(), 2);
    EXPECT_EQ (expansionPool->getWeakReferenceToEntry (savedRef).getData(), nullptr);
}

TEST_F (PlayerRig, ASaveTheDiskCutsShortIsReportedAndKeepsTheOldFile)
{
    const FileCase c { "long", 480, 4, 2, {} };
    auto notes = c;

    for (int i = 0; i < 64; ++i)
        notes.notes.push_back ({ 40 + i % 40, i * 120, i * 120 + 60 });

    const auto source = folder.getChildFile ("source.mid");
    ASSERT_TRUE (writeMidiFile (source, notes));
    ASSERT_TRUE (player->loadSequenceFromPool (reference (source)));

    const auto target = folder.getChildFile ("small.mid");
    ASSERT_TRUE (writeMidiFile (target, { "small", 480, 4, 2, {} }));
    juce::MemoryBlock before;
    ASSERT_TRUE (target.loadFileAsData (before));
    ASSERT_LT (before.getSize(), 512u);

    // Files may not grow past 512 bytes (a full disk or a quota acts the same): the write is cut
    // short without an error from the stream.
    bool written = true;
    {
        const velmora::test::ScopedFileSizeLimit limit (512);
        written = player->saveAsMidiFile (target.getFullPathName(), 0);
    }

    EXPECT_FALSE (written) << "a file cut short is not saved";
    juce::MemoryBlock after;
    ASSERT_TRUE (target.loadFileAsData (after));
    EXPECT_EQ (after, before) << "the old file stays as it was";
}

//==============================================================================
TEST_F (PlayerRig, PlayersAreFoundDepthFirstWithTheirDepths)
{
    TestSynth inner (&mc, 2, "inner");
    auto* second = new MidiPlayer (&mc, "second");
    second->setOwnerSynth (&inner);
    inner.getMidiProcessorChain()->getHandler()->add (second, nullptr);

    auto* third = new MidiPlayer (&mc, "third");
    third->setOwnerSynth (synth.get());
    synth->getMidiProcessorChain()->getHandler()->add (third, nullptr);

    juce::Array<int> depths;
    const auto found = MidiPlayer::findPlayers (synth.get(), &depths);
    ASSERT_EQ (found.size(), 2);
    EXPECT_EQ (found[0].get(), player);
    EXPECT_EQ (found[1].get(), third);
    EXPECT_EQ (depths, juce::Array<int> ({ 2, 2 })) << "synth, its MIDI chain, the players";

    EXPECT_EQ (MidiPlayer::findPlayers (inner.getMidiProcessorChain(), &depths).getFirst().get(), second);
    EXPECT_EQ (depths, juce::Array<int> ({ 1 }));
    EXPECT_EQ (MidiPlayer::findPlayers (second, &depths).size(), 1);
    EXPECT_EQ (depths, juce::Array<int> ({ 0 })) << "the start itself";
    EXPECT_EQ (MidiPlayer::findPlayers (synth.get()).size(), 2) << "without depths";
}

namespace
{
struct TestClient : public MidiPlayerBaseType
{
    using MidiPlayerBaseType::MidiPlayerBaseType;

    int getPreferredHeight() const override { return noteViewerHeight; }
    void sequenceLoaded (TovelMidiSequence::Ptr) override { ++loaded; }
    void sequencesCleared() override { ++cleared; }
    void sequenceIndexChanged() override { ++sequenceChanges; }
    void trackIndexChanged() override { ++trackChanges; }

    int loaded = 0, cleared = 0, sequenceChanges = 0, trackChanges = 0;
};
} // namespace

TEST_F (PlayerRig, ClientsHearSequencesAndIndexChanges)
{
    EXPECT_EQ (MidiPlayerBaseType::fileDropperHeight, 40);
    EXPECT_EQ (MidiPlayerBaseType::noteViewerHeight, 80);
    EXPECT_EQ (MidiPlayerBaseType::scriptObjectHeight, 0);

    auto client = std::make_unique<TestClient> (player);
    EXPECT_EQ (client->getPlayer(), player);
    EXPECT_EQ (client->getPreferredHeight(), 80);
    EXPECT_EQ (player->getNumSequenceListeners(), 1);

    TovelMidiSequence::Ptr a = new TovelMidiSequence(), b = new TovelMidiSequence();
    a->createEmptyTrack();
    a->createEmptyTrack();
    b->createEmptyTrack();
    player->addSequence (a, true);
    player->addSequence (b, false);

    ASSERT_TRUE (pumpUntil ([&] { return client->loaded >= 1 && client->sequenceChanges == 1; }));
    EXPECT_EQ (client->trackChanges, 1) << "the first message finds track 1 where 0 was stored";

    player->setAttribute (MidiPlayer::CurrentTrack, 2.0f, juce::sendNotification);
    player->sendChangeMessage();
    ASSERT_TRUE (pumpUntil ([&] { return client->trackChanges == 2; }));
    EXPECT_EQ (client->sequenceChanges, 1) << "the sequence stayed";

    player->setAttribute (MidiPlayer::CurrentSequence, 2.0f, juce::sendNotification);
    player->sendChangeMessage();
    ASSERT_TRUE (pumpUntil ([&] { return client->sequenceChanges == 2; }));

    // Clearing tells the clients by itself.
    player->clearSequences();
    ASSERT_TRUE (pumpUntil ([&] { return client->cleared == 1; }));

    client.reset();
    EXPECT_EQ (player->getNumSequenceListeners(), 0) << "the client left the list";
    EXPECT_EQ (player->getNumChangeListeners(), 0);

    // A client may outlive its player.
    auto orphan = std::make_unique<TestClient> (new MidiPlayer (&mc, "short-lived"));
    delete orphan->getPlayer();
    EXPECT_EQ (orphan->getPlayer(), nullptr);
    orphan->changeListenerCallback (nullptr);
    orphan.reset();
}

//==============================================================================
TEST_F (PlayerRig, TransportRecordingAndListenersChangeWhileTheAudioThreadPlays)
{
    const FileCase c { "busy", 960, 4, 2, { { 60, 0, 240 }, { 64, 480, 720 }, { 67, 960, 1200 } } };
    const auto file = folder.getChildFile ("busy.mid");
    ASSERT_TRUE (writeMidiFile (file, c));
    ASSERT_TRUE (player->loadSequenceFromPool (reference (file)));

    struct Listener : public MidiPlayer::SequenceListener
    {
        void sequenceLoaded (TovelMidiSequence::Ptr) override {}
        void sequencesCleared() override {}
        void playbackChanged (int, int) override { ++changes; }
        std::atomic<int> changes { 0 };
    };

    std::atomic<uint16_t> nextId { 100 };
    TovelEventBuffer audioBuffer;

    // Blocks under the audio lock, as the engine's own; each one plays a short note to record.
    SimulatedAudioThread audio (
        mc, [&] {
            audioBuffer.clear();
            const auto id = nextId.fetch_add (1);
            audioBuffer.insertSorted (note (true, 70, id, 8));
            audioBuffer.insertSorted (note (false, 70, id, 200));
            synth->getMidiProcessorChain()->processEventBuffer (audioBuffer, playerBlockSize);
        },
        SimulatedAudioThread::locked());

    std::vector<std::unique_ptr<Listener>> listeners;

    for (int i = 0; i < 60; ++i)
    {
        switch (i % 6)
        {
            case 0: player->play (0); break;
            case 1: player->record (0); break;
            case 2: player->setAttribute (MidiPlayer::CurrentTrack, 1.0f, juce::dontSendNotification); break;
            case 3: player->stop (0); break;
            case 4:
                player->clearSequences();
                player->loadSequenceFromPool (reference (file));
                break;
            default: player->setAttribute (MidiPlayer::CurrentSequence, 1.0f, juce::dontSendNotification); break;
        }

        listeners.push_back (std::make_unique<Listener>());
        player->addSequenceListener (listeners.back().get());

        if (i % 3 == 0)
        {
            player->removeSequenceListener (listeners.front().get());
            listeners.erase (listeners.begin());
        }

        pumpFor (2);
        audio.waitForBlocks (audio.getNumBlocks() + 2);
    }

    player->stop (0);
    audio.waitForBlocks (audio.getNumBlocks() + 4);
    audio.stop();
    waitForTheLoadingThread();

    // Whatever was recorded, the sequence is whole.
    auto seq = player->getCurrentSequence();
    ASSERT_NE (seq, nullptr);
    const SpinReadWriteLock::ScopedReadLock sl (seq->getLock());

    for (const auto* h : *seq->getTrack())
    {
        if (h->message.isNoteOn())
        {
            EXPECT_NE (h->noteOffObject, nullptr) << h->message.getNoteNumber() << " at " << h->message.getTimeStamp();
        }
    }
}

namespace
{
/** Counts the sequences released on the audio thread. */
struct TrackedSequence : public TovelMidiSequence
{
    TrackedSequence (std::atomic<std::thread::id>& audio, std::atomic<int>& count) : audioThread (audio), releasedOnAudio (count) {}
    ~TrackedSequence() override
    {
        if (std::this_thread::get_id() == audioThread.load())
            ++releasedOnAudio;
    }

    std::atomic<std::thread::id>& audioThread;
    std::atomic<int>& releasedOnAudio;
};
} // namespace

TEST_F (PlayerRig, RemovedSequencesAreNeverReleasedOnTheAudioThread)
{
    MidiMetronome metronome (&mc, "metronome");
    metronome.setPlayer (player);
    metronome.setAttribute (MidiMetronome::Enabled, 1.0f, juce::dontSendNotification);
    metronome.prepareToPlay (playerRate, playerBlockSize);

    std::atomic<std::thread::id> audioThread;
    std::atomic<int> releasedOnAudio { 0 };
    TovelEventBuffer audioEvents;
    juce::AudioSampleBuffer audioOut (2, playerBlockSize);

    // A sequence of one bar with a note on every beat.
    auto makeSequence = [&] {
        TovelMidiSequence::Ptr seq = new TrackedSequence (audioThread, releasedOnAudio);
        juce::MidiMessageSequence track;

        for (int beat = 0; beat < 4; ++beat)
        {
            track.addEvent (juce::MidiMessage::noteOn (1, 60 + beat, (juce::uint8) 100), beat * 960.0);
            track.addEvent (juce::MidiMessage::noteOff (1, 60 + beat), beat * 960.0 + 480.0);
        }

        track.updateMatchedPairs();
        juce::MidiFile file;
        file.setTicksPerQuarterNote (960);
        file.addTrack (track);
        seq->loadFrom (file);
        return seq;
    };

    player->addSequence (makeSequence(), true);
    player->play (0);

    // The engine's blocks: the player and the metronome that reads its sequence, under the
    // audio lock.
    SimulatedAudioThread audio (
        mc, [&] {
            audioThread = std::this_thread::get_id();
            audioEvents.clear();
            synth->getMidiProcessorChain()->processEventBuffer (audioEvents, playerBlockSize);
            audioOut.clear();
            metronome.applyEffect (audioOut, 0, playerBlockSize);
        },
        SimulatedAudioThread::locked());

    for (int i = 0; i < 300; ++i)
    {
        player->clearSequences();
        player->addSequence (makeSequence(), true);
        player->play (0);

        if (i % 20 == 0)
            audio.waitForBlocks (audio.getNumBlocks() + 1);
    }

    audio.stop();
    player->clearSequences();
    EXPECT_EQ (releasedOnAudio.load(), 0);
}

TEST_F (PlayerRig, ARecordingThatEndsOnTheAudioThreadNeitherLocksNorAllocatesThere)
{
    VELMORA_REQUIRE_ALLOCATION_GUARD();

    TovelMidiSequence::Ptr seq = new TovelMidiSequence();
    seq->createEmptyTrack();
    TovelMidiSequence::TimeSignature oneBar;
    oneBar.numBars = 1.0;
    seq->setLengthFromTimeSignature (oneBar); // 96000 samples
    player->addSequence (seq, true);
    player->setAttribute (MidiPlayer::LoopEnabled, 0.0f, juce::dontSendNotification);

    // The first play and stop make the pooled posts' holders, as any earlier use would.
    player->play (0);
    player->stop (0);

    player->record (0);
    waitForTheLoadingThread();
    ASSERT_EQ (player->getRecordState(), 2);

    int64_t allocations = -1;
    std::thread host ([&] {
        mc.getKillStateHandler().addCurrentThreadAsAudioThread();
        block ({ note (true, 72, 5, 10) });
        block ({ note (false, 72, 5, 10) });

        // Past the end of the bar: the recording ends in this thread's blocks.
        AllocationGuard guard;

        while (player->getPlayState() == MidiPlayer::Record && elapsed < 200000)
            block();

        allocations = guard.getNumAllocations();
    });
    host.join();

    EXPECT_EQ (player->getPlayState(), MidiPlayer::Stop);
    EXPECT_EQ (allocations, 0) << "the flush is asked for without queueing it there";

    // The message thread queues the flush; the note is in the sequence afterwards.
    ASSERT_TRUE (pumpUntil ([&] { return player->getRecordState() == 2 && ! mc.getSampleManager().isPreloading() && ! mc.getSampleManager().hasPendingFunctions(); }, 5000));
    EXPECT_TRUE (everyNoteOfTheTrackEnds (*player->getCurrentSequence(), 1));
}

TEST_F (PlayerRig, ALearnedControllerThatChangesTheTrackMidRecordingFreesNothingOnTheAudioThread)
{
    VELMORA_REQUIRE_ALLOCATION_GUARD();

    const FileCase c { "two notes", 960, 4, 2, { { 60, 0, 480 }, { 62, 960, 1440 } } };
    const auto file = folder.getChildFile ("learned.mid");
    ASSERT_TRUE (writeMidiFile (file, c));
    ASSERT_TRUE (player->loadSequenceFromPool (reference (file)));

    // A controller learned on the current track, as a host's MIDI learn sets it up.
    auto& learn = mc.getMidiControlAutomationHandler();
    learn.armLearning (player, MidiPlayer::CurrentTrack, { 1.0, 16.0, 1.0 });
    learn.bindLearnedController (20);

    ASSERT_TRUE (player->play (0));
    player->record (0);
    waitForTheLoadingThread();
    ASSERT_EQ (player->getRecordState(), 2);
    block ({ note (true, 72, 5, 10) });

    int64_t frees = -1;
    std::thread host ([&] {
        mc.getKillStateHandler().addCurrentThreadAsAudioThread();
        juce::MidiBuffer controllers;
        controllers.ensureSize (256);
        controllers.addEvent (juce::MidiMessage::controllerEvent (1, 20, 127), 0);

        // The engine's block holds the audio lock while the controllers are applied.
        const LockHelpers::ScopedEngineLock sl (&mc, LockHelpers::Type::AudioLock);
        AllocationGuard guard;
        learn.processControllerMessages (controllers);
        frees = guard.getNumDeallocations();
    });
    host.join();

    EXPECT_EQ (player->getAttribute (MidiPlayer::CurrentTrack), 16.0f);
    EXPECT_EQ (player->getRecordState(), 0) << "the track change ends the recording";
    EXPECT_EQ (frees, 0) << "the recording buffer is not freed on the audio thread";

    // A new recording starts from a fresh buffer.
    player->record (0);
    waitForTheLoadingThread();
    EXPECT_EQ (player->getRecordState(), 2);
    learn.clear();
}

TEST_F (PlayerRig, AFileWithANoteFarBeyondTheTimestampRangeOverdubsWithoutMovingItToTheStart)
{
    // 96 ticks per quarter: the far note is 2.7 billion of the sequence's ticks away, more
    // samples than an int holds.
    constexpr int far = 0x0ffffff0;
    const FileCase c { "far note", 96, 4, 2, { { 60, 0, 96 }, { 64, far, far + 96 } } };
    const auto file = folder.getChildFile ("far.mid");
    ASSERT_TRUE (writeMidiFile (file, c));
    ASSERT_TRUE (player->loadSequenceFromPool (reference (file)));

    for (const auto& e : player->getCurrentSequence()->getEventList (playerRate, 120.0))
    {
        if (e.getNoteNumber() == 64)
        {
            EXPECT_GT (e.getTimeStamp(), 24000) << "the far note stays behind the first one";
        }
    }

    ASSERT_TRUE (player->play (0));
    block();
    player->record (0);
    waitForTheLoadingThread();
    ASSERT_EQ (player->getRecordState(), 2);
    block ({ note (true, 72, 5, 10) });
    block ({ note (false, 72, 5, 100) });
    player->stop (0);
    waitForTheLoadingThread();

    auto seq = player->getCurrentSequence();
    const SpinReadWriteLock::ScopedReadLock sl (seq->getLock());

    for (const auto* h : *seq->getTrack())
    {
        if (h->message.isNoteOn() && h->message.getNoteNumber() == 64)
        {
            EXPECT_GT (h->message.getTimeStamp(), 960.0) << "the far note was moved to the start";
        }
    }
}

TEST_F (PlayerRig, ASaveToATrackAFileCannotCountFails)
{
    const FileCase c { "riff", 480, 4, 2, { { 60, 0, 480 } } };
    const auto file = folder.getChildFile ("riff.mid");
    ASSERT_TRUE (writeMidiFile (file, c));
    ASSERT_TRUE (player->loadSequenceFromPool (reference (file)));

    // A file counts its tracks in a signed 16-bit field: 40001 tracks read back as none, and the
    // save said yes. A script's index of INT_MAX would make that many filler tracks.
    const auto target = folder.getChildFile ("many.mid");
    ASSERT_FALSE (player->saveAsMidiFile (target.getFullPathName(), 40000));
    EXPECT_FALSE (target.exists());
    EXPECT_FALSE (player->saveAsMidiFile (target.getFullPathName(), std::numeric_limits<int>::max()));
    EXPECT_FALSE (player->saveAsMidiFile (file.getFullPathName(), 40000));

    ASSERT_TRUE (player->saveAsMidiFile (target.getFullPathName(), 3));
    juce::MidiFile written;
    juce::FileInputStream in (target);
    ASSERT_TRUE (written.readFrom (in));
    EXPECT_EQ (written.getNumTracks(), 4);
}

TEST_F (PlayerRig, ASaveThatCannotPlaceAFarNoteFailsAndKeepsTheFiles)
{
    // At 960 ticks per quarter the far note of this 96-tick file is past the ints a file
    // counts ticks in: written, its tick wrapped, it landed on the note before it and the save
    // said yes.
    constexpr int far = 0x0ffffff0;
    const FileCase c { "far note", 96, 4, 2, { { 60, 0, 96 }, { 64, far, far + 96 } } };
    const auto file = folder.getChildFile ("far.mid");
    ASSERT_TRUE (writeMidiFile (file, c));
    juce::MemoryBlock before;
    ASSERT_TRUE (file.loadFileAsData (before));
    ASSERT_TRUE (player->loadSequenceFromPool (reference (file)));

    ScopedLogCapture log;
    const auto copy = folder.getChildFile ("copy.mid");
    EXPECT_FALSE (player->saveAsMidiFile (copy.getFullPathName(), 0));
    EXPECT_FALSE (copy.exists());
    EXPECT_FALSE (player->saveAsMidiFile (file.getFullPathName(), 0));

    juce::MemoryBlock after;
    ASSERT_TRUE (file.loadFileAsData (after));
    EXPECT_EQ (after, before);
    EXPECT_TRUE (log.lines.joinIntoString ("\n").contains ("not saved")) << log.lines.joinIntoString ("\n");
}

/** No note starts again sooner than minDistance samples after it started. */
::testing::AssertionResult noNoteStartsTwice (const std::vector<Heard>& played, int64_t minDistance)
{
    std::map<int, int64_t> lastStart;

    for (const auto& p : played)
    {
        if (! p.isNoteOn)
            continue;

        if (auto it = lastStart.find (p.number); it != lastStart.end() && p.time - it->second < minDistance)
            return ::testing::AssertionFailure() << "note " << p.number << " starts at " << it->second << " and again at " << p.time;

        lastStart[p.number] = p.time;
    }

    return ::testing::AssertionSuccess();
}

TEST (MidiPlayerRates, EveryNoteOfALoopPlaysOnceAndEndsAtEveryHostRateAndBlockSize)
{
    // Overlapping notes, one that ends on the loop end, one that starts a tick before it and
    // one as short as a tick; each number once per loop.
    const std::vector<FileNote> notes { { 60, 0, 240 }, { 62, 100, 900 }, { 64, 240, 480 }, { 65, 700, 960 }, { 67, 959, 960 }, { 69, 480, 481 } };

    struct Case
    {
        double rate;
        int blockSize;
        double nominator, numBars; // of quarters
        double loopStart = 0.0, loopEnd = 1.0;
    };

    std::vector<Case> cases;

    for (const double rate : { 8000.0, 44100.0, 192000.0 })
        for (const int blockSize : { 1, 17, 511, 4096 })
            cases.push_back ({ rate, blockSize, 1.0, 1.0 });

    // Loops a whole number of blocks long: the block that wraps ends on the loop end.
    cases.push_back ({ 48000.0, 512, 4.0, 2.0 });
    cases.push_back ({ 44100.0, 441, 1.0, 1.0 });
    cases.push_back ({ 96000.0, 64, 4.0, 1.0 });
    cases.push_back ({ 44100.0, 441, 1.0, 1.0, 0.25, 0.75 }); // from tick 240 (a note's start) to 720

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.rate) + " Hz, block " + juce::String (c.blockSize) + ", " + juce::String (c.numBars) + " bars of " + juce::String (c.nominator));
        TestMainController mc;
        TestSynth synth (&mc);
        auto* player = new MidiPlayer (&mc, "player");
        player->setOwnerSynth (&synth);
        synth.getMidiProcessorChain()->getHandler()->add (player, nullptr);
        synth.prepareToPlay (c.rate, c.blockSize);
        player->prepareToPlay (c.rate, c.blockSize);

        juce::MidiMessageSequence track;

        for (const auto& n : notes)
        {
            track.addEvent (juce::MidiMessage::noteOn (1, n.number, (juce::uint8) 100), n.on);
            track.addEvent (juce::MidiMessage::noteOff (1, n.number), n.off);
        }

        track.updateMatchedPairs();
        juce::MidiFile file;
        file.setTicksPerQuarterNote (960);
        file.addTrack (track);

        TovelMidiSequence::Ptr seq = new TovelMidiSequence();
        seq->loadFrom (file);
        TovelMidiSequence::TimeSignature sig;
        sig.numBars = c.numBars;
        sig.nominator = c.nominator;
        sig.loopStart = c.loopStart;
        sig.loopEnd = c.loopEnd;
        seq->setLengthFromTimeSignature (sig);
        player->addSequence (seq, true);
        ASSERT_TRUE (player->play (0));

        const int64_t loopSamples = (int64_t) (getSamplesPerQuarterBeat (120.0, c.rate) * c.nominator * c.numBars * (c.loopEnd - c.loopStart));
        std::vector<Heard> played;
        TovelEventBuffer buffer;
        int64_t elapsed = 0;
        int outside = 0;

        auto runFor = [&] (int64_t numSamples) {
            for (int64_t end = elapsed + numSamples; elapsed < end; elapsed += c.blockSize)
            {
                buffer.clear();
                synth.getMidiProcessorChain()->processEventBuffer (buffer, c.blockSize);

                for (const auto& e : buffer)
                {
                    if (e.getTimeStamp() >= c.blockSize)
                        ++outside;

                    if (e.isNoteOnOrOff())
                        played.push_back ({ e.isNoteOn(), e.getNoteNumber(), elapsed + e.getTimeStamp() });
                }
            }
        };

        runFor (3 * loopSamples + loopSamples / 3);
        const int64_t elapsedAtStop = elapsed;
        player->stop (0);
        runFor (2 * loopSamples + 4096);

        EXPECT_EQ (outside, 0) << "events outside their block";
        // Each note every time round until the stop (a loop shorter than a block may drop the
        // events it would play twice in one block).
        const int64_t playedFor = elapsedAtStop;
        const double samplesPerTick = getSamplesPerQuarterBeat (120.0, c.rate) / 960.0;
        int expected = 0;

        for (const auto& n : notes)
            for (int64_t start = (int64_t) (n.on * samplesPerTick); start < playedFor; start += loopSamples)
                ++expected;

        if (c.loopStart > 0.0)
        {
            // Playing starts at the loop start, on note 64, and comes back to it each time round.
            EXPECT_EQ (std::count_if (played.begin(), played.end(), [] (const Heard& p) { return p.isNoteOn && p.number == 64; }), (int64_t) ((playedFor + loopSamples - 1) / loopSamples));
        }
        else if (c.blockSize < loopSamples)
            EXPECT_EQ (countNoteOns (played), expected);
        else
            EXPECT_GE (countNoteOns (played), 3 * (int) notes.size());

        EXPECT_TRUE (noNoteStartsTwice (played, loopSamples / 2));
        EXPECT_TRUE (everyNoteEnds (played));
    }
}

TEST_F (PlayerRig, AnOverdubOfAFileWithManyNotesIsFlushedAtOnce)
{
    // 40000 overlapping notes: the flush pairs 80000 copied events and the recorded note.
    constexpr int numNotes = 40000;
    FileCase c { "many notes", 960, 4, 2, {} };

    for (int i = 0; i < numNotes; ++i)
        c.notes.push_back ({ 36 + i % 60, i * 120, i * 120 + 240 });

    const auto file = folder.getChildFile ("many.mid");
    ASSERT_TRUE (writeMidiFile (file, c));
    ASSERT_TRUE (player->loadSequenceFromPool (reference (file)));
    ASSERT_TRUE (player->play (0));
    player->record (0);
    waitForTheLoadingThread();
    block ({ note (true, 30, 5, 10) });

    // The loading thread also loads samples and presets: it must not be held for long.
    const auto started = juce::Time::getMillisecondCounterHiRes();
    player->stop (0);
    waitForTheLoadingThread();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 2000.0 * velmora::test::timeBoundScale);
    EXPECT_TRUE (everyNoteOfTheTrackEnds (*player->getCurrentSequence(), numNotes + 1));
}

TEST_F (PlayerRig, TrackAndSequenceChangesWhileARecordingIsPreparedOrFlushedShareNoBuffer)
{
    // Many notes: the loading thread takes a while to copy them (preparing) or to pair them
    // (flushing), long enough for the message thread to change the track and the sequence twice.
    FileCase c { "many notes", 960, 4, 2, {} };

    for (int i = 0; i < 20000; ++i)
        c.notes.push_back ({ 36 + i % 60, i * 120, i * 120 + 240 });

    const auto file = folder.getChildFile ("prepared.mid");
    ASSERT_TRUE (writeMidiFile (file, c));
    ASSERT_TRUE (player->loadSequenceFromPool (reference (file)));
    ASSERT_TRUE (player->play (0));
    juce::Random random (3);

    for (int i = 0; i < 40; ++i)
    {
        player->record (0);

        if (i % 2 == 1)
        {
            // A recording that ends: its flush runs while the track changes.
            waitForTheLoadingThread();
            block ({ note (true, 30, 5, 10) });
            player->play (0);
        }

        std::this_thread::sleep_for (std::chrono::microseconds (random.nextInt (4000)));
        player->setAttribute (MidiPlayer::CurrentTrack, 1.0f, juce::dontSendNotification);
        player->setAttribute (MidiPlayer::CurrentSequence, 1.0f, juce::dontSendNotification);
        waitForTheLoadingThread();
    }

    // The copied notes are all there, each with its end, and so is any recording that was
    // flushed before its track changed.
    auto seq = player->getCurrentSequence();
    const SpinReadWriteLock::ScopedReadLock sl (seq->getLock());
    int numNotes = 0;

    for (const auto* h : *seq->getTrack())
    {
        if (h->message.isNoteOn())
        {
            ++numNotes;
            EXPECT_NE (h->noteOffObject, nullptr);
        }
    }

    EXPECT_GE (numNotes, 20000);
}

TEST_F (PlayerRig, StatesRestoredWhileTheAudioThreadPlaysRecordsAndFollowsALearnedController)
{
    const FileCase c { "restored", 960, 4, 2, { { 60, 0, 240 }, { 64, 480, 720 }, { 67, 960, 1200 } } };
    const auto file = folder.getChildFile ("restored.mid");
    ASSERT_TRUE (writeMidiFile (file, c));
    ASSERT_TRUE (player->loadSequenceFromPool (reference (file)));
    ASSERT_TRUE (player->loadSequenceFromPool (reference (file)));
    const auto state = player->exportAsValueTree();

    auto& learn = mc.getMidiControlAutomationHandler();
    learn.armLearning (player, MidiPlayer::CurrentTrack, { 1.0, 2.0, 1.0 });
    learn.bindLearnedController (21);

    std::atomic<uint16_t> nextId { 200 };
    std::atomic<int> blockCount { 0 };
    TovelEventBuffer audioBuffer;
    juce::MidiBuffer controllers;
    controllers.ensureSize (256);

    // The engine's blocks: a learned controller that flips the track now and then, and a note
    // to record in every block.
    SimulatedAudioThread audio (
        mc, [&] {
            const int n = blockCount.fetch_add (1);
            controllers.clear();

            if (n % 7 == 0)
                controllers.addEvent (juce::MidiMessage::controllerEvent (1, 21, (n / 7) % 2 == 0 ? 127 : 0), 0);

            learn.processControllerMessages (controllers);
            audioBuffer.clear();
            const auto id = nextId.fetch_add (1);
            audioBuffer.insertSorted (note (true, 72, id, 8));
            audioBuffer.insertSorted (note (false, 72, id, 300));
            synth->getMidiProcessorChain()->processEventBuffer (audioBuffer, playerBlockSize);
        },
        SimulatedAudioThread::locked());

    for (int i = 0; i < 40; ++i)
    {
        switch (i % 4)
        {
            case 0: player->play (0); break;
            case 1: player->record (0); break;
            case 2: player->restoreFromValueTree (state); break;
            default: player->stop (0); break;
        }

        pumpFor (1);
        audio.waitForBlocks (audio.getNumBlocks() + 3);
    }

    player->stop (0);
    audio.stop();
    waitForTheLoadingThread();
    learn.clear();

    EXPECT_EQ (player->getNumSequences(), 2);

    for (int s = 1; s <= 2; ++s)
    {
        player->setAttribute (MidiPlayer::CurrentSequence, (float) s, juce::dontSendNotification);
        auto seq = player->getCurrentSequence();
        const SpinReadWriteLock::ScopedReadLock sl (seq->getLock());

        for (const auto* h : *seq->getTrack())
        {
            if (h->message.isNoteOn())
            {
                EXPECT_NE (h->noteOffObject, nullptr);
            }
        }
    }
}

TEST_F (PlayerRig, ARecordingThatStartsOnTheAudioThreadNeitherLocksNorAllocatesThere)
{
    VELMORA_REQUIRE_ALLOCATION_GUARD();

    const FileCase c { "one note", 960, 4, 2, { { 60, 0, 480 } } };
    const auto file = folder.getChildFile ("started.mid");
    ASSERT_TRUE (writeMidiFile (file, c));
    ASSERT_TRUE (player->loadSequenceFromPool (reference (file)));

    // The first play and stop make the pooled posts' holders, as any earlier use would.
    player->play (0);
    player->stop (0);
    ASSERT_TRUE (player->play (0));

    int64_t allocations = -1;
    std::thread host ([&] {
        mc.getKillStateHandler().addCurrentThreadAsAudioThread();
        block();

        // A script's note callback starts the recording inside the block.
        AllocationGuard guard;
        player->record (0);
        allocations = guard.getNumAllocations();
    });
    host.join();

    EXPECT_EQ (allocations, 0) << "the preparation is asked for without queueing it there";
    EXPECT_EQ (player->getPlayState(), MidiPlayer::Record);

    // The message thread queues the preparation; the recording is ready afterwards.
    ASSERT_TRUE (pumpUntil ([&] { return player->getRecordState() == 2; }, 5000));
    block ({ note (true, 72, 5, 10) });
    block ({ note (false, 72, 5, 10) });
    player->stop (0);
    waitForTheLoadingThread();
    EXPECT_TRUE (everyNoteOfTheTrackEnds (*player->getCurrentSequence(), 2));
}
