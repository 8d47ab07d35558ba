// MIDI learn on the audio path (ranges, inversion, steps, unchanged values, macro targets, which
// messages pass on), the learn and removal operations, the "MidiAutomation" tree with its bad
// input, and the MPE set-up (mode switch into the next block, restore, listeners).

#include "core/controller/MacroManager.h"
#include "core/events/CustomKeyboardState.h"
#include "core/synths/MacroControlBroadcaster.h"
#include "core/threading/LockHelpers.h"
#include "support/AllocationGuard.h"
#include "support/ChangeCounter.h"
#include "support/MessageThread.h"
#include "support/RenderSetups.h"
#include "support/SimulatedAudioThread.h"
#include "support/TestProcessors.h"
#include "support/TestSynths.h"
#include "tv_modules/midi/MidiControllerAutomationHandler.h"
#include "tv_modules/modulators/AhdsrEnvelope.h"
#include "tv_modules/modulators/MPEModulator.h"

#include <atomic>
#include <chrono>
#include <thread>

using namespace tovel;
using namespace velmora::test;

namespace
{
using AutomationData = MidiControllerAutomationHandler::AutomationData;
using MPEData = MidiControllerAutomationHandler::MPEData;

/** A root with one test module ("target") below it and the root as the macro chain. */
struct MidiLearn : public ::testing::Test
{
    // Declared before the root because members are destroyed in reverse order: the controller has
    // to outlive the modules that were built with a pointer to it.
    TestMainController mc;
    std::unique_ptr<TestRootChain> root;
    // The fixture never deletes this module. SetUp hands it to the root's handler, so the pointer
    // is of use only while the root lives.
    TestSynth* child = nullptr;

    void SetUp() override
    {
        root = std::make_unique<TestRootChain> (&mc);
        mc.root = root.get();
        mc.getMacroManager().setMacroChain (root.get());
        child = new TestSynth (&mc, 2, "target");
        root->getHandler()->add (child, nullptr);
    }

    // The table is emptied while the modules its records point to still exist. After that the root
    // goes, and the controller's pointer to it is cleared last.
    void TearDown() override
    {
        handler().clear();
        root.reset();
        mc.root = nullptr;
    }

    MidiControllerAutomationHandler& handler() { return mc.getMidiControlAutomationHandler(); }

    /** Learns the child's balance on the controller with the range. */
    void learn (int cc, juce::NormalisableRange<double> range, bool inverted = false, Processor* p = nullptr, int attribute = ModulatorSynth::Balance)
    {
        // Arming names the target and range, binding then names the controller, and no MIDI
        // message is involved. A null processor stands for the child.
        handler().armLearning (p != nullptr ? p : child, attribute, range);
        handler().bindLearnedController (cc);
        // A new record goes to the end of the controller's list, so the last one is taken as the
        // one just bound. The flag is set directly on the record because arming takes no
        // inversion.
        handler().getDataForController (cc).getReference (handler().getDataForController (cc).size() - 1).inverted = inverted;
    }

    // Puts all messages on channel 1 at one sample position. Events that share a position stay in
    // the order they were added, so the list order is the order of processing.
    juce::MidiBuffer controllers (std::initializer_list<std::pair<int, int>> ccAndValue, int position = 0)
    {
        juce::MidiBuffer b;

        for (const auto& [cc, value] : ccAndValue)
            b.addEvent (juce::MidiMessage::controllerEvent (1, cc, value), position);

        return b;
    }
};

/** The engine's block on another thread, holding the audio lock (as it does while it reads the
    table) from the constructor until the destructor. */
struct RunningBlock
{
    explicit RunningBlock (MainController& mc)
        : thread ([this, &mc] {
              // The lock lives as long as the thread function, so it is released only when the
              // loop below ends.
              LockHelpers::ScopedEngineLock sl (&mc, LockHelpers::Type::AudioLock);
              runs = true;

              while (! ending.load())
                  std::this_thread::yield();
          })
    {
        // The constructor returns only once the lock is really held. Without this wait a test
        // could start its reader or restorer first, and that thread would get the lock and finish
        // at once.
        while (! runs.load())
            std::this_thread::yield();
    }

    // The join means that the audio lock is free again when the destructor returns. Tests use this
    // by resetting the block at the moment they want the waiting thread to go on.
    ~RunningBlock()
    {
        ending = true;
        thread.join();
    }

    // The flags have to stay above the thread: members are initialised in the order of
    // declaration, and the thread starts to use both flags as soon as it is constructed.
    std::atomic<bool> runs { false }, ending { false };
    std::thread thread;
};

/** Counts the attribute writes of one module. */
struct AttributeWriteCounter : public TestProcessor
{
    using TestProcessor::TestProcessor;

    void setInternalAttribute (int index, float newValue) override
    {
        // Counts each call, including one that brings the value already stored, so a redundant
        // write shows up here although the value would look the same.
        ++writes;
        TestProcessor::setInternalAttribute (index, newValue);
    }

