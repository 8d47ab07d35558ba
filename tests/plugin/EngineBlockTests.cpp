/*
 * Sends audio blocks and MIDI through a real plug-in processor and checks the sound, the events
 * that reach the test synth and the state the engine is left in. A test prepares the engine, then
 * renders; where handled events are counted, the synth's records are cleared first so that earlier
 * blocks don't count. Several tests silence the engine, by a kill-state ticket, a restore flag or
 * a lock held on another thread, and check that MIDI survives the gap. The CPU test replaces the
 * clock with times kept in file-level variables.
 */
#include "PluginTestHelpers.h"
#include "core/controller/MacroManager.h"
#include "core/synths/MacroControlBroadcaster.h"
#include "support/AllocationGuard.h"
#include "support/AudioFixtures.h"
#include "support/MessageThread.h"
#include "tv_modules/midi/MidiControllerAutomationHandler.h"

using namespace tovel;
using namespace velmora::test;

namespace
{
// The CPU meter's clock for tests: each reading returns the next scripted time.
double scriptedTimes[8] {};
int scriptedIndex = 0;

double scriptedClock()
{
    // jmin is a function and not a macro, so the index rises once per reading. From the eighth
    // reading on, the last slot is repeated instead of reading past the array.
    return scriptedTimes[juce::jmin (scriptedIndex++, 7)];
}

struct CountingEvents
{
    static int count (const TestSynth& s, TovelEvent::Type type)
    {
        int n = 0;

        // numHandled can exceed the number of events the synth has room to record, so the loop
        // stops at whichever is smaller.
        for (int i = 0; i < juce::jmin (s.numHandled, (int) s.handled.size()); ++i)
            n += s.handled[(size_t) i].getType() == type ? 1 : 0;

        return n;
    }
};
} // namespace

TEST_F (PluginFixture, NotesSoundSampleAccuratelyThroughTheMasterChain)
{
    prepare();
    auto out = render (noteOn (60, 256));

    EXPECT_EQ (peakLevel (out, 0), 1.0f);
    // The note starts at offset 256: the sample before it is still silent and that very sample
    // already sounds, so the onset is not rounded to a block edge.
    EXPECT_EQ (out.getSample (0, 255), 0.0f);
    EXPECT_NE (out.getSample (0, 256), 0.0f);
    EXPECT_NE (out.getSample (1, 300), 0.0f);
}

TEST_F (PluginFixture, UnsupportedBlockSizeIsReported)
{
    struct Recorder : public OverlayMessageBroadcaster::Listener
    {
        void overlayStateChanged (int s, const juce::String& m) override
        {
            state = s;
            message = m;
        }
        // No message carries -1, so the wait below cannot end before one has arrived.
        int state = -1;
        juce::String message;
    } recorder;

    processor->addOverlayListener (&recorder);
    // 100 = 12 × 8 + 4 is off the 8-sample grid. The listener is added first because preparing is
    // what triggers the report.
    prepare (44100.0, 100);

    EXPECT_TRUE (pumpUntil ([&] { return recorder.state == 11; }));
    EXPECT_EQ (recorder.message, "The buffer size 100 is not supported. Use a multiple of 8");
    // The recorder is local and the processor outlives it, so it must be removed before the test
    // returns.
    processor->removeOverlayListener (&recorder);
}

TEST_F (PluginFixture, CpuMeterDecaysFromItsPeak)
{
    prepare (44100.0, 512);

    // Usage = 44100 × elapsed seconds / 512 × 100: 50 % is 256 samples = 5805 µs.
    const double fifty = 256.0 / 44100.0 * 1e6;
    const double ten = fifty / 5.0;
    const double blocks[][2] = { { 0.0, fifty }, { 1e6, 1e6 + ten }, { 2e6, 2e6 + ten } };
    // Later blocks measure only 10 %, below the held peak, so the meter falls by 1 % a block: 50 ×
    // 0.99 = 49.5, then 49.5 × 0.99 = 49.005.
    const float expected[] = { 50.0f, 49.5f, 49.005f };

    processor->setClockForTesting (scriptedClock);

    for (int i = 0; i < 3; ++i)
    {
        // The first reading is the block's start and the second its end, so both times are set and
        // the index rewound before each render.
        scriptedTimes[0] = blocks[i][0];
        scriptedTimes[1] = blocks[i][1];
        scriptedIndex = 0;
        render ({});
        EXPECT_NEAR (processor->getCpuUsage(), expected[i], 0.01f) << "block " << i;
    }
}

