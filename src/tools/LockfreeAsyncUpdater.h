#pragma once

#include "SuspendableTimer.h"

#include <atomic>

namespace tovel
{

/** An asynchronous update that any thread, the audio thread included, triggers with one atomic
    store. A 30 ms poll on the message thread delivers it; any number of triggers between two
    polls give one call of handleAsyncUpdate.
*/
class LockfreeAsyncUpdater
{
public:
    static constexpr int pollIntervalMs = 30;

    /** [message thread] Starts the poll, which runs for the updater's whole life. */
    LockfreeAsyncUpdater();
    virtual ~LockfreeAsyncUpdater();

    /** [any thread] Wait-free: one atomic store, no lock, no allocation, no system call. */
    void triggerAsyncUpdate() noexcept
    {
        // Release: what the caller wrote before the trigger is visible to the update it causes.
        timer.dirty.store (true, std::memory_order_release);
    }

    /** [message thread] Stops the poll while suspended (triggers are kept and delivered after
        resuming). */
    void suspendPoll (bool shouldBeSuspended) { timer.suspendTimer (shouldBeSuspended); }

    /** True between a trigger and the poll that delivers it. */
    bool isUpdatePending() const noexcept { return timer.dirty.load(); }

    /** [message thread] */
    virtual void handleAsyncUpdate() = 0;

private:
    struct TimerPimpl : public SuspendableTimer
    {
        explicit TimerPimpl (LockfreeAsyncUpdater& p) : parent (p) {}

        void timerCallback() override
        {
            bool expected = true;

            if (dirty.compare_exchange_strong (expected, false))
                parent.handleAsyncUpdate();
        }

        LockfreeAsyncUpdater& parent;
        std::atomic<bool> dirty { false };
    };

    TimerPimpl timer { *this };

    JUCE_DECLARE_NON_COPYABLE (LockfreeAsyncUpdater)
};

} // namespace tovel
