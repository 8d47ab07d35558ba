/*
 * Runs a MIDI player inside the MIDI chain of a test synth and checks which notes come out and at
 * which sample. The tests build sequences in ticks, hand them to the player and start the
 * transport; the fixture then pushes buffers through the chain block by block and turns block
 * offsets into absolute times with a running sample count. Further tests cover looping, recording,
 * listener calls, saved state, allocations and written MIDI files. Work that reaches the loading
 * thread or the message queue is awaited by pumping messages before its result is checked.
 */
#include "core/controller/SampleManager.h"
#include "core/midi/MidiProcessorChain.h"
#include "support/AllocationGuard.h"
#include "support/BlockingJob.h"
#include "support/ExternalTools.h"
#include "support/MessageThread.h"
#include "support/TestMainController.h"
#include "support/TestSynths.h"
#include "tv_modules/midi/MidiPlayer.h"

#include <gtest/gtest.h>

#include <array>

using namespace tovel;
using namespace velmora::test;

namespace midi_player_tests
{
constexpr double playerSampleRate = 48000.0; // 24000 samples per quarter at 120 BPM

struct Note
{
    int number;
    double on, off; // ticks
};

// Builds a one-track sequence at 960 ticks per quarter. The length is set last, from the bars
// given, so it replaces whatever the import derived from the events: one bar of 4/4 is 3840 ticks,
// or 96000 samples at 25 samples per tick.
TovelMidiSequence::Ptr makeSequence (std::initializer_list<Note> notes, double bars = 1.0, double nominator = 4.0, double denominator = 4.0)
{
    juce::MidiMessageSequence track;

    for (const auto& n : notes)
    {
        track.addEvent (juce::MidiMessage::noteOn (1, n.number, (juce::uint8) 100), n.on);
        track.addEvent (juce::MidiMessage::noteOff (1, n.number), n.off);
    }

    // Pairing looks forward from a note-on for its note-off, so the events have to be in time
    // order first.
    track.sort();
    track.updateMatchedPairs();

    juce::MidiFile file;
    file.setTicksPerQuarterNote (960);
    file.addTrack (track);

    TovelMidiSequence::Ptr seq = new TovelMidiSequence();
    seq->loadFrom (file);

    // An empty note list still gives a sequence with a track, which the recording test writes
    // into.
    if (notes.size() == 0)
        seq->createEmptyTrack();

    TovelMidiSequence::TimeSignature sig;
    sig.numBars = bars;
    sig.nominator = nominator;
    sig.denominator = denominator;
    seq->setLengthFromTimeSignature (sig);
    return seq;
}

// A note-on or note-off as it left the chain. Other event types are filtered out in block().
struct Played
{
    bool isNoteOn;
    int number;
    int64_t time; // samples since the first block
};

// Holds one synth with one player in its MIDI chain. Tests talk to the player directly for
// transport and attributes, but audio blocks go through the synth's chain, so the player sees them
// as it would among other processors.
struct MidiPlayerTest : public ::testing::Test
{
    // Declared first, so it is constructed before the synth and the player that take its address
    // and is destroyed after them.
    TestMainController mc;
    std::unique_ptr<TestSynth> synth = std::make_unique<TestSynth> (&mc);
    // A plain pointer: the player is handed to the chain in the constructor and nothing in the
    // fixture deletes it.
    MidiPlayer* player = nullptr;
    TovelEventBuffer buffer;
    // Total length of the blocks run through block(). It is the time base for Played::time and the
    // stop condition of run(), so a test that restarts playback and expects times from zero has to
    // reset it.
    int64_t elapsed = 0;

    MidiPlayerTest()
    {
        player = new MidiPlayer (&mc, "player");
        player->setOwnerSynth (synth.get()); // as the factory does
        synth->getMidiProcessorChain()->getHandler()->add (player, nullptr);
        synth->prepareToPlay (playerSampleRate, 512);
        player->prepareToPlay (playerSampleRate, 512);
    }

