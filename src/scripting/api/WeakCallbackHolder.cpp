/*
 * Runs a script function later on the scripting thread without keeping the function, its
 * this-object or the interpreter alive by default. The constructor notes the function and the
 * interpreter current at that time; call() packs a copy of the holder with its arguments into a
 * thread pool job, and that job runs the copy's operator(). Each weak reference is checked again
 * when the job runs, since a recompile or a dropped object may come in between.
 */
#include "WeakCallbackHolder.h"

#include "core/controller/MainController.h"
#include "core/processors/Processor.h"
#include "core/threading/KillStateHandler.h"
#include "core/threading/ThreadAssert.h"
#include "scripting/engine/TovelJavascriptEngine.h"
#include "scripting/processors/JavascriptProcessor.h"
#include "scripting/processors/JavascriptThreadPool.h"

#include <memory>

namespace tovel
{

namespace
{
/** The script value of a weakly held object: undefined when it is gone. */
juce::var toVar (DebugableObjectBase* object)
{
    // The returned value counts as an owner, so the object stays alive at least as long as the
    // caller keeps it.
    if (auto* counted = dynamic_cast<juce::ReferenceCountedObject*> (object))
        return juce::var (counted);

    return juce::var::undefined();
}
} // namespace

WeakCallbackHolder::WeakCallbackHolder (Processor* p, const juce::var& callback, int expectedArgs)
    : ScriptingObject (p), expectedArgCount (expectedArgs)
{
    if (auto* jp = dynamic_cast<JavascriptProcessor*> (p))
        interpreter = jp->getScriptEngine();

    // For any other value the function stays null and call() does nothing. A count of 1 means the
    // passed value is the sole owner; a function also stored in a script variable has 2 or more
    // and stays weakly held.
    if (auto* f = isCallableScriptObject (callback))
    {
        function = f;

        // A function passed straight in (a literal, say) has no other owner: without this
        // reference it would die with the callback value.
        if (callback.getObject()->getReferenceCount() == 1)
            strongFunction = callback;
    }
}

WeakCallbackHolder::WeakCallbackHolder (const WeakCallbackHolder& other)
    : ScriptingObject (other),
      urgent (other.urgent),
      expectedArgCount (other.expectedArgCount),
      pendingArgs (other.pendingArgs),
      strongFunction (other.strongFunction),
      function (other.function),
      thisTarget (other.thisTarget),
      interpreter (other.interpreter)
{
}

WeakCallbackHolder& WeakCallbackHolder::operator= (const WeakCallbackHolder& other)
{
    if (this != &other)
    {
        ScriptingObject::operator= (other);
        urgent = other.urgent;
        expectedArgCount = other.expectedArgCount;
        lastResult = other.lastResult;

        // The old arguments end up in the local array and are released only at the end of this
        // block, after the other members are assigned.
        auto args = other.pendingArgs;
        pendingArgs.swapWith (args);

        strongFunction = other.strongFunction;
        function = other.function;
        thisTarget = other.thisTarget;
        interpreter = other.interpreter;
    }

    return *this;
}

WeakCallbackHolder::~WeakCallbackHolder()
{
    reset();
}

bool WeakCallbackHolder::isValid() const noexcept
{
    return function.get() != nullptr && interpreter.get() != nullptr;
}

void WeakCallbackHolder::holdStrongly()
{
    strongFunction = toVar (function.get());
}

void WeakCallbackHolder::setThisTarget (const juce::var& thisObject)
{
    thisTarget = dynamic_cast<DebugableObjectBase*> (thisObject.getObject());
}

// Every call gets its own copy, so queued calls cannot overwrite each other's arguments, and a
// strongly held function survives this holder. The outcome lands in the copy's lastResult, not
// here. heldByJob lives as long as the job's lambda.
void WeakCallbackHolder::call (const juce::var* args, int numArgs, std::shared_ptr<void> heldByJob)
{
    auto* p = getProcessor();

    if (function.get() == nullptr || p == nullptr)
        return;

    auto* mc = p->getMainController();

    // The pool drops a task from an audio thread anyway; leaving first spares the audio thread
    // the copy and the task's allocations.
    if (mc->getKillStateHandler().identifyCallingThread() == MainController::KillStateHandler::TargetThread::AudioThread)
        return;

    auto copy = std::make_shared<WeakCallbackHolder> (*this);
    // Without this, one argument left over from the source plus two new ones would reach the
    // function as three.
    copy->pendingArgs.clearQuick();

    for (int i = 0; i < numArgs; ++i)
        copy->pendingArgs.add (args[i]);

    const auto type = urgent ? JavascriptThreadPool::Task::HiPriorityCallbackExecution
                             : JavascriptThreadPool::Task::LowPriorityCallbackExecution;

    mc->getJavascriptThreadPool().postTask (type, dynamic_cast<JavascriptProcessor*> (p), [copy, heldByJob = std::move (heldByJob)] (JavascriptProcessor* jp) {
        return (*copy) (jp);
    });
}

juce::Result WeakCallbackHolder::operator() (JavascriptProcessor* p)
{
    juce::ignoreUnused (p);

    if (auto* owner = getProcessor())
        VELMORA_ASSERT_THREAD (owner->getMainController(), NonAudio);

    auto* engine = interpreter.get();

    // When run from call(), this empties only the job's copy.
    if (engine == nullptr)
    {
        reset();
        return juce::Result::fail ("Engine is dangling");
    }

    lastResult = juce::Result::ok();

    // A function that has died while its interpreter lives is no error: nothing runs and the
    // result stays ok.
    if (auto* f = function.get())
    {
        // The arguments hold the this-object by reference: it must outlive them.
        const auto thisObject = toVar (thisTarget.get());
        const juce::var::NativeFunctionArgs args (thisObject, pendingArgs.begin(), pendingArgs.size());
        engine->callScriptFunction (toVar (f), args, &lastResult);
    }

    return lastResult;
}

void WeakCallbackHolder::reset()
{
    interpreter = nullptr;
    function = nullptr;
    thisTarget = nullptr;
    pendingArgs.clear();
    strongFunction = juce::var::undefined();
}

} // namespace tovel
