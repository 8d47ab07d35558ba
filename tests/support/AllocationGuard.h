#pragma once

#include "tools/RealtimeContext.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace velmora::test
{

/** Counts heap allocations, frees and lock waits made by the calling thread while armed.

    Replaces global operator new/delete and, on glibc, malloc/calloc/realloc/free (JUCE's
    HeapBlock calls malloc directly, so an operator-new-only hook would miss AudioBuffer and
    MidiBuffer growth), and the C library's blocking lock calls (mutex and read-write lock
    acquisitions, semaphore waits: every call that may wait for another thread, whether it had
    to or not, so a test does not depend on meeting the other thread at the right moment).
    Try-locks and the engine's spinning locks are not counted. Arm it around the audio-thread
    call only; the armed scope counts as real-time work (a RealtimeContext scope), as the engine
    block does:

        AllocationGuard guard;
        processor.processBlock (buffer, midi);
        EXPECT_EQ (guard.getNumAllocations(), 0);
        EXPECT_EQ (guard.getNumLockWaits(), 0);

    Sanitizer builds bring their own allocator and lock interceptors, so there the guard counts
    nothing and isSupported() returns false; tests skip themselves then.
*/
class AllocationGuard
{
public:
    AllocationGuard() noexcept;
    ~AllocationGuard() noexcept;

    AllocationGuard (const AllocationGuard&) = delete;
    AllocationGuard& operator= (const AllocationGuard&) = delete;

    /** Allocations (new, malloc, calloc, realloc, aligned forms) on this thread since arming. */
    int64_t getNumAllocations() const noexcept;

    /** Frees (delete, free, realloc to 0) on this thread since arming. */
    int64_t getNumDeallocations() const noexcept;

    /** The size in bytes of the largest allocation (new, malloc, calloc, realloc) on this thread
        since arming. */
    size_t getLargestAllocation() const noexcept;

    /** Blocking lock calls (pthread mutex lock, read-write lock, semaphore wait, with their
        timed forms) on this thread since arming. */
    int64_t getNumLockWaits() const noexcept;

    /** False in sanitizer builds, where the hooks are not installed. */
    static bool isSupported() noexcept;

    /** Disarms every guard of the calling thread for its scope, which is then no real-time work
        either: for what a test does between two guarded blocks (running the message loop). */
    class Pause
    {
    public:
        Pause() noexcept;
        ~Pause() noexcept;

        Pause (const Pause&) = delete;
        Pause& operator= (const Pause&) = delete;

    private:
        int savedDepth;
        AllocationGuard* paused;
    };

private:
    std::optional<tovel::RealtimeContext::Scope> realtime;
    AllocationGuard* outer;
    int64_t allocationsAtStart, deallocationsAtStart, lockWaitsAtStart;
    size_t largestAtStart;
};

} // namespace velmora::test

/** Skips the current test when the allocation hooks are not installed in this build. */
#define VELMORA_REQUIRE_ALLOCATION_GUARD()                 \
    if (! ::velmora::test::AllocationGuard::isSupported()) \
    GTEST_SKIP() << "allocation hooks are not installed in sanitizer builds"