    /** Runs one block through the owner's MIDI chain and returns what came out. */
    std::vector<Played> block (int numSamples, std::vector<TovelEvent> input = {})
    {
        // The buffer is reused between blocks; without the clear, the last block's output would go
        // in again as input.
        buffer.clear();

        for (auto& e : input)
            buffer.insertSorted (e);

        // The chain works in place: the buffer carries the input in and the player's notes out.
        synth->getMidiProcessorChain()->processEventBuffer (buffer, numSamples);

        std::vector<Played> out;

        for (const auto& e : buffer)
            if (e.isNoteOnOrOff())
                out.push_back ({ e.isNoteOn(), e.getNoteNumber(), elapsed + e.getTimeStamp() });

        // Advanced after the events are read, since their timestamps count from the start of this
        // block.
        elapsed += numSamples;
        return out;
    }

    // Runs whole blocks until the next one would pass totalSamples, which is an absolute position
    // and not a number of further samples. run (60000, 512) from zero makes 117 blocks and ends at
    // 59904; a later call goes on from there.
    std::vector<Played> run (int totalSamples, int blockSize)
    {
        std::vector<Played> all;

        while (elapsed + blockSize <= totalSamples)
            for (const auto& p : block (blockSize))
                all.push_back (p);

        return all;
    }
};
} // namespace midi_player_tests

using namespace midi_player_tests;

//==============================================================================
TEST_F (MidiPlayerTest, TransportWithoutSequenceFails)
{
    EXPECT_FALSE (player->play (0));
    EXPECT_FALSE (player->stop (0));
    EXPECT_TRUE (block (512).empty());

    // Loop setters on a sequence without bars do not divide by zero.
    player->addSequence (makeSequence ({ { 60, 0, 960 } }, 0.0), true);
    // The start goes to 0.5 and the end then to 0.25, so the two arrive in the wrong order. The
    // getters still have to return a finite start that is not above the end.
    player->setAttribute (MidiPlayer::LoopStart, 0.5f, juce::dontSendNotification);
    player->setAttribute (MidiPlayer::LoopEnd, 0.25f, juce::dontSendNotification);
    EXPECT_TRUE (std::isfinite (player->getLoopStart()));
    EXPECT_LE (player->getLoopStart(), player->getLoopEnd());
}

// At 25 samples per tick the note-on at tick 960 falls on sample 24000, and at speed 2 on 12000.
// The note-off of the second case is not halved in the same way: from tick 942.08, where the block
// starts, to tick 1920 are 977.92 ticks, or 24448 samples at speed 1.
TEST_F (MidiPlayerTest, NotesSoundAtTheirTicksAtEverySpeed)
{
    struct Case
    {
        float speed;
        int64_t on, off;
    };

    // The note-off distance is converted at speed 1 from the block that plays the note-on
    // (block 23 starts at 11776 samples = 942.08 ticks at speed 2: 11776 + 24448).
    for (const auto& c : { Case { 1.0f, 24000, 48000 }, Case { 2.0f, 12000, 36224 } })
    {
        // The second case restarts from the beginning, so the sample count must restart too or its
        // times would be off by the first case's blocks.
        elapsed = 0;
        player->clearSequences();
        player->addSequence (makeSequence ({ { 64, 960, 1920 } }), true);
        player->setAttribute (MidiPlayer::PlaybackSpeed, c.speed, juce::dontSendNotification);
        ASSERT_TRUE (player->play (0));

        const auto played = run (60000, 512);
        ASSERT_EQ (played.size(), 2u) << c.speed;
        EXPECT_TRUE (played[0].isNoteOn);
        EXPECT_EQ (played[0].time, c.on) << c.speed;
        EXPECT_FALSE (played[1].isNoteOn);
        EXPECT_EQ (played[1].time, c.off) << c.speed << ": the note-off waited in the future buffer";
        // Stopping and running one more block lets the player finish with this case before the
        // next clears its sequences.
        player->stop (0);
        block (512);
    }
}

// The 70000 bars are 268.8 million ticks, just more than the 2^28 ticks of the note-off, so the
// note-off lies inside the sequence and is not cut by its end. In samples it is beyond the range
// of a 32-bit int.
TEST_F (MidiPlayerTest, NoteOffBeyondTheSampleRangeStaysInTheFuture)
{
    // 2^28 ticks are 6.7e9 samples here: the note-off is due long after these blocks, not at the
    // start of the first one (where an undefined int cast put it in release builds).
    player->addSequence (makeSequence ({ { 60, 0, 268435456.0 } }, 70000.0), true);
    ASSERT_TRUE (player->play (0));

    const auto played = run (4096, 512);
    ASSERT_EQ (played.size(), 1u);
    EXPECT_TRUE (played[0].isNoteOn);
    EXPECT_EQ (played[0].time, 0);
}

