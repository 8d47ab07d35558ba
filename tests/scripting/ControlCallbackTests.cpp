/*
 * Sends control values into a script interface through applyControlValue, setAttribute and
 * ScriptedControlAudioParameter, and checks where they end up: in the component, in a macro, in a
 * connected module or in the script's onControl. The fixture's onControl writes the value it
 * received into a probe list, so a test can tell from that list how often the script ran, with
 * which values and on which thread. The thread a call comes from decides the road: the message
 * thread and the audio thread leave the callback to the scripting thread, while another host
 * thread runs it inside the call. Tests of a deferred callback therefore pump until the probe
 * shows up before they check it.
 */
#include "AudioWorker.h"
#include "ProbedScriptProcessor.h"
#include "core/threading/KillStateHandler.h"
#include "scripting/components/ScriptedControlAudioParameter.h"
#include "scripting/processors/JavascriptThreadPool.h"
#include "support/AllocationGuard.h"
#include "support/ChangeCounter.h"
#include "support/SimulatedAudioThread.h"
#include "support/TestProcessors.h"
#include "support/TestSynths.h"
#include "tv_modules/midi/MidiControllerAutomationHandler.h"

#include <limits>
#include <thread>

using namespace velmora::test;
using namespace tovel;

namespace
{
using Content = ScriptingApi::Content;

/** A script processor in a module tree, with onControl reporting each call through probe. */
struct ControlRoad : public ::testing::Test
{
    // The root can be attached to mc only here, because root itself is built from mc's address.
    // The compile has to succeed before a test starts, as the probes come from the script it
    // installs.
    ControlRoad()
    {
        mc.root = &root;
        // A call with 0.25 leaves the probe "control 0.25"; the tests compare against this exact
        // text. The control's number is not part of it, so tests with several controls tell them
        // apart by value.
        script.setCode (onControl, "function onControl(number, value)\n{\n  probe(\"control \" + value);\n}\n");
        EXPECT_TRUE (compileAndWait (script).r.wasOk());
    }

    // Returns the index of the new component, which the tests pass on as the control number and
    // the attribute index. Properties are set in list order without notification, while the
    // interface is still open.
    template <typename ComponentType>
    int add (const char* name, std::initializer_list<std::pair<const char*, juce::var>> properties = {})
    {
        // Added as onInit would, then closed again.
        auto* content = script.getScriptingContent();
        content->setAllowGuiCreation (true);
        auto* c = content->template addComponent<ComponentType> (name, 0, 0);

        for (const auto& [id, value] : properties)
            c->changeProperty (id, value, juce::dontSendNotification);

        content->finishInitialisation();
        // The new component is the last one, so the fifth control added gets index 4.
        return content->getNumComponents() - 1;
    }

    Content::ScriptComponent* component (int index) const { return script.getScriptingContent()->getComponentByIndex (index); }

    // The declaration order matters: root and script take mc's address when they are built, and
    // being declared later they are destroyed before it.
    ControllerWithSettings mc;
    TestRootChain root { &mc };
    ProbedScriptProcessor script { &mc, "Interface" };
};
} // namespace

// Beside a, b and c are buttons of group 2, other is a button of group 1 and slider has group 2
// but is no button. Value 1 on a clears b and c and leaves the last two at 1. Value 0.4 does not
// count as on: a stores it as it is and nothing else moves.
TEST_F (ControlRoad, ARadioButtonOnSwitchesTheOthersOfItsGroupOff)
{
    const int a = add<Content::ScriptButton> ("a", { { "radioGroup", 2 } });
    const int b = add<Content::ScriptButton> ("b", { { "radioGroup", 2 } });
    const int c = add<Content::ScriptButton> ("c", { { "radioGroup", 2 } });
    const int other = add<Content::ScriptButton> ("other", { { "radioGroup", 1 } });
    const int slider = add<Content::ScriptSlider> ("slider", { { "radioGroup", 2 } });

    struct Case
    {
        float value;
        const char* expected; // a b c other slider
    };

    for (const auto& step : { Case { 1.0f, "1 0 0 1 1" }, Case { 0.4f, "0.4 1 1 1 1" } })
    {
        // The first step leaves b and c at 0, so they go back to 1 here; otherwise the second step
        // could not show that 0.4 leaves them alone.
        for (int i : { b, c, other, slider })
            component (i)->setValue (1.0);

        script.applyControlValue (a, step.value);

        juce::StringArray values;

        for (int i : { a, b, c, other, slider })
            values.add (juce::String (script.getControlValue (i)));

        EXPECT_EQ (values.joinIntoString (" "), step.expected) << step.value;
    }
}

