/*
 * Tests how a front script's controls become plug-in parameters, and how values travel between
 * those parameters, the controls and the host. Each test adds a script processor and its controls
 * through the fixture, then calls createHostParameters(), which turns the controls present at that
 * moment into parameters in content order. Values then run both ways: setValue() stands for the
 * host and moves the control, while setAttribute() stands for the interface and is reported to a
 * listener. The later tests repeat this from other threads, with extreme values, and while the
 * script recompiles or is removed.
 */
#include "PluginTestHelpers.h"
#include "core/midi/MidiProcessorChain.h"
#include "scripting/ProbedScriptProcessor.h"
#include "scripting/components/ScriptedControlAudioParameter.h"
#include "scripting/processors/JavascriptMidiProcessor.h"
#include "support/AllocationGuard.h"
#include "support/SimulatedAudioThread.h"

#include <limits>
#include <thread>

using namespace tovel;
using namespace velmora::test;
using Content = ScriptingApi::Content;

namespace
{
struct HostParameterFixture : public PluginFixture
{
    // The flag picks both the name and the front state. The controls of a processor that is not
    // the front one get no host parameters, which the first test relies on.
    JavascriptMidiProcessor* addScriptProcessor (bool isFront)
    {
        auto* jmp = new JavascriptMidiProcessor (processor.get(), isFront ? "Interface" : "Other");
        processor->getMainSynthChain()->getMidiProcessorChain()->getHandler()->add (jmp, nullptr);

        // After the compilation that adding starts: it clears the flag until a script sets it.
        jmp->setFront (isFront);
        return jmp;
    }

    // Call this before createHostParameters(), as the tests count on the controls being there when
    // the parameters are made. Attribute and parameter indices in the tests follow the order of
    // these calls.
    template <typename T>
    static T* addControl (JavascriptMidiProcessor* jmp, const char* name, std::initializer_list<std::pair<const char*, juce::var>> properties)
    {
        // Added as onInit would (the module compiled when it joined the tree).
        jmp->getScriptingContent()->setAllowGuiCreation (true);
        auto* c = jmp->getScriptingContent()->addComponent<T> (name, 0, 0);
        // Set ahead of the caller's properties so that a test can override it, as "Hidden" does
        // with false.
        c->setScriptObjectProperty ("isPluginParameter", true);

        for (const auto& p : properties)
            c->setScriptObjectProperty (p.first, p.second);

        return c;
    }

    // Gives null for an index past the end as well as for a parameter of another class, so tests
    // check the result before they use it.
    ScriptedControlAudioParameter* parameter (int index)
    {
        return dynamic_cast<ScriptedControlAudioParameter*> (processor->getParameters()[index]);
    }

    /** A front interface whose onControl probes "control <value>". */
    ProbedScriptProcessor* addProbedInterface()
    {
        auto* script = new ProbedScriptProcessor (processor.get(), "Interface");
        // The code is set before the processor joins the tree, and the compilation is waited for,
        // so onControl exists before a test moves a control. The probe text holds the value the
        // callback saw, for example "control 51".
        script->setCode (onControl, "function onControl(number, value)\n{\n  probe(\"control \" + value);\n}\n");
        processor->getMainSynthChain()->getMidiProcessorChain()->getHandler()->add (script, nullptr);
        EXPECT_TRUE (compileAndWait (*script).r.wasOk());
        script->setFront (true);
        return script;
    }
};

/** A host that records every parameter change it is told of, with the thread it came on. */
struct FakeHost : public juce::AudioProcessorListener
{
    // Listens from construction to destruction, so it must go before the processor does. A local
    // in a test body does, since the fixture owns the processor.
    explicit FakeHost (juce::AudioProcessor& p) : processor (p) { processor.addListener (this); }
    ~FakeHost() override { processor.removeListener (this); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        // Reports may arrive on the audio, message or any worker thread, so writes to the list
        // take the lock.
        const juce::ScopedLock sl (lock);
        changes.add ({ index, value, juce::Thread::getCurrentThreadId() });
    }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    struct Change
    {
        int index;
        float value;
        juce::Thread::ThreadID thread;
    };

