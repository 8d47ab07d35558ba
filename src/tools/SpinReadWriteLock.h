#pragma once

#include <atomic>
#include <cstdint>

namespace tovel
{

/** A reader/writer lock of two atomic words for data shared with the audio thread.

    Readers are many and short (audio-thread reads of tables, maps, sequences); writers are rare
    (the message or scripting thread replacing such data). Readers wait while a writer holds the
    lock; a writer first claims the writer word, so no new reader enters, then waits for the
    readers inside to leave. There is no kernel object and nothing allocates.

    A thread that holds the write lock may open further write and read guards: they go through
    without waiting. Another thread's writer makes a second writer wait.
*/
class SpinReadWriteLock
{
public:
    SpinReadWriteLock() = default;
    SpinReadWriteLock (const SpinReadWriteLock&) = delete;
    SpinReadWriteLock& operator= (const SpinReadWriteLock&) = delete;

    /** Holds a read hold from construction to destruction. [any thread] */
    class ScopedReadLock
    {
    public:
        /** Waits while another thread writes. Pass busyWait = true on real-time threads that
            must spin instead of yielding. */
        explicit ScopedReadLock (SpinReadWriteLock& l, bool busyWait = false) noexcept;
        ~ScopedReadLock() noexcept;

        ScopedReadLock (const ScopedReadLock&) = delete;
        ScopedReadLock& operator= (const ScopedReadLock&) = delete;

    private:
        SpinReadWriteLock& lock;
    };

    /** Never waits: holds a read hold only when no writer is set. [any thread, wait-free] */
    class ScopedTryReadLock
    {
    public:
        explicit ScopedTryReadLock (SpinReadWriteLock& l) noexcept;
        ~ScopedTryReadLock() noexcept;

        ScopedTryReadLock (const ScopedTryReadLock&) = delete;
        ScopedTryReadLock& operator= (const ScopedTryReadLock&) = delete;

        /** Check this before touching the guarded data. */
        bool ownsLock() const noexcept { return holds; }

    private:
        SpinReadWriteLock& lock;
        bool holds = false;
    };

    /** Takes the write lock, or holds nothing when the calling thread already holds it.
        [non-audio thread: may wait] */
    class ScopedWriteLock
    {
    public:
        explicit ScopedWriteLock (SpinReadWriteLock& l, bool busyWait = false) noexcept;
        ~ScopedWriteLock() noexcept;

        ScopedWriteLock (const ScopedWriteLock&) = delete;
        ScopedWriteLock& operator= (const ScopedWriteLock&) = delete;

        bool ownsLock() const noexcept { return holds; }

    private:
        SpinReadWriteLock& lock;
        bool holds = false;
    };

    /** Takes the write lock only when no other thread holds it, then waits for the readers
        inside to leave (they are short). On the thread that holds it already it goes through.
        [non-audio thread that holds no read guard of this lock] */
    class ScopedTryWriteLock
    {
    public:
        explicit ScopedTryWriteLock (SpinReadWriteLock& l) noexcept;
        ~ScopedTryWriteLock() noexcept;

        ScopedTryWriteLock (const ScopedTryWriteLock&) = delete;
        ScopedTryWriteLock& operator= (const ScopedTryWriteLock&) = delete;

        /** True when the calling thread may write: this guard took the lock or an outer one has it. */
        bool ownsLock() const noexcept { return entered; }

    private:
        SpinReadWriteLock& lock;
        bool holds = false, entered = false;
    };

    /** The number of read holds right now (for diagnostics and tests). */
    int getNumReaders() const noexcept { return readers.load(); }

    /** True when some thread holds the write lock. */
    bool isWriteLocked() const noexcept { return writer.load() != 0; }

    /** True when the calling thread holds the write lock. */
    bool isWriteLockedByCurrentThread() const noexcept;

    /** The identifier stored in the writer word for the calling thread (never 0). */
    static int64_t getCurrentThreadIdentifier() noexcept;

private:
    std::atomic<int32_t> readers { 0 };
    std::atomic<int64_t> writer { 0 };
};

} // namespace tovel