TEST_F (ControlRoad, AMacroControlSendsItsClampedValueAndRunsNoScript)
{
    // The property is the index of a macro: 0 is the one read back below, where the 200 sent
    // arrives as 127.
    const int knob = add<Content::ScriptSlider> ("knob", { { "macroControl", 0 } });

    script.applyControlValue (knob, 200.0f);

    EXPECT_FLOAT_EQ (root.getMacroControlData (0)->getCurrentValue(), 127.0f);
    EXPECT_TRUE (script.getProbes().isEmpty());
}

// The negative parameter indices select the module's bypass state instead of an attribute. With -3
// an on value bypasses the target, with -4 the same value enables it, and 0.6 is enough to count
// as on for both.
TEST_F (ControlRoad, AConnectedControlBypassesOrEnablesItsModule)
{
    ProbedScriptProcessor target (&mc, "Target");

    struct Case
    {
        int parameterIndex;
        bool startsBypassed, endsBypassed;
    };

    for (const auto& c : { Case { -3, false, true }, Case { -4, true, false } })
    {
        const int index = add<Content::ScriptButton> (c.parameterIndex == -3 ? "bypass" : "enable");
        component (index)->connectToProcessor (&target, c.parameterIndex);
        // The target starts in the opposite of the expected state, so a call that did nothing
        // would fail the case.
        target.setBypassed (c.startsBypassed);

        script.applyControlValue (index, 0.6f);

        EXPECT_EQ (target.isBypassed(), c.endsBypassed) << c.parameterIndex;
    }

    EXPECT_TRUE (script.getProbes().isEmpty()) << "the module took the change, not the script";
}

// No control was added, so index 7 does not exist. The write is dropped, and the read gives the
// fixed fallback 1 and not the 0.2 just sent.
TEST_F (ControlRoad, AValueForAMissingControlIsIgnoredAndReadsAsOne)
{
    script.applyControlValue (7, 0.2f);
    EXPECT_FLOAT_EQ (script.getControlValue (7), 1.0f);
    EXPECT_TRUE (script.getProbes().isEmpty());
}

TEST_F (ControlRoad, AnEditReachesOnControlOnTheScriptingThreadAndAHostChangeAtOnce)
{
    const int knob = add<Content::ScriptSlider> ("knob");
    SimulatedEngineLoop engine (mc);

    // The user's edit, on the message thread: a high-priority job.
    script.applyControlValue (knob, 0.25f);
    ASSERT_TRUE (pumpUntil ([this] { return script.getProbes().contains ("control 0.25"); }));
    EXPECT_EQ (script.getProbeThread(), mc.getJavascriptThreadPool().getThreadId());

    // The host's change, on its own thread: at once, before the call returns.
    juce::Thread::ThreadID hostThread = nullptr;
    // Sampled on the host thread right after the call. Looking after the join instead could not
    // tell an inline callback from a deferred one that finished in the meantime.
    bool ranBeforeReturn = false;

    std::thread host ([&] {
        hostThread = juce::Thread::getCurrentThreadId();
        script.applyControlValue (knob, 0.5f);
        ranBeforeReturn = script.getProbes().contains ("control 0.5");
    });

    // The join makes the plain variables written by the host thread readable here, which is why
    // they need no atomics.
    host.join();
    EXPECT_TRUE (ranBeforeReturn);
    EXPECT_EQ (script.getProbeThread(), hostThread);
    EXPECT_TRUE (script.getLastErrorMessage().wasOk());
}