    // Returns a copy made under the lock, so a test can read it while further reports come in.
    juce::Array<Change> getChanges() const
    {
        const juce::ScopedLock sl (lock);
        return changes;
    }

    juce::AudioProcessor& processor;
    juce::CriticalSection lock;
    juce::Array<Change> changes;
};
} // namespace

TEST_F (HostParameterFixture, RangesFollowTheControlKinds)
{
    auto* jmp = addScriptProcessor (true);
    // The middle position sets the skew so that it lands at 0.5: 25 lies at 0.25 of 0..100, and
    // log 0.5 / log 0.25 = 0.5.
    addControl<Content::ScriptSlider> (jmp, "Cutoff", { { "min", 0.0 }, { "max", 100.0 }, { "middlePosition", 25.0 }, { "suffix", " Hz" } });
    // The middle of 5 lies outside 0..1 and can't give a skew, so the range must stay linear.
    addControl<Content::ScriptSlider> (jmp, "Drive", { { "min", 0.0 }, { "max", 1.0 }, { "middlePosition", 5.0 } });
    addControl<Content::ScriptPanel> (jmp, "Pad", { { "stepSize", 0.0 } });
    addControl<Content::ScriptComboBox> (jmp, "Mode", { { "min", 1.0 }, { "max", 3.0 }, { "items", "Soft\nHard\nWarm" } });
    addControl<Content::ScriptButton> (jmp, "Solo", { { "radioGroup", 2 } });
    // A label yields no parameter even with isPluginParameter set, which addControl() does for it.
    addControl<Content::ScriptLabel> (jmp, "Title", {});
    addControl<Content::ScriptSlider> (jmp, "Hidden", { { "isPluginParameter", false } });

    auto* other = addScriptProcessor (false);
    addControl<Content::ScriptSlider> (other, "NotInterface", {});

    processor->createHostParameters();

    // Seven controls on the front interface, less the label and "Hidden". "NotInterface" belongs
    // to a processor that is not in front.
    ASSERT_EQ (processor->getParameters().size(), 5);

    const char* names[] = { "Cutoff", "Drive", "Pad", "Mode", "Solo" };

    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (parameter (i)->getControlName().toString(), names[i]) << "content order";

    EXPECT_NEAR (parameter (0)->getRange().skew, 0.5f, 1e-6f) << "middle position 25 of 0..100";
    EXPECT_EQ (parameter (0)->getLabel(), " Hz");
    EXPECT_EQ (parameter (1)->getRange().skew, 1.0f) << "middle position outside the range";
    EXPECT_FLOAT_EQ (parameter (2)->getRange().interval, 0.001f) << "a panel with step 0";
    EXPECT_EQ (parameter (3)->getRange().interval, 1.0f);
    // 0.99 of 1..3 is 2.98, which snaps to 3, the third item.
    EXPECT_EQ (parameter (3)->getText (0.99f, 100), "Warm") << "the box's items";
    EXPECT_TRUE (parameter (4)->isMetaParameter()) << "a button in a radio group";
    EXPECT_EQ (parameter (4)->getRange().interval, 1.0f);
}

TEST_F (HostParameterFixture, HostChangesReachTheControlWithoutEchoingBack)
{
    auto* jmp = addScriptProcessor (true);
    addControl<Content::ScriptSlider> (jmp, "Level", { { "min", 0.0 }, { "max", 20.0 }, { "stepSize", 1.0 } });
    processor->createHostParameters();

    auto* p = parameter (0);
    ASSERT_NE (p, nullptr);

    // 0.74 of 0..20 is 14.8, which the step of 1 takes to 15. Reading the parameter back gives 15
    // / 20 = 0.75, the control's value and not the one the host sent.
    p->setValue (0.74f);
    EXPECT_FLOAT_EQ (jmp->getAttribute (0), 15.0f) << "snapped to the step";
    EXPECT_NEAR (p->getValue(), 0.75f, 1e-6f);
    EXPECT_TRUE (processor->shouldSendHostNotifications()) << "the flag is back after the host's change";
}

