#pragma once

#include "core/processors/ControlledObject.h"
#include "scripting/api/DynamicScriptingObject.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>

namespace tovel
{

class TovelJavascriptEngine;
class JavascriptProcessor;
class MainController;

namespace ScriptingObjects
{

/** The script object "Timer": a timer of its own that calls the script function stored in its
    "callback" property at a fixed period. The period runs on the message thread; each tick posts
    a low-priority job to the scripting thread, which calls the function with the timer as this.
    A tick while the previous tick's job still waits or runs posts nothing.

    The object belongs to the interpreter that was current when it was made: once a recompile
    replaced that interpreter, its next tick stops it and its queued jobs do nothing, so no
    function of a replaced script ever runs.

    Threads: methods on the scripting thread; ticks on the message thread; the two share only
    the callback (under a lock) and the weak reference the jobs hold. A callback that fails stops
    the timer.
*/
class TimerObject : public DynamicScriptingObject,
                    public ControlledObject
{
public:
    static constexpr int minimumPeriodMs = 11;
    static constexpr double callbackTimeout = 0.5;

    /** [scripting thread] p: the script processor that made it (may be null outside one). */
    explicit TimerObject (Processor* p);

    /** Stops the timer, drops the callback and the weak references, so queued jobs find the
        object gone. */
    ~TimerObject() override;

    juce::Identifier getObjectName() const override { return "Timer"; }
    bool objectDeleted() const override { return false; }
    bool objectExists() const override { return false; }

    /** Stops the timer. */
    void prepareForRecompile() override { stopTimer(); }

    /** Throws "Go easy on the timer" for 10 ms or less; else (re)starts at that period. */
    void startTimer (int milliseconds);
    void stopTimer();
    bool isTimerRunning() const { return internalTimer->isTimerRunning(); }

    /** Throws "You need to pass in a function for the timer callback" for any other value. */
    void setTimerCallback (const juce::var& function);

    /** [message thread] A tick: posts the job when a function is stored. */
    void timerCallback();

    /** [scripting thread] The job of one tick; ok when the object is gone. */
    static juce::Result runTimerJob (const juce::WeakReference<TimerObject>& timer, const juce::var& callback);

private:
    /** What a tick takes from the object, so the job is posted with no lock held: without
        audio the job runs at once, and may destroy the object. */
    struct Tick
    {
        juce::var callback;
        juce::WeakReference<TimerObject> timer;
        MainController* mc = nullptr;
        JavascriptProcessor* processor = nullptr;
        std::shared_ptr<std::atomic<bool>> queued;
    };

    /** [message thread] Reads the tick under the callback lock; false when there is nothing to post. */
    bool readTick (Tick& tick);
    static void postTick (const Tick& tick);

    /** The toolkit calls a tick outside its own lock, so stopping the timer on another thread
        does not wait for a tick already begun: the object detaches itself from its timer under
        the timer's lock and hands the timer to the message thread to delete. */
    struct InternalTimer : public juce::Timer
    {
        explicit InternalTimer (TimerObject& p) : parent (&p) {}

        void timerCallback() override
        {
            Tick tick;

            {
                const juce::SpinLock::ScopedLockType sl (parentLock);

                if (parent == nullptr || ! parent->readTick (tick))
                    return;
            }

            postTick (tick);
        }

        juce::SpinLock parentLock;
        TimerObject* parent;
    };

    static const juce::Identifier callbackId;

    std::unique_ptr<InternalTimer> internalTimer = std::make_unique<InternalTimer> (*this);
    juce::WeakReference<TovelJavascriptEngine> engineAtCreation;
    juce::SpinLock callbackLock;
    // True while a tick's job waits or runs: ticks that come meanwhile (the scripting thread is
    // busy) add nothing, so the queue does not grow by a job per tick. Shared with the job, which
    // may outlive the object.
    const std::shared_ptr<std::atomic<bool>> tickQueued = std::make_shared<std::atomic<bool>> (false);

    JUCE_DECLARE_WEAK_REFERENCEABLE (TimerObject)
    JUCE_DECLARE_NON_COPYABLE (TimerObject)
};

} // namespace ScriptingObjects
} // namespace tovel