// Looping is not switched on here, so the test also relies on it being the default. The run stops
// after 187 blocks, exactly at 95744.
TEST_F (MidiPlayerTest, LoopEndInsideABlockBringsTheLoopStartIntoTheSameBlock)
{
    // One bar is 96000 samples; the block from 95744 holds the loop end at offset 256.
    player->addSequence (makeSequence ({ { 60, 0, 100 }, { 72, 3830, 3839 } }), true);
    player->play (0);

    run (95744, 512);
    const auto wrap = block (512);

    // Note-offs are left out: the one of note 72 at tick 3839 falls into this block as well, and
    // only the order and times of the note-ons matter here.
    std::vector<int> noteOns;
    std::vector<int64_t> times;

    for (const auto& p : wrap)
    {
        if (p.isNoteOn)
        {
            noteOns.push_back (p.number);
            times.push_back (p.time);
        }
    }

    EXPECT_EQ (noteOns, (std::vector<int> { 72, 60 }));
    // Tick 3830 is sample 95750, offset 6 in this block, and is expected at offset 8. The loop
    // start lands at offset 256, already a multiple of 8, and so keeps its exact time.
    EXPECT_EQ (times, (std::vector<int64_t> { 95744 + 8, 96000 })) << "after the 8-sample snap";
}

// Checks the loop region when playback wraps inside a block. Blocks that cover the 960-tick loop
// several times must not repeat a note within one block, and notes at or after the loop end must
// not leak in.
TEST_F (MidiPlayerTest, ALoopShorterThanTheBlockPlaysOnlyItsOwnNotesAndEachOnceABlock)
{
    // Ten notes before the loop, ten in it and ten after it, the loop a beat long and a block
    // longer than it: once round, the loop's notes come back every block and nothing else plays.
    std::vector<Note> notes;

    for (int i = 0; i < 10; ++i)
    {
        notes.push_back ({ 30 + i, 90.0 * i, 90.0 * i + 40.0 });            // before the loop
        notes.push_back ({ 60 + i, 960.0 + 90.0 * i, 1000.0 + 90.0 * i });  // in the loop [960, 1920)
        notes.push_back ({ 90 + i, 1920.0 + 90.0 * i, 1960.0 + 90.0 * i }); // after it
    }

    struct Case
    {
        double rate;
        int blockSize;
        float speed;
    };

    // The cases vary how far a block reaches: 4096 samples at 8 kHz and speed 10 are 9830.4 ticks,
    // about ten times round the loop, at speed 1 they are 983.04 ticks, barely more than once
    // round, and at 192 kHz and speed 10 they are 409.6 ticks, less than one round.
    for (const auto& c : { Case { 48000.0, 4096, 10.0f }, Case { 8000.0, 4096, 10.0f }, Case { 8000.0, 4096, 1.0f }, Case { 192000.0, 4096, 10.0f }, Case { 8000.0, 511, 10.0f }, Case { 44100.0, 4096, 6.0f } })
    {
        SCOPED_TRACE (juce::String (c.rate) + " Hz, block " + juce::String (c.blockSize) + ", speed " + juce::String (c.speed));
        // The old case is stopped and one block run before the rate changes, so that nothing of it
        // is left to sound in the new one.
        player->stop (0);
        block (c.blockSize);
        synth->prepareToPlay (c.rate, c.blockSize);
        player->prepareToPlay (c.rate, c.blockSize);
        player->clearSequences();

        // Built by hand because makeSequence() takes no loop points.
        juce::MidiMessageSequence track;

        for (const auto& n : notes)
        {
            track.addEvent (juce::MidiMessage::noteOn (1, n.number, (juce::uint8) 100), n.on);
            track.addEvent (juce::MidiMessage::noteOff (1, n.number), n.off);
        }

        track.sort();
        track.updateMatchedPairs();
        juce::MidiFile file;
        file.setTicksPerQuarterNote (960);
        file.addTrack (track);
        TovelMidiSequence::Ptr seq = new TovelMidiSequence();
        seq->loadFrom (file);
        TovelMidiSequence::TimeSignature sig;
        sig.numBars = 1.0;
        // Loop points are fractions of the sequence length: 0.25 and 0.5 of 3840 ticks give the
        // loop [960, 1920).
        sig.loopStart = 0.25;
        sig.loopEnd = 0.5;
        seq->setLengthFromTimeSignature (sig);
        player->addSequence (seq, true);
        player->setAttribute (MidiPlayer::LoopEnabled, 1.0f, juce::dontSendNotification);
        player->setAttribute (MidiPlayer::PlaybackSpeed, c.speed, juce::dontSendNotification);
        ASSERT_TRUE (player->play (0));

        std::array<int, 128> total {};

        for (int b = 0; b < 64; ++b)
        {
            std::array<int, 128> ons {};

            for (const auto& p : block (c.blockSize))
                if (p.isNoteOn)
                    ++ons[(size_t) p.number];

            // The limit of one note-on per block holds for every note number, including those
            // before the loop, which get no check on their total below.
            for (int n = 0; n < 128; ++n)
            {
                EXPECT_LE (ons[(size_t) n], 1) << "note " << n << " in block " << b;
                total[(size_t) n] += ons[(size_t) n];
            }
        }

        for (int i = 0; i < 10; ++i)
        {
            // Note 90 starts exactly at tick 1920, so a count of zero also shows that the loop end
            // is exclusive.
            EXPECT_EQ (total[(size_t) (90 + i)], 0) << "note " << 90 + i << " lies after the loop";
            // Two or more note-ons over the 64 blocks prove that the loop came round and that its
            // notes were not dropped by the once-a-block limit.
            EXPECT_GE (total[(size_t) (60 + i)], 2) << "note " << 60 + i << " is in the loop";
        }
    }
}