    int writes = 0;
};

// Turns each callback into a short string, so that a test can compare the whole sequence in order.
// The array has no lock, so callbacks and reads have to happen on the same thread.
struct MpeEventRecorder : public MPEData::Listener
{
    void onModeChanged (bool enabled) override { events.add ("mode " + juce::String ((int) enabled)); }
    void onModulatorAssigned (MPEModulator* m, bool added) override { events.add ((added ? "added " : "removed ") + m->getId()); }
    void onDataReloaded() override { events.add ("reloaded"); }
    juce::StringArray events;
};
} // namespace

//==============================================================================
TEST_F (MidiLearn, ControllerValuesMapIntoTheRange)
{
    struct Case
    {
        int value;
        bool inverted;
        juce::NormalisableRange<double> range;
        float expected;
    };

    // A value is taken as a fraction of 127 and mapped into the range, with inversion swapping the
    // two ends: an inverted 0 lands on 1.0. With a step the result snaps: 64 / 127 is about 0.504,
    // which becomes 0.5 in steps of 0.25.
    const Case cases[] = {
        { 0, true, { -1.0, 1.0 }, 1.0f },
        { 127, true, { -1.0, 1.0 }, -1.0f },
        { 127, false, { -1.0, 1.0 }, 1.0f },
        { 64, false, { 0.0, 1.0, 0.25 }, 0.5f },
        { 127, false, { -0.5, 0.5 }, 0.5f },
    };

    for (const auto& c : cases)
    {
        // Empties the table so that no range or inversion from the previous case is left on
        // controller 7.
        handler().clear();
        learn (7, c.range, c.inverted);

        auto midi = controllers ({ { 7, c.value } });
        handler().processControllerMessages (midi);
        EXPECT_NEAR (child->getBalance(), c.expected, 1.0e-6f) << c.value << (c.inverted ? " inverted" : "");
    }
}

TEST_F (MidiLearn, ARepeatedValueDoesNotSetTheAttributeAgain)
{
    AttributeWriteCounter target (&mc, "counting");
    handler().armLearning (&target, 0, { 0.0, 1.0, 0.25 });
    handler().bindLearnedController (11);

    // The comparison is made on the snapped result and not on the raw controller value: 65 / 127
    // is about 0.512 and snaps to 0.5 like 64, so it writes nothing. Comparing raw values would
    // give three writes, for 64, 65 and 100. The last one, 100 / 127 or about 0.787, snaps to
    // 0.75.
    for (const int value : { 64, 64, 65, 100 })
    {
        auto midi = controllers ({ { 11, value } });
        handler().processControllerMessages (midi);
    }

    EXPECT_EQ (target.values[0], 0.75f);
    EXPECT_EQ (target.writes, 2) << "64 and 65 both snap to 0.5; 100 gives 0.75";
}

TEST_F (MidiLearn, ALearnedChangeReachesTheModulesListenersOnThePooledRoadWithoutAPostedMessage)
{
    // The audio thread sets the attribute: a toolkit message posted from there takes the message
    // queue's lock and writes to its pipe.
    learn (7, { -1.0, 1.0 });
    ChangeCounter listener;
    child->addChangeListener (&listener);
    // Lets notices left from the set-up arrive first. The count is then set to zero, so that
    // whatever it shows later comes from the controller message alone.
    pumpFor (50);
    listener.count = 0;

    auto midi = controllers ({ { 7, 100 } });
    handler().processControllerMessages (midi);

    // Delivers at once a change message that is already waiting for this module. The count must
    // still be zero afterwards, and only the pumping below may raise it.
    child->dispatchPendingMessages();
    EXPECT_EQ (listener.count, 0) << "the change posted a toolkit message";
    EXPECT_TRUE (pumpUntil ([&] { return listener.count > 0; })) << "the listeners never heard of the change";

    // The listener is a local of this test while the child lives until TearDown, so it has to
    // leave the child before it goes out of scope.
    child->removeChangeListener (&listener);
}

TEST_F (MidiLearn, AControllerLearnedForAMacroMovesThatMacro)
{
    TestProcessor target (&mc, "macroTarget");
    root->getMacroControlData (3)->addParameter (&target, 0, "Gain", { 0.0, 1.0 }, false);

    // Attribute -1 together with a macro index as the last argument binds the macro itself and not
    // an attribute of the root.
    handler().armLearning (root.get(), -1, { 0.0, 1.0 }, 3);
    handler().bindLearnedController (21);

    auto midi = controllers ({ { 21, 100 } });
    handler().processControllerMessages (midi);

    // The macro keeps the controller's scale of 0 to 127, while the parameter connected to it gets
    // the normalised value: 100 stays 100 in the macro and reaches the target as 100 / 127, about
    // 0.787.
    EXPECT_EQ (root->getMacroControlData (3)->getCurrentValue(), 100.0f);
    EXPECT_NEAR (target.values[0], 100.0f / 127.0f, 1.0e-6f);
    EXPECT_TRUE (midi.isEmpty()) << "the macro's controller is consumed";
}

