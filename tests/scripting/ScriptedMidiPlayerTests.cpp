// The script's MIDI player object, driven from a script: its answers without a sequence, the
// attributes it sets, the event list and its undoable write-back, time signatures, recording,
// files (read back by Debian's python3-mido), the panel repaints, a deleted player, bad input,
// the two ways a script gets the object, and script edits while the audio thread plays.

#include "AudioWorker.h"
#include "ProbedScriptProcessor.h"
#include "ScriptInRootFixture.h"

#include "support/AllocationGuard.h"
#include "support/BlockingJob.h"
#include "support/ExternalTools.h"
#include "support/MessageThread.h"
#include "support/SimulatedAudioThread.h"
#include "support/TemporaryHome.h"
#include "support/TestSynths.h"
#include "support/TimeBounds.h"

#include "core/controller/SampleManager.h"
#include "core/midi/MidiProcessorChain.h"
#include "resources/PoolCollection.h"
#include "scripting/api/ScriptedMidiPlayer.h"
#include "scripting/api/ScriptingApiFileSystem.h"
#include "scripting/api/ScriptingApiSynth.h"
#include "scripting/api/ScriptingMessageHolder.h"
#include "scripting/api/ScriptingModuleHandles.h"
#include "tools/RealtimeContext.h"
#include "tv_modules/midi/MidiPlayer.h"

#include <gtest/gtest.h>

#include <thread>

using namespace velmora::test;
using namespace tovel;
using namespace tovel::ScriptingObjects;

namespace
{
// One tick is 60 / 120 / 960 of a second, so at this rate it is 48000 / 1920 = 25 samples; the
// sample timestamps in the tests below are ticks times 25. A change here moves them all.
constexpr double scriptedPlayerRate = 48000.0; // 24000 samples a quarter at 120 BPM: 25 a tick
// 512 samples are about 10.7 ms of music at this rate.
constexpr int scriptedPlayerBlock = 512;

struct ScriptedPlayerNote
{
    int number, on, off; // ticks at 960 a quarter
};

/** A one-track file with a 4/4 signature, a tempo and the notes (listed out of order on purpose:
    the file sorts them). */
bool writeScriptedPlayerFile (const juce::File& f, std::initializer_list<ScriptedPlayerNote> notes)
{
    // Returns false when the file cannot be opened or written, so the fixture can report a missing
    // input before a test relies on it.
    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::timeSignatureMetaEvent (4, 4), 0.0);
    // 500000 microseconds a quarter are 120 BPM, the tempo that the sample positions in the tests
    // assume.
    track.addEvent (juce::MidiMessage::tempoMetaEvent (500000), 0.0);

    for (const auto& n : notes)
    {
        track.addEvent (juce::MidiMessage::noteOn (1, n.number, (juce::uint8) 100), n.on);
        track.addEvent (juce::MidiMessage::noteOff (1, n.number), n.off);
    }

    // Sorting comes before pairing because updateMatchedPairs looks for each note-off among the
    // events after its note-on.
    track.sort();
    track.updateMatchedPairs();

    juce::MidiFile file;
    file.setTicksPerQuarterNote (960);
    file.addTrack (track);

    // A FileOutputStream on an existing file starts at its end, so an old file would stay in front
    // of the new bytes.
    f.deleteFile();
    juce::FileOutputStream out (f);
    return out.openedOk() && file.writeTo (out);
}

/** A MIDI player that remembers the last position a caller set (the player itself reads a
    position at the loop's end as its start). */
struct PositionRecordingPlayer : public MidiPlayer
{
    using MidiPlayer::MidiPlayer;

    void setInternalAttribute (int index, float newValue) override
    {
        // The value is kept before the player gets it, so what the caller asked for stays readable
        // even if the player then changes its own position.
        if (index == CurrentPosition)
            lastSetPosition = newValue;

        MidiPlayer::setInternalAttribute (index, newValue);
    }

    // Outside the 0 to 1 range that the tests expect, so a set that never arrives cannot pass for
    // a real position.
    float lastSetPosition = -2.0f;
};

/** Releases a held loading thread however the test ends. */
struct HeldLoadingThreadRelease
{
    // The job is held by reference, so this guard has to be declared after it: locals are
    // destroyed in reverse order, and the release must reach a job that still exists.
    ~HeldLoadingThreadRelease() { job.release = true; }
    BlockingJob& job;
};

/** A root chain whose MIDI chain holds a script processor and the MIDI player "Player" (with
    an undo manager); the script's onInit makes "mp" with Synth.getMidiPlayer and the panel "P"
    that counts its paints. */
struct ScriptedPlayer : public ::testing::Test
{
    // Puts the player and the script into the same MIDI chain, where the script can find the
    // player by its name. Nothing is compiled here; each test calls compile() itself so that it
    // can add its own onInit lines.
    ScriptedPlayer()
    {
        mc.root = &root;
        root.prepareToPlay (scriptedPlayerRate, scriptedPlayerBlock);

        // The fixture keeps only a plain pointer and never deletes the module itself; a test that
        // removes the player from the chain has to null this pointer.
        player = new PositionRecordingPlayer (&mc, "Player");
        player->setOwnerSynth (&root);
        root.getMidiProcessorChain()->getHandler()->add (player, nullptr);
        player->prepareToPlay (scriptedPlayerRate, scriptedPlayerBlock);
        player->setUndoManager (&undoManager);

        script = new ProbedScriptProcessor (&mc, "Script");
        script->setOwnerSynth (&root);
        root.getMidiProcessorChain()->getHandler()->add (script, nullptr);
        script->prepareToPlay (scriptedPlayerRate, scriptedPlayerBlock);

        // Each note lasts 400 ticks. Sorted, they run 0 to 400 (60), 480 to 880 (62) and 960 to
        // 1360 (64), which gives six events and a length of 1360 ticks.
        EXPECT_TRUE (writeScriptedPlayerFile (file, { { 64, 960, 1360 }, { 60, 0, 400 }, { 62, 480, 880 } }));
    }