TEST_F (MidiPlayerTest, LoopOffStopsAtTheEnd)
{
    // Counts the two asynchronous calls and keeps the states in order, so that missing, repeated
    // and swapped calls can all be told apart.
    struct Listener : public MidiPlayer::SequenceListener
    {
        void sequenceLoaded (TovelMidiSequence::Ptr) override { ++loaded; }
        void sequencesCleared() override { ++cleared; }
        void playbackChanged (int, int state) override { states.push_back (state); }
        int loaded = 0, cleared = 0;
        std::vector<int> states;
    } listener;

    player->addSequenceListener (&listener);
    player->addSequence (makeSequence ({ { 60, 0, 100 } }), true);
    player->setAttribute (MidiPlayer::LoopEnabled, 0.0f, juce::dontSendNotification);
    player->play (0);
    EXPECT_EQ (listener.states, (std::vector<int> { MidiPlayer::Play })) << "synchronous on the calling thread";

    // 195 blocks end at sample 99840, past the end of the bar at 96000, so the player has to stop
    // by itself within this run.
    const auto played = run (100000, 512);
    EXPECT_EQ (std::count_if (played.begin(), played.end(), [] (const Played& p) { return p.isNoteOn; }), 1) << "played once";
    EXPECT_EQ (player->getPlaybackPosition(), -1.0);
    EXPECT_EQ (player->getPlayState(), MidiPlayer::Stop);
    EXPECT_EQ (listener.states, (std::vector<int> { MidiPlayer::Play, MidiPlayer::Stop }));

    // No message has been dispatched since addSequence(), so the count is still zero for certain.
    // The pump below delivers it.
    EXPECT_EQ (listener.loaded, 0) << "sent asynchronously";
    EXPECT_TRUE (pumpUntil ([&] { return listener.loaded == 1; }));

    // Clearing tells the listeners by itself, once.
    player->clearSequences();
    EXPECT_EQ (listener.cleared, 0) << "sent asynchronously";
    EXPECT_TRUE (pumpUntil ([&] { return listener.cleared == 1; }));
    // Waiting for a count of one cannot notice a second call, so messages are pumped a little
    // longer before the count is checked again.
    pumpFor (20);
    EXPECT_EQ (listener.cleared, 1);
    // The listener is a local of this test while the player belongs to the fixture and lives
    // longer.
    player->removeSequenceListener (&listener);
}

