/*
 * Drives script MIDI processors through a real MIDI chain and checks what their callbacks see,
 * what happens to the events, and what the script's Message and Synth objects accept. The
 * ScriptMidi fixture compiles callback bodies, runs 512-sample blocks on its audio worker and
 * reads script variables back under the script lock. Many tests compare two records: the text of
 * the events left in the buffer, and the probes or the "seen" array that the callbacks wrote.
 * Others hold the script or audio lock on another thread, to check that events wait in order, that
 * modules outlive running jobs and that calls do not block. The last two tests use a Synth object
 * without a chain.
 */
#include "AudioWorker.h"
#include "ProbedScriptProcessor.h"
#include "core/threading/KillStateHandler.h"
#include "scripting/api/ScriptingApiMessage.h"
#include "scripting/api/ScriptingApiSynth.h"
#include "scripting/api/ScriptingMessageHolder.h"
#include "scripting/processors/JavascriptThreadPool.h"
#include "support/AllocationGuard.h"
#include "support/RenderSetups.h"
#include "support/SimulatedAudioThread.h"
#include "support/TestSynths.h"

#include <condition_variable>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>

using namespace velmora::test;
using namespace tovel;

namespace
{
// Builds an event on channel 1. Buffers keep timestamps on an 8-sample grid, so a note made here
// with 100 is later expected at 96 and one with 10 at 8. Use multiples of 8 where a test compares
// positions exactly.
TovelEvent event (TovelEvent::Type type, int timestamp, int number = 60, int value = 100)
{
    TovelEvent e (type, 1, number, value);
    e.setTimeStamp (timestamp);
    return e;
}

// Ignored events stay in the list with a suffix, as in "NoteOn 62 @8 ignored". A test can thus
// tell an event that was held back or swallowed from one that left the buffer. Channel, value and
// event id are not part of the text.
juce::StringArray contents (const TovelEventBuffer& b)
{
    juce::StringArray s;

    for (const auto& e : b)
        s.add (e.getTypeAsText() + " " + juce::String (e.getNoteNumber()) + " @" + juce::String (e.getTimeStamp()) + (e.isIgnored() ? " ignored" : ""));

    return s;
}

/** An event as the voices see it: type, number and value (ids and timestamps aside). */
juce::String describe (const TovelEvent& e)
{
    return e.getTypeAsText() + " " + juce::String (e.getNoteNumber()) + " " + juce::String (e.getVelocity());
}

/** What of the buffer reaches the voices, in order. */
void addSounding (const TovelEventBuffer& b, juce::StringArray& out)
{
    // Ignored events are skipped because a held event leaves an ignored entry behind and turns up
    // again in a later block. Counting both would list it twice.
    for (const auto& e : b)
        if (! e.isIgnored())
            out.add (describe (e));
}

/** A script whose callbacks write every event they see into the array "seen" (note-on: the note,
    note-off: minus the note, controller: 1000 + 128 x number + value). */
const std::initializer_list<std::pair<int, const char*>> recordingCallbacks = {
    { onInit, "const var seen = [];" },
    { onNoteOn, "seen.push(Message.getNoteNumber());" },
    { onNoteOff, "seen.push(-Message.getNoteNumber());" },
    { onController, "seen.push(1000 + 128 * Message.getControllerNumber() + Message.getControllerValue());" },
};

// Must stay the exact C++ counterpart of the formulas in recordingCallbacks, since tests compare
// the two number by number. Note-off 60 gives -60, and controller 1 with value 5 gives 1000 + 128
// + 5 = 1133. Controllers start at 1000 and so cannot collide with notes, but note 0 gives 0 for
// both its start and its end.
int recordedTag (const TovelEvent& e)
{
    return e.isNoteOn() ? e.getNoteNumber() : (e.isNoteOff() ? -e.getNoteNumber() : 1000 + 128 * e.getNoteNumber() + e.getVelocity());
}

/** A script MIDI processor in the root's MIDI chain; blocks of 512 samples at 44.1 kHz run its
    chain on an audio thread. */
struct ScriptMidi : public ::testing::Test
{
    static constexpr int blockSize = 512;

    ScriptMidi()
    {
        // The controller needs its root, and the root its rate and block size, before add() puts a
        // script into the root's chain.
        mc.root = &root;
        root.prepareToPlay (44100.0, blockSize);
        script = add ("Script");
    }

    // The chain takes over the new processor, so the returned pointer is a plain reference that
    // must not be deleted by a test and is dead once the processor has been removed. The owner
    // synth is set before the processor joins the chain, and preparing comes last.
    ProbedScriptProcessor* add (const juce::String& id)
    {
        auto* p = new ProbedScriptProcessor (&mc, id);
        p->setOwnerSynth (&root);
        root.getMidiProcessorChain()->getHandler()->add (p, nullptr);
        p->prepareToPlay (44100.0, blockSize);
        return p;
    }

    /** Sets the callbacks (snippet index → body) and compiles. */
    juce::Result compile (ProbedScriptProcessor& p, std::initializer_list<std::pair<int, const char*>> bodies)
    {
        static const char* names[] = { "onInit", "onNoteOn", "onNoteOff", "onController", "onTimer" };

        // Callbacks that are not listed are left as they were, so a second compile of the same
        // processor replaces just the given ones, and an empty list compiles what is already
        // there. The names array ends at onTimer (4); the control callback's index 5 must not be
        // passed here.
        for (const auto& [index, body] : bodies)
        {
            // onInit is plain top-level code, while the other snippets must define a function of
            // the callback's name. The pair { onNoteOff, "x();" } becomes "function onNoteOff()",
            // a brace, the body and a closing brace, each on its own line.
            if (index == onInit)
                p.setCode (index, body);
            else
                p.setCode (index, juce::String ("function ") + names[index] + "()\n{\n" + body + "\n}\n");
        }

        return compileAndWait (p).r;
    }

    /** One block of the chain on the audio thread; the buffer holds what reaches the voices. */
    void block (TovelEventBuffer& b)
    {
        // The lambda works on the caller's buffer by reference, and callers read that buffer
        // straight afterwards. This relies on run() coming back after the lambda has finished.
        audio.run ([&] { root.getMidiProcessorChain()->processEventBuffer (b, blockSize); });
    }

    TovelEventBuffer block (std::initializer_list<TovelEvent> events)
    {
        TovelEventBuffer b;

        // Events with equal timestamps stay in the order of the list. Several tests put everything
        // at sample 0 and still expect the callbacks in that order.
        for (const auto& e : events)
            b.insertSorted (e);

        block (b);
        return b;
    }

    /** The value of an expression in the script's engine, read under the script lock. */
    juce::var evaluateLocked (const char* expression)
    {
        // The engine belongs to whichever thread holds the script lock, so a test must not call
        // this while it holds that lock for another purpose. Nothing is caught here: an expression
        // that raises a script error leaves this function as an exception.
        LockHelpers::ScopedEngineLock sl (&mc, LockHelpers::Type::ScriptLock);
        return script->getScriptEngine()->evaluate (expression);
    }

    // The order of these members matters. The root and the worker are built with the controller,
    // so it comes first. Destruction runs backwards: the worker goes before the root with its
    // modules, and the controller goes last.
    ControllerWithSettings mc;
    TestRootChain root { &mc };
    ProbedScriptProcessor* script = nullptr;
    AudioWorker audio { mc };
};
} // namespace

//==============================================================================
TEST_F (ScriptMidi, IdentityAndEditorStates)
{
    EXPECT_EQ (script->getTypeId().toString(), "ScriptProcessor");
    EXPECT_EQ (script->getName(), "Script Processor");
    EXPECT_EQ (script->getDescription(), "MIDI Processor that allows scripting.");
    EXPECT_EQ (script->getNumSnippets(), 6);
    EXPECT_EQ (script->getControlCallbackIndex(), 5);

    juce::StringArray on;

    // The script adds its own editor states after those of the base class, so the loop goes 8 past
    // numEditorStates. The last index it reaches, numEditorStates + 7, is the one checked by name
    // below.
    for (int i = 0; i < Processor::numEditorStates + 8; ++i)
        if (script->getEditorState (i))
            on.add (script->getEditorStateForIndex (i).toString());

    EXPECT_TRUE (on.contains ("contentShown") && on.contains ("onInitOpen") && ! on.contains ("onNoteOnOpen")) << on.joinIntoString (" ");
    EXPECT_TRUE (script->getEditorStateForIndex (Processor::numEditorStates + 7) == juce::Identifier ("externalPopupShown"));
}