    ~ScriptedPlayer() override
    {
        // Null once a test has deleted the player. Otherwise the undo manager is detached here,
        // while player and manager both still exist.
        if (player != nullptr)
            player->setUndoManager (nullptr);
    }

    /** Compiles onInit with mp and the panel P made first; the error text, empty when it ran. */
    juce::String compile (const juce::String& more = {})
    {
        // The added text comes last so that it can use mp and P. The variable l is not const
        // because the tests assign event lists to it from later run() calls.
        script->setCode (onInit, "const var mp = Synth.getMidiPlayer(\"Player\");\n"
                                 "var l = [];\n"
                                 "const var P = Content.addPanel(\"P\", 0, 0);\n"
                                 "P.setPaintRoutine(function(g) { g.fillAll(0xff000000); });\n" +
                                     more);
        auto r = compileAndWait (*script).r;
        return r.wasOk() ? juce::String() : r.getErrorMessage();
    }

    /** The value of an expression in the script's engine as text ("error: " + text for errors). */
    juce::String eval (const juce::String& expression) { return evaluateAsText (mc, *script, expression); }

    /** Runs statements in the script's engine; the error text, empty when they ran. */
    juce::String run (const juce::String& statements)
    {
        // The script lock is held for the whole run, since the statements are executed straight
        // from the calling thread.
        const LockHelpers::ScopedEngineLock sl (&mc, LockHelpers::Type::ScriptLock);

        try
        {
            script->getScriptEngine()->execute (statements);
            return {};
        }
        catch (const TovelJavascriptEngine::RootObject::Error& e)
        {
            // The engine's own errors and plain strings are both caught, and both get the prefix,
            // so even an error with an empty text differs from success.
            return "error: " + e.errorMessage;
        }
        catch (const juce::String& text)
        {
            return "error: " + text;
        }
    }

    /** The raw value of an expression. */
    juce::var value (const juce::String& expression)
    {
        // Gives the var itself where eval() gives text. Tests use it when the type matters, for
        // instance to tell a void result from an empty array.
        const LockHelpers::ScopedEngineLock sl (&mc, LockHelpers::Type::ScriptLock);
        return script->getScriptEngine()->evaluate (expression);
    }

    // Looks up mp anew on each call and needs a compile() that worked. The reference is to the
    // object the script holds, so it should not be kept across another compile.
    ScriptedMidiPlayer& object()
    {
        auto* o = dynamic_cast<ScriptedMidiPlayer*> (value ("mp").getObject());
        EXPECT_NE (o, nullptr);
        return *o;
    }

    // Needs a compile() that worked, because the panel P is made in onInit.
    ScriptingApi::Content::ScriptPanel& panel()
    {
        return *dynamic_cast<ScriptingApi::Content::ScriptPanel*> (script->getScriptingContent()->getComponentWithName ("P"));
    }

    // The quotes turn the path into a string literal that can be placed inside script text.
    juce::String quoted (const juce::File& f) const { return "\"" + f.getFullPathName() + "\""; }

    // Asks the player directly and not through mp, so an edit made by the script is checked
    // independently. -1 means no current sequence, while 0 is a sequence without events.
    int numEvents()
    {
        auto seq = player->getCurrentSequence();
        return seq != nullptr ? seq->getEventList (scriptedPlayerRate, 120.0).size() : -1;
    }

    // Loads through the player, so tests of other methods do not depend on mp.setFile. Afterwards
    // the sequence is the current one. A failed ASSERT leaves only this helper; the calling test
    // goes on.
    void loadFile()
    {
        ASSERT_TRUE (player->loadSequenceFromPool (PoolHelpers::Reference (&mc, file.getFullPathName(), FileHandlerBase::MidiFiles)));
    }

    /** One block through the MIDI chain, as the audio thread plays it. */
    void playBlock()
    {
        TovelEventBuffer b;
        // Marks the calling thread as doing real-time work for as long as the chain processes the
        // block.
        RealtimeContext::Scope rt;
        root.getMidiProcessorChain()->processEventBuffer (b, scriptedPlayerBlock);
    }

    // The random part of the name keeps test runs at the same time out of each other's folders.
    // The folder is declared before the file because the file's path is built from it.
    ScopedTemporaryFolder folder { "velmora-scripted-player-" + juce::Uuid().toString() };
    juce::File file = folder.getChildFile ("Notes.mid");
    // Declared before the controller and the root chain, so it is destroyed after them.
    juce::UndoManager undoManager;
    ControllerWithSettings mc;
    // Takes the controller's address, so it has to stay below it in this list.
    TestRootChain root { &mc };
    PositionRecordingPlayer* player = nullptr;
    ProbedScriptProcessor* script = nullptr;
};
} // namespace

//==============================================================================
TEST_F (ScriptedPlayer, WithoutASequenceTheReadersGiveTheirEmptyValues)
{
    ASSERT_EQ (compile(), "");

    // Void lets a script tell "no sequence" from "a sequence with nothing in it", which is why the
    // type is checked and not just the length.
    for (const auto* expression : { "mp.getEventList()", "mp.getNoteRectangleList([0, 0, 100, 100])", "mp.getTimeSignature()" })
    {
        const auto v = value (expression);
        EXPECT_TRUE (v.isVoid()) << expression << " is void, not an empty array";
        EXPECT_FALSE (v.isArray()) << expression;
    }

    EXPECT_EQ ((double) value ("mp.getPlaybackPosition()"), 0.0);
    // Truth values come back from eval() as the text 1 or 0, here and in the tests below.
    EXPECT_EQ (eval ("mp.isEmpty()"), "1");
    EXPECT_EQ (eval ("mp.getNumTracks()"), "0");
    EXPECT_EQ (eval ("mp.getNumSequences()"), "0");
    EXPECT_EQ (object().getDisplayName(), "No sequence loaded");
    EXPECT_EQ (object().getValueText(), "");
    EXPECT_EQ (object().getObjectName().toString(), "MidiPlayer");
    // With nothing to play, both calls report failure and raise no script error.
    EXPECT_EQ (eval ("mp.play(0)"), "0");
    EXPECT_EQ (eval ("mp.stop(0)"), "0");
}

