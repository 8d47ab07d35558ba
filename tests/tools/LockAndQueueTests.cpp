/*
 * Exercises a read-write spin lock and three queues, first by their rules on one thread and then
 * under contention. Lock tests steer a second thread with atomic flags and end guards at chosen
 * moments, then look at what the other thread could or couldn't do meanwhile. Queue tests push
 * known values and compare what comes out for order, loss and behaviour when full or empty. Helper
 * threads capture locals of the test by reference, so they are joined before those locals go away.
 */
#include "tools/BoundedMpscQueue.h"
#include "tools/LockfreeQueue.h"
#include "tools/SpinReadWriteLock.h"
#include "tools/ThreadTokenQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

using namespace tovel;
using namespace std::chrono_literals;

TEST (SpinReadWriteLock, ReadGuardsNestAndCount)
{
    SpinReadWriteLock lock;

    {
        SpinReadWriteLock::ScopedReadLock outer (lock);
        EXPECT_EQ (lock.getNumReaders(), 1);

        // The second argument picks how the guard waits; the contention test further down passes
        // it on under the name busyWait. The count goes to 2 although both guards are on one
        // thread, so holds are counted, not threads.
        SpinReadWriteLock::ScopedReadLock inner (lock, true);
        EXPECT_EQ (lock.getNumReaders(), 2);
    }

    EXPECT_EQ (lock.getNumReaders(), 0);
}

TEST (SpinReadWriteLock, TryReadWithAWriterHoldsNothing)
{
    SpinReadWriteLock lock;
    // A handshake: writing tells the test that the lock is taken, release tells the writer to let
    // go.
    std::atomic<bool> writing { false }, release { false };

    std::thread writer ([&] {
        SpinReadWriteLock::ScopedWriteLock w (lock);
        writing = true;
        while (! release)
            std::this_thread::yield();
    });

    // Without this wait the try-read could run before the writer has the lock, and would then
    // succeed.
    while (! writing)
        std::this_thread::yield();

    {
        SpinReadWriteLock::ScopedTryReadLock tryRead (lock);
        EXPECT_FALSE (tryRead.ownsLock());
        EXPECT_EQ (lock.getNumReaders(), 0);
    }

    // Checked again after the refused guard is destroyed: had its destructor given back a hold it
    // never got, the count would now be below zero.
    EXPECT_EQ (lock.getNumReaders(), 0);
    // Has to come before the join, since the writer keeps spinning until it sees the flag.
    release = true;
    writer.join();

    SpinReadWriteLock::ScopedTryReadLock tryRead (lock);
    EXPECT_TRUE (tryRead.ownsLock());
    EXPECT_EQ (lock.getNumReaders(), 1);
}

TEST (SpinReadWriteLock, NestedWriteGuardOnTheOwningThreadHoldsNothing)
{
    SpinReadWriteLock lock;
    SpinReadWriteLock::ScopedWriteLock outer (lock);
    EXPECT_TRUE (outer.ownsLock());

    {
        SpinReadWriteLock::ScopedWriteLock inner (lock);
        // The inner guard reports no ownership because the outer one holds the lock, so its
        // destructor has nothing to release.
        EXPECT_FALSE (inner.ownsLock());

        // Reading while writing on the same thread must not deadlock.
        SpinReadWriteLock::ScopedReadLock read (lock);
    }

    // The nested write and read guards are gone by now, and neither may have taken the outer
    // guard's hold with it.
    EXPECT_TRUE (lock.isWriteLockedByCurrentThread());
}

TEST (SpinReadWriteLock, WriterWaitsForTheLastReader)
{
    SpinReadWriteLock lock;
    // Held through unique_ptr so that each guard can be ended by reset() at a chosen point, not by
    // its scope.
    auto first = std::make_unique<SpinReadWriteLock::ScopedReadLock> (lock);
    auto second = std::make_unique<SpinReadWriteLock::ScopedReadLock> (lock);
    std::atomic<bool> acquired { false };

    std::thread writer ([&] {
        SpinReadWriteLock::ScopedWriteLock w (lock);
        acquired = true;
    });

    // The pause gives the writer time to reach the lock. If the thread starts late the check
    // merely proves less; it can't fail a lock that works.
    std::this_thread::sleep_for (20ms);
    EXPECT_FALSE (acquired);
    first.reset();
    std::this_thread::sleep_for (20ms);
    // One of two readers has left. A lock that wakes the writer on any reader's exit instead of
    // the last one fails here.
    EXPECT_FALSE (acquired);
    second.reset();
    // Joining first makes sure the writer has finished before the flag is read.
    writer.join();
    EXPECT_TRUE (acquired);
}

