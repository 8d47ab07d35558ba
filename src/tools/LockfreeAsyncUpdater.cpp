/*
 * Starts polling with no update pending; destruction drops an undelivered trigger and stops the
 * timer.
 */
#include "LockfreeAsyncUpdater.h"

namespace tovel
{

LockfreeAsyncUpdater::LockfreeAsyncUpdater()
{
    timer.dirty.store (false);
    timer.startTimer (pollIntervalMs);
}

LockfreeAsyncUpdater::~LockfreeAsyncUpdater()
{
    timer.dirty.store (false);
    timer.stop();
}

} // namespace tovel