TEST_F (ScriptedPlayer, PositionSequenceAndCreateSetThePlayersAttributes)
{
    ASSERT_EQ (compile(), "");
    // The arguments are nominator, denominator and number of bars; the signature read below must
    // give the same three back. The call itself returns nothing, hence "undefined".
    ASSERT_EQ (eval ("mp.create(3, 4, 2)"), "undefined");
    EXPECT_EQ (player->getNumSequences(), 1);
    // Sequences are counted from 1; 0 stands for no sequence, as the end of this test shows.
    EXPECT_EQ ((int) player->getAttribute (MidiPlayer::CurrentSequence), 1) << "the new sequence is selected";
    EXPECT_EQ (eval ("mp.getNumTracks()"), "1");

    const auto sig = value ("mp.getTimeSignature()");
    ASSERT_TRUE (sig.isObject());
    const std::pair<const char*, double> expected[] = { { "Nominator", 3.0 }, { "Denominator", 4.0 }, { "NumBars", 2.0 }, { "LoopStart", 0.0 }, { "LoopEnd", 1.0 } };
    auto& props = sig.getDynamicObject()->getProperties();
    // Has to stop the test on a mismatch, because the loop reads five properties by index. It also
    // catches an extra property.
    ASSERT_EQ (props.size(), 5);

    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ (props.getName (i).toString(), expected[i].first) << "in this order";
        EXPECT_DOUBLE_EQ ((double) props.getValueAt (i), expected[i].second) << expected[i].first;
    }

    struct PositionCase
    {
        const char* argument;
        double expected;
    };

    // Positions are limited to 0..1 before the player sees them: 1.5 arrives as 1, -1 as 0, and
    // 0.25 passes unchanged.
    for (const auto& c : { PositionCase { "1.5", 1.0 }, PositionCase { "-1", 0.0 }, PositionCase { "0.25", 0.25 } })
    {
        eval (juce::String ("mp.setPlaybackPosition(") + c.argument + ")");
        EXPECT_NEAR (player->lastSetPosition, c.expected, 1.0e-6) << c.argument;
    }

    // Relies on 0.25 being the last of the cases above; another order there would change this
    // value and the text below.
    EXPECT_NEAR ((double) value ("mp.getPlaybackPosition()"), 0.25, 1.0e-6);
    EXPECT_EQ (object().getValueText(), "0.25");

    // Selecting 0 only deselects: there is no current sequence and the object counts as empty, yet
    // the player still keeps its one sequence.
    eval ("mp.setSequence(0)");
    EXPECT_EQ ((int) player->getAttribute (MidiPlayer::CurrentSequence), 0);
    EXPECT_EQ (player->getCurrentSequence(), nullptr);
    EXPECT_EQ (eval ("mp.isEmpty()"), "1");
    EXPECT_EQ (eval ("mp.getNumSequences()"), "1");

    eval ("mp.setSequence(1)");
    // The created sequence has one track, but the track number is stored as given and not limited
    // to that count.
    eval ("mp.setTrack(2)");
    EXPECT_EQ ((int) player->getAttribute (MidiPlayer::CurrentTrack), 2);
}

TEST_F (ScriptedPlayer, TheEventListIsOrderedAndAFlushIsOneUndoableEdit)
{
    ASSERT_EQ (compile(), "");
    loadFile();

    // Three notes give six events; the signature and the tempo are not listed. Timestamps are
    // ticks times 25: 400 gives 10000, 480 gives 12000, 880 gives 22000 and 960 gives 24000. The
    // last note-off at tick 1360 would be 34000 but is given one tick earlier, 1359 * 25 = 33975.
    const auto list = value ("mp.getEventList()");
    ASSERT_TRUE (list.isArray());
    ASSERT_EQ (list.size(), 6);

    // The last note-off stays inside the sequence (its length is the last event's tick).
    const int expectedTimestamps[] = { 0, 10000, 12000, 22000, 24000, 33975 };
    const int expectedNotes[] = { 60, 60, 62, 62, 64, 64 };

    for (int i = 0; i < 6; ++i)
    {
        auto* h = dynamic_cast<ScriptingMessageHolder*> (list[i].getObject());
        ASSERT_NE (h, nullptr);
        EXPECT_EQ (h->getTimestamp(), expectedTimestamps[i]) << i;
        EXPECT_EQ (h->getNoteNumber(), expectedNotes[i]) << i;
    }

    // The holders are copies: changing one changes nothing until it is written back.
    EXPECT_EQ (run ("l = mp.getEventList(); l[0].setNoteNumber(72); l[1].setNoteNumber(72);"), "");
    EXPECT_EQ (numEvents(), 6);

    // Starts from an empty history, so that canUndo() below speaks for the flush alone.
    undoManager.clearUndoHistory();
    // l[0] and l[1] are the on and off of the first note, and both were renumbered to 72, so they
    // still form a pair. The 5 between them is reported and skipped; it does not stop the rest of
    // the list from being written.
    ASSERT_EQ (eval ("mp.flushMessageList([l[0], 5, l[1]])"), "undefined");
    EXPECT_EQ (object().getLastRefusal(), "Illegal item in message list: 5");
    ASSERT_EQ (numEvents(), 2) << "the two holders' events, the 5 skipped";
    EXPECT_EQ (player->getCurrentSequence()->getEventList (scriptedPlayerRate, 120.0)[0].getNoteNumber(), 72);

    eval ("mp.undo()");
    EXPECT_EQ (numEvents(), 6) << "the old list is back";
    EXPECT_FALSE (undoManager.canUndo()) << "the flush was one step";

    eval ("mp.redo()");
    EXPECT_EQ (numEvents(), 2);

    // Without an undo manager the flush still applies; undo refuses.
    player->setUndoManager (nullptr);
    eval ("mp.flushMessageList([l[2], l[3]])");
    EXPECT_EQ (numEvents(), 2);
    // Without a manager the call does nothing but leave its reason in the last refusal.
    eval ("mp.undo()");
    EXPECT_EQ (object().getLastRefusal(), "Undo is deactivated");
}