TEST_F (ScriptMidi, ScriptsHaveTheBufferFactoryAndTheLibraryLoader)
{
    // The window covers samples 100 to 199 of a 300-sample buffer, so view[0] is src[100] and
    // view[99] is src[199]. The samples on either side, 99 and 200, must stay 0. A fractional size
    // is cut down (4.7 gives 4), and a wrong number of arguments gives an empty buffer instead of
    // an error.
    ASSERT_TRUE (compile (*script, { { onInit, "const var src = Buffer.create(300);\n"
                                               "const var view = Buffer.referTo(src, 100, 100);\n"
                                               "view[0] = 0.5; view[99] = -0.25;\n"
                                               "const var sizes = [Buffer.create(4.7).length, Buffer.create().length, Buffer.create(2, 3).length];\n"
                                               "const var libraries = Libraries.list();" } })
                     .wasOk());

    EXPECT_EQ (evaluateLocked ("view.length"), juce::var (100));
    EXPECT_EQ (evaluateLocked ("src[100]"), juce::var (0.5)) << "the window writes into its source";
    EXPECT_EQ (evaluateLocked ("src[199]"), juce::var (-0.25));
    EXPECT_EQ (evaluateLocked ("src[99] + src[200]"), juce::var (0.0));
    EXPECT_EQ (evaluateLocked ("sizes[0]"), juce::var (4));
    EXPECT_EQ (evaluateLocked ("sizes[1]"), juce::var (0)) << "no argument";
    EXPECT_EQ (evaluateLocked ("sizes[2]"), juce::var (0)) << "two arguments";
    EXPECT_TRUE (evaluateLocked ("libraries").toString().startsWith ("Available static libraries:"));

    // Out of its range the window raises the index error as a script error.
    const auto result = compile (*script, { { onInit, "const var src = Buffer.create(300);\nconst var view = Buffer.referTo(src, 100, 100);\nview[100] = 1;" } });
    EXPECT_TRUE (result.getErrorMessage().contains ("Buffer: Invalid sample index100")) << result.getErrorMessage();
}

TEST_F (ScriptMidi, EventTypesRunTheirCallbacks)
{
    // Six events give five probes. AllNotesOff runs none of these callbacks, and the pitch bend
    // runs onController, which is the final "up". The pedal counts as down above 64: value 65
    // gives "down" and 64 gives "up".
    ASSERT_TRUE (compile (*script, { { onNoteOn, "probe(\"on\");" }, { onNoteOff, "probe(\"off\");" }, { onController, "probe(Synth.isSustainPedalDown() ? \"down\" : \"up\");" } }).wasOk());

    auto b = block ({ event (TovelEvent::Type::AllNotesOff, 0), event (TovelEvent::Type::Controller, 8, 64, 65), event (TovelEvent::Type::NoteOn, 16), event (TovelEvent::Type::Controller, 24, 64, 64), event (TovelEvent::Type::NoteOff, 32), event (TovelEvent::Type::PitchBend, 40) });

    EXPECT_EQ (script->getProbes().joinIntoString (","), "down,on,up,off,up");
    // Running a callback does not take the event out of the buffer, so the six are still there.
    EXPECT_EQ (b.getNumUsed(), 6);
}

TEST_F (ScriptMidi, TimerEventsOfTheOwnSlotRunOnTimerAndStopThere)
{
    ASSERT_TRUE (compile (*script, { { onTimer, "probe(\"tick\");" } }).wasOk());
    script->setTimerSlot (1);

    auto own = event (TovelEvent::Type::TimerEvent, 0);
    // A timer event carries its slot in the channel field. Slot 1 therefore owns the tick on
    // channel 1, which runs onTimer and is then ignored, while the tick on channel 2 belongs to
    // another processor and passes untouched.
    own.setChannel (1);
    auto other = event (TovelEvent::Type::TimerEvent, 8);
    other.setChannel (2);

    auto b = block ({ own, other });
    EXPECT_EQ (script->getProbes().joinIntoString (","), "tick");
    EXPECT_EQ (contents (b).joinIntoString (","), "TimerEvent 60 @0 ignored,TimerEvent 60 @8");

    // An empty onTimer still keeps its own ticks from the rest of the chain.
    ASSERT_TRUE (compile (*script, { { onTimer, "" } }).wasOk());
    // The slot is set once more after compiling, so the check does not depend on a compile keeping
    // it.
    script->setTimerSlot (1);
    b = block ({ own });
    EXPECT_TRUE (b.getEvent (0).isIgnored());
}

TEST_F (ScriptMidi, AFailedCallbackSilencesOnTimerUntilACallbackSucceeds)
{
    // The flag is cleared before err() raises the error, so the first note-on fails and the second
    // succeeds. The tick between them finds a failed last result and is skipped. The second
    // note-on replaces that result, and the next tick runs again.
    ASSERT_TRUE (compile (*script, { { onInit, "reg fail = true;" }, { onNoteOn, "if (fail) { fail = false; err(\"boom\"); }" }, { onTimer, "probe(\"tick\");" } }).wasOk());
    script->setTimerSlot (0);
    auto tick = event (TovelEvent::Type::TimerEvent, 0);
    tick.setChannel (0);

    block ({ event (TovelEvent::Type::NoteOn, 0) });
    EXPECT_TRUE (script->getLastResult().failed());
    block ({ tick });
    EXPECT_TRUE (script->getProbes().isEmpty());

    block ({ event (TovelEvent::Type::NoteOn, 0) });
    block ({ tick });
    EXPECT_EQ (script->getProbes().joinIntoString (","), "tick");
}

TEST_F (ScriptMidi, ABusyScriptLockHoldsEventsForALaterBlockInOrder)
{
    ASSERT_TRUE (compile (*script, { { onNoteOn, "probe(\"on \" + Message.getNoteNumber());" }, { onNoteOff, "probe(\"off \" + Message.getNoteNumber());" } }).wasOk());

    auto& lock = *mc.getLockForType (LockHelpers::Type::ScriptLock);
    TovelEventBuffer first;

    {
        // The test thread holds the lock while the chain runs on the audio thread. The chain must
        // return without waiting for it; if it waited, block() would never come back.
        const LockHelpers::EngineMutex::ScopedLockType sl (lock);
        first.insertSorted (event (TovelEvent::Type::NoteOn, 0, 60));
        first.insertSorted (event (TovelEvent::Type::NoteOn, 8, 62));
        block (first);
    }

    EXPECT_TRUE (script->getProbes().isEmpty());
    EXPECT_EQ (contents (first).joinIntoString (","), "NoteOn 60 @0 ignored,NoteOn 62 @8 ignored");

    auto second = block ({ event (TovelEvent::Type::NoteOff, 0, 60) });
    EXPECT_EQ (script->getProbes().joinIntoString (","), "on 60,on 62,off 60");
    // Held events lose their old position and start the next block at sample 0, which is why note
    // 62 moves from 8 to 0. They come before the new note-off, so note 60 cannot end before it has
    // begun.
    EXPECT_EQ (contents (second).joinIntoString (","), "NoteOn 60 @0,NoteOn 62 @0,NoteOff 60 @0");
}

