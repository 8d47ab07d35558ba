// The MIDI controller, pitch-wheel and macro modulators: which events move them, the targets
// they reach (tables, inversion, default value), the smoothing ramp, MPE mode, the macro
// connection, the state trees, and rendering in a gain chain without allocating.

#include "core/controller/MacroManager.h"
#include "core/synths/MacroControlBroadcaster.h"
#include "support/ChangeCounter.h"
#include "support/GuardedRender.h"
#include "support/MessageThread.h"
#include "support/SetAttribute.h"
#include "support/TestSynths.h"
#include "tv_modules/midi/MidiControllerAutomationHandler.h"
#include "tv_modules/modulators/ControlModulator.h"
#include "tv_modules/modulators/MacroModulator.h"
#include "tv_modules/modulators/PitchwheelModulator.h"

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

using namespace tovel;
using namespace velmora::test;

namespace
{
// Channel 1 is the default because it is the one that still counts in MPE mode.
TovelEvent controller (int number, int value, int channel = 1)
{
    return TovelEvent (TovelEvent::Type::Controller, channel, number, value);
}

/** A pitch-bend of the 14-bit position (LSB in the number byte, MSB in the value byte). */
TovelEvent pitchBend (int position, int channel = 1)
{
    // 8192 splits into 0 and 64, 16383 into 127 and 127.
    return TovelEvent (TovelEvent::Type::PitchBend, channel, position & 127, position >> 7);
}

/** Calculates numValues control-rate values. */
template <typename ModulatorType>
std::vector<float> calculate (ModulatorType& m, int numValues)
{
    // Each call hands the modulator a new buffer, while its smoother carries on from the call
    // before: two calls in a row give one continuous run of values.
    std::vector<float> values ((size_t) numValues);
    m.setScratchBuffer (values.data(), numValues);
    m.calculateBlock (0, numValues);
    return values;
}

/** The table's straight line replaced by a constant, so a table read is obvious. */
void flattenTable (Table& t, float value)
{
    // Writes the look-up entries directly and leaves the graph points alone.
    auto* v = t.getWritePointer();

    for (int i = 0; i < t.getTableSize(); ++i)
        v[i] = value;
}
} // namespace

// Each row pairs a controller number with one event. Numbers up to 127 are plain controllers, 128
// takes both polyphonic aftertouch and channel pressure, and 129 takes the pitch wheel over its 14
// bits, so 8192 gives 8192/16383, a little above one half.
TEST (ControlModulator, EventsThatMatchTheControllerNumberSetTheTarget)
{
    struct Case
    {
        int controllerNumber;
        TovelEvent event;
        float expected; // -1: ignored
    };

    const Case cases[] = {
        { 1, controller (1, 127), 1.0f },
        { 1, controller (2, 127), -1.0f },
        { 1, TovelEvent (TovelEvent::Type::NoteOff, 1, 60, 0), -1.0f },
        { 129, pitchBend (8192), 8192.0f / 16383.0f },
        { 129, pitchBend (16383), 1.0f },
        { 129, controller (1, 127), -1.0f },
        { 128, TovelEvent (TovelEvent::Type::Aftertouch, 1, 60, 127), 1.0f },
        { 128, TovelEvent (juce::MidiMessage::channelPressureChange (1, 127)), 1.0f },
        { 128, controller (0, 127), -1.0f },
    };

    TestMainController mc;

    for (const auto& c : cases)
    {
        // A new modulator for each row, so no target is carried over from the row before.
        ControlModulator m (&mc, "cc", Modulation::GainMode);
        set (m, ControlModulator::ControllerNumber, (float) c.controllerNumber);
        m.handleEvent (c.event);
        // An ignored event has to leave the target at its initial 1.0, which is what -1 is turned
        // into here.
        EXPECT_FLOAT_EQ (m.getTargetValue(), c.expected < 0.0f ? 1.0f : c.expected) << c.controllerNumber << " " << c.event.getTypeAsText();
    }
}