TEST_F (ScriptedPlayer, ResetReloadsTheFileAsAnUndoableEdit)
{
    ASSERT_EQ (compile(), "");
    loadFile();
    EXPECT_EQ (run ("l = mp.getEventList(); mp.flushMessageList([l[0], l[1]]);"), "");
    ASSERT_EQ (numEvents(), 2);

    // Keeps the reset apart from the flush. JUCE undoes a whole transaction at once, and undoing
    // both together would give the file's six events and not the two checked below.
    undoManager.beginNewTransaction();
    eval ("mp.reset()");
    EXPECT_EQ (numEvents(), 6) << "the file's events";

    eval ("mp.undo()");
    EXPECT_EQ (numEvents(), 2) << "the reset is undone";

    // A sequence from no file has nothing to go back to.
    EXPECT_EQ (run ("mp.create(4, 4, 1); mp.reset();"), "");
    // The created sequence is now the current one and starts empty; the reset leaves it so and
    // raises no error.
    EXPECT_EQ (numEvents(), 0);
}

TEST_F (ScriptedPlayer, ATimeSignatureNeedsBarsAndRaisesALoopEndBelowItsStart)
{
    ASSERT_EQ (compile(), "");
    EXPECT_EQ (eval ("mp.setTimeSignature({\"Nominator\": 3, \"Denominator\": 4, \"NumBars\": 2})"), "0") << "no sequence";

    // Gives the state that each refused case has to leave behind: 4/4, one bar, loop from 0 to 1.
    eval ("mp.create(4, 4, 1)");

    struct Case
    {
        const char* object;
        bool accepted;
        double nominator, denominator, numBars, loopStart, loopEnd;
    };

    // The cases run in order on one sequence, so the refused ones must stay ahead of the accepted
    // ones to find 4/4 unchanged. In the fifth, a loop end of 0.25 lies below the start of 0.5 and
    // is raised to 0.5. The last names no loop and gets 0 to 1, not the 0.5 left by the case
    // before it.
    const Case cases[] = {
        { "{\"Nominator\": 3, \"Denominator\": 4}", false, 4, 4, 1, 0, 1 },
        { "{\"Nominator\": 3, \"Denominator\": 4, \"NumBars\": 0}", false, 4, 4, 1, 0, 1 },
        { "{\"Nominator\": 0, \"Denominator\": 4, \"NumBars\": 2}", false, 4, 4, 1, 0, 1 },
        { "5", false, 4, 4, 1, 0, 1 },
        { "{\"Nominator\": 6, \"Denominator\": 8, \"NumBars\": 2, \"LoopStart\": 0.5, \"LoopEnd\": 0.25}", true, 6, 8, 2, 0.5, 0.5 },
        { "{\"Nominator\": 3, \"Denominator\": 4, \"NumBars\": 4}", true, 3, 4, 4, 0, 1 },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (eval (juce::String ("mp.setTimeSignature(") + c.object + ")"), c.accepted ? "1" : "0") << c.object;
        // Read from the player's sequence, so a call that returns true without storing anything
        // would be noticed.
        const auto s = player->getCurrentSequence()->getTimeSignature();
        EXPECT_DOUBLE_EQ (s.nominator, c.nominator) << c.object;
        EXPECT_DOUBLE_EQ (s.denominator, c.denominator) << c.object;
        EXPECT_DOUBLE_EQ (s.numBars, c.numBars) << c.object;
        EXPECT_DOUBLE_EQ (s.loopStart, c.loopStart) << c.object;
        EXPECT_DOUBLE_EQ (s.loopEnd, c.loopEnd) << c.object;
    }
}

TEST_F (ScriptedPlayer, RecordGivesFalseAndTheLoadingThreadPreparesACopy)
{
    ASSERT_EQ (compile(), "");
    loadFile();

    // The loading thread is held, so the preparation waits for it.
    BlockingJob blocker;
    // Also releases the job when an ASSERT below leaves the test early; without that the loading
    // thread would stay blocked.
    const HeldLoadingThreadRelease releaser { blocker };
    mc.getSampleManager().getGlobalSampleThreadPool()->addJob (&blocker);
    // Recording may start only once the blocker occupies the thread, or the preparation could
    // finish first and the pending state would never be seen.
    ASSERT_TRUE (pumpUntil ([&] { return blocker.started.load(); }));

    // The states seen here are 0 for idle, 1 while the preparation waits and 2 when the copy is
    // ready.
    ASSERT_EQ (player->getRecordState(), 0);
    EXPECT_EQ (eval ("mp.record(0)"), "0") << "even when recording starts";
    EXPECT_EQ (player->getPlayState(), MidiPlayer::Record);
    EXPECT_EQ (player->getRecordState(), 1) << "preparation pending";
    // A second call while the first preparation is still pending gives the same answer.
    EXPECT_EQ (eval ("mp.record(0)"), "0");

    blocker.release = true;
    auto& sm = mc.getSampleManager();
    // State 2 alone is not enough: the wait also needs the loading functions to have finished
    // before the copied events are read.
    ASSERT_TRUE (pumpUntil ([&] { return player->getRecordState() == 2 && ! sm.hasPendingFunctions(); }, (int) (3000 * timeBoundScale)));
    EXPECT_EQ (player->getListOfCurrentlyRecordedEvents().size(), 6) << "the sequence's events copied";
    EXPECT_EQ (eval ("mp.stop(0)"), "1");

    // The stop flushes the recording on the loading thread: it ends before the player goes.
    EXPECT_TRUE (pumpUntil ([&] { return player->getRecordState() == 2 && ! sm.isPreloading() && ! sm.hasPendingFunctions(); }, (int) (3000 * timeBoundScale)));
}