TEST_F (ScriptMidi, AFullHeldStoreKeepsEveryLaterEventBehindIt)
{
    ASSERT_TRUE (compile (*script, recordingCallbacks).wasOk());

    // A note-on, 299 controllers and the note-off while a job holds the script lock: the first
    // block of 256 fills the held store, the rest must not pass it.
    juce::Array<TovelEvent> input { event (TovelEvent::Type::NoteOn, 0, 60) };

    // The number and value together make each controller unique, so a swapped or lost one shows
    // up. For example, i = 127 gives controller 1 with value 127 and i = 128 gives controller 2
    // with value 0.
    for (int i = 0; i < 299; ++i)
        input.add (event (TovelEvent::Type::Controller, 0, 1 + i / 128, i % 128));

    input.add (event (TovelEvent::Type::NoteOff, 0, 60));

    juce::StringArray sounding;

    {
        const LockHelpers::EngineMutex::ScopedLockType sl (*mc.getLockForType (LockHelpers::Type::ScriptLock));
        TovelEventBuffer first, second;

        // The input has 1 + 299 + 1 = 301 events. The first 256 fill one buffer and the other 45
        // go into the second, because one buffer cannot take them all.
        for (int i = 0; i < input.size(); ++i)
            (i < TovelEventBuffer::capacity ? first : second).insertSorted (input[i]);

        block (first);
        block (second);
        addSounding (first, sounding);
        addSounding (second, sounding);
    }

    EXPECT_TRUE (sounding.isEmpty()) << "passed the busy script: " << sounding[0];
    // The script holds the first 256 and has no room left. The second block's 45 must then wait in
    // the chain, in front of the script, since passing them on would let them overtake the held
    // ones.
    EXPECT_EQ (script->getNumHeldEvents(), TovelEventBuffer::capacity);
    EXPECT_EQ (root.getMidiProcessorChain()->getNumCarriedEvents(), 45);

    // Once the lock is free the held block plays (a full block, so the new block's own event
    // waits too), then what waited behind it.
    input.add (event (TovelEvent::Type::NoteOff, 0, 61));
    addSounding (block ({ input.getLast() }), sounding);

    for (int i = 0; i < 2; ++i)
        addSounding (block ({}), sounding);

    // The input now has 302 events: the 301 from before and the late note-off for 61. Both the
    // voices and the callbacks must get them in exactly this order.
    juce::StringArray expected;
    juce::Array<int> expectedTags;

    for (const auto& e : input)
    {
        expected.add (describe (e));
        expectedTags.add (recordedTag (e));
    }

    EXPECT_EQ (sounding.joinIntoString ("\n"), expected.joinIntoString ("\n"));

    const auto seen = evaluateLocked ("seen");
    ASSERT_EQ (seen.size(), expectedTags.size());

    for (int i = 0; i < expectedTags.size(); ++i)
        ASSERT_EQ ((int) seen[i], expectedTags[i]) << "callback " << i;

    EXPECT_EQ (root.getMidiProcessorChain()->getNumDroppedEvents(), 0);
}

TEST_F (ScriptMidi, WhatARemovedScriptHeldStillPlays)
{
    ASSERT_TRUE (compile (*script, recordingCallbacks).wasOk());
    auto* second = add ("Second");
    ASSERT_TRUE (compile (*second, recordingCallbacks).wasOk());

    juce::StringArray sounding;
    // This note-on goes through both scripts, so the second one already has 60 in its "seen" array
    // when the first is removed.
    addSounding (block ({ event (TovelEvent::Type::NoteOn, 0, 60) }), sounding);

    {
        const LockHelpers::EngineMutex::ScopedLockType sl (*mc.getLockForType (LockHelpers::Type::ScriptLock));
        addSounding (block ({ event (TovelEvent::Type::NoteOff, 0, 60) }), sounding);
    }

    // The note-off waits in the first script when it goes: the note must still end, through
    // the script after it.
    root.getMidiProcessorChain()->getHandler()->remove (script);
    // The old pointer is dead after the removal, and evaluateLocked() reads through this member,
    // so it has to point to the remaining script.
    script = second;
    addSounding (block ({}), sounding);

    EXPECT_EQ (sounding.joinIntoString (","), "NoteOn 60 100,NoteOff 60 100");
    EXPECT_EQ (evaluateLocked ("seen.join(',')").toString(), "60,-60");
}

TEST_F (ScriptMidi, AHeldEventKeepsTheDelayItsCallbackGivesIt)
{
    // The note is sent at 100 while the lock is busy. Its callback runs a block later, when the
    // event has moved to sample 0, so the delay gives 0 + 64 = 64 and the old position does not
    // count.
    ASSERT_TRUE (compile (*script, { { onNoteOn, "Message.delayEvent(64);" } }).wasOk());

    {
        const LockHelpers::EngineMutex::ScopedLockType sl (*mc.getLockForType (LockHelpers::Type::ScriptLock));
        block ({ event (TovelEvent::Type::NoteOn, 100, 60) });
    }

    // It plays at the start of the next block, plus the delay.
    EXPECT_EQ (contents (block ({})).joinIntoString (","), "NoteOn 60 @64");
}

TEST_F (ScriptMidi, HeldEventsOfABypassedScriptGoOnWithoutTheCallback)
{
    ASSERT_TRUE (compile (*script, { { onNoteOn, "probe(\"on\");" } }).wasOk());

    {
        const LockHelpers::EngineMutex::ScopedLockType sl (*mc.getLockForType (LockHelpers::Type::ScriptLock));
        block ({ event (TovelEvent::Type::NoteOn, 0, 60) });
    }

    // The note was taken in before the bypass and must not get lost with it. It goes on at sample
    // 0 of the next block, and the missing probe shows that the callback was skipped.
    script->setBypassed (true);
    auto b = block ({});
    EXPECT_EQ (contents (b).joinIntoString (","), "NoteOn 60 @0");
    EXPECT_TRUE (script->getProbes().isEmpty());
}

TEST_F (ScriptMidi, DeferredCallbacksRunLaterOnACopy)
{
    // The callback tries to change the note to 10 and to ignore it. Both must leave the chain's
    // event alone, because the block has already moved on by the time the deferred callback runs.
    ASSERT_TRUE (compile (*script, { { onInit, "Synth.deferCallbacks(true);" }, { onNoteOn, "probe(\"on \" + Message.getNoteNumber()); Message.setNoteNumber(10); Message.ignoreEvent(true);" } }).wasOk());
    ASSERT_TRUE (script->isDeferred());

    // With an engine running, the message thread hands the callbacks to the scripting thread.
    SimulatedEngineLoop engine { mc };

    auto artificial = event (TovelEvent::Type::NoteOn, 0, 61);
    artificial.setArtificial();
    auto b = block ({ event (TovelEvent::Type::NoteOn, 0, 60), artificial });

    // The events pass unchanged at once; the callback comes later, for the real one only.
    EXPECT_EQ (contents (b).joinIntoString (","), "NoteOn 60 @0,NoteOn 61 @0");
    EXPECT_TRUE (pumpUntil ([this] { return script->getProbes().size() > 0; }));
    // The real note's probe is already there. The extra time gives a wrongly queued callback for
    // the artificial note a chance to show up before the count is checked.
    pumpFor (100);
    EXPECT_EQ (script->getProbes().joinIntoString (","), "on 60");
    EXPECT_EQ (script->getProbeThread(), mc.getJavascriptThreadPool().getThreadId());

    // Written by the callback after its probe, under the script lock: read it there, once it is.
    const auto lastRefusal = [this] {
        const LockHelpers::EngineMutex::ScopedLockType sl (*mc.getLockForType (LockHelpers::Type::ScriptLock));
        return script->getMessageObject()->getLastRefusal();
    };
    EXPECT_TRUE (pumpUntil ([&] { return lastRefusal().isNotEmpty(); }));
    EXPECT_EQ (lastRefusal(), "Call of ignoreEvent() outside of midi event callback");
}

