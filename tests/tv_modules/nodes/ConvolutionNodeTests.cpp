/*
 * Checks a convolution node that processes audio in place: its lock, its reset, the loading of
 * impulses during playback and the exact output. An impulse is set after prepare and survives a
 * reset, which clears only the ringing. Two tests use threads, one to show that reset waits for
 * the convolver lock and one to load impulses while another thread processes. An allocation guard,
 * where the platform supports it, proves that process and reset do not allocate.
 */
#include "tv_modules/nodes/ConvolutionNode.h"

#include "support/AllocationGuard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace
{
using velmora::test::AllocationGuard;

// Returns the largest absolute sample over all channels, so a result of exactly 0 means that the
// whole block is silent.
float peakOf (const juce::AudioBuffer<float>& b)
{
    float peak = 0.0f;

    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        peak = juce::jmax (peak, b.getMagnitude (ch, 0, b.getNumSamples()));

    return peak;
}

TEST (ConvolutionNode, AnUnpreparedNodesResetOnlyTakesTheLock)
{
    plexa::filters::convolution node;
    std::atomic<bool> done { false };

    // The lock is taken before the thread starts, so the reset cannot slip through first.
    node.getConvolverLock().enter();
    std::thread resetter ([&] {
        node.reset();
        done = true;
    });

    // A reset that ignored the lock would be done well within this time, as an unprepared node has
    // no convolvers to clear.
    std::this_thread::sleep_for (std::chrono::milliseconds (50));
    EXPECT_FALSE (done.load()) << "the reset waits for the lock";

    node.getConvolverLock().exit();
    resetter.join();

    EXPECT_TRUE (done.load());
    EXPECT_EQ (node.getNumConvolvers(), 0);
}

TEST (ConvolutionNode, AfterAResetTheNextSilentBlockIsSilentWithoutAllocating)
{
    constexpr int blockSize = 256;
    plexa::filters::convolution node;
    node.prepare (2, blockSize);
    ASSERT_EQ (node.getNumConvolvers(), 2);

    // Long enough to keep ringing through the tail stage for many blocks.
    std::vector<float> impulse (20000);

    // The decay has a time constant of 4000 samples, about 16 blocks of 256, so the ringing is
    // still loud in the block after a click.
    for (size_t i = 0; i < impulse.size(); ++i)
        impulse[i] = std::exp (-(float) i / 4000.0f) * ((i % 7) < 3 ? 0.5f : -0.5f);

    node.setImpulseResponse (impulse.data(), (int) impulse.size());

    juce::AudioBuffer<float> block (2, blockSize);
    const auto playClick = [&] {
        block.clear();
        block.setSample (0, 0, 1.0f);
        // The second channel's click comes three samples later, so the two channels carry
        // different signals.
        block.setSample (1, 3, 1.0f);
        node.process (block);
    };

    // Without a reset the click rings into the following silent block.
    playClick();
    EXPECT_GT (peakOf (block), 0.1f);
    block.clear();
    node.process (block);
    ASSERT_GT (peakOf (block), 0.01f);

    playClick();
    {
        AllocationGuard guard;
        node.reset();
        // The block still holds the click's output because process works in place, so it has to be
        // cleared to serve as silent input.
        block.clear();
        node.process (block);

        if (AllocationGuard::isSupported())
        {
            EXPECT_EQ (guard.getNumAllocations(), 0);
            EXPECT_EQ (guard.getNumLockWaits(), 0);
        }
    }
    // The comparison is exact: even a faint remainder of the old tail would fail.
    EXPECT_EQ (peakOf (block), 0.0f);

    // The impulse is kept: the next click rings again.
    playClick();
    EXPECT_GT (peakOf (block), 0.1f);
}
} // namespace

namespace
{
TEST (ConvolutionNode, ImpulsesLoadWhileTheAudioThreadProcessesAndResets)
{
    constexpr int blockSize = 64;
    plexa::filters::convolution node;
    node.prepare (2, blockSize);

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 }, badBlocks { 0 };
    std::atomic<juce::int64> allocations { 0 };