TEST_F (HostParameterFixture, TextsValuesAndStepsFollowTheControlKinds)
{
    auto* jmp = addScriptProcessor (true);
    addControl<Content::ScriptSlider> (jmp, "Freq", { { "min", 20.0 }, { "max", 20000.0 }, { "middlePosition", 1000.0 } });
    addControl<Content::ScriptSlider> (jmp, "Linear", { { "min", 0.0 }, { "max", 10.0 }, { "stepSize", 0.0 } });
    addControl<Content::ScriptButton> (jmp, "Bypass", {});
    addControl<Content::ScriptComboBox> (jmp, "Shape", { { "items", "A\nB\nC" }, { "min", 1.0 }, { "max", 3.0 } });
    addControl<Content::ScriptPanel> (jmp, "XY", { { "min", 0.0 }, { "max", 1.0 }, { "stepSize", 0.0 } });
    addControl<Content::ScriptButton> (jmp, "Radio", { { "radioGroup", 2 } });
    processor->createHostParameters();
    ASSERT_EQ (processor->getParameters().size(), 6);

    auto* freq = parameter (0);
    // log 0.5 / log ((1000 - 20) / (20000 - 20)), about -0.693 / -3.015.
    EXPECT_NEAR (freq->getRange().skew, 0.2299f, 1e-4f);
    jmp->setAttribute (0, 1000.0f, juce::dontSendNotification);
    EXPECT_NEAR (freq->getValue(), 0.5f, 1e-5f) << "the middle position maps to the middle";
    EXPECT_EQ (freq->getText (0.5f, 100), "1000.0");
    EXPECT_FLOAT_EQ (freq->getValueForText ("440"), 440.0f) << "in the control's own terms";

    auto* linear = parameter (1);
    EXPECT_EQ (linear->getRange().skew, 1.0f) << "the default middle position";
    // The largest int stands in for a count that would need a division by 0.
    EXPECT_EQ (linear->getNumSteps(), 0x7fffffff) << "a step of 0 has no count";

    struct TextCase
    {
        int parameter;
        float normalised;
        const char* text;
    };

    // A button turns on only above 0.5. The box maps 0, 0.5 and 1 to its values 1, 2 and 3. The
    // panel's text is cut to a whole number and not rounded, so 0.75 reads "0".
    for (const auto& c : { TextCase { 2, 0.5f, "Off" }, TextCase { 2, 0.51f, "On" }, TextCase { 3, 0.0f, "A" }, TextCase { 3, 0.5f, "B" }, TextCase { 3, 1.0f, "C" }, TextCase { 4, 0.75f, "0" }, TextCase { 4, 1.0f, "1" } })
        EXPECT_EQ (parameter (c.parameter)->getText (c.normalised, 100), c.text) << c.parameter << " at " << c.normalised;

    struct ValueCase
    {
        int parameter;
        const char* text;
        float value;
    };

    // Matching is case-sensitive: "on" counts as off, and "c" finds no item and gives -1. For the
    // box the result is the item's index from 0, so "C" gives 2 although the control's own value
    // for it is 3.
    for (const auto& c : { ValueCase { 2, "On", 1.0f }, ValueCase { 2, "on", 0.0f }, ValueCase { 2, "Off", 0.0f }, ValueCase { 3, "C", 2.0f }, ValueCase { 3, "c", -1.0f }, ValueCase { 4, "7", 7.0f } })
        EXPECT_FLOAT_EQ (parameter (c.parameter)->getValueForText (c.text), c.value) << c.parameter << " for " << c.text;

    EXPECT_EQ (parameter (2)->getNumSteps(), 2);
    EXPECT_EQ (parameter (3)->getNumSteps(), 3);
    EXPECT_EQ (parameter (4)->getNumSteps(), 999) << "1 / 0.001 in single precision, truncated";

    for (int i = 0; i < 6; ++i)
    {
        EXPECT_FALSE (parameter (i)->isDiscrete()) << i;
        EXPECT_FALSE (parameter (i)->isBoolean()) << i;
        EXPECT_TRUE (parameter (i)->isAutomatable()) << i;
    }

    EXPECT_FALSE (parameter (2)->isMetaParameter());
    EXPECT_TRUE (parameter (5)->isMetaParameter()) << "a button of radio group 2";
}