TEST (ControlModulator, TheDefaultValueTableAndInversionShapeTheTarget)
{
    TestMainController mc;
    ControlModulator m (&mc, "cc", Modulation::GainMode);

    // Setting the default value moves the target at once, without any event.
    set (m, ControlModulator::DefaultValue, 64.0f);
    EXPECT_FLOAT_EQ (m.getTargetValue(), 64.0f / 127.0f);

    set (m, ControlModulator::Inverted, 1.0f);
    // The default is set again so that the target is computed with the inversion on: 1 - 64/127,
    // about 0.496.
    set (m, ControlModulator::DefaultValue, 64.0f);
    EXPECT_FLOAT_EQ (m.getTargetValue(), 1.0f - 64.0f / 127.0f);

    flattenTable (*m.getTable (0), 0.25f);
    set (m, ControlModulator::UseTable, 1.0f);
    // The flat table gives 0.25 for any controller value, so the 10 sent here does not matter: 1 -
    // 0.25 = 0.75.
    m.handleEvent (controller (1, 10));
    EXPECT_FLOAT_EQ (m.getTargetValue(), 0.75f) << "through the table, then inverted";

    // Learning takes the next controller's number.
    m.enableLearnMode();
    // The wheel position is irrelevant for learning; the kind of event alone selects 129, and the
    // mode then switches itself off.
    m.handleEvent (pitchBend (0));
    EXPECT_EQ (m.getAttribute (ControlModulator::ControllerNumber), 129.0f);
    EXPECT_FALSE (m.isLearnModeActive());
}

TEST (ControlModulator, InMpeModeOnlyChannelOneCounts)
{
    TestMainController mc;
    // The MPE switch belongs to the main controller, so the modulator sees the change although it
    // is made outside of it.
    auto& mpe = mc.getMidiControlAutomationHandler().getMPEData();
    ControlModulator m (&mc, "cc", Modulation::GainMode);

    mpe.setEnabled (true);
    // The target starts at 1.0, so a value of 0 shows at once whether the event was taken.
    m.handleEvent (controller (1, 0, 2));
    EXPECT_EQ (m.getTargetValue(), 1.0f) << "channel 2 is ignored";
    m.handleEvent (controller (1, 0, 1));
    EXPECT_EQ (m.getTargetValue(), 0.0f);

    mpe.setEnabled (false);
    // With MPE off, the channel that was ignored before moves the target from 0 back to 1.
    m.handleEvent (controller (1, 127, 2));
    EXPECT_EQ (m.getTargetValue(), 1.0f);
}

TEST (ControlModulator, TheOutputRampsFromZeroAndZeroSmoothingJumps)
{
    TestMainController mc;
    ControlModulator m (&mc, "cc", Modulation::GainMode);
    m.prepareToPlay (48000.0, 512);

    // Without an event the output stays at the initial value and does not ramp.
    EXPECT_EQ (calculate (m, 4), std::vector<float> (4, 1.0f)) << "holds the initial value";

    m.handleEvent (controller (1, 0));
    m.handleEvent (controller (1, 127));
    set (m, ControlModulator::SmoothTime, 50.0f);
    m.handleEvent (controller (1, 64));
    // The output has to climb from near 0 towards 64/127, about 0.504, although the last values
    // rendered were 1.0. Being sorted means that it never steps back on the way.
    const auto ramp = calculate (m, 64);
    EXPECT_GT (ramp.front(), 0.0f);
    EXPECT_LT (ramp.front(), 0.1f) << "the smoother's memory starts at 0";
    EXPECT_TRUE (std::is_sorted (ramp.begin(), ramp.end()));

    // Without smoothing the very first value is already the target, so all four are compared
    // exactly.
    set (m, ControlModulator::SmoothTime, 0.0f);
    m.handleEvent (controller (1, 127));
    EXPECT_EQ (calculate (m, 4), std::vector<float> (4, 1.0f));
}

TEST (ControlModulator, TheStateRoundTrips)
{
    TestMainController mc;
    ControlModulator m (&mc, "cc", Modulation::GainMode);
    set (m, ControlModulator::ControllerNumber, 74.0f);
    set (m, ControlModulator::SmoothTime, 20.0f);
    set (m, ControlModulator::UseTable, 1.0f);
    set (m, ControlModulator::Inverted, 1.0f);
    juce::Array<Table::GraphPoint> points;
    points.add ({ 0.0f, 0.2f, 0.5f });
    points.add ({ 1.0f, 0.6f, 0.5f });
    m.getTable (0)->setGraphPoints (points, 2);
    m.getTable (0)->fillLookUpTable();
    // Set after the table, so that this target too has gone through it: full scale reads the last
    // point, 0.6, and the inversion makes it about 0.4.
    set (m, ControlModulator::DefaultValue, 127.0f);

    const auto saved = m.exportAsValueTree();
    EXPECT_TRUE (saved.hasProperty ("ControllerTableData"));

    // Has the same ID as the saved modulator, as the two trees are compared as a whole at the end.
    ControlModulator restored (&mc, "cc", Modulation::GainMode);
    restored.restoreFromValueTree (saved);

    for (int i = 0; i < ControlModulator::numParameters; ++i)
        EXPECT_EQ (restored.getAttribute (i), m.getAttribute (i)) << i;

    EXPECT_NEAR (restored.getTargetValue(), m.getTargetValue(), 1.0e-6f) << "the default value goes through the restored table";
    // Saving the restored modulator has to give the same tree again, so nothing is lost or altered
    // on the way through.
    EXPECT_TRUE (restored.exportAsValueTree().isEquivalentTo (saved));
}