TEST_F (ScriptMidi, TheDeferredQueueTakes512EventsAndDropsTheRest)
{
    ASSERT_TRUE (compile (*script, { { onInit, "Synth.deferCallbacks(true); const var seen = [];" }, { onController, "seen.push(Message.getControllerValue());" } }).wasOk());

    // The queue is filled directly, without the chain and before the engine loop exists, so
    // nothing drains it meanwhile and the limit can be seen exactly.
    auto& queue = script->getDeferredExecutioner();
    int accepted = 0;

    audio.run ([&] {
        for (int i = 0; i < 600; ++i)
            accepted += queue.addPendingEvent (event (TovelEvent::Type::Controller, 0, 1, i & 127)) ? 1 : 0;
    });

    // Of the 600 calls, 512 are accepted and the other 88 return false. A full queue refuses the
    // new event and does not wait for room.
    EXPECT_EQ (accepted, 512);
    EXPECT_EQ (queue.getNumPendingEvents(), 512);

    // Every accepted event reaches onController on the scripting thread, in order.
    SimulatedEngineLoop engine { mc };
    // Called by hand in place of the message loop. It empties the queue at once, but the callbacks
    // still run later on the scripting thread, which is why the length of "seen" is polled
    // afterwards.
    queue.handleAsyncUpdate();
    EXPECT_EQ (queue.getNumPendingEvents(), 0);

    ASSERT_TRUE (pumpUntil ([this] { return (int) evaluateLocked ("seen.length") == 512; }));
    const auto seen = evaluateLocked ("seen");

    for (int i = 0; i < 512; ++i)
        ASSERT_EQ ((int) seen[i], i & 127) << i;
}

//==============================================================================
TEST_F (ScriptMidi, MessageSettersLimitTheirValues)
{
    auto& m = *script->getMessageObject();

    struct Case
    {
        const char* name;
        TovelEvent::Type type;
        std::function<void()> call;
        std::function<int (const TovelEvent&)> read;
        int expected;
    };

    TovelEvent e;
    // Limits depend on the setter and the event type. A note-on clamps 200 to 127, while a
    // note-off keeps the low 8 bits: 300 - 256 = 44. A controller ignores setNoteNumber. Transpose
    // 255 becomes -1 as a signed 8-bit value, and offset 70000 keeps its low 16 bits, 4464. Delays
    // add to the timestamp of 10 and stay between 0 and maxTimeStamp, so INT_MAX does not wrap
    // round.
    const Case cases[] = {
        { "note 200", TovelEvent::Type::NoteOn, [&] { m.setNoteNumber (200); }, [] (auto& x) { return x.getNoteNumber(); }, 127 },
        { "note 300", TovelEvent::Type::NoteOff, [&] { m.setNoteNumber (300); }, [] (auto& x) { return x.getNoteNumber(); }, 44 },
        { "note on cc", TovelEvent::Type::Controller, [&] { m.setNoteNumber (10); }, [] (auto& x) { return x.getNoteNumber(); }, 60 },
        { "gain 50", TovelEvent::Type::NoteOn, [&] { m.setGain (50); }, [] (auto& x) { return x.getGain(); }, 36 },
        { "gain -200", TovelEvent::Type::NoteOn, [&] { m.setGain (-200); }, [] (auto& x) { return x.getGain(); }, -100 },
        { "delay -1000", TovelEvent::Type::NoteOn, [&] { m.delayEvent (-1000); }, [] (auto& x) { return x.getTimeStamp(); }, 0 },
        { "delay 20", TovelEvent::Type::NoteOn, [&] { m.delayEvent (20); }, [] (auto& x) { return x.getTimeStamp(); }, 30 },
        { "delay INT_MAX", TovelEvent::Type::NoteOn, [&] { m.delayEvent (std::numeric_limits<int>::max()); }, [] (auto& x) { return x.getTimeStamp(); }, TovelEvent::maxTimeStamp },
        { "transpose 255", TovelEvent::Type::NoteOn, [&] { m.setTransposeAmount (255); }, [] (auto& x) { return x.getTransposeAmount(); }, -1 },
        { "offset 70000", TovelEvent::Type::NoteOn, [&] { m.setStartOffset (70000); }, [] (auto& x) { return x.getStartOffset(); }, 70000 & 0xffff },
    };

    for (const auto& c : cases)
    {
        // The Message object keeps a pointer to this one event. Each case starts it afresh, so a
        // value set by the previous case cannot leak into the next.
        e = event (c.type, 10);
        m.setCurrentEvent (&e);
        c.call();
        EXPECT_EQ (c.read (e), c.expected) << c.name;
    }

    // The object still points to e after the loop, so assigning to e changes what the getters see.
    // A pitch bend reads as controller 128, and its value joins two 7-bit halves: 64 * 128 + 0 =
    // 8192.
    e = event (TovelEvent::Type::PitchBend, 0, 0, 64);
    EXPECT_EQ ((int) m.getControllerNumber(), 128);
    EXPECT_EQ ((int) m.getControllerValue(), 8192);

    // A note is neither a controller nor a program change. One getter answers with undefined and
    // the other with -1, so a script has to test for each differently.
    e = event (TovelEvent::Type::NoteOn, 0);
    EXPECT_TRUE (m.getControllerNumber().isUndefined());
    EXPECT_EQ (m.getProgramChangeNumber(), -1);

    // Read-only view: getters work, setters are refused and leave the event alone.
    m.setCurrentEvent ((const TovelEvent*) &e);
    m.ignoreEvent (true);
    EXPECT_FALSE (e.isIgnored());
    EXPECT_EQ (m.getLastRefusal(), "Call of ignoreEvent() outside of midi event callback");
    EXPECT_EQ (m.getNoteNumber(), 60);

    // No event at all: nothing is touched.
    m.setCurrentEvent ((TovelEvent*) nullptr);
    // Without an event the getters fall back to 0 or false, and makeArtificial() returns 0, which
    // is not a usable id.
    EXPECT_EQ (m.getNoteNumber(), 0);
    EXPECT_FALSE (m.isArtificial());
    EXPECT_EQ (m.makeArtificial(), 0);
}

TEST_F (ScriptMidi, MakeArtificialHandsItsIdToOneNoteOff)
{
    auto& m = *script->getMessageObject();
    auto on = event (TovelEvent::Type::NoteOn, 0, 64);
    m.setCurrentEvent (&on);
    // The first call turns the note into an artificial one and gives it a new id. Calling it again
    // on the same event returns that id and does not make another, so a script may call it twice.
    const int id = m.makeArtificial();
    EXPECT_GT (id, 0);
    EXPECT_EQ (m.makeArtificial(), id);
    EXPECT_TRUE (on.isArtificial());

    // The note-off finds the id through its note number, 64, and uses it up. The second note-off
    // then has no partner: it gets 0 and is ignored, so it cannot end some other note.
    auto off = event (TovelEvent::Type::NoteOff, 0, 64);
    m.setCurrentEvent (&off);
    EXPECT_EQ (m.makeArtificial(), id);
    EXPECT_FALSE (off.isIgnored());

    auto secondOff = event (TovelEvent::Type::NoteOff, 0, 64);
    m.setCurrentEvent (&secondOff);
    EXPECT_EQ (m.makeArtificial(), 0);
    EXPECT_TRUE (secondOff.isIgnored());
}

TEST (MessageHolder, DumpsTypesAndRefusesUnknownOnes)
{
    ScriptingObjects::ScriptingMessageHolder h (nullptr);
    EXPECT_EQ (h.dump(), "Type: Empty, Channel: 0, Number: 0, Value: 0, EventId: 0, Timestamp: 0, ");

    h.setControllerNumber (7);
    h.setControllerValue (100);
    EXPECT_EQ (h.getControllerNumber(), 7);
    EXPECT_EQ (h.getControllerValue(), 100);

    // Type 3 is the controller type. The unknown 14 is refused with a text and leaves the type as
    // it was, so the holder is still a controller afterwards.
    h.setType (3);
    h.setType (14);
    EXPECT_TRUE (h.isController());
    EXPECT_EQ (h.getLastRefusal(), "Unknown Type: 14");

    h.setTimestamp (-5);
    EXPECT_EQ (h.getTimestamp(), 0);
    EXPECT_EQ ((int) h.getConstantValue (h.getConstantIndex ("ProgramChange")), 13);
}

