#pragma once

#include <cstddef>
#include <cstdint>

namespace velmora::test
{

/** Counts heap allocations and frees made by the calling thread while armed.

    Replaces global operator new/delete and, on glibc, malloc/calloc/realloc/free (JUCE's
    HeapBlock calls malloc directly, so an operator-new-only hook would miss AudioBuffer and
    MidiBuffer growth). Arm it around the audio-thread call only:

        AllocationGuard guard;
        processor.processBlock (buffer, midi);
        EXPECT_EQ (guard.getNumAllocations(), 0);

    Sanitizer builds bring their own allocator, so there the guard counts nothing and
    isSupported() returns false; tests skip themselves then.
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

    /** False in sanitizer builds, where the hooks are not installed. */
    static bool isSupported() noexcept;

private:
    int64_t allocationsAtStart, deallocationsAtStart;
    size_t largestAtStart;
};

} // namespace velmora::test

/** Skips the current test when the allocation hooks are not installed in this build. */
#define VELMORA_REQUIRE_ALLOCATION_GUARD()                 \
    if (! ::velmora::test::AllocationGuard::isSupported()) \
    GTEST_SKIP() << "allocation hooks are not installed in sanitizer builds"