TEST_F (ControlRoad, AFailingOnControlLeavesItsTextInTheLastResultWithoutThrowing)
{
    const int knob = add<Content::ScriptSlider> ("knob");
    script.setCode (onControl, "function onControl(number, value)\n{\n  err(\"no\");\n}\n");
    ASSERT_TRUE (compileAndWait (script).r.wasOk());

    // Called from a host thread because that road runs onControl inside the call, so the error is
    // already stored after the join and nothing has to be pumped.
    std::thread host ([&] { script.applyControlValue (knob, 0.5f); });
    host.join();

    // The position is that of the argument: err stands on the third line of the callback after two
    // spaces, which puts the opening quote of "no" in column 7.
    EXPECT_EQ (script.getLastErrorMessage().getErrorMessage(), "onControl() - Line 3, column 7: no ");
}

TEST_F (ControlRoad, EditsFromTheMessageAndAHostThreadDuringRecompilationsAllRunUnderTheScriptLock)
{
    const int knob = add<Content::ScriptSlider> ("knob");
    SimulatedEngineLoop engine (mc);
    std::atomic<bool> stop { false };

    std::thread host ([&] {
        // Sends 0, 0.1 and so on up to 0.9 without a pause, so that some of the calls meet a
        // compilation.
        for (int i = 0; ! stop.load(); ++i)
            script.applyControlValue (knob, (float) (i % 10) / 10.0f);
    });

    for (int i = 0; i < 5; ++i)
    {
        script.compileScript();
        script.applyControlValue (knob, 0.5f);
        pumpFor (5);
    }

    // The host thread keeps sending during this last compilation as well and is stopped
    // afterwards.
    compileAndWait (script);
    stop.store (true);
    host.join();

    // 0.125 is neither a tenth nor the 0.5 used above, so its probe can come from this call alone
    // and proves that the road still works after the hammering.
    script.applyControlValue (knob, 0.125f);
    EXPECT_TRUE (pumpUntil ([this] { return script.getProbes().contains ("control 0.125"); }));
}

