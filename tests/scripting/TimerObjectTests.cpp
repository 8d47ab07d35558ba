#include "ProbedScriptProcessor.h"
#include "scripting/api/TimerObject.h"
#include "scripting/processors/JavascriptThreadPool.h"
#include "support/MessageThread.h"
#include "support/SimulatedAudioThread.h"
#include "support/TestSynths.h"

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

using namespace velmora::test;
using namespace tovel;
using tovel::ScriptingObjects::TimerObject;

namespace
{
/** A script processor whose scripts make timer objects with makeTimer(); it keeps the last one
    made, as a script's global variable would keep it past a recompile. */
struct TimerScriptProcessor : public ProbedScriptProcessor
{
    using ProbedScriptProcessor::ProbedScriptProcessor;

    void registerApiClasses() override
    {
        ProbedScriptProcessor::registerApiClasses();

        engine->registerNativeObject ("makeTimer", juce::var (juce::var::NativeFunction ([this] (const juce::var::NativeFunctionArgs&) {
                                          lastTimer = juce::var (new TimerObject (this));
                                          return lastTimer;
                                      })));
    }

    TimerObject* getLastTimer() const { return dynamic_cast<TimerObject*> (lastTimer.getDynamicObject()); }

    juce::var lastTimer;
};

/** Audio runs, so the scripting thread takes the ticks' jobs; the test's thread runs the
    message loop with the ticks. */
struct TimerObjects : public ::testing::Test
{
    TimerObjects()
    {
        mc.root = &root;
        script = new TimerScriptProcessor (&mc, "Script");
        script->setOwnerSynth (&root);
        root.getMidiProcessorChain()->getHandler()->add (script, nullptr);
        engine = std::make_unique<SimulatedEngineLoop> (mc);
    }

    juce::Result compileInit (const juce::String& code)
    {
        script->setCode (onInit, code);
        return compileAndWait (*script).r;
    }

    int count (const char* probe) const
    {
        int n = 0;

        for (const auto& s : script->getProbes())
            n += s == probe ? 1 : 0;

        return n;
    }

    ControllerWithSettings mc;
    TestRootChain root { &mc };
    TimerScriptProcessor* script = nullptr;
    std::unique_ptr<SimulatedEngineLoop> engine; // started once the tree is set up
};
} // namespace

TEST_F (TimerObjects, ThrowsForShortPeriodsAndCallbacksThatAreNoFunctions)
{
    const std::pair<const char*, const char*> cases[] = {
        { "t.startTimer(10);", "Go easy on the timer" },
        { "t.startTimer(-5);", "Go easy on the timer" },
        { "t.startTimer(Math.sqrt(-1));", "Go easy on the timer" },
        { "t.startTimer(-1e300);", "Go easy on the timer" },
        { "t.startTimer(1e300); t.stopTimer(); t.startTimer(1 / 0); t.stopTimer();", nullptr }, // held at the int range
        { "t.setTimerCallback(5);", "You need to pass in a function for the timer callback" },
        { "t.setTimerCallback(\"f\");", "You need to pass in a function for the timer callback" },
        { "t.startTimer(11); t.stopTimer(); t.setTimerCallback(function() {});", nullptr },
    };

    for (const auto& [code, error] : cases)
    {
        const auto r = compileInit (juce::String ("const var t = makeTimer();\n") + code);

        if (error == nullptr)
            EXPECT_TRUE (r.wasOk()) << code << ": " << r.getErrorMessage();
        else
            EXPECT_TRUE (r.getErrorMessage().contains (error)) << code << ": " << r.getErrorMessage();

        ASSERT_NE (script->getLastTimer(), nullptr);
        EXPECT_FALSE (script->getLastTimer()->isTimerRunning()) << code;
    }

    // The methods act only on a timer; exists answers false.
    EXPECT_TRUE (compileInit ("const var t = makeTimer(); const var o = {}; o.f = t.startTimer; o.f(5); const var e = t.exists();").wasOk());
    LockHelpers::ScopedEngineLock sl (&mc, LockHelpers::Type::ScriptLock);
    EXPECT_EQ (script->getScriptEngine()->evaluate ("e"), juce::var (false));
}

TEST_F (TimerObjects, TicksRunTheCallbackOnTheScriptingThreadWithTheTimerAsThis)
{
    ASSERT_TRUE (compileInit ("const var t = makeTimer(); t.setTimerCallback(function() { if (this == t) probe('tick'); }); t.startTimer(11);").wasOk());

    EXPECT_TRUE (pumpUntil ([this] { return count ("tick") >= 3; }));
    EXPECT_EQ (script->getProbeThread(), mc.getJavascriptThreadPool().getThreadId());

    script->getLastTimer()->stopTimer();
}