// Record state 1 means that the preparation is pending and 2 that recording can write. The test
// goes through both, then stops with one note still held.
TEST_F (MidiPlayerTest, RecordingBakesTransposeAndClosesOpenNotes)
{
    player->addSequence (makeSequence ({}), true);

    // The event id ties a note-off to its note-on, so the two events of a note are given the same
    // id.
    auto event = [] (bool on, int note, uint16_t id, int ts, int transpose = 0) {
        TovelEvent e (on ? TovelEvent::Type::NoteOn : TovelEvent::Type::NoteOff, 1, note, on ? 100 : 0);
        e.setEventId (id);
        e.setTimeStamp (ts);
        e.setTransposeAmount (transpose);
        return e;
    };

    // The loading thread is held so the preparation waits.
    BlockingJob blocker;
    mc.getSampleManager().getGlobalSampleThreadPool()->addJob (&blocker);
    ASSERT_TRUE (pumpUntil ([&] { return blocker.started.load(); }));

    // The blocker occupies the loading thread, so the state stays at 1 for as long as the test
    // needs it.
    player->record (0);
    ASSERT_EQ (player->getRecordState(), 1);

    // Not yet prepared: the audio thread leaves the buffer alone.
    block (512, { event (true, 50, 1, 0), event (false, 50, 1, 100) });

    blocker.release = true;
    ASSERT_TRUE (pumpUntil ([&] { return player->getRecordState() == 2; }));

    // Note 60 with a transpose of 12 has to be stored as 72. Its note-off comes a block later,
    // while note 64 below gets none at all.
    block (512, { event (true, 60, 2, 64, 12) });
    block (512, { event (false, 60, 2, 64, 12) });
    block (512, { event (true, 64, 3, 128) });
    block (512);

    // Taken before stop(), because a player that has stopped can report -1 as its position.
    const double positionAtStop = player->getPlaybackPosition();
    player->stop (0);

    // The loading thread has finished with the player once its preload job ends.
    auto& sm = mc.getSampleManager();
    ASSERT_TRUE (pumpUntil ([&] { return player->getRecordState() == 2 && ! sm.isPreloading() && ! sm.hasPendingFunctions(); }, 3000));

    auto seq = player->getCurrentSequence();
    const auto* track = seq->getTrack();
    // Two notes with a note-on and a note-off each; the fourth event is the note-off that closes
    // note 64.
    ASSERT_EQ (track->getNumEvents(), 4);

    const auto& on72 = track->getEventPointer (0)->message;
    EXPECT_TRUE (on72.isNoteOn());
    EXPECT_EQ (on72.getNoteNumber(), 72);
    EXPECT_EQ (track->getEventPointer (0)->noteOffObject->message.getNoteNumber(), 72);

    int openNote = -1;

    for (int i = 0; i < 4; ++i)
        if (track->getEventPointer (i)->message.getNoteNumber() == 64 && track->getEventPointer (i)->message.isNoteOn())
            openNote = i;

    ASSERT_NE (openNote, -1);
    const auto* off = track->getEventPointer (openNote)->noteOffObject;
    ASSERT_NE (off, nullptr);

    // The position is a fraction of the length, so this turns it into samples and steps back by
    // one. In a bar of 96000 samples a stop at 0.5 would give sample 47999, which is tick 1919.96.
    const int lastSample = (int) (24000.0 * seq->getLength() * positionAtStop / 960.0) - 1;
    EXPECT_DOUBLE_EQ (off->message.getTimeStamp(), lastSample / 24000.0 * 960.0);

    for (int i = 0; i < 4; ++i)
        EXPECT_NE (track->getEventPointer (i)->message.getNoteNumber(), 50) << "nothing recorded while preparing";
}