//==============================================================================
TEST (PitchwheelModulator, StartsCentredAndFollowsTheWheel)
{
    TestMainController mc;
    PitchwheelModulator m (&mc, "wheel", Modulation::GainMode);
    m.prepareToPlay (48000.0, 512);

    // The wheel's rest position is the middle, unlike the ControlModulator's initial 1.0.
    EXPECT_EQ (calculate (m, 4), std::vector<float> (4, 0.5f));

    m.handleEvent (controller (1, 127));
    EXPECT_EQ (m.getTargetValue(), 0.5f) << "only pitch-bends count";

    m.handleEvent (pitchBend (16383));
    EXPECT_EQ (m.getTargetValue(), 1.0f);
    // The output was at 0.5 just before; a first value below 0.1 shows that the ramp does not
    // start from there.
    EXPECT_LT (calculate (m, 1).front(), 0.1f) << "the first movement ramps from 0";

    set (m, PitchwheelModulator::Inverted, 1.0f);
    flattenTable (*m.getTable (0), 0.2f);
    set (m, PitchwheelModulator::UseTable, 1.0f);
    m.handleEvent (pitchBend (0));
    // 1 - 0.2: the table is read first and its result is inverted.
    EXPECT_FLOAT_EQ (m.getTargetValue(), 0.8f);

    // An index without a parameter reads as -1.
    EXPECT_EQ (m.getAttribute (7), -1.0f);

    PitchwheelModulator restored (&mc, "wheel", Modulation::GainMode);
    restored.restoreFromValueTree (m.exportAsValueTree());
    EXPECT_TRUE (restored.exportAsValueTree().isEquivalentTo (m.exportAsValueTree()));
}

TEST (ControllerInputs, BytesAbove127FromInsideTheEngineStayInZeroToOne)
{
    // Events a script makes skip the engine's door: the wheel's 14 bits may read 32895.
    TestMainController mc;
    PitchwheelModulator wheel (&mc, "wheel", Modulation::PitchMode);
    ControlModulator wheelController (&mc, "wheelController", Modulation::GainMode);
    set (wheelController, ControlModulator::ControllerNumber, (float) ControlModulator::pitchWheelNumber);

    // 255 + 255 * 128 = 32895, and divided by 16383 that is about 2, so both modulators have to
    // limit it to 1.
    const TovelEvent bent (TovelEvent::Type::PitchBend, 1, 0xff, 0xff);
    wheel.handleEvent (bent);
    wheelController.handleEvent (bent);

    EXPECT_EQ (wheel.getTargetValue(), 1.0f);
    EXPECT_EQ (wheelController.getTargetValue(), 1.0f);
}

TEST (ControlModulator, LearningOnTheAudioThreadPostsNoMessageAndTheInterfaceHearsIt)
{
    VELMORA_REQUIRE_ALLOCATION_GUARD();

    TestMainController mc;
    ControlModulator m (&mc, "learning", Modulation::GainMode);
    ChangeCounter listener;
    // Registered before the learning starts, so the notification cannot be missed.
    m.addChangeListener (&listener);
    m.enableLearnMode();
    int64_t lockWaits = 0, allocations = 0;

    {
        AllocationGuard guard;
        m.handleEvent (controller (17, 100));
        // The counts are taken inside the scope, right after the event, so the checks and the
        // message loop below do not add to them.
        lockWaits = guard.getNumLockWaits();
        allocations = guard.getNumAllocations();
    }

    EXPECT_EQ (m.getAttribute (ControlModulator::ControllerNumber), 17.0f);
    EXPECT_EQ (lockWaits, 0) << "no message posted from the audio thread";
    EXPECT_EQ (allocations, 0);
    // The change is noticed only once the message thread gets to run, so it is pumped until the
    // listener has been called.
    EXPECT_TRUE (pumpUntil ([&] { return listener.count > 0; }));
    // The listener is declared after the modulator and is destroyed first, so it must not stay
    // registered.
    m.removeChangeListener (&listener);
}

