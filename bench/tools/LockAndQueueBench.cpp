// The engine's spin read-write lock and lock-free queues beside the references they replace:
// std::shared_mutex and the raw moodycamel queues, measured in the same run.

#include "tools/BoundedMpscQueue.h"
#include "tools/LockfreeQueue.h"
#include "tools/SpinReadWriteLock.h"
#include "tools/ThreadTokenQueue.h"

#include <benchmark/benchmark.h>
#include <concurrentqueue/concurrentqueue.h>
#include <readerwriterqueue/readerwriterqueue.h>

#include <mutex>
#include <shared_mutex>

namespace
{
// Times each engine primitive and its reference with the same loop body, so the two figures differ
// only by the primitive. The lock benchmarks share the two locks and the guarded value at
// namespace scope, because the library runs the function once per thread and a local lock would
// never be contended. Each queue benchmark builds its own queue and uses it from one thread, so
// those figures show cost without contention.
tovel::SpinReadWriteLock spinLock;
std::shared_mutex sharedMutex;
// Written only under the write side of whichever lock is being timed. Both read-mostly benchmarks
// can share it because benchmarks run one after another.
int guardedValue = 0;

void SpinReadLock (benchmark::State& state)
{
    for (auto _ : state)
    {
        tovel::SpinReadWriteLock::ScopedReadLock r (spinLock, true);
        benchmark::DoNotOptimize (guardedValue);
    }
}

void SharedMutexRead (benchmark::State& state)
{
    for (auto _ : state)
    {
        std::shared_lock<std::shared_mutex> r (sharedMutex);
        benchmark::DoNotOptimize (guardedValue);
    }
}

void SpinTryReadLock (benchmark::State& state)
{
    for (auto _ : state)
    {
        // The result goes to DoNotOptimize so that the attempt has a visible use; the guarded
        // value is not read here.
        tovel::SpinReadWriteLock::ScopedTryReadLock r (spinLock);
        benchmark::DoNotOptimize (r.ownsLock());
    }
}

void SharedMutexTryRead (benchmark::State& state)
{
    for (auto _ : state)
    {
        std::shared_lock<std::shared_mutex> r (sharedMutex, std::try_to_lock);
        benchmark::DoNotOptimize (r.owns_lock());
    }
}

// Readers on every thread, a write from thread 0 every 64 iterations.
void SpinReadMostly (benchmark::State& state)
{
    // Local, so each thread has its own count. The thread test comes first in the condition, so
    // only thread 0 advances it: 1 to 63 read, 64 & 63 is 0 and writes, then again at 128.
    int n = 0;

    for (auto _ : state)
    {
        if (state.thread_index() == 0 && (++n & 63) == 0)
        {
            tovel::SpinReadWriteLock::ScopedWriteLock w (spinLock);
            ++guardedValue;
        }
        else
        {
            tovel::SpinReadWriteLock::ScopedReadLock r (spinLock, true);
            benchmark::DoNotOptimize (guardedValue);
        }
    }
}

void SharedMutexReadMostly (benchmark::State& state)
{
    int n = 0;

    for (auto _ : state)
    {
        if (state.thread_index() == 0 && (++n & 63) == 0)
        {
            std::unique_lock<std::shared_mutex> w (sharedMutex);
            ++guardedValue;
        }
        else
        {
            std::shared_lock<std::shared_mutex> r (sharedMutex);
            benchmark::DoNotOptimize (guardedValue);
        }
    }
}

void LockfreeQueuePushPop (benchmark::State& state)
{
    tovel::LockfreeQueue<int> queue (8192);
    int v = 0;

    for (auto _ : state)
    {
        // One in, one out: the queue never holds more than one element, so its capacity of 8192 is
        // not put to the test.
        queue.push (1);
        queue.pop (v);
        benchmark::DoNotOptimize (v);
    }
}

void RawReaderWriterQueuePushPop (benchmark::State& state)
{
    moodycamel::ReaderWriterQueue<int> queue (8192);
    int v = 0;

    for (auto _ : state)
    {
        queue.try_enqueue (1);
        queue.try_dequeue (v);
        benchmark::DoNotOptimize (v);
    }
}

void BoundedMpscQueuePushPop (benchmark::State& state)
{
    tovel::BoundedMpscQueue<int> queue (8192);
    int v = 0;

    for (auto _ : state)
    {
        queue.push (1);
        queue.pop (v);
        benchmark::DoNotOptimize (v);
    }
}

void RawConcurrentQueuePushPop (benchmark::State& state)
{
    moodycamel::ConcurrentQueue<int> queue (8192);
    int v = 0;

    for (auto _ : state)
    {
        queue.try_enqueue (1);
        queue.try_dequeue (v);
        benchmark::DoNotOptimize (v);
    }
}

void ThreadTokenQueuePushDrain (benchmark::State& state)
{
    tovel::ThreadTokenQueue<int> queue (1024);
    int sum = 0;

    for (auto _ : state)
    {
        for (int i = 0; i < 32; ++i)
            queue.push (i);

        // Returning Continue keeps the drain going past each element; a full pass adds 0 + 1 + ...
        // + 31 = 496 to the sum.
        queue.drain ([&] (int& v) { sum += v; return tovel::ThreadTokenQueue<int>::Step::Continue; });
    }

    benchmark::DoNotOptimize (sum);
    // An iteration moves 32 elements, so the item rate is per element while the reported time is
    // per batch.
    state.SetItemsProcessed (state.iterations() * 32);
}

void RawConcurrentQueuePushDrain (benchmark::State& state)
{
    moodycamel::ConcurrentQueue<int> queue (1024);
    int sum = 0, v = 0;

    for (auto _ : state)
    {
        for (int i = 0; i < 32; ++i)
            queue.enqueue (i);

        // Takes 33 calls per batch: 32 that deliver and a last one that finds the queue empty and
        // ends the loop.
        while (queue.try_dequeue (v))
            sum += v;
    }

    benchmark::DoNotOptimize (sum);
    state.SetItemsProcessed (state.iterations() * 32);
}
} // namespace

BENCHMARK (SpinReadLock);
BENCHMARK (SharedMutexRead);
BENCHMARK (SpinTryReadLock);
BENCHMARK (SharedMutexTryRead);
// Wall time counts the time a thread spends blocked, which CPU time would leave out.
BENCHMARK (SpinReadMostly)->Threads (1)->Threads (2)->UseRealTime();
BENCHMARK (SharedMutexReadMostly)->Threads (1)->Threads (2)->UseRealTime();
BENCHMARK (LockfreeQueuePushPop);
BENCHMARK (RawReaderWriterQueuePushPop);
BENCHMARK (BoundedMpscQueuePushPop);
BENCHMARK (RawConcurrentQueuePushPop);
BENCHMARK (ThreadTokenQueuePushDrain);
BENCHMARK (RawConcurrentQueuePushDrain);

// Defines main(), so this source cannot be linked together with BenchMain.cpp, which defines its
// own.
BENCHMARK_MAIN();
