#pragma once

#include "core/EngineCapacities.h"
#include "core/controller/MainController.h"
#include "core/threading/SafeFunctionCall.h"
#include "tools/Dispatchable.h"
#include "tools/ThreadTokenQueue.h"

#include <juce_events/juce_events.h>

#include <functional>

namespace tovel
{

/** Runs a function on the message thread at once when that is safe, else queues it; a 30 ms
    timer drains the queue while the engine is not suspended.

    Jobs hold their target weakly: a job whose target is gone is dropped. A job whose function
    returns neither OK nor 2 asks to run again: it goes back into the queue for a later tick, at
    most maxRetries times, then it is dropped with a line in the debug log. A job that aborts
    (AbortSignal, or status 2) ends the tick's drain and is dropped; the jobs behind it keep their
    order for the next tick.
    When the engine closes, the queued deletions still run (else their objects leak) and every
    other job is dropped uncalled.
    Threads: callOrQueue from any thread (lock-free; a push may allocate when the queue grows);
    job functions run on the message thread only.
*/
class MainController::LockFreeDispatcher : private juce::Timer
{
public:
    static constexpr int queueCapacity = EngineCapacities::dispatcherQueueSize;
    static constexpr int tickIntervalMs = 30;
    static constexpr int maxRetries = EngineCapacities::dispatcherJobRetries;

    using Function = std::function<SafeFunctionCall::Status (Dispatchable*)>;

    /** Thrown by a job function to stop the current drain: the job counts as aborted and is
        dropped; the jobs queued behind it run on the next tick. */
    struct AbortSignal
    {
    };

    /** A deletion frees its target: it runs even when the queue is cleared at shutdown. */
    enum class Kind
    {
        call = 0,
        deletion
    };

    /** Told on the message thread after a preset was loaded. */
    class PresetLoadListener
    {
    public:
        virtual ~PresetLoadListener() = default;
        virtual void newPresetLoaded() = 0;

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (PresetLoadListener)
    };

    struct Job
    {
        enum Status
        {
            done = 0,
            created = 1,
            aborted = 2,
            cancelled = 3
        };

        Job() = default;
        Job (Dispatchable* target, Function f, Kind k = Kind::call) : object (target), function (std::move (f)), kind (k) {}

        /** Runs the function on its target and returns the new status: the function's result,
            aborted when it threw AbortSignal, done when the target is gone. */
        int run();

        int status = created;
        int numRetries = 0;
        juce::WeakReference<Dispatchable> object;
        Function function;
        Kind kind = Kind::call;
    };

    explicit LockFreeDispatcher (MainController& mc);
    ~LockFreeDispatcher() override;

    /** [any thread] True when f ran now and returned OK; false when it was queued. */
    bool callOrQueue (Dispatchable* object, const Function& f, Kind kind = Kind::call);

    /** [message thread] Empties the queue: runs the deletions whose target still lives, drops
        every other job uncalled. The engine calls it once its threads are stopped, while all a
        deletion may reach still exists. */
    void clearQueue();

    /** [message thread] Drains the queue (the 30 ms timer does this). */
    void timerCallback() override;

    /** [message thread] True while the message thread is calling a job. */
    bool isInDispatchLoop() const noexcept { return dispatching; }

    void addPresetLoadListener (PresetLoadListener* l);
    void removePresetLoadListener (PresetLoadListener* l);

private:
    bool shouldHoldJobsBack() const noexcept;

    /** [message thread] Queues a job that asked to run again, or drops it (with a debug-log line)
        once it used up its retries. */
    void retryOrDrop (Job&& job);

    MainController& mc;
    juce::Array<juce::WeakReference<PresetLoadListener>> presetLoadListeners;
    ThreadTokenQueue<Job> queue { queueCapacity };
    bool dispatching = false;

    JUCE_DECLARE_NON_COPYABLE (LockFreeDispatcher)
};

} // namespace tovel