//==============================================================================
namespace
{
/** A root chain with a child whose gain chain holds a macro modulator. */
struct MacroModulatorFixture : public ::testing::Test
{
    TestMainController mc;
    std::unique_ptr<TestRootChain> root;
    // Owned by the child's gain chain; valid from SetUp until the root chain is destroyed.
    MacroModulator* macroMod = nullptr;

    void SetUp() override
    {
        root = std::make_unique<TestRootChain> (&mc);
        mc.root = root.get();
        // The root is made the macro chain before the modulator exists, so choosing a macro index
        // finds the macros of this chain.
        mc.getMacroManager().setMacroChain (root.get());
        auto* child = new TestSynth (&mc, 2, "child");
        root->getHandler()->add (child, nullptr);
        macroMod = new MacroModulator (&mc, "macroMod", Modulation::GainMode);
        child->getGainChain()->getHandler()->add (macroMod, nullptr);
    }

    void TearDown() override
    {
        // Takes the child and macroMod along while mc, to which they hold a pointer, is still
        // alive. The pointer in mc is cleared afterwards, so nothing refers to the dead chain.
        root.reset();
        mc.root = nullptr;
    }

    // Counts the macros connected to the modulator's value: 0 when disconnected, 1 when connected.
    // A result of 2 would mean that an old connection was left behind when the index moved.
    int holders()
    {
        int n = 0;

        for (int i = 0; i < MacroControlBroadcaster::numMacros; ++i)
            n += root->getMacroControlData (i)->findParameter (macroMod, MacroModulator::MacroValue) != nullptr ? 1 : 0;

        return n;
    }
};
} // namespace

TEST_F (MacroModulatorFixture, TheMacroValueSetsTheTargetWithOrWithoutTheTable)
{
    set (*macroMod, MacroModulator::MacroValue, 1.5f);
    EXPECT_EQ (macroMod->getTargetValue(), 1.5f) << "unclamped without the table";

    flattenTable (*macroMod->getTable (0), 0.0f);
    // Only this entry differs from 0, so 0.3 appears only if the 1.5 is limited to 1.0 before the
    // look-up.
    macroMod->getTable (0)->getWritePointer()[127] = 0.3f;
    set (*macroMod, MacroModulator::UseTable, 1.0f);
    set (*macroMod, MacroModulator::MacroValue, 1.5f);
    EXPECT_EQ (macroMod->getTargetValue(), 0.3f) << "entry 127";
    // With the table on, the limited value is also the one that is stored.
    EXPECT_EQ (macroMod->getAttribute (MacroModulator::MacroValue), 1.0f);
}

TEST_F (MacroModulatorFixture, ChoosingAMacroMovesTheConnectionAndTheMacroDrivesTheModule)
{
    set (*macroMod, MacroModulator::MacroIndex, 2.0f);
    // Choosing 5 while 2 is connected has to release 2, hence the single holder below.
    set (*macroMod, MacroModulator::MacroIndex, 5.0f);

    EXPECT_EQ (holders(), 1);
    EXPECT_EQ (root->findMacroIndexForParameter (macroMod, MacroModulator::MacroValue), 5);

    // Macros run from 0 to 127 and the modulator from 0 to 1: 31.75 arrives as 0.25.
    root->setMacroControl (5, 127.0f * 0.25f, juce::dontSendNotification);
    EXPECT_FLOAT_EQ (macroMod->getTargetValue(), 0.25f);

    // Valid indices are -1 to 7. Anything else is dropped and the present choice stays, so 8 does
    // not become 7, nor -2 a disconnection.
    for (const float bad : { 8.0f, -2.0f, 100.0f })
    {
        set (*macroMod, MacroModulator::MacroIndex, bad);
        EXPECT_EQ (macroMod->getAttribute (MacroModulator::MacroIndex), 5.0f) << bad;
    }

    // The state reconnects on restore; -1 disconnects.
    const auto saved = macroMod->exportAsValueTree();
    set (*macroMod, MacroModulator::MacroIndex, -1.0f);
    EXPECT_EQ (holders(), 0);
    macroMod->restoreFromValueTree (saved);
    EXPECT_EQ (root->findMacroIndexForParameter (macroMod, MacroModulator::MacroValue), 5);
    // Lets messages posted by the steps above arrive while the modulator still exists.
    pumpFor (30);
}