// The first sequence is selected on adding and the second is not, so CurrentSequence stays 1,
// counted from one. The 6 quarters checked after the restore, two bars of 3/4, show that it is the
// first sequence which is current.
TEST_F (MidiPlayerTest, StateRoundTripAndAttributeLimits)
{
    player->addSequence (makeSequence ({ { 60, 0, 960 } }, 2.0, 3.0, 4.0), true);
    player->addSequence (makeSequence ({ { 62, 0, 480 } }), false);
    player->setAttribute (MidiPlayer::PlaybackSpeed, 20.0f, juce::dontSendNotification);
    EXPECT_EQ (player->getAttribute (MidiPlayer::PlaybackSpeed), 10.0f);

    const auto state = player->exportAsValueTree();
    MidiPlayer restored (&mc, "restored");
    restored.restoreFromValueTree (state);

    EXPECT_EQ (restored.getNumSequences(), 2);
    EXPECT_EQ (restored.getAttribute (MidiPlayer::CurrentSequence), 1.0f);
    EXPECT_EQ (restored.getAttribute (MidiPlayer::PlaybackSpeed), 10.0f);
    EXPECT_DOUBLE_EQ (restored.getCurrentSequence()->getLengthInQuarters(), 6.0);

    // A copy, since value trees share their data and removing the property would change the first
    // state too. The restored player still holds speed 10 here, so reading 1 shows that a missing
    // property resets the value.
    auto withoutSpeed = state.createCopy();
    withoutSpeed.removeProperty ("PlaybackSpeed", nullptr);
    restored.restoreFromValueTree (withoutSpeed);
    EXPECT_EQ (restored.getAttribute (MidiPlayer::PlaybackSpeed), 1.0f);

    // The order matters: 9 is limited to the two sequences there are, and NAN is then expected to
    // read the same 2.
    for (auto [value, expected] : { std::pair { 0.0f, 0.0f }, std::pair { 9.0f, 2.0f }, std::pair { NAN, 2.0f } })
    {
        restored.setAttribute (MidiPlayer::CurrentSequence, value, juce::dontSendNotification);
        EXPECT_EQ (restored.getAttribute (MidiPlayer::CurrentSequence), expected) << value;
    }
}

// Loading and starting happen before the guard exists, as they may allocate. The blocks are run by
// hand because block() fills vectors, which would count as allocations.
TEST_F (MidiPlayerTest, DenseSequencePlaysWithoutAllocating)
{
    if (! AllocationGuard::isSupported())
        GTEST_SKIP();

    // 1000 notes per second over one bar of 2 s: a note every 24 samples.
    juce::MidiMessageSequence track;

    for (int i = 0; i < 2000; ++i)
    {
        // Note-ons are 1.92 ticks or 48 samples apart, with the note-off 25 samples after its
        // note-on. A key comes back after 48 notes, so notes on one key do not overlap.
        track.addEvent (juce::MidiMessage::noteOn (1, 36 + i % 48, (juce::uint8) 100), i * 1.92);
        track.addEvent (juce::MidiMessage::noteOff (1, 36 + i % 48), i * 1.92 + 1.0);
    }

    track.sort();
    track.updateMatchedPairs();
    juce::MidiFile file;
    file.setTicksPerQuarterNote (960);
    file.addTrack (track);

    TovelMidiSequence::Ptr seq = new TovelMidiSequence();
    seq->loadFrom (file);
    player->addSequence (seq, true);
    player->play (0);

    for (int blockSize : { 64, 512 })
    {
        AllocationGuard guard;

        // 300 blocks of 512 samples are 153600 samples, more than the 96000 of the bar, so the
        // wrap at the loop end is measured as well. Pending messages are dispatched inside the
        // guard and count too.
        for (int i = 0; i < 300; ++i)
        {
            buffer.clear();
            synth->getMidiProcessorChain()->processEventBuffer (buffer, blockSize);
            dispatchPendingMessages();
        }

        EXPECT_EQ (guard.getNumAllocations(), 0) << blockSize;
        EXPECT_EQ (guard.getNumLockWaits(), 0) << blockSize;
    }
}