//==============================================================================
TEST_F (ScriptMidi, PlayNoteRefusesBadArgumentsAndQueuesNothing)
{
    ASSERT_TRUE (compile (*script, {}).wasOk());
    auto& s = *script->getSynthObject();
    auto& future = root.getMidiProcessorChain()->getFutureEventBuffer();

    struct Case
    {
        const char* name;
        std::function<int()> call;
        const char* refusal;
    };

    // Most cases sit directly beside the permitted range, such as note 128 after 127, channel 17
    // after 16 and timestamp -1 before 0. A refused call returns -1, which cannot be mistaken for
    // an event id, since those are above 0.
    const Case cases[] = {
        { "velocity 0", [&] { return s.playNote (60, 0); }, "A velocity of 0 is not valid!" },
        { "note 128", [&] { return s.playNote (128, 100); }, "Note number must be between 0 and 127" },
        { "channel 17", [&] { return s.addNoteOn (17, 60, 100, 0); }, "Channel must be between 1 and 16." },
        { "offset channel 17", [&] { return s.playNoteWithStartOffset (17, 60, 100, 0); }, "Channel must be between 1 and 16." },
        { "offset 65536", [&] { return s.playNoteWithStartOffset (1, 60, 100, 65536); }, "Max start offset is 65536 (2^16)" },
        { "timestamp -1", [&] { return s.addNoteOn (1, 60, 100, -1); }, "Timestamp must be >= 0" },
    };

    for (const auto& c : cases)
    {
        int result = 0;
        // These calls have to run on the audio thread. From another thread a call does not touch
        // the future buffer straight away, so finding it empty would prove nothing about the
        // refusal.
        audio.run ([&] { result = c.call(); });
        EXPECT_EQ (result, -1) << c.name;
        EXPECT_EQ (s.getLastRefusal(), c.refusal) << c.name;
        EXPECT_TRUE (future.isEmpty()) << c.name;
    }

    int result = 0;
    // Note 127 is the highest valid one. The call must return an id and queue one event, which
    // shows that the refusals above did not leave the object blocked.
    audio.run ([&] { result = s.playNote (127, 100); });
    EXPECT_GT (result, 0);
    EXPECT_EQ (future.getNumUsed(), 1);
}

TEST_F (ScriptMidi, ScriptNotesArriveWhereTheirTimestampsFall)
{
    // The check for note 60 makes the script react to the played key and not to notes of its own,
    // which would otherwise start more notes.
    ASSERT_TRUE (compile (*script, { { onNoteOn, "if (Message.getNoteNumber() == 60) { Synth.addNoteOn(1, 72, 90, 1000); Synth.addNoteOn(1, 67, 90, 0); Synth.addNoteOff(1, 67, 0); }" } }).wasOk());

    auto first = block ({ event (TovelEvent::Type::NoteOn, 100) });
    // The note-on at 100 sits at 96 on the grid. The script's note 67 starts at the same sample,
    // and its note-off lands one grid step later at 104, although both were given timestamp 0.
    EXPECT_EQ (contents (first).joinIntoString (","), "NoteOn 60 @96,NoteOn 67 @96,NoteOff 67 @104");

    // 1000 - 512 + 100 = 588: sample 76 of the next block, 72 on the 8-sample grid.
    auto second = block ({});
    EXPECT_EQ (contents (second).joinIntoString (","), "NoteOn 72 @72");
    EXPECT_TRUE (second.getEvent (0).isArtificial());
}

TEST_F (ScriptMidi, NoteOffByEventIdTwiceRetimesThePendingNoteOff)
{
    // The first call queues a note-off 3000 samples ahead. The second must find that one and move
    // it to now instead of adding another, so one note-off comes out and the future buffer ends up
    // empty.
    ASSERT_TRUE (compile (*script, { { onInit, "reg id = 0;" }, { onNoteOn, "id = Synth.playNote(64, 100); Synth.noteOffDelayedByEventId(id, 3000); Synth.noteOffByEventId(id);" } }).wasOk());

    auto b = block ({ event (TovelEvent::Type::NoteOn, 0) });
    EXPECT_EQ (contents (b).joinIntoString (","), "NoteOn 60 @0,NoteOn 64 @0,NoteOff 64 @0");
    EXPECT_TRUE (root.getMidiProcessorChain()->getFutureEventBuffer().isEmpty());
}

TEST_F (ScriptMidi, ScriptTimestampsNearTheIntLimitSaturate)
{
    // The current event's timestamp is added to the script's: that sum must not wrap round to
    // an early (or the first) sample.
    ASSERT_TRUE (compile (*script, { { onNoteOn, "Synth.addNoteOff(1, 60, 2147483647); Synth.addController(1, 7, 100, 2147483647); Synth.addNoteOn(1, 62, 100, 2147483647);" } }).wasOk());

    const auto b = block ({ event (TovelEvent::Type::NoteOn, 10) });
    EXPECT_EQ (contents (b).joinIntoString (","), "NoteOn 60 @8") << "nothing of the script's is due now";

    const auto& future = root.getMidiProcessorChain()->getFutureEventBuffer();
    // The three events must all be waiting. A sum that wrapped round to a negative number would
    // have put them into the block above.
    ASSERT_EQ (future.getNumUsed(), 3);

    // The sum 10 + 2147483647 does not fit an int, so it stops at maxTimeStamp. The block that has
    // just run then takes one block length off.
    for (const auto& e : future)
        EXPECT_EQ (e.getTimeStamp(), TovelEvent::maxTimeStamp - blockSize) << e.getTypeAsText();
}

