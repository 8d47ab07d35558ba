#include "scripting/api/TimerObject.h"

#include "core/controller/MainController.h"
#include "scripting/engine/ScriptValues.h"
#include "scripting/engine/TovelJavascriptEngine.h"
#include "scripting/processors/JavascriptMidiProcessor.h"
#include "scripting/processors/JavascriptThreadPool.h"

namespace tovel::ScriptingObjects
{

const juce::Identifier TimerObject::callbackId ("callback");

namespace
{
MainController* controllerOf (Processor* p) { return p != nullptr ? p->getMainController() : nullptr; }

/** The method body on the timer it was called on; a call on another object does nothing. */
template <typename Body>
juce::var onTimer (const juce::var::NativeFunctionArgs& a, Body&& body)
{
    if (auto* t = dynamic_cast<TimerObject*> (a.thisObject.getDynamicObject()))
        return body (*t);

    return juce::var::undefined();
}

juce::var firstArgument (const juce::var::NativeFunctionArgs& a) { return a.numArguments > 0 ? a.arguments[0] : juce::var(); }
} // namespace

TimerObject::TimerObject (Processor* p) : DynamicScriptingObject (p), ControlledObject (controllerOf (p))
{
    if (auto* jp = dynamic_cast<JavascriptProcessor*> (p))
        engineAtCreation = jp->getScriptEngine();

    setMethod ("exists", [] (const juce::var::NativeFunctionArgs&) { return juce::var (false); });

    setMethod ("startTimer", [] (const juce::var::NativeFunctionArgs& a) {
        return onTimer (a, [&a] (TimerObject& t) {
            t.startTimer (ScriptValues::toInt (firstArgument (a)));
            return juce::var::undefined();
        });
    });

    setMethod ("stopTimer", [] (const juce::var::NativeFunctionArgs& a) {
        return onTimer (a, [] (TimerObject& t) {
            t.stopTimer();
            return juce::var::undefined();
        });
    });

    setMethod ("setTimerCallback", [] (const juce::var::NativeFunctionArgs& a) {
        return onTimer (a, [&a] (TimerObject& t) {
            t.setTimerCallback (firstArgument (a));
            return juce::var::undefined();
        });
    });
}

TimerObject::~TimerObject()
{
    internalTimer->stopTimer();

    {
        const juce::SpinLock::ScopedLockType sl (internalTimer->parentLock);
        internalTimer->parent = nullptr;
    }

    // A tick already begun on the message thread still runs in the timer (this may be that tick,
    // its job run at once): it goes there, after the tick. A message that cannot be posted is
    // dropped with its timer (no loop, no tick).
    juce::MessageManager::callAsync ([t = std::shared_ptr<InternalTimer> (std::move (internalTimer))] {});

    // A tick that is reading the object finishes before it goes.
    const juce::SpinLock::ScopedLockType sl (callbackLock);
    removeProperty (callbackId);
    masterReference.clear();
}

void TimerObject::startTimer (int milliseconds)
{
    if (milliseconds < minimumPeriodMs)
        throw juce::String ("Go easy on the timer");

    internalTimer->startTimer (milliseconds);
}

void TimerObject::stopTimer()
{
    internalTimer->stopTimer();
}

void TimerObject::setTimerCallback (const juce::var& function)
{
    if (isCallableScriptObject (function) == nullptr)
        throw juce::String ("You need to pass in a function for the timer callback");

    const juce::SpinLock::ScopedLockType sl (callbackLock);
    setProperty (callbackId, function);
}

void TimerObject::timerCallback()
{
    Tick tick;

    if (readTick (tick))
        postTick (tick);
}

bool TimerObject::readTick (Tick& tick)
{
    // All the tick needs of the object, under the lock the destructor takes: the object may
    // die on the scripting thread once the lock is free.
    const juce::SpinLock::ScopedLockType sl (callbackLock);
    tick.callback = getProperty (callbackId);

    if (isCallableScriptObject (tick.callback) == nullptr)
        return false;

    tick.mc = getMainController();
    tick.processor = dynamic_cast<JavascriptProcessor*> (getProcessor());
    tick.timer = this;
    tick.queued = tickQueued;
    return tick.mc != nullptr && tick.processor != nullptr;
}

void TimerObject::postTick (const Tick& tick)
{
    if (tick.queued->exchange (true))
        return;

    // The flag clears when the job is gone, run or dropped unrun (a pool that stops drops its
    // queue): a dropped job never silences the timer for good.
    const std::shared_ptr<void> clearsQueued (nullptr, [queued = tick.queued] (void*) { queued->store (false); });

    tick.mc->getJavascriptThreadPool().postTask (JavascriptThreadPool::Task::LowPriorityCallbackExecution, tick.processor, [timer = tick.timer, callback = tick.callback, clearsQueued] (JavascriptProcessor*) {
        return runTimerJob (timer, callback);
    });
}

juce::Result TimerObject::runTimerJob (const juce::WeakReference<TimerObject>& timer, const juce::var& callback)
{
    auto* t = timer.get();

    if (t == nullptr)
        return juce::Result::ok();

    // Kept alive for the call, which may drop the script's last reference to it.
    const juce::var keepAlive (t);

    auto* mp = dynamic_cast<JavascriptMidiProcessor*> (t->getProcessor());
    auto* engine = mp != nullptr ? mp->getScriptEngine() : nullptr;

    // A recompile replaced the interpreter the function belongs to: it must not run.
    if (engine == nullptr || engine != t->engineAtCreation.get())
    {
        t->stopTimer();
        return juce::Result::ok();
    }

    engine->setTimeout (callbackTimeout);

    auto result = juce::Result::ok();
    const juce::var::NativeFunctionArgs args (keepAlive, nullptr, 0);
    engine->callScriptFunction (callback, args, &result);

    if (result.failed())
        t->stopTimer();

    return result;
}

} // namespace tovel::ScriptingObjects