TEST (SpinReadWriteLock, SecondWriterOfAnotherThreadWaits)
{
    SpinReadWriteLock lock;
    auto first = std::make_unique<SpinReadWriteLock::ScopedWriteLock> (lock);
    std::atomic<bool> acquired { false };

    std::thread other ([&] {
        SpinReadWriteLock::ScopedWriteLock w (lock);
        // Ownership is true here, unlike for a nested guard on the owning thread: a writer of
        // another thread waits and then really holds the lock.
        EXPECT_TRUE (w.ownsLock());
        acquired = true;
    });

    std::this_thread::sleep_for (20ms);
    EXPECT_FALSE (acquired);
    first.reset();
    other.join();
    EXPECT_TRUE (acquired);
}

TEST (SpinReadWriteLock, TryWriteGivesWayToAnotherThreadsWriterAndWaitsOutReaders)
{
    SpinReadWriteLock lock;

    {
        auto held = std::make_unique<SpinReadWriteLock::ScopedWriteLock> (lock);
        // Needs a thread of its own, since the lock treats the owning thread differently, as the
        // nested guard below shows. The join returns only because the try guard gives up at once
        // while held is still alive.
        std::thread other ([&] {
            SpinReadWriteLock::ScopedTryWriteLock w (lock);
            EXPECT_FALSE (w.ownsLock());
        });
        other.join();
        EXPECT_TRUE (lock.isWriteLockedByCurrentThread()) << "the refused guard leaves the writer's hold alone";

        // On the owning thread a nested try-write reports ownership, whereas a nested
        // ScopedWriteLock reports none. Callers can't treat the two results alike.
        SpinReadWriteLock::ScopedTryWriteLock nested (lock);
        EXPECT_TRUE (nested.ownsLock());
    }

    // Against a reader the try-write guard doesn't give up: it blocks until the reader leaves and
    // then owns the lock. Only another thread's writer makes it refuse.
    auto reader = std::make_unique<SpinReadWriteLock::ScopedReadLock> (lock);
    std::atomic<bool> acquired { false };

    std::thread writer ([&] {
        SpinReadWriteLock::ScopedTryWriteLock w (lock);
        EXPECT_TRUE (w.ownsLock());
        acquired = true;
    });

    std::this_thread::sleep_for (20ms);
    EXPECT_FALSE (acquired);
    reader.reset();
    writer.join();
    EXPECT_TRUE (acquired);
    EXPECT_FALSE (lock.isWriteLocked());
}

TEST (SpinReadWriteLock, ReadersAndWritersNeverOverlap)
{
    SpinReadWriteLock lock;
    // Each thread counts itself in after taking the lock and out before releasing it, so a nonzero
    // count of the other kind seen inside means the lock let both in. Violations are only counted
    // here and checked at the end.
    std::atomic<int> readersInside { 0 }, writersInside { 0 }, violations { 0 };
    std::atomic<bool> stop { false };
    int guarded = 0; // written by writers, read by readers: TSan checks the lock orders them

    auto reader = [&] (bool busyWait) {
        while (! stop)
        {
            SpinReadWriteLock::ScopedReadLock r (lock, busyWait);
            ++readersInside;
            if (writersInside.load() != 0)
                ++violations;
            // The volatile copy keeps the compiler from dropping a read whose value isn't used.
            volatile int copy = guarded;
            (void) copy;
            --readersInside;
        }
    };

    auto writer = [&] {
        for (int i = 0; i < 2000; ++i)
        {
            SpinReadWriteLock::ScopedWriteLock w (lock);
            // The increment yields the new count, so 1 means this is the only writer inside; 2
            // would mean both writers got in.
            if (++writersInside != 1 || readersInside.load() != 0)
                ++violations;
            ++guarded;
            --writersInside;
        }
    };

    std::vector<std::thread> threads;
    // Four readers: numbers 0 and 2 busy-wait, 1 and 3 don't, so both ways of waiting meet the
    // writers.
    for (int i = 0; i < 4; ++i)
        threads.emplace_back (reader, i % 2 == 0);

    std::thread w1 (writer), w2 (writer);
    w1.join();
    w2.join();
    // Set only after both writers are done, so that readers compete with them for the whole run.
    stop = true;

    for (auto& t : threads)
        t.join();

    EXPECT_EQ (violations.load(), 0);
    // Two writers add 1 to a plain int 2000 times each; an overlap that loses an increment would
    // leave less than 4000.
    EXPECT_EQ (guarded, 4000);
    EXPECT_EQ (lock.getNumReaders(), 0);
    EXPECT_FALSE (lock.isWriteLocked());
}

