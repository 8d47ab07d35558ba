/*
 * Tests the ring that audio blocks are written into for analysis, and the lock that keeps its
 * writes and resizes apart. A lock is held by a guard that lives until the end of its block, so
 * the scopes in these tests decide who meets whom. Nobody waits for that lock: a block that meets
 * a resize is dropped, while a resize that meets another one is done later by the message loop.
 * Blocks of counting samples show by their values where each sample ended up.
 */
#include "support/MessageThread.h"
#include "tools/AnalyserRingBuffer.h"

#include <gtest/gtest.h>

#include <limits>
#include <thread>

using namespace tovel;

namespace
{
/** A ramp 1, 2, 3, ... on channel 0 and its negative on channel 1, so positions can be read back. */
juce::AudioSampleBuffer makeCountingBlock (int numSamples, int first)
{
    juce::AudioSampleBuffer b (2, numSamples);

    for (int i = 0; i < numSamples; ++i)
    {
        // With first = 1, index 0 holds 1 and -1, so a written sample can't be mistaken for
        // silence or for the other channel.
        b.setSample (0, i, (float) (first + i));
        b.setSample (1, i, -(float) (first + i));
    }

    return b;
}

} // namespace

//==============================================================================
TEST (TryOnlyReadWriteLock, ReadersShareWritersExcludeAndNobodyWaits)
{
    TryOnlyReadWriteLock lock;

    {
        TryOnlyReadWriteLock::ScopedTryReadLock r1 (lock), r2 (lock);
        EXPECT_TRUE (r1.ownsLock() && r2.ownsLock());

        TryOnlyReadWriteLock::ScopedTryWriteLock w (lock);
        EXPECT_FALSE (w.ownsLock()) << "a writer never enters while someone reads";
    }

    {
        TryOnlyReadWriteLock::ScopedTryWriteLock w (lock);
        ASSERT_TRUE (w.ownsLock());

        TryOnlyReadWriteLock::ScopedTryReadLock r (lock);
        EXPECT_FALSE (r.ownsLock()) << "a reader never enters while a writer holds it";

        {
            TryOnlyReadWriteLock::ScopedTryWriteLock second (lock);
            EXPECT_FALSE (second.ownsLock()) << "a second writer never enters: it may be another thread";
        }

        EXPECT_TRUE (lock.isWriteLocked()) << "the refused guard leaves the first writer's hold";
    }

    // Both blocks have ended, so every hold must be given back; a refused guard that also released
    // would leave the reader count off zero.
    EXPECT_FALSE (lock.isWriteLocked());
    EXPECT_EQ (lock.getNumReaders(), 0);
}

TEST (AnalyserRingBuffer, WritesWrapAroundAndKeepTheFirstRingSizeSamples)
{
    struct Case
    {
        const char* name;
        int ringSize, samplesBefore, blockSize, expectedPosition;
    };

    // The position after a block is (samplesBefore + min (blockSize, ringSize)) % ringSize: 2000 +
    // 100 = 2100 wraps to 52, and 3000 is cut to 2048, which comes back to 0.
    const Case cases[] = {
        { "fits", 2048, 0, 100, 100 },
        { "wraps", 2048, 2000, 100, 52 },
        { "longer than the ring", 2048, 0, 3000, 0 },
        { "exactly the ring", 1024, 10, 1024, 10 },
    };

    for (const auto& c : cases)
    {
        AnalyserRingBuffer ring;
        ring.setRequestedSize (c.ringSize);

        // The filler starts at 100000, far above the values of the block under test, so an old
        // sample can't pass for a new one.
        if (c.samplesBefore > 0)
            ring.write (makeCountingBlock (c.samplesBefore, 100000), 0, c.samplesBefore);

        const auto block = makeCountingBlock (c.blockSize, 1);
        ring.write (block, 0, c.blockSize);
        EXPECT_EQ (ring.getWritePosition(), c.expectedPosition) << c.name;

        // Every written sample of the block sits where the ring's position put it.
        const int written = juce::jmin (c.blockSize, c.ringSize);
        const auto& data = ring.getReadBuffer();

        for (int i = 0; i < written; ++i)
        {
            const int at = (c.samplesBefore + i) % c.ringSize;
            ASSERT_EQ (data.getSample (0, at), (float) (1 + i)) << c.name << " " << i;
            ASSERT_EQ (data.getSample (1, at), -(float) (1 + i)) << c.name << " " << i;
        }
    }
}

TEST (AnalyserRingBuffer, AResizeThatMeetsAnotherResizeWaitsForTheMessageLoop)
{
    AnalyserRingBuffer ring;
    ring.setRequestedSize (256);

    {
        // Another thread is in the middle of a resize.
        TryOnlyReadWriteLock::ScopedTryWriteLock resizing (ring.getLock());
        ASSERT_TRUE (resizing.ownsLock());

        // The join happens while the write lock is still held, so a resize that waited for the
        // lock would hang the test here.
        std::thread other ([&] { ring.setRequestedSize (1024); });
        other.join();

        EXPECT_EQ (ring.getCurrentSize(), 256) << "two resizes never run at once";
        EXPECT_EQ (ring.getReadBuffer().getNumSamples(), 256);
    }

    EXPECT_TRUE (velmora::test::pumpUntil ([&] { return ring.getCurrentSize() == 1024; })) << "the refused resize comes later";
}

TEST (AnalyserRingBuffer, EmptyLockedOrMonoSources)
{
    AnalyserRingBuffer ring;
    EXPECT_EQ (ring.getCurrentSize(), -1);

    const auto block = makeCountingBlock (64, 1);
    ring.write (block, 0, 64); // no ring yet: nothing, no crash
    EXPECT_EQ (ring.getWritePosition(), 0);

    ring.setRequestedSize (256);

    {
        // The write below runs on the very thread that holds the lock, so it has to give up
        // instead of waiting.
        TryOnlyReadWriteLock::ScopedTryWriteLock resizing (ring.getLock());
        ring.write (block, 0, 64);
    }

    EXPECT_EQ (ring.getWritePosition(), 0) << "a write that meets a resize drops its block";

    juce::AudioSampleBuffer mono (1, 16);
    mono.clear();
    mono.setSample (0, 3, 0.5f);
    // The position is still 0, so sample 3 of the source lands at index 3 of both channels.
    ring.write (mono, 0, 16);
    EXPECT_EQ (ring.getReadBuffer().getSample (1, 3), 0.5f) << "a mono source fills both channels";

    // A request beyond the limit is clamped to maxSize, not refused.
    ring.setRequestedSize (std::numeric_limits<int>::max());
    EXPECT_EQ (ring.getCurrentSize(), AnalyserRingBuffer::maxSize);
}