TEST_F (PluginFixture, AllNotesOffReplacesTheNextBlocksInput)
{
    prepare();
    render ({});
    synth->clearRecords();

    processor->allNotesOff (false);

    auto midi = noteOn (60);
    midi.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 90), 10);
    render (midi);

    // Both note-ons of this block are dropped, and the synth sees the all-notes-off as its single
    // event.
    EXPECT_EQ (synth->numHandled, 1);
    EXPECT_EQ (synth->handled[0].getType(), TovelEvent::Type::AllNotesOff);
    EXPECT_FALSE (processor->isAllNotesOffPending());
}

TEST_F (PluginFixture, InvertedLearnedControllerAtTopSetsTheRangeStart)
{
    prepare();
    auto& automation = processor->getMidiControlAutomationHandler();
    automation.armLearning (synth, ModulatorSynth::Balance, juce::NormalisableRange<double> (-20.0, 30.0, 0.0), -1);

    juce::MidiBuffer learn;
    learn.addEvent (juce::MidiMessage::controllerEvent (1, 21, 64), 0);
    // This block only binds controller 21 to the parameter. The entry it creates can then be
    // switched to inverted.
    render (learn);
    ASSERT_EQ (automation.getDataForController (21).size(), 1);
    automation.getDataForController (21).getReference (0).inverted = true;

    juce::MidiBuffer cc;
    cc.addEvent (juce::MidiMessage::controllerEvent (1, 21, 127), 0);
    synth->clearRecords();
    render (cc);

    // Inverted, 127 maps to 1 - 127 / 127 = 0, the start of the range. Without inversion it would
    // give 30.
    EXPECT_FLOAT_EQ (synth->getAttribute (ModulatorSynth::Balance), -20.0f);
    EXPECT_EQ (CountingEvents::count (*synth, TovelEvent::Type::Controller), 0) << "a learned controller is consumed";
}

TEST_F (PluginFixture, AControllerLearnedForAMacroMovesTheMasterChainsMacro)
{
    prepare();
    auto* master = processor->getMainSynthChain();
    ASSERT_EQ (processor->getMacroManager().getMacroChain(), master) << "the master chain carries the macros from start-up";

    master->getMacroControlData (6)->addParameter (synth, ModulatorSynth::Balance, "Balance", { -1.0, 1.0 }, false);
    // The target is macro 6, so the parameter index is -1; the synth parameter above was armed the
    // other way round, with -1 for the macro.
    processor->getMidiControlAutomationHandler().armLearning (master, -1, { 0.0, 1.0 }, 6);

    juce::MidiBuffer cc;
    cc.addEvent (juce::MidiMessage::controllerEvent (1, 40, 127), 0);
    synth->clearRecords();
    // One block does both: it learns controller 40 and applies its value. The macro keeps the raw
    // 127, and 127 / 127 puts Balance at the top of its range, 1.
    render (cc);

    EXPECT_EQ (master->getMacroControlData (6)->getCurrentValue(), 127.0f);
    EXPECT_FLOAT_EQ (synth->getAttribute (ModulatorSynth::Balance), 1.0f);
    EXPECT_EQ (CountingEvents::count (*synth, TovelEvent::Type::Controller), 0) << "the macro's controller is consumed";
}

TEST_F (PluginFixture, BlocksDuringAStateRestoreLeaveTheHostBufferAlone)
{
    prepare();
    processor->getKillStateHandler().setStateRestoring (true);

    juce::AudioSampleBuffer out (2, 512);
    out.clear();
    // A marker: if the block cleared the buffer or rendered into it, this sample would change.
    // processBlock() is called directly to keep hold of the buffer and the MIDI.
    out.setSample (0, 7, 0.25f);
    auto midi = noteOn (60);
    processor->processBlock (out, midi);

    EXPECT_EQ (out.getSample (0, 7), 0.25f);
    EXPECT_EQ (midi.getNumEvents(), 1);
    processor->getKillStateHandler().setStateRestoring (false);
}

TEST_F (PluginFixture, NoteOffsWhileSilentAreHeldOnceAndDeliveredLater)
{
    prepare();
    render (noteOn (60));

    auto& ksh = processor->getKillStateHandler();
    const auto ticket = ksh.requestNewTicket();

    // Fade and suspend (the voice releases over 64 samples).
    for (int i = 0; i < 4; ++i)
        render ({});

    // The note-offs must arrive in full suspension, or they would reach the synth at once and
    // nothing would be held.
    ASSERT_EQ (ksh.getCurrentState(), MainController::KillStateHandler::State::Suspended);

    render (noteOff (60, 5));
    render (noteOff (60, 5)); // the same bytes again: held once
    EXPECT_EQ (processor->getNumHeldNoteOffs(), 1);

    ksh.invalidateTicket (ticket);
    synth->clearRecords();
    // An empty block is enough: the held note-off is delivered without new input.
    render ({});

    EXPECT_EQ (CountingEvents::count (*synth, TovelEvent::Type::NoteOff), 1);
    EXPECT_EQ (processor->getNumHeldNoteOffs(), 0);
}

