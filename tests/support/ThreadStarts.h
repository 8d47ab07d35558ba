#pragma once

#include <cstdint>

namespace velmora::test
{

/** Threads this process has started so far (every pthread_create: std::thread, juce::Thread,
    thread pools), counted where the test support can hook thread creation: builds without
    sanitizers, whose runtimes hook it themselves. -1 where nothing is counted.

    The test main uses it to write down which tests run more than one thread
    (VELMORA_THREADED_TESTS_FILE), so the ThreadSanitizer stage runs those and only those. */
int64_t getNumThreadsStarted() noexcept;

} // namespace velmora::test
