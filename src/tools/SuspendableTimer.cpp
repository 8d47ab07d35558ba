#include "SuspendableTimer.h"

namespace tovel
{

SuspendableTimer::SuspendableTimer() : internalTimer (*this) {}

SuspendableTimer::~SuspendableTimer()
{
    internalTimer.stopTimer();
}

void SuspendableTimer::startTimer (int intervalMs)
{
    interval = intervalMs;

    if (! suspended)
        internalTimer.startTimer (intervalMs);
}

void SuspendableTimer::stop()
{
    interval = -1;

    if (! suspended)
        internalTimer.stopTimer();
}

void SuspendableTimer::suspendTimer (bool shouldBeSuspended)
{
    if (suspended == shouldBeSuspended)
        return;

    suspended = shouldBeSuspended;

    if (suspended)
        internalTimer.stopTimer();
    else if (interval != -1)
        internalTimer.startTimer (interval);
}

} // namespace tovel
