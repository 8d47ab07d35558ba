#include "SpinReadWriteLock.h"

#include <thread>

namespace tovel
{

namespace
{
constexpr int readerSpinsBeforeYield = 2000; // readers sit on real-time threads: yielding is costly
constexpr int writerSpinsBeforeYield = 100;  // writers sit on threads that may yield

std::atomic<int64_t> nextThreadIdentifier { 1 };

template <typename Condition>
void waitUntil (Condition&& condition, int spinsBeforeYield, bool busyWait) noexcept
{
    for (int i = 0; i < spinsBeforeYield; ++i)
        if (condition())
            return;

    while (! condition())
        if (! busyWait)
            std::this_thread::yield();
}
} // namespace

int64_t SpinReadWriteLock::getCurrentThreadIdentifier() noexcept
{
    // A small per-thread number: unlike a native handle it is never 0 and never reused while
    // the process lives.
    thread_local const int64_t id = nextThreadIdentifier.fetch_add (1);
    return id;
}

bool SpinReadWriteLock::isWriteLockedByCurrentThread() const noexcept
{
    return writer.load() == getCurrentThreadIdentifier();
}

SpinReadWriteLock::ScopedReadLock::ScopedReadLock (SpinReadWriteLock& l, bool busyWait) noexcept : lock (l)
{
    const auto self = getCurrentThreadIdentifier();

    for (;;)
    {
        waitUntil ([&] {
            const auto w = lock.writer.load();
            return w == 0 || w == self;
        },
                   readerSpinsBeforeYield, busyWait);

        lock.readers.fetch_add (1);

        // A writer may have claimed the lock between the check and the increment: back off and
        // let it finish, so a reader and a writer of another thread are never inside together.
        const auto w = lock.writer.load();

        if (w == 0 || w == self)
            return;

        lock.readers.fetch_sub (1);
    }
}

SpinReadWriteLock::ScopedReadLock::~ScopedReadLock() noexcept
{
    lock.readers.fetch_sub (1);
}

SpinReadWriteLock::ScopedTryReadLock::ScopedTryReadLock (SpinReadWriteLock& l) noexcept : lock (l)
{
    if (lock.writer.load() != 0)
        return;

    lock.readers.fetch_add (1);

    if (lock.writer.load() != 0)
    {
        lock.readers.fetch_sub (1);
        return;
    }

    holds = true;
}

SpinReadWriteLock::ScopedTryReadLock::~ScopedTryReadLock() noexcept
{
    if (holds)
        lock.readers.fetch_sub (1);
}

SpinReadWriteLock::ScopedWriteLock::ScopedWriteLock (SpinReadWriteLock& l, bool busyWait) noexcept : lock (l)
{
    const auto self = getCurrentThreadIdentifier();

    if (lock.writer.load() == self)
        return; // re-entry on the owning thread: the outer guard keeps the hold

    // Claim the writer word first so no new reader gets in, then wait for the readers inside.
    waitUntil ([&] {
        int64_t expected = 0;
        return lock.writer.compare_exchange_weak (expected, self);
    },
               writerSpinsBeforeYield, busyWait);

    holds = true;

    waitUntil ([&] { return lock.readers.load() <= 0; }, writerSpinsBeforeYield, busyWait);
}

SpinReadWriteLock::ScopedWriteLock::~ScopedWriteLock() noexcept
{
    if (holds)
        lock.writer.store (0);
}

SpinReadWriteLock::ScopedTryWriteLock::ScopedTryWriteLock (SpinReadWriteLock& l) noexcept : lock (l)
{
    const auto self = getCurrentThreadIdentifier();

    if (lock.writer.load() == self)
    {
        entered = true; // the outer guard keeps the hold
        return;
    }

    int64_t expected = 0;

    if (! lock.writer.compare_exchange_strong (expected, self))
        return;

    holds = entered = true;
    waitUntil ([&] { return lock.readers.load() <= 0; }, writerSpinsBeforeYield, false);
}

SpinReadWriteLock::ScopedTryWriteLock::~ScopedTryWriteLock() noexcept
{
    if (holds)
        lock.writer.store (0);
}

} // namespace tovel