TEST_F (MidiLearn, BoundControllersLeaveTheBlockAndTheRestKeepTheirPositions)
{
    learn (1, { -1.0, 1.0 });

    // Only controller 1 is bound. The block mixes it with an unbound controller and a note at
    // three different positions, so a rebuilt buffer that lost or moved an event would show.
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, 127), 3);
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 2, 90), 17);
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 40);

    handler().processControllerMessages (midi);

    std::vector<std::pair<int, int>> passed; // (sample position, controller or -note)

    for (const auto metadata : midi)
    {
        const auto m = metadata.getMessage();
        // Notes are stored as negative numbers so that one list can hold both kinds without
        // confusion: note 60 becomes -60, which no controller number can equal.
        passed.push_back ({ metadata.samplePosition, m.isController() ? m.getControllerNumber() : -m.getNoteNumber() });
    }

    EXPECT_EQ (passed, (std::vector<std::pair<int, int>> { { 17, 2 }, { 40, -60 } }));
}

TEST_F (MidiLearn, LearningTheSameParameterTwiceOnOneControllerKeepsOneRecord)
{
    learn (5, { -1.0, 1.0 });
    learn (5, { -1.0, 1.0 });
    EXPECT_EQ (handler().getDataForController (5).size(), 1);

    // The rule of one record holds per controller. Learning the same parameter on a second
    // controller adds a binding there and leaves the one on controller 5 in place.
    learn (9, { -1.0, 1.0 });
    EXPECT_EQ (handler().getDataForController (9).size(), 1) << "another controller adds a second binding";
    // The parameter is now bound to 5 and 9, but the lookup returns a single number, so a caller
    // can't tell from it whether there are more bindings.
    EXPECT_EQ (handler().getMidiControllerNumber (child, ModulatorSynth::Balance), 5);

    // Learning then the very controller message: the new binding already acts on it.
    handler().armLearning (child, ModulatorSynth::Gain, { 0.0, 1.0 });
    auto midi = controllers ({ { 30, 127 } });
    handler().processControllerMessages (midi);
    // Learning is a one-shot: the first controller message that arrives takes the binding and
    // disarms it.
    EXPECT_FALSE (handler().isLearningActive());
    EXPECT_EQ (handler().getDataForController (30).size(), 1);
    EXPECT_TRUE (midi.isEmpty());

    // Removal goes by processor and attribute, not by controller, so this one call takes the
    // balance off both 5 and 9. That is why the lookup then gives -1.
    handler().removeMidiControlledParameter (child, ModulatorSynth::Balance, juce::dontSendNotification);
    EXPECT_EQ (handler().getMidiControllerNumber (child, ModulatorSynth::Balance), -1);
    EXPECT_TRUE (handler().isAnyEntryInUse()) << "the gain binding remains";
    handler().removeMidiControlledParameter (child, ModulatorSynth::Gain, juce::dontSendNotification);
    EXPECT_FALSE (handler().isAnyEntryInUse());
}

TEST_F (MidiLearn, TheAttributeRestoresFromAnIndexOrAName)
{
    struct Case
    {
        juce::var attribute;
        int expected;
    };

    const auto balanceName = child->getParameterId (ModulatorSynth::Balance).toString();
    // A text made of digits is read as the index itself, so "12" gives 12. Other text is looked up
    // among the parameter names of the module, and a name that is not found gives -1.
    const Case cases[] = { { "12", 12 }, { balanceName, (int) ModulatorSynth::Balance }, { "NoSuchParameter", -1 } };

    for (const auto& c : cases)
    {
        juce::ValueTree v ("Controller");
        v.setProperty ("Controller", 4, nullptr);
        v.setProperty ("Processor", "target", nullptr);
        v.setProperty ("Attribute", c.attribute, nullptr);

        // Restores a single record on its own, without putting it into the handler's table.
        AutomationData a (&mc);
        a.restoreFromValueTree (v);
        EXPECT_EQ (a.attribute, c.expected) << c.attribute.toString();
        EXPECT_EQ (a.processor.get(), child);
    }
}