TEST_F (TimerObjects, TicksWhileTheScriptingThreadIsBusyQueueOneJobAndTheTimerGoesOnAfterwards)
{
    ASSERT_TRUE (compileInit ("const var t = makeTimer(); t.setTimerCallback(function() { probe('tick'); });").wasOk());
    auto* timer = script->getLastTimer();
    ASSERT_NE (timer, nullptr);
    auto& pool = mc.getJavascriptThreadPool();

    juce::WaitableEvent release;
    std::atomic<bool> held { false };
    pool.postTask (JavascriptThreadPool::Task::Compilation, nullptr, [&] (JavascriptProcessor*) {
        held.store (true);
        release.wait (5000);
        return juce::Result::ok();
    });
    ASSERT_TRUE (pumpUntil ([&] { return held.load(); }));

    // A long job holds the scripting thread while the timer ticks on: the queue must not grow
    // by a job per tick, and the ticks missed meanwhile do not all run afterwards.
    for (int i = 0; i < 1000; ++i)
        timer->timerCallback();

    EXPECT_EQ (pool.getNumPendingTasks(), 1);
    release.signal();
    ASSERT_TRUE (pumpUntil ([&] { return count ("tick") == 1 && pool.getNumPendingTasks() == 0 && ! pool.isBusy(); }));

    timer->timerCallback();
    EXPECT_TRUE (pumpUntil ([&] { return count ("tick") == 2; })) << "a later tick runs again";
}

TEST_F (TimerObjects, ATickQueuedWhenThePoolDropsItsJobsOrTheTimerRestartsNeverSilencesTheTimer)
{
    ASSERT_TRUE (compileInit ("const var t = makeTimer(); t.setTimerCallback(function() { probe('tick'); });").wasOk());
    auto* timer = script->getLastTimer();
    ASSERT_NE (timer, nullptr);
    auto& pool = mc.getJavascriptThreadPool();

    // The scripting thread stopped, so the job of the first tick waits in the queue.
    const std::pair<const char*, std::function<void()>> cases[] = {
        { "the pool drops its queue and starts again", [&] {
             pool.cancelAllJobs();
             EXPECT_EQ (pool.getNumPendingTasks(), 0);
             pool.startThread();
             timer->timerCallback();
         } },
        { "the timer is stopped and started while its job waits", [&] {
             timer->stopTimer();
             timer->startTimer (1000);
             timer->stopTimer();
             pool.startThread();
         } },
    };

    for (const auto& [name, action] : cases)
    {
        const int ticksBefore = count ("tick");
        pool.stopThread (5000);

        for (int i = 0; i < 10; ++i)
            timer->timerCallback();

        EXPECT_EQ (pool.getNumPendingTasks(), 1) << name;
        action();
        ASSERT_TRUE (pumpUntil ([&] { return count ("tick") == ticksBefore + 1 && pool.getNumPendingTasks() == 0 && ! pool.isBusy(); })) << name;

        timer->timerCallback();
        EXPECT_TRUE (pumpUntil ([&] { return count ("tick") == ticksBefore + 2; })) << name << ": a later tick runs again";
    }
}

TEST_F (TimerObjects, ATimerDroppedWhileItsTickWaitsLeavesAJobThatDoesNothing)
{
    // Only the processor keeps the timer: dropping it there frees it.
    ASSERT_TRUE (compileInit ("makeTimer().setTimerCallback(function() { probe('tick'); });").wasOk());
    auto& pool = mc.getJavascriptThreadPool();
    pool.stopThread (5000);

    juce::WeakReference<TimerObject> timer (script->getLastTimer());
    ASSERT_NE (timer.get(), nullptr);
    timer->timerCallback();
    ASSERT_EQ (pool.getNumPendingTasks(), 1);

    script->lastTimer = juce::var();
    EXPECT_EQ (timer.get(), nullptr);

    // A job queued behind the tick's runs after it.
    std::atomic<bool> after { false };
    pool.postTask (JavascriptThreadPool::Task::LowPriorityCallbackExecution, script, [&] (JavascriptProcessor*) {
        after.store (true);
        return juce::Result::ok();
    });

    pool.startThread();
    EXPECT_TRUE (pumpUntil ([&] { return after.load(); }));
    EXPECT_EQ (count ("tick"), 0);
}

TEST_F (TimerObjects, ACallbackThatThrowsRunsOnceAndStopsItsTimer)
{
    ASSERT_TRUE (compileInit ("const var t = makeTimer(); t.setTimerCallback(function() { probe('x'); err('boom'); }); t.startTimer(11);").wasOk());

    EXPECT_TRUE (pumpUntil ([this] { return count ("x") >= 1; }));
    pumpFor (150);

    EXPECT_EQ (count ("x"), 1);
    EXPECT_FALSE (script->getLastTimer()->isTimerRunning());
}