TEST_F (ScriptedPlayer, SetFileLoadsClearsOrOnlyNotifies)
{
    // Counts the notifications. They arrive while the test pumps messages, so each check on a
    // count waits for it with pumpUntil.
    struct Listener : public MidiPlayer::SequenceListener
    {
        void sequenceLoaded (TovelMidiSequence::Ptr) override { ++loaded; }
        void sequencesCleared() override { ++cleared; }
        int loaded = 0, cleared = 0;
    } listener;

    ASSERT_EQ (compile(), "");
    player->addSequenceListener (&listener);

    // The second argument clears the existing sequences first, the third selects the loaded one.
    // With both false, the file is added and the selection stays at 0.
    EXPECT_EQ (eval ("mp.setFile(" + quoted (file) + ", false, false)"), "1");
    EXPECT_EQ (player->getNumSequences(), 1);
    EXPECT_EQ ((int) player->getAttribute (MidiPlayer::CurrentSequence), 0) << "not selected";

    EXPECT_EQ (eval ("mp.setFile(" + quoted (file) + ", false, true)"), "1");
    EXPECT_EQ (player->getNumSequences(), 2);
    EXPECT_EQ ((int) player->getAttribute (MidiPlayer::CurrentSequence), 2) << "the new one is selected";
    // Lets the notifications of the two loads arrive before the counting below begins.
    pumpFor (50);

    // An empty name (or a value that is no file) only notifies.
    for (const auto* argument : { "\"\"", "5" })
    {
        // Taken anew for each argument, so one more notification belongs to this call only.
        const int before = listener.loaded;
        EXPECT_EQ (eval (juce::String ("mp.setFile(") + argument + ", false, true)"), "1") << argument;
        EXPECT_EQ (player->getNumSequences(), 2) << argument;
        EXPECT_TRUE (pumpUntil ([&] { return listener.loaded == before + 1; })) << argument;
    }

    EXPECT_EQ (eval ("mp.setFile(\"\", true, false)"), "1");
    EXPECT_EQ (player->getNumSequences(), 0) << "cleared first";
    EXPECT_TRUE (pumpUntil ([&] { return listener.cleared == 1; }));

    // Clearing and loading in one call leaves exactly the new sequence.
    EXPECT_EQ (eval ("mp.setFile(" + quoted (file) + ", true, true)"), "1");
    EXPECT_EQ (player->getNumSequences(), 1);

    // A file that does not exist gives false and leaves the sequence that is already there, even
    // though selecting was asked for.
    EXPECT_EQ (eval ("mp.setFile(" + quoted (folder.getChildFile ("Missing.mid")) + ", false, true)"), "0");
    EXPECT_EQ (player->getNumSequences(), 1);

    // A File object gives its path.
    EXPECT_TRUE (object().setFile (juce::var (new ScriptFile (script, file)), true, true));
    EXPECT_EQ (player->getNumSequences(), 1);
    EXPECT_EQ (eval ("mp.getNumTracks()"), "1");

    // The listener is a local of this test, so it has to be removed before it goes out of scope.
    player->removeSequenceListener (&listener);
}

TEST_F (ScriptedPlayer, ASavedTrackIsReadBackByMido)
{
    ASSERT_EQ (compile(), "");
    eval ("mp.create(3, 4, 2)");
    EXPECT_EQ (run ("l = mp.getEventList();"), "");
    // The new sequence is current and empty, so 0 is expected here and not the -1 of a missing
    // sequence.
    ASSERT_EQ (numEvents(), 0);

    // Two notes written in through holders.
    ASSERT_EQ (run ("var a = Engine.createMessageHolder(); a.setType(1); a.setChannel(1); a.setNoteNumber(60); a.setVelocity(90); a.setTimestamp(0);"
                    "var b = Engine.createMessageHolder(); b.setType(2); b.setChannel(1); b.setNoteNumber(60); b.setTimestamp(12000);"
                    "var c = Engine.createMessageHolder(); c.setType(1); c.setChannel(1); c.setNoteNumber(67); c.setVelocity(90); c.setTimestamp(24000);"
                    "var d = Engine.createMessageHolder(); d.setType(2); d.setChannel(1); d.setNoteNumber(67); d.setTimestamp(36000);"
                    "mp.flushMessageList([a, b, c, d]);"),
               "");
    // Holder timestamps are samples, 25 to a tick: 12000 is tick 480, 24000 is 960 and 36000 is
    // 1440. All lie inside the two 3/4 bars, which are 2 * 3 * 960 = 5760 ticks long.
    ASSERT_EQ (numEvents(), 4) << eval ("a.dump()");

    const auto out = folder.getChildFile ("Saved.mid");
    EXPECT_EQ (eval ("mp.saveAsMidiFile(" + quoted (out) + ", 1)"), "1");
    ASSERT_TRUE (out.existsAsFile());

    const juce::File python ("/usr/bin/python3");

    // A machine without Python still runs the checks up to here; the skipped part is printed and
    // not counted as a failure.
    if (! python.existsAsFile())
    {
        std::cout << "/usr/bin/python3 is missing: the saved file is not read back by mido\n";
        return;
    }

    juce::String output;
    // With -c the first argument after the program text is sys.argv[1], here the path of the saved
    // file. Exit code 3 is kept for a missing mido, so it cannot be confused with a file that mido
    // fails to read. Notes are taken from the second track, and a note-on with velocity 0 is left
    // out because it means a note-off.
    const auto code = runProgram ({ python.getFullPathName(), "-c",
                                    "import sys\n"
                                    "try:\n"
                                    "    import mido\n"
                                    "except ImportError:\n"
                                    "    print('no mido'); sys.exit(3)\n"
                                    "f = mido.MidiFile(sys.argv[1])\n"
                                    "t = f.tracks[1]\n"
                                    "sig = [(m.numerator, m.denominator) for m in t if m.type == 'time_signature']\n"
                                    "tempo = [m.tempo for tr in f.tracks for m in tr if m.type == 'set_tempo']\n"
                                    "notes = [m.note for m in t if m.type == 'note_on' and m.velocity > 0]\n"
                                    "print(f.ticks_per_beat, len(f.tracks), sig, tempo, notes)\n",
                                    out.getFullPathName() },
                                  output);

    if (code == 3)
    {
        std::cout << "python3-mido is missing: the saved file is not read back by it\n";
        return;
    }

    // In order: ticks a quarter, number of tracks, the signature in the note track, the one tempo
    // in the whole file (120 BPM) and the two notes.
    EXPECT_EQ (output.trim(), "960 2 [(3, 4)] [500000] [60, 67]") << output;
}