TEST (LockfreeQueue, FullAndEmptyAndReleaseOnDestruction)
{
    auto tracked = std::make_shared<int> (1);

    {
        LockfreeQueue<std::shared_ptr<int>> queue (4);
        // Pushes until the queue refuses. The count is compared with "at least 4" because a queue
        // may round its requested size up.
        int pushed = 0;

        while (queue.push (tracked))
            ++pushed;

        EXPECT_GE (pushed, 4);
        // Each accepted push adds one owner, and the extra one is the local pointer itself. A
        // refused push must therefore keep no copy behind.
        EXPECT_EQ (tracked.use_count(), pushed + 1);

        std::shared_ptr<int> out;
        EXPECT_TRUE (queue.pop (out));
        EXPECT_TRUE (queue.push (tracked)) << "room again after a pop";
        out.reset();
    }

    EXPECT_EQ (tracked.use_count(), 1) << "the destructor releases what is still queued";

    LockfreeQueue<int> empty (8);
    int value = 42;
    EXPECT_FALSE (empty.pop (value));
    // A failed pop leaves the caller's variable as it was.
    EXPECT_EQ (value, 42);
}

TEST (BoundedMpscQueue, KeepsEachProducersOrderAndLosesNothing)
{
    // 4 x 20000 items pass through 1024 slots, so producers can meet a full queue and have to
    // retry.
    constexpr int producers = 4, perProducer = 20000;
    BoundedMpscQueue<std::pair<int, int>> queue (1024);
    std::atomic<int> done { 0 };

    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p)
        threads.emplace_back ([&, p] {
            for (int i = 0; i < perProducer; ++i)
                while (! queue.push (std::make_pair (p, i)))
                    std::this_thread::yield();
            ++done;
        });

    std::vector<int> next (producers, 0);
    int received = 0;
    std::pair<int, int> item;

    while (received < producers * perProducer)
    {
        if (queue.pop (item))
        {
            // Items of different producers may interleave freely; only the order within one
            // producer is fixed. next holds the number expected from each, so a lost, repeated or
            // swapped item shows up at once.
            ASSERT_EQ (item.second, next[(size_t) item.first]) << "producer " << item.first;
            ++next[(size_t) item.first];
            ++received;
        }
    }

    for (auto& t : threads)
        t.join();

    EXPECT_FALSE (queue.pop (item));
}

TEST (BoundedMpscQueue, RejectsPushWhenFull)
{
    BoundedMpscQueue<int> queue (3);
    // A requested size of 3 is rounded up to 4, so 0 to 3 fit and 99 is refused.
    ASSERT_EQ (queue.capacity(), 4u);

    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE (queue.push (i));

    EXPECT_FALSE (queue.push (99));

    int v = -1;
    EXPECT_TRUE (queue.pop (v));
    // The oldest value comes out first, and the refused 99 has overwritten nothing.
    EXPECT_EQ (v, 0);
    EXPECT_TRUE (queue.push (4));
}

TEST (ThreadTokenQueue, DrainStepsContinueSkipAndStop)
{
    using Queue = ThreadTokenQueue<int>;
    Queue queue (8);
    std::vector<int> seen;

    // An empty queue never calls the function.
    queue.drain ([&] (int& v) { seen.push_back (v); return Queue::Step::Continue; });
    EXPECT_TRUE (seen.empty());

    for (int i = 1; i <= 5; ++i)
        queue.push (i);

    // Stop still consumes the element it is returned for: 1 and 2 are taken out, while 3, 4 and 5
    // stay for the next drain.
    queue.drain ([&] (int& v) {
        seen.push_back (v);
        return v == 2 ? Queue::Step::Stop : Queue::Step::Continue;
    });
    EXPECT_EQ (seen, (std::vector<int> { 1, 2 }));

    // Sees 3 and then discards 4 and 5 without passing them to the function, so the last drain
    // finds nothing.
    queue.drain ([&] (int& v) {
        seen.push_back (v);
        return Queue::Step::SkipRest;
    });
    EXPECT_EQ (seen, (std::vector<int> { 1, 2, 3 }));

    queue.drain ([&] (int& v) { seen.push_back (v); return Queue::Step::Continue; });
    EXPECT_EQ (seen.size(), 3u) << "SkipRest took the remaining elements out";
}

TEST (ThreadTokenQueue, GrowsBeyondItsInitialCapacity)
{
    // 32 is only a starting size: 10000 pushes without a drain must all be kept, and in order.
    ThreadTokenQueue<int> queue (32);

    for (int i = 0; i < 10000; ++i)
        queue.push (i);

    int expected = 0;
    queue.drain ([&] (int& v) {
        EXPECT_EQ (v, expected++);
        return ThreadTokenQueue<int>::Step::Continue;
    });
    EXPECT_EQ (expected, 10000);
}