TEST_F (ControlRoad, AControlChangeOnTheAudioThreadLeavesItsCallbackToTheScriptingThread)
{
    const int knob = add<Content::ScriptSlider> ("knob", { { "isPluginParameter", true } });
    SimulatedEngineLoop engine (mc);
    AudioWorker audio (mc);

    auto& learn = mc.getMidiControlAutomationHandler();
    // Arming and then binding ties controller 7 to the knob over the range 0 to 1.
    learn.armLearning (&script, knob, { 0.0, 1.0 });
    learn.bindLearnedController (7);
    ScriptedControlAudioParameter host (component (knob), nullptr, &script, knob);

    auto controllers = [] {
        juce::MidiBuffer midi;

        // Three events for the same knob in one block, placed at ascending sample positions, so
        // the block gives the deferred callback several changes to merge.
        for (int value : { 32, 64, 127 })
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, value), value);

        return midi;
    };

    // MIDI learn inside the engine's block (under the audio lock), then the host's automation.
    // The learn table's own change message is the table's business: the allocation count takes
    // the road it sends the value down (setAttribute without that message) and the host's.
    auto midi = controllers();
    int64_t allocations = -1;

    auto block = [&] (float hostValue) {
        {
            const LockHelpers::ScopedEngineLock audioLock (&mc, LockHelpers::Type::AudioLock);
            learn.processControllerMessages (midi);

            AllocationGuard guard;
            script.setAttribute (knob, 0.5f, juce::dontSendNotification);
            // Assigns where the host part below adds, so the count covers the latest block and
            // drops what the first one needed for its setup.
            allocations = guard.getNumAllocations();
        }

        AllocationGuard guard;
        host.setValue (hostValue);
        allocations += guard.getNumAllocations();
    };

    // A first block sets up what the audio thread keeps for good (queues' per-thread state, the
    // toolkit's message queue); its callback runs on the scripting thread.
    audio.run ([&] { block (0.75f); });
    // The first block's callback must be through before the lock is taken, or it would be counted
    // as one of the second block's.
    ASSERT_TRUE (pumpUntil ([this] { return script.getProbes().contains ("control 0.75"); }));

    // A scripting job holds the script lock until the audio thread's block is over (or 2 s).
    std::atomic<bool> jobHoldsLock { false }, blockDone { false }, jobGaveUp { false };

    // Stands in for a long script call. The time limit turns an audio thread that waits for the
    // lock into a failed check instead of a test that hangs.
    std::thread job ([&] {
        LockHelpers::ScopedEngineLock sl (&mc, LockHelpers::Type::ScriptLock);
        jobHoldsLock = true;
        const auto giveUp = juce::Time::getMillisecondCounter() + 2000;

        while (! blockDone.load() && ! jobGaveUp.load())
        {
            jobGaveUp = juce::Time::getMillisecondCounter() > giveUp;
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    });

    // The block may start only once the lock is really held; otherwise it could run through
    // without meeting it.
    while (! jobHoldsLock.load())
        std::this_thread::yield();

    const auto probesBefore = script.getProbes().size();
    // Filled again so that the second block has the same three events, whatever the handler did to
    // the first buffer.
    midi = controllers();

    audio.run ([&] {
        block (0.25f);
        blockDone = true;
    });

    job.join();

    EXPECT_FALSE (jobGaveUp.load()) << "the audio thread waited for the script lock";
    EXPECT_EQ (script.getProbes().size(), probesBefore) << "onControl ran beside the job: " << script.getProbes().joinIntoString (", ");
    EXPECT_FLOAT_EQ (script.getControlValue (knob), 0.25f) << "the value is stored at once";

    if (AllocationGuard::isSupported())
    {
        EXPECT_EQ (allocations, 0);
    }

    // Later, on the scripting thread, once, with the last value.
    ASSERT_TRUE (pumpUntil ([this, probesBefore] { return script.getProbes().size() > probesBefore; }));
    // Gives a surplus callback time to show up. The controller events, the 0.5 and the host's 0.25
    // of the second block must appear as the single entry "control 0.25".
    pumpFor (100);
    EXPECT_EQ (script.getProbes().joinIntoString (", "), "control 0.75, control 0.25");
    EXPECT_EQ (script.getProbeThread(), mc.getJavascriptThreadPool().getThreadId());

    // The learn entry refers to the script, which is destroyed before mc, so it is taken out while
    // the script still exists.
    learn.clear();
}

