#pragma once

#include "scripting/api/ScriptingObject.h"
#include "tools/DebugableObjectBase.h"

#include <memory>

namespace tovel
{

class JavascriptProcessor;
class TovelJavascriptEngine;

/** A script function that native code calls later (a timer's, a download's, a panel's
    callback). It holds the function, its this object and the interpreter weakly: after the
    script dropped the function, or after a recompile replaced the interpreter, a call does
    nothing instead of running stale code. The function is held strongly only when nobody else
    holds it (a function literal passed straight in) or when the owner asks for it.

    call() never runs the function itself: it posts a copy of the holder with the arguments to
    the scripting thread pool, high priority when urgent, else low priority. Calls from an audio
    thread are dropped before anything is copied.
*/
class WeakCallbackHolder : public ScriptingObject
{
public:
    /** [scripting or message thread] The holder of callback, when it holds a script function;
        any other value makes an invalid holder, silently. */
    WeakCallbackHolder (Processor* p, const juce::var& callback, int expectedArgCount);

    WeakCallbackHolder (const WeakCallbackHolder& other);
    WeakCallbackHolder& operator= (const WeakCallbackHolder& other);
    ~WeakCallbackHolder() override;

    /** True while the function and the interpreter both exist. [any thread] */
    bool isValid() const noexcept;

    /** Keeps the function alive as long as this holder (or a copy) lives. */
    void holdStrongly();

    /** The object the function sees as this; a value without a debuggable object clears it. */
    void setThisTarget (const juce::var& thisObject);

    /** Urgent calls go to the high-priority queue. */
    void setUrgent (bool shouldBeUrgent) noexcept { urgent = shouldBeUrgent; }

    /** [any thread but the audio thread; may allocate] Posts the call with copies of the
        arguments. Fewer arguments than expected, or undefined ones, do not stop it. Nothing
        happens when the function or the processor is gone, or on an audio thread. The posted
        job keeps heldByJob until it is gone (run or dropped); a call that posts nothing lets
        go of it at once. */
    void call (const juce::var* args, int numArgs, std::shared_ptr<void> heldByJob = {});

    /** [the thread the pool runs the task on, never the audio thread] Runs the held function
        with this copy's pending arguments: "Engine is dangling" (and this copy reset) when the
        interpreter is gone, ok when the function is gone, else the call's result. This is the
        body of the task that call() posts. */
    juce::Result operator() (JavascriptProcessor* p);

    /** The result of the last call made through this copy. */
    const juce::Result& getLastResult() const noexcept { return lastResult; }

    /** Drops the function, the this object, the interpreter and the pending arguments. */
    void reset();

private:
    bool urgent = false;
    int expectedArgCount = 0;
    juce::Result lastResult = juce::Result::ok();
    juce::Array<juce::var> pendingArgs;
    juce::var strongFunction;
    juce::WeakReference<DebugableObjectBase> function;
    juce::WeakReference<DebugableObjectBase> thisTarget;
    juce::WeakReference<TovelJavascriptEngine> interpreter;

    JUCE_LEAK_DETECTOR (WeakCallbackHolder)
};

} // namespace tovel