TEST_F (ScriptedPlayer, APlayingPlayerRepaintsItsPanelAtTheTicksAndAStoppedOneDoesNot)
{
    ASSERT_EQ (compile ("mp.connectToPanel(P);\n"), "");
    loadFile();
    auto& p = panel();
    // Paints caused by the compile and the load should be over before the first count is taken.
    pumpFor (50);

    // A change of sequence or track repaints, with the position timer off.
    int before = p.getNumRepaints();
    // The new sequence becomes the current one, and that alone must repaint:
    // setRepaintOnPositionChange has not been called yet.
    eval ("mp.create(4, 4, 1)");
    EXPECT_TRUE (pumpUntil ([&] { return p.getNumRepaints() > before; })) << "a new current sequence";

    before = p.getNumRepaints();
    eval ("mp.setTrack(2)");
    EXPECT_TRUE (pumpUntil ([&] { return p.getNumRepaints() > before; })) << "a new current track";

    // Goes back to the loaded file, which is sequence 1; the created sequence 2 has no notes.
    EXPECT_EQ (run ("mp.setTrack(1); mp.setSequence(1);"), "");
    pumpFor (100);

    eval ("mp.setRepaintOnPositionChange(true)");
    EXPECT_TRUE (object().isRepaintingOnPositionChange());
    EXPECT_TRUE (object().isTimerRunning());

    // Stopped: the position stays, the ticks paint nothing.
    pumpFor (100);
    // The count is taken only after a pause, so paints still under way from switching the timer on
    // are not charged to the stopped player.
    before = p.getNumRepaints();
    pumpFor (300);
    EXPECT_EQ (p.getNumRepaints(), before) << "a stopped player adds no paints";

    // Playing: a block every millisecond moves the position between ticks.
    ASSERT_EQ (eval ("mp.play(0)"), "1");
    before = p.getNumRepaints();
    {
        // Each block is 512 samples, about 10.7 ms of music, and one is sent every millisecond, so
        // the position moves roughly ten times faster than in real time.
        SimulatedAudioThread audio (
            mc, [this] { playBlock(); }, SimulatedAudioThread::everyMillisecond());
        // Three paints and not one: a single paint could come from the start of playback alone.
        EXPECT_TRUE (pumpUntil ([&] { return p.getNumRepaints() >= before + 3; }, (int) (3000 * timeBoundScale)));
        ASSERT_EQ (eval ("mp.stop(0)"), "1");
        // Two more blocks after the stop give the audio thread time to act on it before the block
        // ends.
        audio.waitForBlocks (2);
    }

    pumpFor (100);
    before = p.getNumRepaints();
    pumpFor (300);
    EXPECT_EQ (p.getNumRepaints(), before) << "stopped again";

    eval ("mp.setRepaintOnPositionChange(false)");
    EXPECT_FALSE (object().isTimerRunning());
}

TEST_F (ScriptedPlayer, BadArgumentsChangeNothing)
{
    ASSERT_EQ (compile(), "");
    loadFile();

    eval ("mp.connectToPanel(5)");
    EXPECT_EQ (object().getLastRefusal(), "Invalid panel");
    eval ("mp.connectToPanel(P)");
    // A call that succeeds does not clear the last refusal, so the old text staying here shows
    // only that no new message was written.
    EXPECT_EQ (object().getLastRefusal(), "Invalid panel") << "a panel is taken without a message";

    // An empty history makes canUndo() below prove that the refused flush recorded no step.
    undoManager.clearUndoHistory();
    eval ("mp.flushMessageList(5)");
    EXPECT_EQ (object().getLastRefusal(), "Input is not an array");
    EXPECT_EQ (numEvents(), 6);
    EXPECT_FALSE (undoManager.canUndo());

    EXPECT_EQ (eval ("mp.saveAsMidiFile(\"\", 0)"), "0");
    EXPECT_EQ (object().getLastRefusal(), "Can't parse file name");
    EXPECT_EQ (eval ("mp.saveAsMidiFile(5, 0)"), "0");

    // The area of the rectangles: four numbers scale them, anything else leaves them in 0..1.
    struct AreaCase
    {
        const char* area;
        float width; // of the first note (400 of 1360 ticks)
    };

    // The first note covers 400 of 1360 ticks, about 0.294 of the width. An area 1360 wide turns
    // that into 400; three numbers, a plain number or an array with a text in it all leave the
    // fraction as it is.
    for (const auto& c : { AreaCase { "[0, 0, 1360, 128]", 400.0f }, AreaCase { "[0, 0, 1360]", 400.0f / 1360.0f }, AreaCase { "5", 400.0f / 1360.0f }, AreaCase { "[0, 0, \"a\", 128]", 400.0f / 1360.0f } })
    {
        const auto list = value (juce::String ("mp.getNoteRectangleList(") + c.area + ")");
        ASSERT_TRUE (list.isArray()) << c.area;
        // One rectangle for each note, not for each event. Each holds four numbers, and index 2 is
        // the width.
        ASSERT_EQ (list.size(), 3) << c.area;
        EXPECT_EQ (list[0].size(), 4) << c.area;
        EXPECT_NEAR ((double) list[0][2], c.width, 1.0e-4) << c.area;
    }
}

