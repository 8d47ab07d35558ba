#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>

namespace tovel
{

/** A timer that can be suspended and resumed as a whole while it remembers its interval.

    The plug-in suspends every engine timer while no editor is open; resuming restarts a timer
    that was started, with the interval it was started with. Starting or stopping while
    suspended only changes the stored interval.

    [message thread] Like every toolkit timer it is created, started, stopped and suspended on
    the message thread only; timerCallback is called there.
*/
class SuspendableTimer
{
public:
    /** Implemented by objects that own suspendable timers and pass suspension on to them. */
    struct Manager
    {
        virtual ~Manager() = default;

        /** [message thread] The owner's suspended state changed. */
        virtual void onSuspendStateChange (bool shouldBeSuspended) = 0;
    };

    SuspendableTimer();
    virtual ~SuspendableTimer();

    /** [message thread] Stores the interval and, unless suspended, (re)starts the timer. */
    void startTimer (int intervalMs);

    /** [message thread] Forgets the interval and, unless suspended, stops the timer. */
    void stop();

    /** [message thread] Suspends or resumes; nothing happens when the state does not change. */
    void suspendTimer (bool shouldBeSuspended);

    bool isSuspended() const noexcept { return suspended; }

    /** True while the underlying timer actually runs (started and not suspended). */
    bool isTimerRunning() const noexcept { return internalTimer->isTimerRunning(); }

    /** The stored interval in milliseconds, -1 when the timer is not meant to run. */
    int getStoredInterval() const noexcept { return interval; }

    /** [message thread] Called at the interval while started and not suspended. */
    virtual void timerCallback() = 0;

protected:
    /** [any thread] For an owner dropped off the message thread (a script object on the
        scripting thread): stops the timer and waits for a tick under way, so no tick reaches the
        owner once this returns. The owner calls it first in its destructor; its ticks then must
        not wait for a lock the dropping thread may hold (the script lock). */
    void detachTimer();

private:
    // The toolkit calls a tick outside its own lock: the tick holds the owner lock, and a timer
    // dropped on another thread is deleted on the message thread, after a tick already begun.
    struct Internal : public juce::Timer,
                      public std::enable_shared_from_this<Internal>
    {
        explicit Internal (SuspendableTimer& o) : owner (&o) {}

        void timerCallback() override
        {
            // The owner may drop its timer in its own tick.
            const auto self = shared_from_this();
            const juce::ScopedLock sl (ownerLock);

            if (auto* o = owner.load())
                o->timerCallback();
        }

        juce::CriticalSection ownerLock;
        std::atomic<SuspendableTimer*> owner;
    };

    std::shared_ptr<Internal> internalTimer;
    bool suspended = false;
    int interval = -1;

    JUCE_DECLARE_NON_COPYABLE (SuspendableTimer)
};

} // namespace tovel
