// The MIDI player with files from the MIDI-file pool: a table of files (no notes, a time
// signature without meter, one note, overlapping notes, 960 ticks per quarter) loaded, looped
// and overdubbed with every note ending; recorded notes paired by the recording's own ids; the
// pools a load and a save use; a save under a file-size limit; the player search with depths;
// the clients' base type; and the transport, the recording buffer and the listeners changed
// while the audio thread plays and records.

#include "core/controller/SampleManager.h"
#include "core/midi/MidiProcessorChain.h"
#include "resources/ExpansionHandler.h"
#include "resources/FrontendHandler.h"
#include "resources/PoolBase.h"
#include "resources/PoolCollection.h"
#include "support/AllocationGuard.h"
#include "support/LogCapture.h"
#include "support/MessageThread.h"
#include "support/SimulatedAudioThread.h"
#include "support/TemporaryHome.h"
#include "support/TestMainController.h"
#include "support/TestSynths.h"
#include "tv_modules/effects/MidiMetronome.h"
#include "tv_modules/midi/MidiPlayer.h"
#include "tv_modules/midi/MidiPlayerBaseType.h"

#include <gtest/gtest.h>

#include <csignal>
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
        ASSERT_TRUE (pumpUntil ([&] { return (player->getRecordState() == 2 || player->getRecordState() == 0) && ! sm.isPreloading() && ! sm.hasPendingFunctions(); }, 5000));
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
    rlimit previous {};
    ASSERT_EQ (getrlimit (RLIMIT_FSIZE, &previous), 0);
    const auto previousHandler = std::signal (SIGXFSZ, SIG_IGN);
    rlimit small = previous;
    small.rlim_cur = 512;
    ASSERT_EQ (setrlimit (RLIMIT_FSIZE, &small), 0);

    const bool written = player->saveAsMidiFile (target.getFullPathName(), 0);

    setrlimit (RLIMIT_FSIZE, &previous);
    std::signal (SIGXFSZ, previousHandler);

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

    player->clearSequences();
    player->sendSequenceUpdateMessage (juce::sendNotificationAsync);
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
