/*
 * Tests the allocation guard itself, which counts allocations, frees and blocking lock calls on
 * the thread that created it for as long as it lives. Table-driven cases show that the counters
 * react to known actions, and a second thread doing the same work shows that they ignore other
 * threads. The order matters throughout: whatever a test needs for its own set-up is made before
 * the guard, so that only the action under test can count.
 */
#include "support/AllocationGuard.h"

#include <gtest/gtest.h>
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>

using velmora::test::AllocationGuard;

namespace
{
// Keeps the compiler from eliding an allocation/free pair it can see through.
void* volatile escaped = nullptr;

// The pointer comes back through a volatile read, so the compiler cannot tie the later free to the
// allocation and drop both.
template <typename T>
T* escape (T* p)
{
    escaped = p;
    return static_cast<T*> (escaped);
}
} // namespace

// The negative control: the guard must see allocations, or every "allocates nothing" test
// elsewhere proves nothing.
TEST (AllocationGuard, SeesDeliberateAllocationsOnTheArmedThread)
{
    VELMORA_REQUIRE_ALLOCATION_GUARD();

    struct Case
    {
        const char* what;
        std::function<void()> action;
    };

    // The table is built before any guard exists, so storage taken by the std::function objects is
    // not counted.
    const Case cases[] = {
        { "operator new", [] { delete escape (new int (3)); } },
        { "operator new[]", [] { delete[] escape (new char[64]); } },
        { "malloc", [] { std::free (escape (std::malloc (32))); } },
        { "calloc", [] { std::free (escape (std::calloc (4, 8))); } },
        { "AudioBuffer::setSize (HeapBlock, malloc underneath)", [] { juce::AudioBuffer<float> b; b.setSize (2, 512); } },
        { "MidiBuffer growth", [] { juce::MidiBuffer m; m.addEvent (juce::MidiMessage::noteOn (1, 60, 1.0f), 0); } },
    };

    for (const auto& c : cases)
    {
        // A new guard for each case starts the counts afresh, so one case cannot pass on the
        // allocations of another.
        AllocationGuard guard;
        c.action();
        // At least one, not exactly one, since a container may allocate more than once. Each
        // action also frees what it took before it returns, while the guard still counts.
        EXPECT_GE (guard.getNumAllocations(), 1) << c.what;
        EXPECT_GE (guard.getNumDeallocations(), 1) << c.what;
    }
}

// The stage goes from 0 to 1 once the guard is armed and to 2 once the other thread has finished,
// so all 100 of its allocations fall inside the armed time.
TEST (AllocationGuard, CountsOnlyTheArmedThread)
{
    VELMORA_REQUIRE_ALLOCATION_GUARD();

    std::atomic<int> stage { 0 };
    // Started before the guard is armed, because creating a thread may allocate on this one.
    std::thread other ([&] {
        while (stage.load() != 1)
            std::this_thread::yield();

        for (int i = 0; i < 100; ++i)
            delete escape (new int (i));

        stage = 2;
    });

    {
        AllocationGuard guard;
        stage = 1;

        while (stage.load() != 2)
            std::this_thread::yield();

        EXPECT_EQ (guard.getNumAllocations(), 0) << "the other thread's allocations must not count here";
    }

    other.join();
}

// The negative control of the lock-wait counter: every blocking lock call counts, waiting or
// not; try-locks, spin locks and another thread's locks do not.
TEST (AllocationGuard, SeesBlockingLockCallsOnTheArmedThreadOnly)
{
    VELMORA_REQUIRE_ALLOCATION_GUARD();

    juce::CriticalSection criticalSection;
    std::mutex mutex;
    juce::WaitableEvent event;
    // Signalled beforehand, so the wait below finds the event set; its lock call has to count all
    // the same.
    event.signal();

    struct Case
    {
        const char* what;
        std::function<void()> action;
        int64_t expected;
    };

    const Case cases[] = {
        { "CriticalSection::enter", [&] { const juce::ScopedLock sl (criticalSection); }, 1 },
        { "std::mutex::lock", [&] { const std::lock_guard<std::mutex> lg (mutex); }, 1 },
        { "WaitableEvent::wait (a mutex and a condition)", [&] { event.wait (0); }, 1 },
        { "a posted message (the message queue's lock)", [] { juce::MessageManager::callAsync ([] {}); }, 1 },
        { "CriticalSection::tryEnter", [&] { const juce::ScopedTryLock sl (criticalSection); }, 0 },
        { "SpinLock", [] { juce::SpinLock s; const juce::SpinLock::ScopedLockType sl (s); }, 0 },
    };

    for (const auto& c : cases)
    {
        AllocationGuard guard;
        c.action();

        // Zero is checked exactly, since a single count would be wrong there; otherwise the number
        // is a minimum, as one call may take several locks.
        if (c.expected == 0)
            EXPECT_EQ (guard.getNumLockWaits(), 0) << c.what;
        else
            EXPECT_GE (guard.getNumLockWaits(), c.expected) << c.what;
    }

    std::thread other ([&] {
        for (int i = 0; i < 100; ++i)
            const juce::ScopedLock sl (criticalSection);
    });

    AllocationGuard guard;
    // Joining while the guard is alive keeps it armed until the other thread has ended, and the
    // expected zero covers the join itself too.
    other.join();
    EXPECT_EQ (guard.getNumLockWaits(), 0) << "the other thread's locks must not count here";
}