TEST_F (PluginFixture, NoteOffsArriveEvenWhileAnotherThreadHoldsTheAudioLock)
{
    prepare();
    render (noteOn (60));

    std::atomic<bool> locked { false }, release { false };
    std::thread holder ([&] {
        LockHelpers::ScopedEngineLock sl (processor.get(), LockHelpers::Type::AudioLock);
        locked = true;

        while (! release.load())
            std::this_thread::yield();
    });

    // Waits until the other thread really has the lock; otherwise the render could run first and
    // prove nothing.
    while (! locked.load())
        std::this_thread::yield();

    // The render must not wait for the lock, because it is released only further down: a blocking
    // call would never return.
    auto out = render (noteOff (60, 3));
    EXPECT_EQ (peakLevel (out, 0), 0.0f) << "silent while the structure changes";
    EXPECT_EQ (processor->getCpuUsage(), 0.0f);

    release = true;
    holder.join();

    synth->clearRecords();
    render ({});
    EXPECT_EQ (CountingEvents::count (*synth, TovelEvent::Type::NoteOff), 1) << "the note-off was kept, the note does not hang";
}

TEST_F (PluginFixture, RenderingAllocatesNothing)
{
    VELMORA_REQUIRE_ALLOCATION_GUARD();

    prepare();
    auto& automation = processor->getMidiControlAutomationHandler();
    automation.armLearning (synth, ModulatorSynth::Balance, juce::NormalisableRange<double> (-100.0, 100.0, 0.0), -1);

    juce::MidiBuffer learn;
    learn.addEvent (juce::MidiMessage::controllerEvent (1, 22, 1), 0);
    render (learn);

    // Every buffer the loop uses exists before the guard is armed.
    juce::AudioSampleBuffer out (2, 512);
    juce::MidiBuffer midi;
    // Room is reserved up front, so clearing and refilling the buffer in the loop needs no new
    // memory.
    midi.ensureSize (4096);

    auto& ksh = processor->getKillStateHandler();
    uint16_t ticket = 0;

    // Host blocks on and off the engine's 8-sample grid.
    constexpr int hostBlocks[] = { 512, 512, 17, 1, 100, 512, 3 };

    // Counting starts here, after preparing and learning, which are allowed to allocate.
    velmora::test::AllocationGuard guard;

    for (int block = 0; block < 1000; ++block)
    {
        midi.clear();
        const int note = 40 + block % 40;
        const int length = hostBlocks[block % 7];

        if (block % 4 == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), block % length);

        // Ends the note begun two blocks earlier: block 0 starts note 40, and block 2, whose own
        // note is 42, stops 42 - 2 = 40. The modulo keeps the offset inside short blocks, 17 % 3 =
        // 2.
        if (block % 4 == 2)
            midi.addEvent (juce::MidiMessage::noteOff (1, note - 2), 17 % length);

        if (block % 10 == 0)
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 22, block % 128), 8 % length);

        // Now and then the engine goes quiet (a held note-off) and comes back.
        if (block % 100 == 50)
            ticket = ksh.requestNewTicket();

        if (block % 100 == 60)
            ksh.invalidateTicket (ticket);

        // Wraps the first samples of the existing buffer, so a block of any length needs no sample
        // memory of its own.
        juce::AudioSampleBuffer host (out.getArrayOfWritePointers(), 2, length);
        host.clear();
        processor->processBlock (host, midi);
    }

    EXPECT_EQ (guard.getNumAllocations(), 0);
    EXPECT_EQ (guard.getNumDeallocations(), 0);
    // The last block, 999, has length hostBlocks[999 % 7] = hostBlocks[5] = 512, so it has covered
    // the whole buffer checked here.
    EXPECT_TRUE (allSamplesFiniteAndNormal (out));
}

TEST_F (PluginFixture, ClosingThePlugInClearsThePresetSoEveryModuleTellsItsListeners)
{
    // The destructor clears the preset while the engine still exists: each module's delete
    // listeners hear of it before it goes (deleting the master chain alone tells nobody).
    struct DeletionRecorder : public tovel::Processor::DeleteListener
    {
        void onProcessorDeleted (tovel::Processor* p) override { deleted.add (p->getId()); }
        void onRebuildRequested (bool) override {}
        juce::StringArray deleted;
    } deletions;

    prepare();
    synth->addDeleteListener (&deletions);
    render (noteOn (60));
    // Makes sure that a voice is still sounding when the processor is closed.
    ASSERT_GT (processor->getNumActiveVoices(), 0);

    // Destroys the synth too, so its pointer must not be used afterwards. The recorder is on the
    // stack and still alive to take the call.
    processor.reset();
    EXPECT_EQ (deletions.deleted, juce::StringArray { "testSynth" });
}