TEST_F (TimerObjects, ARecompileStopsATimerOfTheReplacedScript)
{
    ASSERT_TRUE (compileInit ("const var t = makeTimer(); t.setTimerCallback(function() { probe('old'); }); t.startTimer(11);").wasOk());
    ASSERT_TRUE (pumpUntil ([this] { return count ("old") >= 1; }));

    // The processor keeps the old timer alive, as a global variable would; its function belongs
    // to the interpreter the recompile replaces.
    const juce::var oldTimer = script->lastTimer;
    ASSERT_TRUE (compileInit ("probe('new');").wasOk());
    const int afterCompile = count ("old");

    pumpFor (150);

    EXPECT_EQ (count ("old"), afterCompile) << "no function of the replaced script runs";
    EXPECT_FALSE (dynamic_cast<TimerObject*> (oldTimer.getDynamicObject())->isTimerRunning());
}

// Without audio a tick runs its job at once on the message thread: a callback that drops the
// script's last reference to its timer destroys the timer inside its own tick.
TEST (TimerObjectLifetime, ACallbackMayDropTheLastReferenceToItsTimer)
{
    ControllerWithSettings mc;
    TestRootChain root { &mc };
    mc.root = &root;
    auto* script = new TimerScriptProcessor (&mc, "Script");
    script->setOwnerSynth (&root);
    root.getMidiProcessorChain()->getHandler()->add (script, nullptr);
    ASSERT_FALSE (mc.getKillStateHandler().isAudioRunning());

    script->setCode (onInit, "var t = makeTimer(); t.setTimerCallback(function() { probe('x'); t = 0; }); t.startTimer(11);");
    ASSERT_TRUE (compileAndWait (*script).r.wasOk());
    script->lastTimer = juce::var();

    const auto ticks = [script] { return script->getProbes().size(); };
    EXPECT_TRUE (pumpUntil ([&] { return ticks() >= 1; }));
    pumpFor (100);
    EXPECT_EQ (ticks(), 1) << "the timer went with its last reference";
}

TEST_F (TimerObjects, AJobOfADestroyedTimerDoesNothing)
{
    std::atomic<int> calls { 0 };
    const juce::var callback (new TovelJavascriptEngine::FunctionObject ([&calls] (const juce::var::NativeFunctionArgs&) {
        ++calls;
        return juce::var();
    }));

    juce::WaitableEvent release;
    std::atomic<bool> held { false };
    juce::WeakReference<TimerObject> weak;

    {
        juce::var timer (new TimerObject (script));
        auto* t = dynamic_cast<TimerObject*> (timer.getDynamicObject());
        t->setTimerCallback (callback);
        weak = t;

        // The scripting thread is busy, so the tick's job waits in the queue.
        mc.getJavascriptThreadPool().postTask (JavascriptThreadPool::Task::Compilation, nullptr, [&] (JavascriptProcessor*) {
            held.store (true);
            release.wait (5000);
            return juce::Result::ok();
        });
        ASSERT_TRUE (pumpUntil ([&] { return held.load(); }));

        t->timerCallback();
        EXPECT_GE (mc.getJavascriptThreadPool().getNumPendingTasks(), 1);
    }

    EXPECT_EQ (weak.get(), nullptr);
    release.signal();

    EXPECT_TRUE (pumpUntil ([this] { return mc.getJavascriptThreadPool().getNumPendingTasks() == 0 && ! mc.getJavascriptThreadPool().isBusy(); }));
    EXPECT_EQ (calls.load(), 0);
    EXPECT_TRUE (TimerObject::runTimerJob (weak, callback).wasOk());
    EXPECT_EQ (calls.load(), 0);
}

// A tick the message thread has already taken from the toolkit's queue may still be on its way
// into the object while another thread destroys it: the object must not be freed under it.
TEST (TimerObjectLifetime, TimersDestroyedOffTheMessageThreadWhileTheyTickAreNotUsedAfterwards)
{
    const juce::var callback (new TovelJavascriptEngine::FunctionObject ([] (const juce::var::NativeFunctionArgs&) { return juce::var(); }));
    std::atomic<bool> done { false };

    std::thread scripting ([&] {
        juce::Random random (7);
        const auto end = juce::Time::getMillisecondCounter() + 1500;

        while (juce::Time::getMillisecondCounter() < end)
        {
            std::vector<juce::var> timers;

            for (int i = 0; i < 64; ++i)
            {
                timers.emplace_back (new TimerObject (nullptr));
                auto* t = dynamic_cast<TimerObject*> (timers.back().getDynamicObject());
                t->setTimerCallback (callback);
                t->startTimer (TimerObject::minimumPeriodMs);
            }

            juce::Thread::sleep (TimerObject::minimumPeriodMs + random.nextInt (3));
            timers.clear();
        }

        done.store (true);
    });

    pumpUntil ([&] { return done.load(); }, 5000);
    scripting.join();
    pumpFor (50); // the deletions handed to the message thread
    EXPECT_TRUE (done.load());
}