TEST_F (ScriptedPlayer, AfterThePlayerIsDeletedEveryMethodGivesItsEmptyValue)
{
    ASSERT_EQ (compile(), "");
    loadFile();
    // The panel and the timer are connected on purpose before the deletion, so that ticks are
    // still due when the player is gone.
    EXPECT_EQ (run ("mp.connectToPanel(P); mp.setRepaintOnPositionChange(true);"), "");

    // A file the project's pool keeps.
    auto* pool = PoolCollection::getProjectPoolCollection (&mc)->getMidiFilePool();
    const PoolHelpers::Reference ref (&mc, file.getFullPathName(), FileHandlerBase::MidiFiles);
    pool->loadFromReference (ref, LoadStrong);
    ASSERT_EQ (eval ("mp.isEmpty()"), "0");

    // Done here because the fixture's destructor skips this step once the pointer is null.
    player->setUndoManager (nullptr);
    root.getMidiProcessorChain()->getHandler()->remove (player, true);
    // Without this the fixture's destructor would use a deleted player.
    player = nullptr;
    // The script's mp outlives the player; messages are pumped until the object reports that its
    // player is gone.
    ASSERT_TRUE (pumpUntil ([this] { return ! object().objectExists(); }));

    struct Case
    {
        // A std::string and not a plain pointer, because one row is put together from the file's
        // path and has to own its text.
        std::string call;
        const char* result;
    };

    // Three kinds of empty answer are told apart: "undefined" for methods that return nothing, ""
    // for readers that give void, and a number or truth value otherwise. The position is a double
    // and therefore reads "0.0" and not "0".
    const Case cases[] = {
        { "mp.getPlaybackPosition()", "0.0" },
        { "mp.setPlaybackPosition(0.5)", "undefined" },
        { "mp.getNoteRectangleList([0, 0, 10, 10])", "" },
        { "mp.getEventList()", "" },
        { "mp.flushMessageList([])", "undefined" },
        { "mp.reset()", "undefined" },
        { "mp.undo()", "undefined" },
        { "mp.redo()", "undefined" },
        { "mp.play(0)", "0" },
        { "mp.stop(0)", "0" },
        { "mp.record(0)", "0" },
        { "mp.setFile(" + quoted (file).toStdString() + ", true, true)", "0" },
        { "mp.saveAsMidiFile(\"x.mid\", 0)", "0" },
        { "mp.setTrack(1)", "undefined" },
        { "mp.setSequence(1)", "undefined" },
        { "mp.isEmpty()", "1" },
        { "mp.create(4, 4, 1)", "undefined" },
        { "mp.getNumTracks()", "0" },
        { "mp.getNumSequences()", "0" },
        { "mp.getTimeSignature()", "" },
        { "mp.setTimeSignature({\"Nominator\": 3, \"Denominator\": 4, \"NumBars\": 2})", "0" },
        { "mp.connectToPanel(P)", "undefined" },
        { "mp.setRepaintOnPositionChange(false)", "undefined" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (eval (c.call), c.result) << c.call;

    EXPECT_EQ (object().getDisplayName(), "No sequence loaded");
    pumpFor (120); // the ticks of a timer that ran find no player

    // The pool still lists the file it loaded.
    const auto list = value ("mp.getMidiFileList()");
    // This call works without a player, since it lists the pool and not the player's sequences.
    ASSERT_TRUE (list.isArray());
    EXPECT_TRUE (list.getArray()->contains (ref.getReferenceText())) << juce::JSON::toString (list);
}

TEST_F (ScriptedPlayer, SynthAndTheMidiProcessorHandleGiveThePlayerObject)
{
    // "Script" names a module that exists but is no MIDI player, and "nope" names none. Both still
    // give an object, so a script can call its methods and gets the empty answers.
    ASSERT_EQ (compile ("const var other = Synth.getMidiPlayer(\"Script\");\n"
                        "const var none = Synth.getMidiPlayer(\"nope\");\n"
                        "const var handle = Synth.getMidiProcessor(\"Player\");\n"),
               "");
    // Loaded after the objects were made: they have to show the player's present state and not a
    // copy from onInit.
    loadFile();

    EXPECT_EQ (eval ("mp.isEmpty()"), "0");
    EXPECT_EQ (eval ("other.isEmpty()"), "1") << "a module of another kind gives a handle on nothing";
    EXPECT_EQ (eval ("none.isEmpty()"), "1");
    EXPECT_EQ (eval ("none.getNumSequences()"), "0");

    EXPECT_EQ (eval ("handle.asMidiPlayer().getNumSequences()"), "1");
    EXPECT_EQ (eval ("typeof handle.asMidiPlayer()"), "object");

    // Outside onInit the Synth still answers; a handle on another module kind is undefined.
    EXPECT_EQ (eval ("Synth.getMidiPlayer(\"Player\").getNumSequences()"), "1");
    // Unlike getMidiPlayer in the line above, getMidiProcessor gives a working handle only during
    // onInit, so the conversion has nothing to convert.
    EXPECT_EQ (eval ("Synth.getMidiProcessor(\"Player\").asMidiPlayer()"), "undefined") << "a handle made after onInit is on nothing";
}

TEST_F (ScriptedPlayer, ScriptEditsWhileTheAudioThreadPlaysAreClean)
{
    // The sanitizer build's race detector watches the scripting side's edits against the audio
    // thread's reads of the same sequence.
    ASSERT_EQ (compile(), "");
    loadFile();
    // The loaded file is sequence 1 and the created one 2. The file's sequence is selected again
    // so that playback starts with notes in it.
    EXPECT_EQ (run ("mp.create(4, 4, 2); mp.setSequence(1); mp.play(0);"), "");
    undoManager.clearUndoHistory();

    // Raised on the audio thread and read on this one, hence atomic.
    std::atomic<int> blocks { 0 };
    {
        SimulatedAudioThread audio (mc, [&] {
            playBlock();
            ++blocks;
        });

        for (int i = 0; i < 20; ++i)
        {
            // Reads the list and writes a shorter one back while the audio thread may be in the
            // middle of a block.
            EXPECT_EQ (run ("l = mp.getEventList(); mp.flushMessageList([l[0], l[1], l[4], l[5]]);"), "");
            // 3 + i % 3 runs through 3, 4 and 5, so the signature really changes from pass to
            // pass.
            EXPECT_EQ (run ("mp.setTimeSignature({\"Nominator\": " + juce::String (3 + i % 3) + ", \"Denominator\": 4, \"NumBars\": 2, \"LoopStart\": 0.25});"), "");
            EXPECT_EQ (run ("mp.undo(); mp.redo(); mp.undo();"), "");
            // The positions climb from 0 to 0.95 in steps of 0.05.
            EXPECT_EQ (run ("mp.setPlaybackPosition(" + juce::String (i / 20.0) + "); mp.getNoteRectangleList([0, 0, 100, 100]);"), "");
            // An even pass leaves sequence 1 selected and an odd one sequence 2, so the audio
            // thread sees its current sequence exchanged while it plays.
            EXPECT_EQ (run ("mp.setTrack(" + juce::String (1 + i % 2) + "); mp.setSequence(" + juce::String (1 + i % 2) + ");"), "");
            EXPECT_EQ (run ("mp.getTimeSignature(); mp.reset();"), "");
        }

        // Four more blocks make the audio thread read what the last edits left.
        audio.waitForBlocks (4);
        eval ("mp.stop(0)");
    }

    // Without a single block played, the test would have proved nothing.
    EXPECT_GT (blocks.load(), 0);
    // The edits change sequences in place; the count stays at the loaded one and the created one.
    EXPECT_EQ (player->getNumSequences(), 2);
}

TEST_F (ScriptedPlayer, ObjectsDroppedOnAnotherThreadWhileTheMessageThreadTellsThemAreSafe)
{
    // A recompile drops the old objects, and a callback its temporaries, on the scripting thread
    // while the message thread delivers the player's sequence and change messages and the
    // position ticks: the sanitizer builds see any read of an object already gone.
    ASSERT_EQ (compile(), "");
    loadFile();
    // Adds a second sequence, so the loop below can switch between 1 and 2.
    eval ("mp.create(4, 4, 1)");
    eval ("mp.setPlaybackPosition(0.5)");
    // Fetched once on this thread; the other thread then only uses the var and never evaluates
    // script code.
    const auto panelObject = value ("P");
    // Already includes the script's own mp, so the final check compares with this number and not
    // with 0.
    const int listenersBefore = player->getNumSequenceListeners();

    std::atomic<bool> done { false };
    std::thread scripting ([&] {
        for (int i = 0; i < 400; ++i)
        {
            // This var is the owner of the new object, so the end of each pass drops it on this
            // thread, while it may still be registered with the player and running its timer.
            juce::var o (new ScriptedMidiPlayer (script, player));
            auto* mp = dynamic_cast<ScriptedMidiPlayer*> (o.getObject());
            mp->connectToPanel (panelObject);
            // Starts the position timer. Every tenth pass then sleeps 45 to 55 ms, 40 passes out
            // of 400, so that the drop can fall before, during or after a tick.
            mp->setRepaintOnPositionChange (true);

            // Some live across a position tick and go about when it comes.
            if (i % 10 == 0)
                std::this_thread::sleep_for (std::chrono::milliseconds (45 + i % 11));
            else
                std::this_thread::yield();
        }

        // Set last, to end the message loop below only when all the objects have been dropped.
        done = true;
    });

    {
        // Changes posted from real-time work take the pooled road to the listeners.
        SimulatedAudioThread audio (mc, [this] {
            // Marks the callback as real-time work before the change message is sent, which is
            // what selects the pooled path.
            RealtimeContext::Scope rt;
            player->sendChangeMessage();
        });

        // The main thread cannot simply join: it has to keep delivering messages and ticks for as
        // long as the other thread makes and drops objects.
        for (int n = 0; ! done.load(); ++n)
        {
            player->sendSequenceUpdateMessage (juce::sendNotificationSync);
            // 1 + n % 2 alternates between the two sequences, so each pass has a real change to
            // report.
            player->setAttribute (MidiPlayer::CurrentSequence, (float) (1 + n % 2), juce::sendNotification);
            player->sendSynchronousChangeMessage();
            pumpFor (1);
        }
    }

    scripting.join();
    // Delivers what was still queued, so late messages also meet a player whose temporary
    // listeners are gone.
    pumpFor (100);
    EXPECT_EQ (player->getNumSequenceListeners(), listenersBefore) << "every dropped object left";
}

TEST_F (ScriptedPlayer, PlayAndStopFromTheAudioThreadAllocateNothingWhileThePanelRepaints)
{
    // A MIDI callback on the audio thread starts and stops the player through the object while
    // the message thread runs the position ticks and the panel's paints (the sanitizer builds
    // count nothing, but watch the threads).
    ASSERT_EQ (compile ("mp.connectToPanel(P);\nmp.setRepaintOnPositionChange(true);\n"), "");
    loadFile();
    // Fetched here and not in the callback, because the lookup takes the script lock and evaluates
    // script text, which the audio thread must not do.
    auto* mp = &object();
    auto& p = panel();
    const int before = p.getNumRepaints();

    // Summed up on the audio thread and read here at the end, hence atomic.
    std::atomic<int64_t> allocations { 0 }, lockWaits { 0 };
    std::atomic<int> blocks { 0 };
    {
        SimulatedAudioThread audio (
            mc, [&] {
                // Comes first in the callback so that it covers play, stop and the processing of
                // the block.
                AllocationGuard guard;
                const int n = blocks++;

                // Plays at blocks 0, 200 and 400 and stops at 150, 350 and 550. The play argument
                // n % 7 varies with them: 0, then 4, then 1.
                if (n % 200 == 0)
                    mp->play (n % 7);
                else if (n % 200 == 150)
                    mp->stop (3);

                playBlock();
                allocations += guard.getNumAllocations();
                lockWaits += guard.getNumLockWaits();
            },
            SimulatedAudioThread::everyMillisecond());

        // More than 600 blocks mean three full rounds of start and stop; the three paints show
        // that the message thread was really working alongside.
        EXPECT_TRUE (pumpUntil ([&] { return blocks.load() > 600 && p.getNumRepaints() >= before + 3; }, (int) (5000 * timeBoundScale)));
    }

    // Where the guard cannot count, its zeros would mean nothing, so they are not checked.
    if (AllocationGuard::isSupported())
    {
        EXPECT_EQ (allocations.load(), 0);
        EXPECT_EQ (lockWaits.load(), 0);
    }
}