TEST_F (HostParameterFixture, HostValuesSnapToTheStepAndRunTheCallbackOncePerValue)
{
    auto* script = addProbedInterface();
    addControl<Content::ScriptSlider> (script, "Amount", { { "min", 0.0 }, { "max", 100.0 }, { "stepSize", 1.0 } });
    script->getScriptingContent()->finishInitialisation();
    processor->createHostParameters();
    auto* p = parameter (0);
    ASSERT_NE (p, nullptr);

    // The control already holds 0: the host's first value applies all the same.
    p->setValue (0.0f);
    // The callback does not run inside setValue(), so the message loop has to turn until the probe
    // arrives.
    ASSERT_TRUE (pumpUntil ([script] { return script->getProbes().contains ("control 0"); }));

    p->setValue (0.505f);
    EXPECT_FLOAT_EQ (script->getAttribute (0), 51.0f) << "50.5 snaps up";
    ASSERT_TRUE (pumpUntil ([script] { return script->getProbes().contains ("control 51"); }));

    p->setValue (0.505f);
    // 50.51 also snaps to 51. Repeats are judged by the snapped value, so a slightly different
    // host value must not run the callback either.
    p->setValue (0.5051f);
    // A callback that should not come can't be waited for, so the loop gets a fixed time in which
    // one would show up.
    pumpFor (100);
    EXPECT_EQ (script->getProbes().joinIntoString (", "), "control 0, control 51") << "the same value again runs nothing";
}

TEST_F (HostParameterFixture, InterfaceChangesReachTheHostAndHostChangesDoNotEcho)
{
    auto* script = addProbedInterface();
    addControl<Content::ScriptSlider> (script, "Amount", { { "min", 0.0 }, { "max", 10.0 } });
    script->getScriptingContent()->finishInitialisation();
    processor->createHostParameters();
    auto* p = parameter (0);
    ASSERT_NE (p, nullptr);
    // Made after the parameters, so the list holds only the changes this test causes.
    FakeHost host (*processor);

    // A host change in progress on another thread holds back that thread's reports only.
    std::atomic<bool> holding { false }, release { false };
    // Only EXPECT checks may stand between here and the join: a failed ASSERT returns at once, and
    // destroying a thread that is still joinable ends the process.
    std::thread hostThread ([&] {
        const MainController::ScopedHostNotificationSuppressor outer;

        {
            // Suppression nests: the end of this inner scope must not lift the outer one, which
            // the next check reads.
            const MainController::ScopedHostNotificationSuppressor nested;
        }

        holding = processor->shouldSendHostNotifications() == false;
        p->setValue (0.3f);

        // Keeps the outer suppressor alive until the main thread has made its own change, so the
        // two really overlap.
        while (! release)
            std::this_thread::yield();
    });

    while (! holding)
        std::this_thread::yield();

    EXPECT_TRUE (processor->shouldSendHostNotifications()) << "another thread's suppression";
    // 5 of 0..10 reaches the host as 0.5. The other thread's 0.3 may land before or after it; the
    // number of reports is the same.
    script->setAttribute (0, 5.0f, juce::sendNotification);
    release = true;
    // After the join the host's setValue() has returned, so an echo of it would already be in the
    // list.
    hostThread.join();

    const auto changes = host.getChanges();
    ASSERT_EQ (changes.size(), 1) << "the interface change, and no echo of the host's";
    EXPECT_EQ (changes[0].index, 0);
    EXPECT_FLOAT_EQ (changes[0].value, 0.5f);

    // The host's own change from this thread is not told back to it.
    p->setValue (0.9f);
    EXPECT_EQ (host.getChanges().size(), 1);
    EXPECT_TRUE (processor->shouldSendHostNotifications());
}

