#pragma once

#include <functional>

namespace velmora::test
{

/** The test main() makes the main thread JUCE's message thread (in the real-time rig's
    executable a thread of its own). These helpers run its message loop from inside a test, so
    timers and async updates fire. */

/** Runs the message loop until condition() is true or timeoutMs pass; returns condition(). */
bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 2000);

/** Runs the message loop for the given time. */
void pumpFor (int milliseconds);

/** True when the calling thread is the message thread. */
bool isMessageThread();

/** Delivers every message posted before the call, as a running message loop would between two
    audio blocks: on the message thread by running its loop until a marker posted last has run,
    on any other thread by waiting for the marker (the loop runs elsewhere then). Allocation
    guards of the calling thread pause meanwhile. */
void dispatchPendingMessages();

} // namespace velmora::test
