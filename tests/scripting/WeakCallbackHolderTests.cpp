/*
 * Checks when a WeakCallbackHolder keeps its script function alive, when its call reaches the
 * scripting thread and what a run leaves behind. makeFunction wraps a lambda that records its runs
 * in a CallLog; the holder under test is either posted through call() or copied and invoked
 * directly as the task. After a posted call the tests run waitForScriptingThread before they read
 * the log, so a count of 0 means the call was dropped, not that it is still queued. Directly
 * invoked copies run on the test's own thread and need no wait.
 */
#include "ProbedScriptProcessor.h"
#include "scripting/api/WeakCallbackHolder.h"
#include "scripting/engine/TovelJavascriptEngine.h"
#include "scripting/processors/JavascriptMidiProcessor.h"
#include "scripting/processors/JavascriptThreadPool.h"
#include "support/AllocationGuard.h"
#include "support/MessageThread.h"
#include "support/SimulatedAudioThread.h"
#include "support/TestMainController.h"

#include <atomic>

using namespace velmora::test;
using namespace tovel;

namespace
{
/** A script processor with an interpreter whose script values the tests hold by hand. */
struct CompilingScriptProcessor : public JavascriptMidiProcessor
{
    using JavascriptMidiProcessor::JavascriptMidiProcessor;

    // Hands out an interpreter that exists from construction, so a holder can find one without a
    // script having been compiled.
    TovelJavascriptEngine* getScriptEngine() const override { return engine.get(); }

    std::unique_ptr<TovelJavascriptEngine> engine = std::make_unique<TovelJavascriptEngine>();
    // Plays the part of script variables: a function in here has a second owner until the test
    // clears the array.
    juce::Array<juce::var> scriptValues;
};

/** What a script function saw of its calls (written on the scripting thread, read after
    waitForScriptingThread). */
struct CallLog
{
    // Raised after the other fields are written, so a reader that sees the new count also sees the
    // plain fields that belong to it.
    std::atomic<int> calls { 0 };
    int numArgs = -1;
    juce::var firstArg, thisObject;
};

// The lambda keeps a reference to log, so the log must outlive the function and any holder that
// may still run it. The returned var is the first owner of the reference-counted function object.
juce::var makeFunction (CallLog& log, const char* errorToThrow = nullptr)
{
    return juce::var (new TovelJavascriptEngine::FunctionObject ([&log, errorToThrow] (const juce::var::NativeFunctionArgs& a) {
        log.numArgs = a.numArguments;
        log.firstArg = a.numArguments > 0 ? a.arguments[0] : juce::var::undefined();
        log.thisObject = a.thisObject;
        ++log.calls;

        if (errorToThrow != nullptr)
            throw juce::String (errorToThrow);

        return juce::var (true);
    }));
}

/** Queues a marker job behind everything posted so far and waits until it ran. */
bool waitForScriptingThread (MainController& mc)
{
    // Shared by the job and the waiting lambda: if the wait gives up first, a late job still
    // writes to live memory.
    auto done = std::make_shared<std::atomic<bool>> (false);

    mc.getJavascriptThreadPool().postTask (JavascriptThreadPool::Task::LowPriorityCallbackExecution, nullptr, [done] (JavascriptProcessor*) {
        done->store (true);
        return juce::Result::ok();
    });

    return pumpUntil ([done] { return done->load(); });
}

struct WeakCallbacks : public ::testing::Test
{
    // Declared first because script is built with its address; members are destroyed in reverse
    // order, so the controller outlives the processor.
    TestMainController mc;
    CompilingScriptProcessor script { &mc, "Interface" };
    CallLog log;
    const juce::var oneArg[1] = { 7 };
};
} // namespace

TEST_F (WeakCallbacks, AFunctionIsKeptAliveOnlyWhenNobodyElseHoldsItOrWhenAsked)
{
    struct Case
    {
        const char* name;
        bool scriptAlsoHoldsIt, holdStrongly, staysCallable;
    };

    for (const auto& c : { Case { "the holder is its only owner", false, false, true },
                           Case { "the script holds it too", true, false, false },
                           Case { "the script holds it, the owner asks", true, true, true } })
    {
        CallLog caseLog;
        auto function = makeFunction (caseLog);

        if (c.scriptAlsoHoldsIt)
            script.scriptValues.add (function);

        WeakCallbackHolder holder (&script, function, 1);
        function = juce::var();

        // Has to happen before the script lets go: in the third case the array is otherwise the
        // function's last owner, and clearing it would destroy the function.
        if (c.holdStrongly)
            holder.holdStrongly();

        script.scriptValues.clear(); // the script drops the function

        EXPECT_EQ (holder.isValid(), c.staysCallable) << c.name;

        holder.call (oneArg, 1);
        ASSERT_TRUE (waitForScriptingThread (mc));
        EXPECT_EQ (caseLog.calls.load(), c.staysCallable ? 1 : 0) << c.name;
    }
}