TEST_F (ScriptMidi, SynthCallsOffTheAudioThreadNeitherWaitNorTouchWhatTheAudioThreadUses)
{
    ASSERT_TRUE (compile (*script, {}).wasOk());
    auto& s = *script->getSynthObject();
    auto& future = root.getMidiProcessorChain()->getFutureEventBuffer();

    // A note-off of the audio thread's waits far ahead.
    int pendingId = 0;

    // This note and its end are made on the audio thread and go straight into the future buffer.
    // The id is kept so that another thread can move the note-off later.
    audio.run ([&] {
        pendingId = s.playNote (64, 100);
        s.noteOffDelayedByEventId (pendingId, 100000);
    });

    block ({});
    // The expected 98976 is 100000 less two block lengths of 512, so it has to be adapted if
    // blockSize changes.
    ASSERT_EQ (contents (future).joinIntoString (","), "NoteOff 64 @98976");

    // A scripting job's calls while the audio thread renders a block (it holds the audio lock).
    std::atomic<bool> callsDone { false }, blockGaveUp { false };
    // Stands in for a block being rendered by holding the audio lock until the job has made its
    // calls. The limit of 2 seconds turns calls that wait for the lock into a failed check instead
    // of a test that hangs.
    std::thread blockInProgress ([&] {
        LockHelpers::ScopedEngineLock sl (&mc, LockHelpers::Type::AudioLock);
        const auto giveUp = juce::Time::getMillisecondCounter() + 2000;

        while (! callsDone.load() && ! blockGaveUp.load())
        {
            blockGaveUp = juce::Time::getMillisecondCounter() > giveUp;
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    });

    // The job must not start before the lock is really taken. Otherwise its calls could slip
    // through early and the test would pass without any contention.
    while (! mc.getLockForType (LockHelpers::Type::AudioLock)->isLocked())
        std::this_thread::yield();

    juce::String futureWhileBlockRuns;

    // The buffer's text is taken after the three calls and before callsDone is set, so it shows
    // the buffer while the other thread still holds the audio lock.
    std::thread job ([&] {
        const int id = s.playNote (72, 100);
        s.noteOffByEventId (id);
        s.noteOffDelayedByEventId (pendingId, 0); // re-times the waiting note-off
        futureWhileBlockRuns = contents (future).joinIntoString (",");
        callsDone = true;
    });

    job.join();
    blockInProgress.join();

    EXPECT_FALSE (blockGaveUp.load()) << "the calls waited for the audio lock";
    EXPECT_EQ (futureWhileBlockRuns, "NoteOff 64 @98976") << "the calls changed the future buffer beside the audio thread";

    // The next block carries them out, in order.
    EXPECT_EQ (contents (block ({})).joinIntoString (","), "NoteOn 72 @0,NoteOff 72 @0,NoteOff 64 @0");
    EXPECT_TRUE (future.isEmpty());
}

TEST_F (ScriptMidi, AFloodOfSynthCallsOffTheAudioThreadNeverLosesTheEndOfANote)
{
    ASSERT_TRUE (compile (*script, {}).wasOk());
    auto& s = *script->getSynthObject();

    // A timer or control callback that plays a note, sends more controllers than one block can
    // take, then ends the note: the note-off must not be what is lost.
    const int id = s.playNote (64, 100);

    // 600 controllers are more than one block can take, and the calls come from the test thread,
    // so they wait as requests until the audio thread picks them up.
    for (int i = 0; i < 600; ++i)
        s.addController (1, 1, i & 127, 1);

    s.noteOffByEventId (id);

    juce::StringArray notes;

    // Four blocks leave time for requests that did not fit into the first. Controllers are skipped
    // here, because how many survive is not what counts, only that the note starts once and ends
    // once.
    for (int i = 0; i < 4; ++i)
        for (const auto& e : block ({}))
            if (e.isNoteOnOrOff())
                notes.add (describe (e));

    EXPECT_EQ (notes.joinIntoString (", "), "NoteOn 64 100, NoteOff 64 1");
    EXPECT_GT (script->getNumDroppedRequests(), 0) << "the lost controllers are counted";
}

TEST_F (ScriptMidi, RemovingTheModuleWaitsForAScriptingJobOnItsEngine)
{
    ASSERT_TRUE (compile (*script, { { onInit, "reg n = 0;" } }).wasOk());
    SimulatedEngineLoop engine { mc };

    // These flags are shared with the job and the remover by reference. They must outlive both
    // threads' use of them, which holds because the remover is joined and the removal itself waits
    // for the job.
    std::atomic<bool> jobRuns { false }, mayFinish { false }, removed { false }, engineWentUnderTheJob { false };

    // The job uses the engine, reports that it runs and then stays busy for up to about 2 seconds.
    // This is the window in which the removal must not destroy the engine.
    mc.getJavascriptThreadPool().postTask (JavascriptThreadPool::Task::HiPriorityCallbackExecution, script, [&] (JavascriptProcessor* p) {
        p->getScriptEngine()->evaluate ("n = 1");
        jobRuns = true;

        for (int i = 0; i < 2000 && ! mayFinish.load(); ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));

        // Still the job's engine, unless the module went meanwhile.
        if (removed.load())
            engineWentUnderTheJob = true;
        else
            p->getScriptEngine()->evaluate ("n = 2");

        return juce::Result::ok();
    });

    ASSERT_TRUE (pumpUntil ([&] { return jobRuns.load(); }));

    // The removal blocks while the job runs. It needs a thread of its own, because the test thread
    // has to stay free to set mayFinish.
    std::thread remover ([&] {
        root.getMidiProcessorChain()->getHandler()->remove (script);
        removed = true;
    });

    // After 100 ms the removal would long be through if it did not wait. The job has not been told
    // to finish at this point, so removed must still be false.
    std::this_thread::sleep_for (std::chrono::milliseconds (100));
    EXPECT_FALSE (removed.load()) << "the module went while a job ran on its engine";

    mayFinish = true;
    remover.join();
    // The processor is gone, so the fixture's pointer is cleared to keep later code from using it.
    script = nullptr;

    EXPECT_FALSE (engineWentUnderTheJob.load());
    EXPECT_TRUE (removed.load());
}

TEST_F (ScriptMidi, RemovingASoundGeneratorWaitsForAScriptingJobOnItsScriptEngine)
{
    // A synth's chain hands its scripts to the dispatcher to delete: that waits for the job too.
    struct WatchedScript : public ProbedScriptProcessor
    {
        WatchedScript (MainController* m, std::atomic<bool>& d) : ProbedScriptProcessor (m, "Inner"), deleted (d) {}
        // The destructor of the derived class runs before those of its bases. The flag is
        // therefore set before the processor's own parts go, and the job can check it without
        // touching the object.
        ~WatchedScript() override { deleted = true; }
        std::atomic<bool>& deleted;
    };

    std::atomic<bool> jobRuns { false }, mayFinish { false }, deleted { false }, engineWentUnderTheJob { false };

    // The script sits one level deeper than in the previous test: the root owns the synth, and the
    // synth's chain owns the script. Removing the synth has to protect the script's engine as
    // well.
    auto* synth = new TestSynth (&mc);
    root.getHandler()->add (synth, nullptr);
    auto* inner = new WatchedScript (&mc, deleted);
    inner->setOwnerSynth (synth);
    synth->getMidiProcessorChain()->getHandler()->add (inner, nullptr);
    ASSERT_TRUE (compile (*inner, { { onInit, "reg n = 0;" } }).wasOk());
    SimulatedEngineLoop engine { mc };

    mc.getJavascriptThreadPool().postTask (JavascriptThreadPool::Task::HiPriorityCallbackExecution, inner, [&] (JavascriptProcessor* p) {
        p->getScriptEngine()->evaluate ("n = 1");
        jobRuns = true;

        for (int i = 0; i < 2000 && ! mayFinish.load(); ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));

        // If the script has already gone, the job must not touch p. It records the failure in a
        // flag, so the test reports it and does not crash.
        if (deleted.load())
            engineWentUnderTheJob = true;
        else
            p->getScriptEngine()->evaluate ("n = 2");

        return juce::Result::ok();
    });

    for (int i = 0; i < 2000 && ! jobRuns.load(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));

    ASSERT_TRUE (jobRuns.load());

    // The removal below runs on the test thread and may block there, so another thread has to let
    // the job finish. The 300 ms make sure that the removal starts while the job still runs.
    std::thread releaser ([&] {
        std::this_thread::sleep_for (std::chrono::milliseconds (300));
        mayFinish = true;
    });

    root.getHandler()->remove (synth);
    // Deletion happens later than the removal and needs the message loop, so the test pumps until
    // the destructor has set its flag.
    EXPECT_TRUE (pumpUntil ([&] { return deleted.load(); }, 4000));
    releaser.join();

    EXPECT_FALSE (engineWentUnderTheJob.load()) << "the script went while a job ran on its engine";
}

TEST_F (ScriptMidi, AVolumeFadeToMinus100EndsTheNote)
{
    // Two notes with different fades: 64 goes to -100 within 1000 ms, and 65 goes to -99 within 10
    // ms. Just the first target means silence for good, so just note 64 may get a note-off of its
    // own.
    ASSERT_TRUE (compile (*script, { { onInit, "reg id = 0; reg id2 = 0;" }, { onNoteOn, "if (Message.getNoteNumber() == 60) { id = Synth.playNote(64, 100); Synth.addVolumeFade(id, 1000, -100); id2 = Synth.playNote(65, 100); Synth.addVolumeFade(id2, 10, -99); }" } }).wasOk());

    // Both fades sound in the block of the callback, with their targets.
    juce::StringArray firstFades;

    // Fades carry the event id of their note, so each is matched with the script's own variable
    // "id". The variable is read after the block has finished and released the script lock.
    for (const auto& e : block ({ event (TovelEvent::Type::NoteOn, 0) }))
        if (e.isVolumeFade())
            firstFades.add (juce::String (e.getEventId() == (int) evaluateLocked ("id") ? "id " : "id2 ") + juce::String (e.getGain()));

    EXPECT_EQ (firstFades.joinIntoString (", "), "id -100, id2 -99");

    int fades = 0, noteOffs = 0;

    // 1000 ms at 44.1 kHz are 44100 samples, which is a little over 86 blocks of 512. 100 blocks
    // go past that point, so a second note-off or a repeated fade would be counted too.
    for (int i = 0; i < 100; ++i)
    {
        for (const auto& e : block ({}))
        {
            fades += e.isVolumeFade() ? 1 : 0;
            noteOffs += e.isNoteOff() ? 1 : 0;
        }
    }

    EXPECT_EQ (noteOffs, 1); // 44100 samples later, for note 64 only
    EXPECT_EQ (fades, 0);    // no fade comes again
}