TEST_F (HostParameterFixture, AChangeOffTheAudioThreadReachesTheHostAtOnceAndOneOnItFromTheMessageThread)
{
    auto* script = addProbedInterface();
    addControl<Content::ScriptSlider> (script, "Amount", { { "min", 0.0 }, { "max", 10.0 } });
    script->getScriptingContent()->finishInitialisation();
    processor->createHostParameters();
    auto* p = parameter (0);
    ASSERT_NE (p, nullptr);
    FakeHost host (*processor);

    juce::Thread::ThreadID workerId = nullptr;
    std::thread worker ([&] {
        workerId = juce::Thread::getCurrentThreadId();
        // The host is told even with dontSendNotification.
        script->setAttribute (0, 2.0f, juce::dontSendNotification);
    });
    worker.join();

    // The message loop has not been pumped since the change, so the report can only have come
    // straight from the worker.
    ASSERT_EQ (host.getChanges().size(), 1) << "before the thread ended";
    EXPECT_EQ (host.getChanges()[0].thread, workerId);

    // On the audio thread: the host's change and the interface's allocate nothing; the report
    // waits for the message thread.
    VELMORA_REQUIRE_ALLOCATION_GUARD();
    std::atomic<int64_t> allocations { 0 };
    {
        // Lives outside the callback so that it counts on over the blocks. The host value then
        // steps through 0.1, 0.2 and so on, and in nearly every block the interface's 7 is a real
        // change from it.
        int n = 0;
        SimulatedAudioThread audio (
            *processor, [&] {
                // Made anew in each block, so it covers just the two changes below and not the
                // rest of the audio thread's work.
                AllocationGuard guard;
                p->setValue ((float) (++n % 10) / 10.0f);
                script->setAttribute (0, 7.0f, juce::dontSendNotification);
                allocations += guard.getNumAllocations();
            },
            SimulatedAudioThread::blocks (20));
        audio.waitForBlocks (20);
    }

    EXPECT_EQ (allocations.load(), 0);
    // The worker's report is the first entry, so a second one must come from the audio thread's
    // changes.
    ASSERT_TRUE (pumpUntil ([&] { return host.getChanges().size() > 1; }));
    EXPECT_EQ (host.getChanges().getLast().thread, juce::Thread::getCurrentThreadId());
    // Each block ends with the interface at 7 of 0..10, so the last report carries 0.7.
    EXPECT_FLOAT_EQ (host.getChanges().getLast().value, 0.7f);
}

TEST_F (HostParameterFixture, AVanishedScriptProcessorReadsZeroAndIgnoresTheHost)
{
    auto* jmp = addScriptProcessor (true);
    addControl<Content::ScriptSlider> (jmp, "Amount", { { "min", 0.0 }, { "max", 10.0 }, { "defaultValue", 5.0 } });
    processor->createHostParameters();
    auto* p = parameter (0);
    ASSERT_NE (p, nullptr);
    // A value and a default other than 0 make the zeros further down show the removal and not the
    // starting state.
    jmp->setAttribute (0, 5.0f, juce::dontSendNotification);
    EXPECT_FLOAT_EQ (p->getValue(), 0.5f);

    // The parameter belongs to the plug-in and outlives its control, so p stays valid. The script
    // pointer must not be used from here on.
    processor->getMainSynthChain()->getMidiProcessorChain()->getHandler()->remove (jmp);
    pumpFor (50);

    EXPECT_EQ (p->getValue(), 0.0f);
    EXPECT_EQ (p->getDefaultValue(), 0.0f);
    p->setValue (0.8f);
    EXPECT_EQ (p->getValue(), 0.0f);
}