TEST (WeakCallbackRecompiles, AfterARecompileAStrongTaskFailsAndAWeakOneIsSkipped)
{
    /** A script processor whose script hands functions to hold(function, strongly). */
    struct HoldingScriptProcessor : public ProbedScriptProcessor
    {
        using ProbedScriptProcessor::ProbedScriptProcessor;

        void registerApiClasses() override
        {
            ProbedScriptProcessor::registerApiClasses();

            // The holders belong to the processor, not to the interpreter, so they survive the
            // recompile. The second script does not call hold(), so the two references taken from
            // the array below stay good.
            engine->registerNativeObject ("hold", juce::var (juce::var::NativeFunction ([this] (const juce::var::NativeFunctionArgs& a) -> juce::var {
                                              auto* h = holders.add (new WeakCallbackHolder (this, a.arguments[0], 0));

                                              if ((bool) a.arguments[1])
                                                  h->holdStrongly();

                                              return {};
                                          })));
        }

        juce::OwnedArray<WeakCallbackHolder> holders;
    };

    ControllerWithSettings mc;
    HoldingScriptProcessor script (&mc, "Interface");

    // The strong function is a literal only the holder keeps; the weak one lives in a variable
    // of the script.
    script.setCode (onInit, "hold(function() { probe(\"strong\"); }, true);\nvar weakFunction = function() { probe(\"weak\"); };\nhold(weakFunction, false);\n");
    ASSERT_TRUE (compileAndWait (script).r.wasOk());
    ASSERT_EQ (script.holders.size(), 2);

    auto& strong = *script.holders[0];
    auto& weak = *script.holders[1];
    ASSERT_TRUE (strong.isValid());
    ASSERT_TRUE (weak.isValid());

    strong.call (nullptr, 0);
    weak.call (nullptr, 0);
    ASSERT_TRUE (waitForScriptingThread (mc));
    EXPECT_EQ (script.getProbes().joinIntoString (","), "strong,weak") << "both run while their interpreter lives";

    // A real recompile: a new interpreter, and the old one with everything its script held gone.
    script.setCode (onInit, "var other = 1;\n");
    ASSERT_TRUE (compileAndWait (script).r.wasOk());

    EXPECT_FALSE (strong.isValid()) << "the function lives, its interpreter does not";
    EXPECT_FALSE (weak.isValid());

    // The task body the strong holder posts.
    WeakCallbackHolder task (strong);
    EXPECT_EQ (task (&script).getErrorMessage(), "Engine is dangling");
    EXPECT_FALSE (task.isValid()) << "the failed task resets its copy";

    // Through the pool: the weak holder's function is gone, so it posts nothing at all.
    weak.call (nullptr, 0);
    EXPECT_EQ (mc.getJavascriptThreadPool().getNumPendingTasks(), 0);

    strong.call (nullptr, 0);
    ASSERT_TRUE (waitForScriptingThread (mc));
    // The probes of the first interpreter are still listed, so an unchanged list shows that
    // neither call added a third.
    EXPECT_EQ (script.getProbes().joinIntoString (","), "strong,weak") << "nothing ran after the recompile";
}

TEST_F (WeakCallbacks, ACallFromAnAudioThreadNeverRunsAndAllocatesNothing)
{
    WeakCallbackHolder holder (&script, makeFunction (log), 1);
    holder.setUrgent (true);

    // Starts at -1 so that the check for 0 fails if the audio block never ran.
    std::atomic<int64_t> allocations { -1 };

    SimulatedAudioThread audio (
        mc, [&] {
            // The counters are per thread, so the guard has to be armed and read inside the
            // callback.
            AllocationGuard guard;
            holder.call (oneArg, 1);
            allocations = guard.getNumAllocations();
        },
        SimulatedAudioThread::blocks (1));

    audio.stop();
    ASSERT_TRUE (waitForScriptingThread (mc));
    EXPECT_EQ (log.calls.load(), 0);

    // Without the hooks the count is 0 whatever the call does, so it would prove nothing.
    if (AllocationGuard::isSupported())
    {
        EXPECT_EQ (allocations.load(), 0);
    }

    holder.call (oneArg, 1);
    ASSERT_TRUE (waitForScriptingThread (mc));
    EXPECT_EQ (log.calls.load(), 1) << "the same holder runs from the message thread";
}