TEST_F (ScriptMidi, FourTimerSlotsPerSoundGenerator)
{
    // With the fixture's own script this makes five processors on one synth, one more than there
    // are timer slots.
    juce::Array<ProbedScriptProcessor*> scripts { script };

    for (int i = 1; i < 5; ++i)
        scripts.add (add ("Script" + juce::String (i)));

    for (auto* p : scripts)
        ASSERT_TRUE (compile (*p, { { onInit, "Synth.startTimer(0.1);" } }).wasOk());

    // Slots are handed out in the order in which the scripts start their timers. The fifth finds
    // none, stays at -1 and gets a refusal text, while its compile still succeeds.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (scripts[i]->getTimerSlot(), i);

    EXPECT_EQ (scripts[4]->getTimerSlot(), -1);
    EXPECT_EQ (scripts[4]->getSynthObject()->getLastRefusal(), "All 4 timers are used");

    // Too short an interval leaves the slot idle.
    scripts[0]->getSynthObject()->stopTimer();
    // Stopping the first script's timer frees slot 0, and the fifth script takes it. The interval
    // of 0.003 is then refused, so the slot is assigned but nothing runs and its next callback
    // time stays 0.
    ASSERT_TRUE (compile (*scripts[4], { { onInit, "Synth.startTimer(0.003);" } }).wasOk());
    EXPECT_EQ (scripts[4]->getTimerSlot(), 0);
    EXPECT_FALSE (scripts[4]->getSynthObject()->isTimerRunning());
    EXPECT_EQ (root.getNextTimerCallbackTime (0), 0.0);
}

TEST_F (ScriptMidi, AFullFutureBufferDropsNewEventsOnly)
{
    ASSERT_TRUE (compile (*script, {}).wasOk());
    auto& s = *script->getSynthObject();
    auto& future = root.getMidiProcessorChain()->getFutureEventBuffer();

    // The 300 notes are added without a block in between, so no timestamp is shifted and no event
    // leaves the buffer while it fills.
    audio.run ([&] {
        for (int i = 0; i < 300; ++i)
            s.addNoteOn (1, i & 127, 100, 10000 + i);
    });

    ASSERT_EQ (future.getNumUsed(), TovelEventBuffer::capacity);
    // 256 events with consecutive timestamps span exactly 255 samples. A gap among the kept events
    // would make the span larger.
    EXPECT_EQ (future.getEvent (0).getTimeStamp() + 255, future.getEvent (255).getTimeStamp());
}

//==============================================================================
TEST_F (ScriptMidi, EventCallsOnTheAudioThreadAllocateNothing)
{
    VELMORA_REQUIRE_ALLOCATION_GUARD();
    ASSERT_TRUE (compile (*script, { { onInit, "reg n = 0; const v = 10; inline function up(x) { return x + 1; }" }, { onNoteOn, "n = Message.getNoteNumber(); Message.setVelocity(up(v));" } }).wasOk());

    auto& s = *script->getSynthObject();
    auto& m = *script->getMessageObject();
    auto& future = root.getMidiProcessorChain()->getFutureEventBuffer();
    // Starts at -1, so a lambda that never ran fails the check against 0 instead of passing it.
    int64_t allocations = -1;

    audio.run ([&] {
        AllocationGuard guard;

        for (int i = 0; i < 10000; ++i)
        {
            auto e = event (TovelEvent::Type::NoteOn, 0, i & 127);
            m.setCurrentEvent (&e);
            m.setGain (m.getGain() + 1);
            m.setNoteNumber (m.getNoteNumber());
            m.makeArtificial();
            const int id = s.playNote (60, 100);
            s.noteOffByEventId (id);
            // The buffer takes 256 events and each round adds more. Clearing it lets all 10000
            // rounds go the normal way instead of soon testing a full buffer.
            future.clear();
        }

        // The events were locals of the loop, so the object's pointer has to be reset before it is
        // used again.
        m.setCurrentEvent ((TovelEvent*) nullptr);
        allocations = guard.getNumAllocations();
    });

    EXPECT_EQ (allocations, 0);

    // The script's onNoteOn through the chain, at every rate and block size the engine renders.
    for (const auto& setup : renderSetups())
    {
        // Preparing may allocate, so it happens outside the guarded part, and the buffer is also
        // made before the guard starts. Just the repeated rendering has to be free of allocations.
        root.prepareToPlay (setup.sampleRate, setup.blockSize);
        TovelEventBuffer b;

        audio.run ([&] {
            AllocationGuard guard;

            for (int i = 0; i < 200; ++i)
            {
                b.clear();
                b.insertSorted (event (TovelEvent::Type::NoteOn, 0, i & 127));
                root.getMidiProcessorChain()->processEventBuffer (b, setup.blockSize);
            }

            allocations = guard.getNumAllocations();
        });

        EXPECT_TRUE (script->getLastResult().wasOk()) << script->getLastResult().getErrorMessage();
        // The callback sets the velocity to up(10) = 11. This proves that the script really ran,
        // since a callback that was skipped would allocate nothing either.
        EXPECT_EQ (b.getEvent (0).getVelocity(), 11) << toString (setup);
        EXPECT_EQ (allocations, 0) << toString (setup);
    }
}

TEST_F (ScriptMidi, CallsRefusedOnTheAudioThreadAllocateNothing)
{
    VELMORA_REQUIRE_ALLOCATION_GUARD();
    ASSERT_TRUE (compile (*script, {}).wasOk());
    auto& s = *script->getSynthObject();

    // A script's wrong argument in onNoteOn is refused there: its text waits until asked.
    const std::pair<std::function<void()>, const char*> cases[] = {
        { [&] { s.noteOffByEventId (4321); }, "NoteOn with ID4321 wasn't found" },
        { [&] { s.addNoteOff (1, 60, -5); }, "Timestamp must be > 0" },
        { [&] { s.addController (1, 300, 1, 0); }, "CC number must be between 0 and 127" },
        { [&] { s.playNote (60, 0); }, "A velocity of 0 is not valid!" },
    };

    for (const auto& c : cases)
    {
        int64_t allocations = -1;

        // Just the call itself is guarded. The refusal text, which may contain a number such as
        // the id 4321, is asked for afterwards on the test thread, where building a string is
        // allowed.
        audio.run ([&] {
            AllocationGuard guard;
            c.first();
            allocations = guard.getNumAllocations();
        });

        EXPECT_EQ (allocations, 0) << c.second;
        EXPECT_EQ (s.getLastRefusal(), c.second);
    }
}