    std::thread audio ([&] {
        juce::AudioBuffer<float> block (2, blockSize);
        // Created after the buffer so that the buffer's own memory is not counted. The main thread
        // allocates an impulse in each round meanwhile, so the count has to be this thread's
        // alone.
        AllocationGuard guard;

        while (! stop.load())
        {
            block.clear();
            block.setSample (0, 0, 1.0f);
            node.process (block);

            // Clicks are 64 samples apart and the impulse starts at 0.3 and decays, so overlapping
            // tails add up to less than 3. A peak above 100 can only be garbage.
            if (! std::isfinite (block.getMagnitude (0, 0, blockSize)) || block.getMagnitude (0, 0, blockSize) > 100.0f)
                ++badBlocks;

            if (++blocks % 3 == 0)
                node.reset();
        }

        allocations = guard.getNumAllocations();
    });

    // Impulses of changing lengths, some shorter than a block, some reaching the tail stage.
    for (int round = 0; round < 40; ++round)
    {
        // The lengths jump between 1 and 9000: round 0 gives 1 sample, round 1 gives 998, round 10
        // gives 971.
        std::vector<float> impulse ((size_t) (1 + (round * 997) % 9000));

        for (size_t i = 0; i < impulse.size(); ++i)
            impulse[i] = ((i + (size_t) round) % 5 < 2 ? 0.3f : -0.3f) / (1.0f + (float) i * 0.01f);

        node.setImpulseResponse (impulse.data(), (int) impulse.size());
        std::this_thread::sleep_for (std::chrono::microseconds (200));
    }

    stop = true;
    audio.join();

    EXPECT_GT (blocks.load(), 0);
    EXPECT_EQ (badBlocks.load(), 0);

    if (AllocationGuard::isSupported())
    {
        EXPECT_EQ (allocations.load(), 0);
    }
}
} // namespace

namespace
{
TEST (ConvolutionNode, BlocksOfAnySizeComeOutDelayedAndScaledByTheImpulse)
{
    // A single spike delays and halves: out[n] = in[n - delay] / 2 across block edges, in the head
    // stage (delay 2) and deep in the tail stage (delay 5000).
    juce::Random random (7);

    for (const int delay : { 2, 5000 })
    {
        std::vector<float> impulse ((size_t) delay + 1);
        impulse[(size_t) delay] = 0.5f;

        // The node is prepared for 64 samples, so these sizes cover blocks below, equal to and far
        // above the prepared size.
        for (const int blockSize : { 1, 7, 64, 65, 1000, 8192 })
        {
            // A new node for each size keeps the tail of the previous run out of the comparison.
            plexa::filters::convolution node;
            node.prepare (1, 64);
            node.setImpulseResponse (impulse.data(), (int) impulse.size());

            std::vector<float> in, out;
            juce::AudioBuffer<float> b (1, blockSize);

            // 12,000 samples are more than twice the longer delay, so the delayed signal is
            // compared over at least 7000 samples.
            while (in.size() < 12000)
            {
                for (int i = 0; i < blockSize; ++i)
                    b.setSample (0, i, random.nextFloat() - 0.5f);

                // The input is saved before process overwrites the buffer with the output.
                in.insert (in.end(), b.getReadPointer (0), b.getReadPointer (0) + blockSize);
                node.process (b);
                out.insert (out.end(), b.getReadPointer (0), b.getReadPointer (0) + blockSize);
            }

            float worst = 0.0f;

            // The first delay samples have no input behind them yet and must be silent.
            for (size_t n = 0; n < out.size(); ++n)
                worst = juce::jmax (worst, std::abs (out[n] - (n >= (size_t) delay ? 0.5f * in[n - (size_t) delay] : 0.0f)));

            EXPECT_LT (worst, 1.0e-4f) << "delay " << delay << ", block size " << blockSize;
        }
    }
}
} // namespace