TEST_F (WeakCallbacks, FewerArgumentsThanExpectedStillRun)
{
    // Expects two arguments but gets one: the function sees numArgs 1 and the value 7, with no
    // padding to two.
    WeakCallbackHolder holder (&script, makeFunction (log), 2);

    holder.call (oneArg, 1);
    ASSERT_TRUE (waitForScriptingThread (mc));

    EXPECT_EQ (log.calls.load(), 1);
    EXPECT_EQ (log.numArgs, 1);
    EXPECT_EQ ((int) log.firstArg, 7);

    const juce::var undefinedArg[] = { juce::var::undefined() };
    holder.call (undefinedArg, 1);
    ASSERT_TRUE (waitForScriptingThread (mc));
    EXPECT_EQ (log.calls.load(), 2) << "an undefined argument does not stop the call either";
}

TEST_F (WeakCallbacks, TheFunctionSeesItsThisObjectWhileItLives)
{
    WeakCallbackHolder holder (&script, makeFunction (log), 0);

    auto target = makeFunction (log); // any object with a debug face will do
    holder.setThisTarget (target);

    WeakCallbackHolder first (holder);
    EXPECT_TRUE (first (&script).wasOk());
    EXPECT_EQ (log.thisObject, target);

    // The log's copy from the first run is a strong reference, so both it and target must go
    // before the object dies. The void value put here also differs from undefined, so the check
    // below shows that the second run wrote to it.
    log.thisObject = juce::var();
    target = juce::var();

    WeakCallbackHolder second (holder);
    EXPECT_TRUE (second (&script).wasOk());
    EXPECT_EQ (log.calls.load(), 2);
    EXPECT_TRUE (log.thisObject.isUndefined()) << "a deleted this object reads as undefined";

    holder.setThisTarget (42);
    WeakCallbackHolder third (holder);
    third (&script);
    EXPECT_TRUE (log.thisObject.isUndefined());
}

TEST_F (WeakCallbacks, AThrowingFunctionFailsItsTaskWithTheText)
{
    WeakCallbackHolder holder (&script, makeFunction (log, "broken callback"), 0);

    WeakCallbackHolder task (holder);
    EXPECT_EQ (task (&script).getErrorMessage(), "broken callback");
    EXPECT_EQ (task.getLastResult().getErrorMessage(), "broken callback");
    EXPECT_TRUE (holder.getLastResult().wasOk()) << "the result stays with the copy that ran";
    // Unlike a dangling interpreter, an error inside the function leaves the task valid.
    EXPECT_TRUE (task.isValid());
}

TEST_F (WeakCallbacks, NonFunctionsMakeInvalidHolders)
{
    // The string spells the word but is no function, and the last value is an object that cannot
    // be called: being an object is not enough.
    for (const auto& value : { juce::var(), juce::var (3), juce::var ("function"), juce::var (new juce::DynamicObject()) })
    {
        WeakCallbackHolder holder (&script, value, 0);
        EXPECT_FALSE (holder.isValid());
        holder.call (nullptr, 0);
    }

    EXPECT_EQ (mc.getJavascriptThreadPool().getNumPendingTasks(), 0);
}

TEST (WeakCallbackTargets, HoldersOutliveTheirProcessorAndInterpreter)
{
    TestMainController mc;
    CallLog log;
    // Held by pointer so the test can destroy processor and interpreter midway. The log is
    // declared earlier than the holders, so it outlives the function they keep.
    auto script = std::make_unique<CompilingScriptProcessor> (&mc, "Interface");

    WeakCallbackHolder holder (script.get(), makeFunction (log), 0);
    // With the function held strongly, what invalidates the holder below is the loss of its
    // processor and interpreter, not of the function.
    holder.holdStrongly();
    WeakCallbackHolder copy (holder);

    script.reset();

    EXPECT_FALSE (holder.isValid());
    EXPECT_EQ (holder.getProcessor(), nullptr);
    holder.call (nullptr, 0);
    ASSERT_TRUE (waitForScriptingThread (mc));
    EXPECT_EQ (copy (nullptr).getErrorMessage(), "Engine is dangling");
    EXPECT_EQ (log.calls.load(), 0);

    WeakCallbackHolder assigned (nullptr, juce::var(), 0);
    assigned = holder;
    EXPECT_FALSE (assigned.isValid());
}