TEST_F (MidiLearn, TheTableRoundTripsAndBadEntriesAreLeftOut)
{
    learn (3, { -1.0, 1.0, 0.5 }, true);
    const auto saved = handler().exportAsValueTree();

    ASSERT_EQ (saved.getNumChildren(), 1);
    EXPECT_EQ ((int) saved.getChild (0).getProperty ("Controller"), 3);
    EXPECT_TRUE ((bool) saved.getChild (0).getProperty ("Inverted"));

    auto withBadEntries = saved.createCopy();

    // These numbers lie just outside and far outside the table. If they were clamped and not
    // dropped, -1 would turn up in the list of controller 0 and the other two in the list of 127,
    // so those lists are checked below.
    for (const int cc : { -1, 128, 300 })
    {
        auto bad = saved.getChild (0).createCopy();
        bad.setProperty ("Controller", cc, nullptr);
        bad.setProperty ("Attribute", "Gain", nullptr);
        withBadEntries.addChild (bad, -1, nullptr);
    }

    // A valid controller number with a module that can't be found is a different case: the record
    // stays in the table, but with a null processor, so code that walks the lists has to expect
    // null there.
    auto unknown = saved.getChild (0).createCopy();
    unknown.setProperty ("Processor", "nobody", nullptr);
    unknown.setProperty ("Controller", 8, nullptr);
    withBadEntries.addChild (unknown, -1, nullptr);

    handler().restoreFromValueTree (withBadEntries);

    EXPECT_EQ (handler().getDataForController (3).size(), 1);
    EXPECT_EQ (handler().getDataForController (127).size(), 0) << "controllers outside 0..127 are ignored";
    EXPECT_EQ (handler().getDataForController (0).size(), 0);
    ASSERT_EQ (handler().getDataForController (8).size(), 1) << "kept, but inactive";
    EXPECT_EQ (handler().getDataForController (8).getReference (0).processor.get(), nullptr);

    // An export after a restore writes only records whose module was found. Saving such a state
    // therefore drops the bindings of missing modules for good.
    const auto again = handler().exportAsValueTree();
    EXPECT_TRUE (again.isEquivalentTo (saved)) << "the inactive record is not exported";

    auto midi = controllers ({ { 8, 100 } });
    handler().processControllerMessages (midi);
    EXPECT_FALSE (midi.isEmpty()) << "an inactive binding consumes nothing";

    // The type of the tree has to be checked before the old table is cleared, or a foreign tree
    // would wipe the bindings.
    handler().restoreFromValueTree (juce::ValueTree ("SomethingElse"));
    EXPECT_EQ (handler().getDataForController (3).size(), 1) << "another tree type changes nothing";
}

TEST_F (MidiLearn, ProcessingOneHundredTwentyEightLearnedControllersAllocatesNothing)
{
    VELMORA_REQUIRE_ALLOCATION_GUARD();

    // Binds every controller number, so that no message in the blocks below can take the short way
    // of an unbound controller.
    for (int cc = 0; cc < MidiControllerAutomationHandler::numControllers; ++cc)
        learn (cc, { -1.0, 1.0 });

    learn (127, { 0.0, 1.0 }, false, child, ModulatorSynth::Gain);

    // A macro with a connection, driven by controller 64.
    TestProcessor macroTarget (&mc, "macroTarget");
    root->getMacroControlData (2)->addParameter (&macroTarget, 0, "Gain", { 0.0, 1.0 }, false);
    handler().armLearning (root.get(), -1, { 0.0, 1.0 }, 2);
    // Controller 64 now drives two targets, the balance and the macro, as controller 127 drives
    // balance and gain. Lists with more than one record are measured too.
    handler().bindLearnedController (64);

    for (const auto& setup : renderSetups())
    {
        juce::MidiBuffer midi;
        // Makes room before anything is measured. Clearing the buffer for each block keeps this
        // storage.
        midi.ensureSize (MidiControllerAutomationHandler::scratchBufferBytes);

        int64_t allocations = 0, lockWaits = 0;

        for (int block = 0; block < 8; ++block)
        {
            midi.clear();

            // Eight blocks of 32 messages make 256, so each of the 128 controllers comes up twice:
            // controller 0 in blocks 0 and 4, with the values 0 and 4. The values differ, so the
            // second pass is not skipped as a repeat. Positions wrap at the block size: with 64
            // samples, i = 9 gives 72 % 64 = 8.
            for (int i = 0; i < 32; ++i)
                midi.addEvent (juce::MidiMessage::controllerEvent (1, (block * 32 + i) % 128, (block + i) % 128), (i * 8) % setup.blockSize);

            midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);

            {
                // The guard covers the processing call alone. Filling the buffer and delivering
                // notices, which may allocate, stay outside its scope.
                AllocationGuard guard;
                handler().processControllerMessages (midi);
                allocations += guard.getNumAllocations();
                lockWaits += guard.getNumLockWaits();
            }

            // Delivers what the block left for the message thread before the next block starts, so
            // that notices don't pile up over the blocks.
            dispatchPendingMessages();
        }

        EXPECT_EQ (allocations, 0) << toString (setup);
        EXPECT_EQ (lockWaits, 0) << toString (setup);
        EXPECT_TRUE (std::isfinite (child->getBalance()));
    }
}

