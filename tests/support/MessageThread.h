#pragma once

#include <functional>

namespace velmora::test
{

/** The test main() makes the main thread JUCE's message thread. These helpers run its message
    loop from inside a test, so timers and async updates fire. */

/** Runs the message loop until condition() is true or timeoutMs pass; returns condition(). */
bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 2000);

/** Runs the message loop for the given time. */
void pumpFor (int milliseconds);

/** True when the calling thread is the message thread. */
bool isMessageThread();

} // namespace velmora::test
