#pragma once

#include <juce_events/juce_events.h>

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
    bool isTimerRunning() const noexcept { return internalTimer.isTimerRunning(); }

    /** The stored interval in milliseconds, -1 when the timer is not meant to run. */
    int getStoredInterval() const noexcept { return interval; }

    /** [message thread] Called at the interval while started and not suspended. */
    virtual void timerCallback() = 0;

private:
    struct Internal : public juce::Timer
    {
        explicit Internal (SuspendableTimer& o) : owner (o) {}
        void timerCallback() override { owner.timerCallback(); }
        SuspendableTimer& owner;
    };

    Internal internalTimer;
    bool suspended = false;
    int interval = -1;

    JUCE_DECLARE_NON_COPYABLE (SuspendableTimer)
};

} // namespace tovel