TEST_F (MidiLearn, ControllerNumbersOutsideTheTableHaveNoBindingAndValuesReadAsTheirRange)
{
    // A buffer that did not pass the engine's door (bytes as a host might send them).
    learn (0, { -1.0, 1.0 });
    // Controllers 0 and 72 are what 128 and 200 become when only their low seven bits are kept. A
    // handler that masked the number, instead of turning it away, would move the balance through
    // one of these bindings.
    learn (72, { -1.0, 1.0 });
    // A marker value: the messages carry 64, which maps to about 0.008 in this range, so a wrongly
    // applied message could not leave 0.25 in place.
    child->setAttribute (ModulatorSynth::Balance, 0.25f, juce::dontSendNotification);

    juce::MidiBuffer midi;
    // Raw bytes are used because the status 0xb0 is a controller on channel 1, while 0x80 and 0xc8
    // are the numbers 128 and 200, which a well-formed message can't hold.
    const juce::uint8 numberAbove127[] = { 0xb0, 0x80, 0x40 }, numberOf200[] = { 0xb0, 0xc8, 0x40 };
    midi.addEvent (numberAbove127, 3, 0);
    midi.addEvent (numberOf200, 3, 1);
    handler().processControllerMessages (midi);

    EXPECT_EQ (child->getBalance(), 0.25f) << "numbers 128 and 200 reach no binding";
    EXPECT_EQ (midi.getNumEvents(), 2) << "they pass on";

    const juce::uint8 valueAbove127[] = { 0xb0, 0x00, 0xff };
    midi.clear();
    midi.addEvent (valueAbove127, 3, 0);
    handler().processControllerMessages (midi);
    EXPECT_EQ (child->getBalance(), 1.0f) << "a value byte of 255 reads as 127";

    TestProcessor target (&mc, "macroTarget");
    root->getMacroControlData (4)->addParameter (&target, 0, "Gain", { 0.0, 1.0 }, false);
    handler().armLearning (root.get(), -1, { 0.0, 1.0 }, 4);
    handler().bindLearnedController (5);
    // A macro stores the controller value itself, without a range that would bound it, so the
    // limit has to hold on this path as well: 255 must arrive as 127.
    const juce::uint8 macroValueAbove127[] = { 0xb0, 0x05, 0xff };
    midi.clear();
    midi.addEvent (macroValueAbove127, 3, 0);
    handler().processControllerMessages (midi);
    EXPECT_EQ (root->getMacroControlData (4)->getCurrentValue(), 127.0f);
}

TEST_F (MidiLearn, LearningOnTheAudioThreadNeitherAllocatesNorPostsAndTheInterfaceHearsIt)
{
    VELMORA_REQUIRE_ALLOCATION_GUARD();

    ChangeCounter listener;
    handler().addChangeListener (&listener);
    handler().armLearning (child, ModulatorSynth::Balance, { -1.0, 1.0 });

    auto midi = controllers ({ { 9, 127 } });
    midi.ensureSize (MidiControllerAutomationHandler::scratchBufferBytes);
    int64_t allocations = 0, lockWaits = 0;

    {
        // The engine's block holds the audio lock, as here.
        const LockHelpers::ScopedEngineLock block (&mc, LockHelpers::Type::AudioLock);
        // Created after the audio lock has been taken, so that taking the lock is not counted as a
        // wait of the processing.
        AllocationGuard guard;
        handler().processControllerMessages (midi);
        allocations = guard.getNumAllocations();
        lockWaits = guard.getNumLockWaits();
    }

    EXPECT_EQ (handler().getDataForController (9).size(), 1);
    EXPECT_EQ (child->getBalance(), 1.0f) << "the new binding acts on the message that made it";
    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (lockWaits, 0) << "no message posted from the audio thread";
    EXPECT_TRUE (pumpUntil ([&] { return listener.count > 0; })) << "the pooled road tells the interface";
    handler().removeChangeListener (&listener);
}

TEST_F (MidiLearn, LearningOnTheAudioThreadAfterARemovalWhileArmedAllocatesNothing)
{
    VELMORA_REQUIRE_ALLOCATION_GUARD();

    // Learning is armed, then the panel removes a binding of the controller the user moves next:
    // the removal must leave room for the binding the block adds.
    learn (9, { -1.0, 1.0 });
    // Controller 9 now has two records. The removal below leaves one and the block's learning
    // makes it two again. If the removal gave back storage after arming had reserved it, that last
    // step would have to allocate on the audio thread.
    learn (9, { 0.0, 1.0 }, false, child, ModulatorSynth::Gain);
    TestProcessor target (&mc, "learnTarget");
    handler().armLearning (&target, 0, { 0.0, 1.0 });
    handler().removeMidiControlledParameter (child, ModulatorSynth::Balance, juce::dontSendNotification);

    auto midi = controllers ({ { 9, 127 } });
    midi.ensureSize (MidiControllerAutomationHandler::scratchBufferBytes);
    int64_t allocations = 0;

    {
        const LockHelpers::ScopedEngineLock block (&mc, LockHelpers::Type::AudioLock);
        AllocationGuard guard;
        handler().processControllerMessages (midi);
        allocations = guard.getNumAllocations();
    }

    EXPECT_EQ (handler().getDataForController (9).size(), 2);
    EXPECT_EQ (target.values[0], 1.0f);
    EXPECT_EQ (allocations, 0);
    // Lets notices that are still waiting run while the target, a local of this test, exists.
    pumpFor (10);
}