TEST_F (ControlRoad, HostAutomationOfAMacroOrAConnectedControlOnTheAudioThreadPostsNoMessage)
{
    // Neither road runs the script, but both tell their module's listeners: from the audio
    // thread on the pooled road, since a toolkit message takes the queue's lock and a pipe write.
    TestProcessor target (&mc, "Target");
    const int macro = add<Content::ScriptSlider> ("macro", { { "macroControl", 0 }, { "isPluginParameter", true } });
    const int connected = add<Content::ScriptSlider> ("connected", { { "isPluginParameter", true } });
    component (connected)->connectToProcessor (&target, 1);

    ScriptedControlAudioParameter macroHost (component (macro), nullptr, &script, macro);
    ScriptedControlAudioParameter connectedHost (component (connected), nullptr, &script, connected);
    AudioWorker audio (mc);

    ChangeCounter targetHeard, macroChainHeard;
    target.addChangeListener (&targetHeard);
    root.addChangeListener (&macroChainHeard);

    int64_t allocations = 0;

    for (const float value : { 0.25f, 0.75f })
    {
        // Lets notifications from the setup or the previous round arrive before the counters go
        // back to 0.
        pumpFor (50);
        targetHeard.count = macroChainHeard.count = 0;

        audio.run ([&] {
            AllocationGuard guard;
            macroHost.setValue (value);
            connectedHost.setValue (value);
            // Assigned and not added up, so the value left after the loop belongs to the second
            // block; the first may still set things up.
            allocations = guard.getNumAllocations();
        });

        EXPECT_FLOAT_EQ (target.getAttribute (1), value);
        EXPECT_GT (root.getMacroControlData (0)->getCurrentValue(), 0.0f);

        // Delivers at once what was posted as a toolkit message. The counters must still be 0
        // after it, and the pumping that follows must then bring the notification by the other
        // road.
        target.dispatchPendingMessages();
        root.dispatchPendingMessages();
        EXPECT_EQ (targetHeard.count, 0) << "the connected module's change posted a message";
        EXPECT_EQ (macroChainHeard.count, 0) << "the macro's change posted a message";
        EXPECT_TRUE (pumpUntil ([&] { return targetHeard.count > 0 && macroChainHeard.count > 0; })) << "the listeners never heard of it";
    }

    if (AllocationGuard::isSupported())
    {
        EXPECT_EQ (allocations, 0) << "the second block";
    }

    EXPECT_TRUE (script.getProbes().isEmpty());
    // The counters are destroyed before target and root, so they have to leave the listener lists
    // first.
    target.removeChangeListener (&targetHeard);
    root.removeChangeListener (&macroChainHeard);
}

TEST_F (ControlRoad, ANonFiniteValueFromTheHostOrAStoredStateNeverReachesAControl)
{
    const int knob = add<Content::ScriptSlider> ("knob", { { "isPluginParameter", true } });
    ScriptedControlAudioParameter host (component (knob), nullptr, &script, knob);
    constexpr auto nan = std::numeric_limits<float>::quiet_NaN();
    constexpr auto inf = std::numeric_limits<float>::infinity();

    // A broken host's automation or a module's attribute: no value, the control keeps its own.
    host.setValue (0.5f);
    host.setValue (nan);
    script.setAttribute (knob, inf, juce::dontSendNotification);
    script.setAttribute (knob, -nan, juce::sendNotification);
    EXPECT_FLOAT_EQ (script.getControlValue (knob), 0.5f);
    EXPECT_FLOAT_EQ (host.getValue(), 0.5f);

    // A saved state or a user preset whose value is no number reads as 0, as the numeric
    // interface properties do.
    const auto state = script.exportAsValueTree();

    for (const char* text : { "nan", "inf", "-inf", "-nan" })
    {
        // Each text goes into its own copy, as a ValueTree assigned directly would share its node
        // with state. The knob is the one component, hence child 0.
        auto stored = state.createCopy();
        stored.getChildWithName ("Content").getChild (0).setProperty ("value", text, nullptr);

        ProbedScriptProcessor restored (&mc, "Interface");
        restored.restoreFromValueTree (stored);
        ASSERT_TRUE (compileAndWait (restored).r.wasOk());
        restored.getScriptingContent()->restoreControlsFromPresetTree (stored.getChildWithName ("Content"));
        pumpFor (50);

        EXPECT_EQ (restored.getControlValue (0), 0.0f) << text;
        // Two restores, the module state with its compilation and then the preset tree, give two
        // calls, and both must carry 0.
        EXPECT_EQ (restored.getProbes().joinIntoString (", "), "control 0, control 0") << text;
    }

    pumpFor (50);
    // Of the four writes to the first script only the finite 0.5 may have reached onControl.
    EXPECT_EQ (script.getProbes().joinIntoString (", "), "control 0.5") << "onControl ran with what is no number";
}