namespace
{
/** Runs f on a thread of its own; false when it did not end within the time (a dead-lock: the
    thread is left behind). */
bool endsWithin (int milliseconds, std::function<void()> f)
{
    // Shared by both sides, because a thread left behind may outlive this call and must not write
    // to a local that is gone.
    auto ended = std::make_shared<std::atomic<bool>> (false);
    std::thread t ([f = std::move (f), ended] {
        f();
        ended->store (true);
    });

    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;

    while (! ended->load() && juce::Time::getMillisecondCounter() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));

    // Looked at once more, so a function that ended just at the deadline still counts. The flag is
    // the thread's last act, so the join hardly waits.
    if (ended->load())
    {
        t.join();
        return true;
    }

    // Joining would hang along with the thread, and destroying a joinable std::thread ends the
    // whole program.
    t.detach();
    return false;
}
} // namespace

// Macro 1 drives the index that decides which macro holds the modulator, so the macros'
// connections are asked to change while a macro is still passing on its value. The index has to
// change at once and the connection later, on the message thread; reconnecting on the spot could
// wait for a lock that is already held.
TEST_F (MacroModulatorFixture, AMacroThatDrivesTheMacroIndexReconnectsWithoutDeadLocking)
{
    struct Case
    {
        const char* what;
        std::function<void (const juce::ValueTree& stored)> move;
    };

    const Case cases[] = {
        { "the macro moved", [this] (const juce::ValueTree&) { root->setMacroControl (1, 127.0f, juce::sendNotification); } },
        { "a stored preset with the connection loaded", [this] (const juce::ValueTree& stored) { root->loadMacrosFromValueTree (stored, true); } },
    };

    // Both cases start from macro 2, since the first one leaves the modulator on 7.
    for (const auto& c : cases)
    {
        // Macro 1 moves the modulator's choice of macro: 127 chooses macro 7.
        set (*macroMod, MacroModulator::MacroIndex, 2.0f);
        root->addControlledParameter (1, "macroMod", MacroModulator::MacroIndex, "MacroIndex", { 0.0, 7.0 });
        auto stored = juce::ValueTree ("Preset");
        root->saveMacrosToValueTree (stored);
        // The preset was saved before the macro moved. A ValueTree refers to shared data, so this
        // edit changes stored itself, and loading it brings macro 1 to 127.
        stored.getChildWithName ("macro_controls").getChild (1).setProperty ("value", 127.0, nullptr);

        // On its own thread, so that a dead-lock fails the test after five seconds and does not
        // hang the run.
        ASSERT_TRUE (endsWithin (5000, [&c, stored] { c.move (stored); })) << c.what << " dead-locks";
        EXPECT_EQ (macroMod->getAttribute (MacroModulator::MacroIndex), 7.0f) << c.what;
        EXPECT_TRUE (pumpUntil ([&] { return root->findMacroIndexForParameter (macroMod, MacroModulator::MacroValue) == 7; })) << c.what << ": the connection follows on the message thread";
        EXPECT_EQ (holders(), 1) << c.what;
    }
}

TEST_F (MacroModulatorFixture, ALearnedMacroIndexReconnectsOnTheMessageThreadNotTheAudioThread)
{
    VELMORA_REQUIRE_ALLOCATION_GUARD();

    auto& learn = mc.getMidiControlAutomationHandler();
    // The controller's 0 to 127 is spread over the indices 0 to 7 in whole steps, so 127 ends on
    // macro 7.
    learn.armLearning (macroMod, MacroModulator::MacroIndex, { 0.0, 7.0, 1.0 });
    learn.bindLearnedController (30);
    set (*macroMod, MacroModulator::MacroIndex, 0.0f);

    juce::MidiBuffer midi;
    // Room is reserved up front, so a growing buffer cannot be mistaken for an allocation of the
    // handler.
    midi.ensureSize (MidiControllerAutomationHandler::scratchBufferBytes);
    int64_t allocations = 0, lockWaits = 0;

    for (const int value : { 20, 40, 80, 127 })
    {
        midi.clear();
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 30, value), 0);

        {
            // Covers the handler's call alone. The messages are dispatched after this scope, since
            // connecting a macro may allocate on the message thread.
            AllocationGuard guard;
            learn.processControllerMessages (midi);
            allocations += guard.getNumAllocations();
            lockWaits += guard.getNumLockWaits();
        }

        dispatchPendingMessages();
    }

    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (lockWaits, 0);
    EXPECT_EQ (macroMod->getAttribute (MacroModulator::MacroIndex), 7.0f);
    // Waits for both: the right macro holds the modulator and no further change is outstanding.
    EXPECT_TRUE (pumpUntil ([&] { return root->findMacroIndexForParameter (macroMod, MacroModulator::MacroValue) == 7 && ! macroMod->isConnectionPending(); }));
    EXPECT_EQ (holders(), 1);
    // The binding points to macroMod, which TearDown deletes before the handler in mc goes.
    learn.clear();
}