TEST_F (MidiLearn, BlocksThatLearnWhileTheMessageThreadArmsRemovesAndRestoresAllocateNothing)
{
    // The block (under the audio lock, as the engine's) learns and applies every controller in
    // turn while the message thread arms learning, removes bindings, restores a table of many
    // bindings and reads it back.
    TestProcessor target (&mc, "learnTarget");

    for (int cc = 0; cc < MidiControllerAutomationHandler::numControllers; ++cc)
        learn (cc, { -1.0, 1.0 });

    const auto saved = handler().exportAsValueTree();
    juce::MidiBuffer midi;
    midi.ensureSize (MidiControllerAutomationHandler::scratchBufferBytes);
    std::atomic<int64_t> allocations { 0 };
    // Used by the audio callback alone, so a plain int will do. The allocation count is atomic
    // because the test thread reads it as well.
    int block = 0;

    SimulatedAudioThread audio (
        mc,
        [&] {
            midi.clear();

            // Eight controllers per block, so 16 blocks go through all 128 before the numbers
            // start again. Whichever controller comes first after arming is the one that gets
            // learned.
            for (int i = 0; i < 8; ++i)
                midi.addEvent (juce::MidiMessage::controllerEvent (1, (block * 8 + i) % 128, (block + i) % 128), i);

            AllocationGuard guard;
            handler().processControllerMessages (midi);
            allocations += guard.getNumAllocations();
            ++block;
        },
        SimulatedAudioThread::locked());

    for (int i = 0; i < 300; ++i)
    {
        handler().armLearning (&target, i % 2, { 0.0, 1.0 });

        // For a multiple of three, (i / 3) % 2 equals i % 2, so the removal names the very
        // attribute that was just armed: i = 3 arms 1 and removes 1. This brings arming, learning
        // and removing of one parameter close together.
        if (i % 3 == 0)
            handler().removeMidiControlledParameter (&target, (i / 3) % 2, juce::dontSendNotification);

        if (i % 5 == 0)
            handler().removeMidiControlledParameter (child, ModulatorSynth::Balance, juce::dontSendNotification);

        if (i % 13 == 0)
            handler().restoreFromValueTree (saved);

        // The results are not used. The calls are here to read the table while the blocks may be
        // adding to it.
        handler().getDataFromIndex (i);
        handler().exportAsValueTree();
        dispatchPendingMessages();

        // Waits for two blocks and not one, because the block that is running when the count is
        // read may have begun before the changes above. The second one starts after them and can
        // learn the armed target.
        const int until = audio.getNumBlocks() + 2;

        while (audio.getNumBlocks() < until)
            std::this_thread::yield();
    }

    // The callback holds references to the buffer, the counters and the test itself, so the thread
    // has to end before these are read for the last time or destroyed.
    audio.stop();
    EXPECT_EQ (allocations.load(), 0);
    pumpFor (10);
}

TEST_F (MidiLearn, AHostileTableOfManyBindingsRestoresPromptlyWithOneBindingPerAttribute)
{
    // A state chunk may hold hundreds of thousands of bindings: bindings of an unknown module
    // (kept, inactive) with every attribute number on one controller, each given twice.
    constexpr int numAttributes = 80000;
    juce::ValueTree v ("MidiAutomation");

    // The tree goes through all attribute numbers and then through all of them again, so the twin
    // of an entry comes 80000 entries later. Finding it by walking the list would cost the most in
    // this order.
    for (int i = 0; i < 2 * numAttributes; ++i)
    {
        juce::ValueTree c ("Controller");
        c.setProperty ("Controller", 1, nullptr);
        c.setProperty ("Processor", "nobody", nullptr);
        c.setProperty ("Attribute", i % numAttributes, nullptr);
        v.addChild (c, -1, nullptr);
    }

    const auto started = juce::Time::getMillisecondCounterHiRes();
    // Building the tree is kept out of the measured time, which covers the restore alone.
    handler().restoreFromValueTree (v);
    const double elapsedMs = juce::Time::getMillisecondCounterHiRes() - started;

    // Of 160000 entries one per attribute is left, so duplicates are dropped even where the module
    // is unknown and the record inactive.
    ASSERT_EQ (handler().getDataForController (1).size(), numAttributes);
    EXPECT_EQ (handler().getDataForController (1).getReference (numAttributes - 1).attribute, numAttributes - 1) << "in the order of the tree";

    // Well under a second here, where a search of the list per binding took about 20 s; sanitizer
    // builds run too slowly for a bound.
    if (AllocationGuard::isSupported())
    {
        EXPECT_LT (elapsedMs, 5000.0);
    }

    pumpFor (10);
}

