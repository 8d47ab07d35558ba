#pragma once

#include <atomic>
#include <cstdint>

namespace tovel
{

/** A reader/writer lock that never waits, for the hand-over between the audio thread and code
    that replaces or resizes what the audio thread uses.

    Readers (audio-side work, drawing) and writers (resizing, replacing) only ever try: a guard
    either holds its role at once or holds nothing, and the caller skips the guarded work. A
    reader and a writer never hold the lock together, nor two writers; readers may overlap each
    other.

    One atomic word holds the reader count and the writer flag, so each guard's check and claim
    are one step. [any thread, wait-free]
*/
class TryOnlyReadWriteLock
{
public:
    TryOnlyReadWriteLock() = default;
    TryOnlyReadWriteLock (const TryOnlyReadWriteLock&) = delete;
    TryOnlyReadWriteLock& operator= (const TryOnlyReadWriteLock&) = delete;

    /** Counts as a reader until destroyed when no writer held the lock. */
    class ScopedTryReadLock
    {
    public:
        explicit ScopedTryReadLock (TryOnlyReadWriteLock& l) noexcept : lock (l)
        {
            auto v = lock.state.load (std::memory_order_relaxed);

            // Retries only while other readers change the count; a writer ends the attempt.
            while ((v & writerBit) == 0)
            {
                if (lock.state.compare_exchange_weak (v, v + 1, std::memory_order_acquire, std::memory_order_relaxed))
                {
                    holds = true;
                    break;
                }
            }
        }

        ~ScopedTryReadLock() noexcept
        {
            if (holds)
                lock.state.fetch_sub (1, std::memory_order_release);
        }

        ScopedTryReadLock (const ScopedTryReadLock&) = delete;
        ScopedTryReadLock& operator= (const ScopedTryReadLock&) = delete;

        /** Check this before touching the guarded data. */
        bool ownsLock() const noexcept { return holds; }

    private:
        TryOnlyReadWriteLock& lock;
        bool holds = false;
    };

    /** Holds the writer role until destroyed when nobody held the lock. A second writer is
        refused like a reader: the flag says nothing about which thread set it, so letting a
        writer nest would let two threads resize at once. */
    class ScopedTryWriteLock
    {
    public:
        explicit ScopedTryWriteLock (TryOnlyReadWriteLock& l) noexcept : lock (l)
        {
            uint32_t expected = 0;
            holds = lock.state.compare_exchange_strong (expected, writerBit, std::memory_order_acquire, std::memory_order_relaxed);
        }

        ~ScopedTryWriteLock() noexcept
        {
            if (holds)
                lock.state.fetch_and (~writerBit, std::memory_order_release);
        }

        ScopedTryWriteLock (const ScopedTryWriteLock&) = delete;
        ScopedTryWriteLock& operator= (const ScopedTryWriteLock&) = delete;

        bool ownsLock() const noexcept { return holds; }

    private:
        TryOnlyReadWriteLock& lock;
        bool holds = false;
    };

    /** True while a writer holds the lock (a hint: it may change at once). */
    bool isWriteLocked() const noexcept { return (state.load (std::memory_order_relaxed) & writerBit) != 0; }

    /** The readers inside at this moment (a hint). */
    int getNumReaders() const noexcept { return (int) (state.load (std::memory_order_relaxed) & readerMask); }

private:
    static constexpr uint32_t writerBit = 0x80000000u;
    static constexpr uint32_t readerMask = 0x7fffffffu;

    std::atomic<uint32_t> state { 0 };
};

} // namespace tovel
