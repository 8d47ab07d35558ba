/*
 * Runs an inner timer only while an interval is stored and the suspended flag is clear; startTimer
 * and stop change the interval, suspendTimer the flag. The inner object is shared, so it can
 * outlive its owner.
 */
#include "SuspendableTimer.h"

namespace tovel
{

SuspendableTimer::SuspendableTimer() : internalTimer (std::make_shared<Internal> (*this)) {}

SuspendableTimer::~SuspendableTimer()
{
    internalTimer->stopTimer();
    internalTimer->owner = nullptr;

    // A message that cannot be posted is dropped with the timer (no loop, no tick).
    if (! juce::MessageManager::existsAndIsCurrentThread())
        juce::MessageManager::callAsync ([t = std::move (internalTimer)] {});
}

void SuspendableTimer::detachTimer()
{
    internalTimer->stopTimer();

    // A tick holds this lock while it runs, so this waits for it. The lock is re-entrant, so a
    // tick may detach its own timer.
    const juce::ScopedLock sl (internalTimer->ownerLock);
    internalTimer->owner = nullptr;
}

void SuspendableTimer::startTimer (int intervalMs)
{
    interval = intervalMs;

    if (! suspended)
        internalTimer->startTimer (intervalMs);
}

void SuspendableTimer::stop()
{
    interval = -1;

    if (! suspended)
        internalTimer->stopTimer();
}

void SuspendableTimer::suspendTimer (bool shouldBeSuspended)
{
    // Without this, a repeated resume would restart the countdown of a running timer.
    if (suspended == shouldBeSuspended)
        return;

    suspended = shouldBeSuspended;

    if (suspended)
        internalTimer->stopTimer();
    else if (interval != -1)
        internalTimer->startTimer (interval);
}

} // namespace tovel