TEST_F (MidiLearn, ARestoreSwapsTheTableInWhileNoBlockReadsIt)
{
    learn (3, { -1.0, 1.0 });
    const auto restored = handler().exportAsValueTree();
    // Starts from an empty table, so that a size of 0 for controller 3 means that the restore has
    // not yet taken effect.
    handler().clear();

    std::atomic<bool> restoreDone { false };
    auto block = std::make_unique<RunningBlock> (mc);

    // The restore needs its own thread because it waits for the audio lock. Called from the test's
    // thread it would never return, as only this thread can end the block.
    std::thread restorer ([&] {
        handler().restoreFromValueTree (restored);
        restoreDone = true;
    });

    // The time gives a wrong restore the chance to get through. A slow machine can only hide such
    // an error and can't make a correct restore fail, because the lock is held all the while.
    std::this_thread::sleep_for (std::chrono::milliseconds (100));
    EXPECT_FALSE (restoreDone.load());
    // This lookup runs while the other thread holds the audio lock, so it must not take that lock
    // itself, or the test would hang here.
    EXPECT_EQ (handler().getDataForController (3).size(), 0) << "the table must not change under a running block";

    // The block has to end before the join: the restorer can finish only once the lock is free, so
    // the other order would wait forever.
    block.reset();
    restorer.join();

    EXPECT_TRUE (restoreDone.load());
    EXPECT_EQ (handler().getDataForController (3).size(), 1);
    EXPECT_TRUE (handler().isAnyEntryInUse());
    pumpFor (10);
}

TEST_F (MidiLearn, TheExportAndTheLookupsWaitForABlockThatMayLearn)
{
    // Learning binds a controller inside the block (a host's state save meanwhile read the table
    // as the block added to it): the readers wait for the block.
    learn (3, { -1.0, 1.0 });

    std::atomic<bool> read { false };
    auto block = std::make_unique<RunningBlock> (mc);
    juce::ValueTree exported;
    // Neither a controller number nor the -1 that stands for no binding, so a lookup that never
    // ran can't pass for a result.
    int controller = -2;
    std::thread reader ([&] {
        exported = handler().exportAsValueTree();
        controller = handler().getMidiControllerNumber (child, ModulatorSynth::Balance);
        read = true;
    });

    std::this_thread::sleep_for (std::chrono::milliseconds (100));
    // The flag is set after both reads, so it stays false as long as either of them waits. The
    // plain results are read only after the join.
    EXPECT_FALSE (read.load());

    block.reset();
    reader.join();

    EXPECT_EQ (exported.getNumChildren(), 1);
    EXPECT_EQ (controller, 3);
}

TEST_F (MidiLearn, ALearnedMonophonicSwitchRefilesTheEnvelopeOnTheMessageThread)
{
    VELMORA_REQUIRE_ALLOCATION_GUARD();

    auto* env = new AhdsrEnvelope (&mc, "env", 2, Modulation::GainMode);
    auto* chainHandler = child->getGainChain()->getHandler();
    chainHandler->add (env, nullptr);

    // An interface listener, which may allocate: it has no place on the audio thread.
    struct Recorder : public Chain::Handler::Listener
    {
        void processorChanged (Chain::Handler::EventType, Processor* p) override { ids.add (p->getId()); }
        juce::StringArray ids;
    } recorder;

    // Registered after the envelope was added, so that a notice about the adding can't be in the
    // list, which has to be empty right after the block.
    chainHandler->addListener (&recorder);
    // With a step of 1 the range has just the two values 0 and 1, which makes the controller a
    // switch: 127 turns the monophonic flag on.
    learn (40, { 0.0, 1.0, 1.0 }, false, env, EnvelopeModulator::Monophonic);

    auto midi = controllers ({ { 40, 127 } });
    midi.ensureSize (MidiControllerAutomationHandler::scratchBufferBytes);
    int64_t allocations = 0, lockWaits = 0;

    {
        const LockHelpers::ScopedEngineLock block (&mc, LockHelpers::Type::AudioLock);
        AllocationGuard guard;
        handler().processControllerMessages (midi);
        allocations = guard.getNumAllocations();
        lockWaits = guard.getNumLockWaits();
    }

    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (lockWaits, 0);
    EXPECT_TRUE (recorder.ids.isEmpty()) << "the chain is not refiled on the audio thread";
    EXPECT_FALSE (env->isMonophonic()) << "the flag changes together with the chain's lists";
    // Waits for both signs together, the flag and the chain's notice, because the message thread
    // does the whole change later than the block that asked for it.
    EXPECT_TRUE (pumpUntil ([&] { return env->isMonophonic() && recorder.ids.contains ("env"); }));
    chainHandler->removeListener (&recorder);
}