TEST_F (HostParameterFixture, HostileHostValuesAndRangesKeepTheControlInItsRange)
{
    auto* jmp = addScriptProcessor (true);
    // A range of no width, where normalising would divide 0 by 0.
    addControl<Content::ScriptSlider> (jmp, "Flat", { { "min", 5.0 }, { "max", 5.0 } });
    // 20000 / 1e-9 is 2e13 steps, far past what an int holds, so the count has to be limited
    // before it is converted.
    addControl<Content::ScriptSlider> (jmp, "Fine", { { "min", 0.0 }, { "max", 20000.0 }, { "stepSize", 1e-9 } });
    addControl<Content::ScriptPanel> (jmp, "Wide", { { "min", 0.0 }, { "max", 1e30 }, { "stepSize", 0.0 } });
    addControl<Content::ScriptComboBox> (jmp, "Pick", { { "items", "A\nB" }, { "min", 1.0 }, { "max", 2.0 } });
    processor->createHostParameters();
    ASSERT_EQ (processor->getParameters().size(), 4);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();

    struct Case
    {
        int parameter;
        float lowest, highest;
    };

    for (const auto& c : { Case { 0, 5.0f, 5.0f }, Case { 1, 0.0f, 20000.0f }, Case { 2, 0.0f, 1e30f }, Case { 3, 1.0f, 2.0f } })
    {
        auto* p = parameter (c.parameter);
        EXPECT_GE (p->getNumSteps(), 0) << c.parameter;

        // NaN comes once after the top of the range and once after 0.7, so it meets different held
        // values.
        for (const float v : { 0.3f, 1.0f, nan, inf, -inf, 0.7f, nan })
        {
            p->setValue (v);
            const auto attribute = jmp->getAttribute (c.parameter);
            // Written as two comparisons that must both hold: NaN fails them, so a control that
            // took it over is caught too.
            EXPECT_TRUE (attribute >= c.lowest && attribute <= c.highest) << c.parameter << " after " << v << ": " << attribute;
            EXPECT_TRUE (p->getValue() >= 0.0f && p->getValue() <= 1.0f) << c.parameter << " after " << v;
        }
    }
}

TEST_F (HostParameterFixture, HostAutomationWhileTheInterfaceRecompilesAndIsRemoved)
{
    auto* script = new ProbedScriptProcessor (processor.get(), "Interface");
    // The knob is made in onInit, so each compilation builds it again while the parameter p stays
    // the same.
    script->setCode (onInit, "const var k = Content.addKnob(\"Amount\", 0, 0);\nk.set(\"isPluginParameter\", true);\nk.set(\"max\", 10);\n");
    processor->getMainSynthChain()->getMidiProcessorChain()->getHandler()->add (script, nullptr);
    ASSERT_TRUE (compileAndWait (*script).r.wasOk());
    script->setFront (true);
    processor->createHostParameters();
    auto* p = parameter (0);
    ASSERT_NE (p, nullptr);

    // The host automates from its own thread the whole time, as hosts do between blocks.
    std::atomic<bool> stop { false };
    std::atomic<int> calls { 0 };
    // From here to the join only EXPECT is used, since an early return would destroy a running
    // thread. The flags and counters are captured by reference and must outlive both threads.
    std::thread host ([&] {
        for (int n = 0; ! stop; ++n)
        {
            p->setValue ((float) (n % 11) / 10.0f);
            // The result is dropped; the call is there so that reads, too, overlap the recompiling
            // and the removal.
            p->getValue();
            ++calls;
        }
    });

    // And from the audio thread, whose changes take the deferred road.
    std::atomic<int> blocks { 0 };
    SimulatedAudioThread audio (*processor, [&] {
        // Steps of 1/6 against the other thread's 1/10, so the two mostly send different values.
        p->setValue ((float) (blocks++ % 7) / 6.0f);
        p->getValue();
    });

    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE (compileAndWait (*script).r.wasOk()) << i;

    // Read just before the removal, so that a higher count at the end proves the host thread kept
    // calling during and after it and did not hang.
    const int before = calls.load();
    processor->getMainSynthChain()->getMidiProcessorChain()->getHandler()->remove (script);
    pumpFor (50);
    // Both threads end before the last checks, so no setValue() is in flight when the parameter is
    // read.
    stop = true;
    host.join();
    audio.stop();

    EXPECT_GT (calls.load(), before) << "the host went on through the removal";
    EXPECT_EQ (p->getValue(), 0.0f);
}