TEST_F (ControlRoad, AChangeAfterOneFromTheAudioThreadIsTheValueTheScriptEndsWith)
{
    // Automation moves the knob on the audio thread, then the user (or a preset) sets it before
    // the deferred callback ran: the script must end with the value the knob holds.
    const int knob = add<Content::ScriptSlider> ("knob");
    SimulatedEngineLoop engine (mc);
    AudioWorker audio (mc);

    audio.run ([&] { script.setAttribute (knob, 0.25f, juce::dontSendNotification); });
    // Follows before anything was pumped, so the callback for 0.25 may still be waiting. If that
    // one ran last with its old value, the script would end at 0.25 while the knob holds 0.75.
    script.setAttribute (knob, 0.75f, juce::sendNotification);

    ASSERT_TRUE (pumpUntil ([this] { return script.getProbes().size() >= 2; }));
    pumpFor (100);

    EXPECT_FLOAT_EQ (script.getControlValue (knob), 0.75f);
    EXPECT_EQ (script.getProbes()[script.getProbes().size() - 1], "control 0.75") << script.getProbes().joinIntoString (", ");
}

TEST_F (ControlRoad, AKnobWhoseRangeIsNoFiniteFloatGivesTheHostANumberInsideTheUnitRange)
{
    constexpr double inf = std::numeric_limits<double>::infinity();

    // Ends a script can set that no float holds (or whose width none does), or no number.
    for (const auto& [lo, hi] : { std::pair (-inf, inf), std::pair (-1.0e300, 1.0e300), std::pair (0.0, inf), std::pair (-3.0e38, 3.0e38), std::pair (std::numeric_limits<double>::quiet_NaN(), 1.0) })
    {
        // The pair of 3.0e38 is the subtle one: each end fits a float, whose maximum is about
        // 3.4e38, but the width of 6.0e38 does not.
        const int knob = add<Content::ScriptSlider> ("knob", { { "isPluginParameter", true }, { "min", lo }, { "max", hi }, { "middlePosition", 0.0 } });
        script.setAttribute (knob, 0.5f, juce::dontSendNotification);
        ScriptedControlAudioParameter host (component (knob), nullptr, &script, knob);

        const auto value = host.getValue();
        // Written as two comparisons because a NaN fails both, so this also rejects a result that
        // is no number.
        EXPECT_TRUE (value >= 0.0f && value <= 1.0f) << lo << " " << hi << ": " << value;
        EXPECT_TRUE (std::isfinite (host.getDefaultValue())) << lo << " " << hi;
        // Empties the interface, so the knob of the next range is index 0 again.
        script.getScriptingContent()->clear();
    }
}

TEST_F (ControlRoad, SavesWhileOnControlChangesAComponentOnTheScriptingThreadKeepItsLastProperties)
{
    // A hammer for the thread sanitizer: the host saves the module again and again while the
    // script's onControl moves another component and sets its value on the scripting thread.
    script.setCode (0, "const var a = Content.addKnob(\"A\", 0, 0);\nconst var b = Content.addKnob(\"B\", 0, 0);\n");
    script.setCode (onControl, "function onControl(number, value)\n{\n  b.set(\"x\", value * 256);\n  b.setValue(value);\n  probe(\"control \" + value);\n}\n");
    ASSERT_TRUE (compileAndWait (script).r.wasOk());
    SimulatedEngineLoop engine (mc);

    // Multiples of 1/256 are exact in a float, so value * 256 in the script gives back the whole
    // number i, and the last round sets x to 200 and the value to 0.78125.
    for (int i = 1; i <= 200; ++i)
    {
        script.applyControlValue (0, (float) i / 256.0f);
        ASSERT_TRUE (script.exportAsValueTree().getChildWithName ("UIData").isValid());
    }

    // The last save must wait for the last callback; the saves inside the loop may catch B at an
    // older position.
    ASSERT_TRUE (pumpUntil ([this] { return script.getProbes().contains ("control " + juce::String (200.0f / 256.0f)); }));
    const auto saved = script.exportAsValueTree();
    EXPECT_EQ ((int) saved.getChildWithName ("UIData").getChild (0).getChildWithProperty ("id", "B").getProperty ("x"), 200);
    EXPECT_EQ ((double) saved.getChildWithName ("Content").getChildWithProperty ("id", "B").getProperty ("value"), 200.0 / 256.0);
}