//==============================================================================
TEST_F (MidiLearn, EnablingMpePutsANeutralTimbreAndWheelIntoTheNextBlock)
{
    auto& mpe = handler().getMPEData();
    MpeEventRecorder listener;
    mpe.addListener (&listener);

    mpe.setEnabled (true);
    EXPECT_TRUE (mpe.isMpeEnabled());
    EXPECT_TRUE (child->isMpeEnabled()) << "sound generators read the MPE data";
    EXPECT_TRUE (mc.isAllNotesOffPending());
    EXPECT_EQ (listener.events, juce::StringArray ({ "mode 1" }));

    // The buffer goes in empty, so whatever it holds afterwards was put there by the mode switch.
    juce::MidiBuffer next;
    mc.getKeyboardState().processEngineMidi (next, 512);

    std::vector<juce::MidiMessage> messages;

    for (const auto metadata : next)
        messages.push_back (metadata.getMessage());

    ASSERT_EQ (messages.size(), 2u);
    // 64 is the middle of a controller's range and 8192 the centre of the 14-bit pitch wheel, so
    // neither message bends or colours a note.
    EXPECT_TRUE (messages[0].isControllerOfType (74) && messages[0].getControllerValue() == 64 && messages[0].getChannel() == 1);
    EXPECT_TRUE (messages[1].isPitchWheel() && messages[1].getPitchWheelValue() == 8192 && messages[1].getChannel() == 1);

    juce::MidiBuffer later;
    mc.getKeyboardState().processEngineMidi (later, 512);
    EXPECT_TRUE (later.isEmpty()) << "only the next block";

    mpe.removeListener (&listener);
}

TEST_F (MidiLearn, MpeRestoreSkipsUnknownModulatorsAndConnectsTheOthers)
{
    auto* slide = new MPEModulator (&mc, "MPESlide", 2, Modulation::GainMode);
    auto* glide = new MPEModulator (&mc, "MPEGlide", 2, Modulation::GainMode);
    child->getGainChain()->getHandler()->add (slide, nullptr);
    child->getGainChain()->getHandler()->add (glide, nullptr);

    auto& mpe = handler().getMPEData();
    // With true the list holds readable names, with false the plain ids, as the check after the
    // restore shows with "MPESlide".
    EXPECT_EQ (mpe.collectUnconnectedModulatorIds (true), juce::StringArray ({ "Slide", "Glide" }));

    MpeEventRecorder listener;
    mpe.addListener (&listener);

    juce::ValueTree tree ("MPEData");
    tree.setProperty ("Enabled", true, nullptr);

    // One id belongs to a modulator in the tree and the other to none, so the restore has to go on
    // past an entry it can't connect.
    for (const auto* id : { "MPEGlide", "MPEGone" })
    {
        // This is the tree node. It hides the fixture's module of the same name until the end of
        // the loop body.
        juce::ValueTree child ("Processor");
        child.setProperty ("ID", id, nullptr);
        child.setProperty ("Bypassed", false, nullptr);
        tree.addChild (child, -1, nullptr);
    }

    mpe.restoreFromValueTree (tree);

    // The notice of a restore comes through the message thread, so the test pumps until it is
    // there before it looks at the connections.
    EXPECT_TRUE (pumpUntil ([&] { return listener.events.contains ("reloaded"); }));
    EXPECT_TRUE (mpe.isMpeEnabled());
    ASSERT_EQ (mpe.getNumConnected(), 1);
    EXPECT_EQ (mpe.getModulator (0), glide);
    EXPECT_EQ (mpe.collectUnconnectedModulatorIds (false), juce::StringArray ({ "MPESlide" }));

    const auto saved = mpe.exportAsValueTree();
    ASSERT_EQ (saved.getNumChildren(), 1);
    EXPECT_EQ (saved.getChild (0).getProperty ("ID").toString(), "MPEGlide");
    EXPECT_FALSE (saved.getChild (0).hasProperty ("Type"));

    // The connection of a deleted modulator neither acts nor is saved.
    child->getGainChain()->getHandler()->remove (glide);
    // The slot reads as null after its modulator was removed, so a caller that walks the
    // connections has to check each one.
    EXPECT_EQ (mpe.getModulator (0), nullptr);
    EXPECT_EQ (mpe.exportAsValueTree().getNumChildren(), 0);

    mpe.reset();
    EXPECT_FALSE (mpe.isMpeEnabled());
    mpe.removeListener (&listener);
}

TEST (MpeNames, ReadableNamesDropMpeAndSplitWords)
{
    // The leading "MPE" is dropped, and a space goes before a capital inside the rest but not
    // before the first letter: "PitchBend" becomes "Pitch Bend". A name without the prefix or
    // inner capitals stays as it is, and the bare prefix leaves an empty string.
    const std::pair<const char*, const char*> cases[] = {
        { "MPEPitchBend", "Pitch Bend" },
        { "MPESlide", "Slide" },
        { "lowercase", "lowercase" },
        { "MPE", "" },
    };

    for (const auto& [id, expected] : cases)
        EXPECT_EQ (MPEData::getReadableName (id), expected) << id;
}