//==============================================================================
namespace
{
// Carries one sample rate and block size, so the test below runs once for every entry of
// renderSetups().
struct ControllerModulatorAllocation : public ::testing::TestWithParam<RenderSetup>
{
};
} // namespace

TEST_P (ControllerModulatorAllocation, ControllerWheelAndMacroModulatorsRenderWithoutAllocating)
{
    VELMORA_REQUIRE_ALLOCATION_GUARD();

    const auto setup = GetParam();
    TestMainController mc;
    TestSynth synth (&mc, 16);
    synth.setAttribute (ModulatorSynth::Gain, 1.0f, juce::dontSendNotification);

    // The gain chain owns the three after add(); the pointers stay usable as long as synth lives,
    // and macro is moved during the render.
    auto* cc = new ControlModulator (&mc, "cc", Modulation::GainMode);
    auto* wheel = new PitchwheelModulator (&mc, "wheel", Modulation::GainMode);
    auto* macro = new MacroModulator (&mc, "macro", Modulation::GainMode);
    // The tables are switched on so that the look-ups are part of the measured work.
    set (*cc, ControlModulator::UseTable, 1.0f);
    set (*wheel, PitchwheelModulator::UseTable, 1.0f);

    synth.addEnvelope (64);
    synth.getGainChain()->getHandler()->add (cc, nullptr);
    synth.getGainChain()->getHandler()->add (wheel, nullptr);
    synth.getGainChain()->getHandler()->add (macro, nullptr);
    // Comes after all modulators are added, so they are prepared too before the guarded render
    // starts.
    synth.prepareToPlay (setup.sampleRate, setup.blockSize);

    // About 0.3 s, rounded up: 29 blocks for 512 samples at 48 kHz.
    const int numBlocks = (int) (0.3 * setup.sampleRate / setup.blockSize) + 1;
    // Keeps the events inside short blocks: with 16 samples both land on 8, below 8 samples on 0,
    // and with 512 they keep their 16 and 32.
    const int lastStamp = juce::jmax (0, setup.blockSize - 8);

    const auto result = renderGuarded (mc, synth, setup, numBlocks, [&] (int block, TovelEventBuffer& events) {
        if (block == 0)
            events.insertSorted (makeEvent (TovelEvent::Type::NoteOn, 60, 100, 1, 0));

        // Steps of 13 and 997 wrap around within the valid ranges, so nearly every block brings a
        // new target and keeps the smoothers busy.
        auto e = controller (1, (block * 13) % 128);
        e.setTimeStamp (juce::jmin (lastStamp, 16));
        events.insertSorted (e);

        auto p = pitchBend ((block * 997) % 16384);
        p.setTimeStamp (juce::jmin (lastStamp, 32));
        events.insertSorted (p);

        // Runs through 0.0 to 0.9 in ten blocks and then falls back to 0.
        macro->setAttribute (MacroModulator::MacroValue, (float) (block % 10) / 10.0f, juce::dontSendNotification);
    });

    EXPECT_EQ (result.numAllocations, 0);

    EXPECT_EQ (result.numLockWaits, 0);
    EXPECT_TRUE (result.finite);
    // A silent render would pass the checks above without proving much; the note held from block 0
    // has to be heard.
    EXPECT_GT (result.peak, 0.0f);
}

INSTANTIATE_TEST_SUITE_P (RatesAndBlocks, ControllerModulatorAllocation, ::testing::ValuesIn (renderSetups()), RenderSetupName());