TEST_F (ScriptMidi, AudioCallbacksAndScriptingJobsNeverShareTheEngine)
{
    ASSERT_TRUE (compile (*script, { { onInit, "reg count = 0; var list = []; const var seen = [];" },
                                     { onNoteOn, "count++; seen.push(Message.getNoteNumber());" },
                                     { onNoteOff, "seen.push(-Message.getNoteNumber());" },
                                     { onController, "seen.push(1000 + 128 * Message.getControllerNumber() + Message.getControllerValue());" } })
                     .wasOk());

    auto* chain = root.getMidiProcessorChain();
    // The two threads work by handshake: the audio side asks for a release through
    // releaseRequested and sees it happen in numReleases, while the jobs watch numBlocksDone to
    // leave the chain time to catch up.
    std::atomic<bool> stop { false }, releaseRequested { false };
    std::atomic<int> numReleases { 0 }, numBlocksDone { 0 };

    // Jobs that hold the script lock the way a long control callback would: each keeps it until
    // the audio side has seen the held store fill up and a block wait behind it (or 1 s), and
    // the next comes once two blocks have had the engine (on a slow machine too).
    std::thread jobs ([&] {
        while (! stop.load())
        {
            const int blocksBefore = numBlocksDone.load();

            while (numBlocksDone.load() < blocksBefore + 2 && ! stop.load())
                std::this_thread::sleep_for (std::chrono::microseconds (50));

            {
                LockHelpers::ScopedEngineLock sl (&mc, LockHelpers::Type::ScriptLock);
                // A job changes "list" and reads "count", which onNoteOn increments. Without the
                // lock between them, both threads would be inside the engine at once.
                script->getScriptEngine()->evaluate ("list.push(count)");
                const auto giveUp = juce::Time::getMillisecondCounter() + 1000;

                while (! releaseRequested.load() && ! stop.load() && juce::Time::getMillisecondCounter() < giveUp)
                    std::this_thread::sleep_for (std::chrono::microseconds (100));

                // Cleared while the lock is still held, so the request counts for this job and
                // does not release the next one early.
                releaseRequested = false;
            }

            ++numReleases;
        }
    });

    constexpr int numBlocks = 300;
    juce::StringArray sent, sounding;
    juce::Array<int> sentTags;
    int numFills = 0;

    for (int i = 0; i < numBlocks; ++i)
    {
        // A note, 30 controllers and its end: 32 events, so eight blocks fill the held store.
        TovelEventBuffer b;
        b.insertSorted (event (TovelEvent::Type::NoteOn, 0, i & 127));

        for (int k = 0; k < 30; ++k)
            b.insertSorted (event (TovelEvent::Type::Controller, 8 * k, 1 + k % 3, (i + k) & 127));

        // The timestamps go from 0 over 8 * k (232 at most) to 248. They are multiples of 8 in
        // rising order, so the grid does not reorder a block and the order sent is the order
        // expected.
        b.insertSorted (event (TovelEvent::Type::NoteOff, 248, i & 127));

        // The record is made before the block runs, because the block marks held events as ignored
        // and adds others.
        for (const auto& e : b)
        {
            sent.add (describe (e));
            sentTags.add (recordedTag (e));
        }

        block (b);
        addSounding (b, sounding);
        ++numBlocksDone;

        // The state wanted is a full held store with further events waiting in the chain. It takes
        // at least nine blocks under one lock: eight times 32 events to fill the 256 places, and
        // one more to wait behind them.
        if (script->getNumHeldEvents() == TovelEventBuffer::capacity && chain->getNumCarriedEvents() > 0)
        {
            // The next block comes once the job has let go, as it would after its callback.
            ++numFills;
            // The counter is read before the release is requested. In the other order the job
            // could let go in between, and the loop below would wait for a release that had
            // already happened.
            const int released = numReleases.load();
            releaseRequested = true;

            while (numReleases.load() == released)
                std::this_thread::yield();
        }
    }

    // Both waiting loops of the job thread watch this flag, so the join does not have to sit out
    // their time limits.
    stop = true;
    jobs.join();

    // Blocks without contention play whatever is still held or waiting.
    for (int i = 0; i < 10 && (script->getNumHeldEvents() > 0 || chain->getNumCarriedEvents() > 0); ++i)
        addSounding (block ({}), sounding);

    EXPECT_GT (numFills, 0) << "the jobs never filled the held store";
    EXPECT_EQ (chain->getNumDroppedEvents(), 0);
    // Each block has one note-on, so the counter must equal the number of blocks. A lost or
    // repeated callback would change it.
    EXPECT_EQ ((int) evaluateLocked ("count"), numBlocks);

    // Every event reached its callback and the voices exactly once, in the order it came.
    ASSERT_EQ (sounding.size(), sent.size());

    for (int i = 0; i < sent.size(); ++i)
        ASSERT_EQ (sounding[i], sent[i]) << "event " << i;

    const auto seen = evaluateLocked ("seen");
    ASSERT_EQ (seen.size(), sentTags.size());

    for (int i = 0; i < sentTags.size(); ++i)
        ASSERT_EQ ((int) seen[i], sentTags[i]) << "callback " << i;

    // And so every note ends after it began.
    int open[128] = {};

    // Walks through what the voices got and keeps a balance for each note. A note-off may never
    // take it below 0, and at the end it must be back at 0.
    for (const auto& text : sounding)
    {
        // The text reads like "NoteOn 60 100". What follows the first space is "60 100", and the
        // conversion to a number stops after the 60.
        const int note = text.fromFirstOccurrenceOf (" ", false, false).getIntValue();

        if (text.startsWith ("NoteOn"))
        {
            ++open[note];
        }
        else if (text.startsWith ("NoteOff"))
        {
            ASSERT_GE (--open[note], 0) << "a note-off before its note-on";
        }
    }

    for (int note = 0; note < 128; ++note)
        EXPECT_EQ (open[note], 0) << "note " << note << " hangs";

    RecordProperty ("heldStoreFills", numFills);
}

TEST (SynthVoiceValues, StoreIntoTheVoiceAtTheIndex)
{
    TestMainController mc;
    // The owner has 4 voices, so index 3 is the last valid one and index 4 is the first that must
    // be ignored. Voice 3 is checked below to make sure that the call for index 4 was not clamped
    // onto it.
    TestSynth owner (&mc, 4);
    ScriptingApi::Synth s (nullptr, nullptr, &owner);

    s.setVoiceGainValue (-3, 0.5); // a negative index counts as 0
    s.setVoicePitchValue (1, 1.1); // rounded to a 32-bit float
    s.setVoiceGainValue (4, 0.25); // beyond the voices: nothing
    s.setShouldKillRetriggeredNote (false);

    EXPECT_EQ (owner.getVoiceForIndex (0)->getScriptGainValue(), 0.5f);
    EXPECT_EQ (owner.getVoiceForIndex (1)->getScriptPitchValue(), (double) 1.1f);
    EXPECT_EQ (owner.getVoiceForIndex (3)->getScriptGainValue(), 1.0f);
    EXPECT_FALSE (owner.shouldKillRetriggeredNote());

    // Without a script MIDI processor the event and timer calls are refused and do nothing.
    EXPECT_EQ (s.playNote (60, 100), -1);
    EXPECT_EQ (s.getLastRefusal(), "Only valid in MidiProcessors");
    s.startTimer (0.1);
    EXPECT_EQ (s.getLastRefusal(), "Timers only work in MIDI processors!");
    // Clock speeds are the powers of two from 1 to 32, so 3 lies within the range and is refused
    // all the same.
    s.setClockSpeed (3);
    EXPECT_EQ (s.getLastRefusal(), "Unknown clockspeed. Use 1,2,4,8,16 or 32");
}

TEST (SynthKeyState, FollowsRealNotesOnly)
{
    // Key tracking needs no processor, controller or owner, so the object is built from null
    // pointers and fed by hand. The second argument of handleNoteCounter is true for a note-on and
    // false for a note-off.
    ScriptingApi::Synth s (nullptr, nullptr, nullptr);
    auto on = [] (int n) { return TovelEvent (TovelEvent::Type::NoteOn, 1, n, 100); };
    auto artificial = on (62);
    artificial.setArtificial();

    // The result is false while exactly one key is held, and true for none as well as for two.
    // Callers cannot take true to mean that keys overlap.
    EXPECT_TRUE (s.isLegatoInterval()); // no key held

    s.handleNoteCounter (on (60), true);
    s.handleNoteCounter (artificial, true);
    EXPECT_EQ (s.getNumPressedKeys(), 1);
    EXPECT_FALSE (s.isLegatoInterval());
    EXPECT_TRUE (s.isKeyDown (60));
    EXPECT_FALSE (s.isKeyDown (62));
    EXPECT_FALSE (s.isKeyDown (128));

    s.handleNoteCounter (on (64), true);
    EXPECT_TRUE (s.isLegatoInterval()); // two keys

    // The number of keys is a plain counter and not a count of the keys marked as down. Three
    // note-offs for 60 take it from 2 to 1 to 0 and leave it there, although 64 was never
    // released.
    for (int i = 0; i < 3; ++i)
        s.handleNoteCounter (on (60), false);

    EXPECT_EQ (s.getNumPressedKeys(), 0); // never below 0
    EXPECT_FALSE (s.isKeyDown (60));

    // Clearing must reset the counter and the state of each key, so both are checked after 64 has
    // been pressed again.
    s.handleNoteCounter (on (64), true);
    s.clearKeyState();
    EXPECT_EQ (s.getNumPressedKeys(), 0);
    EXPECT_FALSE (s.isKeyDown (64));
}