//==============================================================================
TEST_F (MidiPlayerTest, SavedFilesReadByOtherTools)
{
    const auto fileTool = findProgram ("file");
    juce::TemporaryFile folder;
    ASSERT_TRUE (folder.getFile().createDirectory());

    player->addSequence (makeSequence ({ { 60, 0, 960 }, { 67, 960, 1920 } }), true);

    // A new file: two filler tracks with a real tempo, then the track.
    const auto fresh = folder.getFile().getChildFile ("new.mid");
    ASSERT_TRUE (player->saveAsMidiFile (fresh.getFullPathName(), 2));

    // The check by an outside program is skipped where that program is not installed.
    if (fileTool.isNotEmpty())
    {
        juce::String output;
        EXPECT_EQ (runProgram ({ fileTool, fresh.getFullPathName() }, output), 0);
        EXPECT_TRUE (output.contains ("Standard MIDI data (format 1) using 3 tracks at 1/960")) << output;
    }

    {
        juce::MidiFile read;
        juce::FileInputStream in (fresh);
        ASSERT_TRUE (read.readFrom (in));
        double tempo = 0.0;

        for (const auto* h : *read.getTrack (0))
            if (h->message.isTempoMetaEvent())
                tempo = 60.0 / h->message.getTempoSecondsPerQuarterNote();

        EXPECT_NEAR (tempo, 120.0, 1.0e-6);
    }

    // An existing file at 480 ticks per quarter: overwriting track 0 keeps track 1's timing.
    const auto existing = folder.getFile().getChildFile ("old.mid");
    {
        juce::MidiFile old;
        old.setTicksPerQuarterNote (480);
        juce::MidiMessageSequence a, b;
        a.addEvent (juce::MidiMessage::noteOn (1, 40, (juce::uint8) 90), 0);
        a.addEvent (juce::MidiMessage::noteOff (1, 40), 480);
        b.addEvent (juce::MidiMessage::noteOn (1, 50, (juce::uint8) 90), 480);
        b.addEvent (juce::MidiMessage::noteOff (1, 50), 720);
        old.addTrack (a);
        old.addTrack (b);
        // The inner scope closes the stream, so the file is complete on disk before the player
        // reads it.
        juce::FileOutputStream out (existing);
        ASSERT_TRUE (old.writeTo (out));
    }

    ASSERT_TRUE (player->saveAsMidiFile (existing.getFullPathName(), 0));

    TovelMidiSequence reimported;
    {
        juce::MidiFile read;
        juce::FileInputStream in (existing);
        ASSERT_TRUE (read.readFrom (in));
        reimported.loadFrom (read);
    }

    ASSERT_EQ (reimported.getNumTracks(), 2);
    // The events at index 1 and 2 both lie at tick 960, so the order of the note-off and the next
    // note-on does not matter.
    EXPECT_EQ (reimported.getTrack (0)->getEventPointer (2)->message.getTimeStamp(), 960.0) << "the saved track";
    // Ticks 480 and 720 at 480 per quarter are 1 and 1.5 quarters, hence 960 and 1440 at 960 per
    // quarter.
    EXPECT_EQ (reimported.getTrack (1)->getEventPointer (0)->message.getTimeStamp(), 960.0) << "the old track, rescaled";
    EXPECT_EQ (reimported.getTrack (1)->getEventPointer (1)->message.getTimeStamp(), 1440.0);

    // A write that cannot happen leaves the old file as it was.
    juce::MemoryBlock before;
    existing.loadFileAsData (before);
    existing.getParentDirectory().setReadOnly (true);
    // Whether a read-only folder stops the write depends on the platform and the user's rights, so
    // the contents are compared only if the save reported failure. The flag is lifted at once, or
    // the folder could not be deleted at the end.
    const bool written = player->saveAsMidiFile (existing.getFullPathName(), 1);
    existing.getParentDirectory().setReadOnly (false);

    if (! written)
    {
        juce::MemoryBlock after;
        existing.loadFileAsData (after);
        EXPECT_EQ (after, before);
    }

    // An existing file that is no MIDI file is neither overwritten nor reported as saved.
    const auto broken = folder.getFile().getChildFile ("broken.mid");
    ASSERT_TRUE (broken.replaceWithText ("not a midi file"));
    EXPECT_FALSE (player->saveAsMidiFile (broken.getFullPathName(), 0));
    EXPECT_EQ (broken.loadFileAsString(), "not a midi file");

    // The temporary file object deletes its path as a single file, which does not remove a folder
    // that has contents.
    folder.getFile().deleteRecursively();
}
