#include "support/AllocationGuard.h"
#include "tv_modules/dsp/DelayLine.h"
#include "tv_modules/dsp/OnePoleSmoother.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

using namespace tovel;

namespace
{
/** Runs an impulse through the line and returns the index of the first non-zero output. */
template <class Line>
int impulseArrival (Line& line, int length)
{
    for (int i = 0; i < length; ++i)
        if (line.processSample (i == 0 ? 1.0f : 0.0f) != 0.0f)
            return i;

    return -1;
}
} // namespace

TEST (DelayLine, DelaysAreLimitedToTheBuffer)
{
    struct Case
    {
        int requested, expected;
    };

    for (const auto& c : { Case { 20000, 16383 }, Case { 16383, 16383 }, Case { -5, 0 }, Case { 0, 0 } })
    {
        auto line = std::make_unique<DelayLine<16384>>();
        line->setDelayTimeSamples (c.requested);
        EXPECT_EQ (line->getDelayTimeSamples(), c.expected) << c.requested;
    }

    auto big = std::make_unique<DelayLine<65536>>();
    big->setDelayTimeSamples (70000);
    EXPECT_EQ (big->getDelayTimeSamples(), 65535);

    // A time beyond the buffer is the longest delay, not an overflowed integer.
    big->setFadeLength (0);
    big->setSampleRate (44100.0);
    big->setDelayTimeSeconds (1.0e9);
    EXPECT_EQ (big->getDelayTimeSamples(), 65535);
    big->setDelayTimeSeconds (std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ (big->getDelayTimeSamples(), 0);
}

TEST (DelayLine, AnImpulseComesOutExactlyTheDelayLater)
{
    for (const int n : { 0, 1, 7, 441, 16383 })
    {
        auto line = std::make_unique<DelayLine<16384>>();
        line->setFadeLength (0);
        line->setDelayTimeSamples (n);
        EXPECT_EQ (impulseArrival (*line, 20000), n);
    }

    // The node graph's line: no lock, same timing; and a line that jumps instead of fading.
    auto nodeLine = std::make_unique<DelayLine<2048, juce::DummyCriticalSection>>();
    nodeLine->setFadeLength (0);
    nodeLine->setDelayTimeSamples (300);
    EXPECT_EQ (impulseArrival (*nodeLine, 2048), 300);

    auto jumping = std::make_unique<DelayLine<1024, juce::SpinLock, false>>();
    jumping->setDelayTimeSamples (10);
    EXPECT_FALSE (jumping->isCrossfading());
    EXPECT_EQ (impulseArrival (*jumping, 1024), 10);

    // With the crossfade, the block form after the fade is the plain delay too.
    auto faded = std::make_unique<DelayLine<4096>>();
    faded->setFadeLength (64);
    faded->setDelayTimeSeconds (0.01); // 441 samples at the default rate
    std::vector<float> silence (64, 0.0f);
    faded->processBlock (silence.data(), 64);
    EXPECT_FALSE (faded->isCrossfading());
    EXPECT_EQ (impulseArrival (*faded, 1000), 441);
}

TEST (DelayLine, AChangeDuringACrossfadeAppliesWhenTheFadeEnds)
{
    constexpr int blockSize = 64;

    struct Case
    {
        int first, second;
    };

    // The second change to 0 samples is the case a "0 = nothing pending" marker would drop.
    for (const auto& c : { Case { 100, 200 }, Case { 100, 0 } })
    {
        auto line = std::make_unique<DelayLine<16384>>();
        line->setFadeLength (blockSize); // as an effect prepared for 64-sample blocks sets it
        line->setDelayTimeSamples (c.first);
        ASSERT_TRUE (line->isCrossfading());

        std::vector<float> block (blockSize, 0.0f);
        line->processBlock (block.data(), 1);
        line->setDelayTimeSamples (c.second);

        EXPECT_EQ (line->getDelayTimeSamples(), c.first) << "the running fade finishes first";
        EXPECT_TRUE (line->hasPendingDelay());

        line->processBlock (block.data(), blockSize - 1);
        EXPECT_EQ (line->getDelayTimeSamples(), c.second) << "taken at the end of the fade";
        EXPECT_FALSE (line->hasPendingDelay());

        line->processBlock (block.data(), blockSize);
        EXPECT_FALSE (line->isCrossfading());
        EXPECT_EQ (impulseArrival (*line, 1000), c.second);
    }
}

TEST (DelayLine, CrossfadeMovesLinearlyFromTheOldToTheNewTap)
{
    auto line = std::make_unique<DelayLine<1024>>();
    line->setFadeLength (0);
    line->setDelayTimeSamples (10);

    // A constant 1 on the old tap, silence on the new one: the output falls in L equal steps.
    std::vector<float> ones (100, 1.0f);
    line->processBlock (ones.data(), 100);

    line->setFadeLength (8);
    line->setDelayTimeSamples (500);

    for (int i = 0; i < 8; ++i)
        EXPECT_FLOAT_EQ (line->processSample (1.0f), 1.0f - (float) i / 8.0f) << i;

    EXPECT_FALSE (line->isCrossfading());
}

TEST (DelayLine, ClearSilencesTheLineAndKeepsTheDelay)
{
    auto line = std::make_unique<DelayLine<1024>>();
    line->setFadeLength (0);
    line->setDelayTimeSamples (20);

    for (int i = 0; i < 10; ++i)
        line->processSample (1.0f);

    line->clear();
    EXPECT_EQ (line->getDelayTimeSamples(), 20);
    EXPECT_EQ (impulseArrival (*line, 100), 20);
}

TEST (DelayLine, ProcessingAllocatesNothing)
{
    VELMORA_REQUIRE_ALLOCATION_GUARD();

    auto line = std::make_unique<DelayLine<16384>>();
    line->setSampleRate (44100.0);
    line->setFadeLength (512);
    std::vector<float> block (512, 0.5f);
    bool pendingSeen = false, fadeSeen = false;

    {
        velmora::test::AllocationGuard guard;

        // Every path a block can take: a crossfade, a change that waits for the running
        // crossfade to end and then starts its own, single samples inside a fade, a plain block,
        // a time in seconds and a clear.
        line->setDelayTimeSamples (300);
        line->processBlock (block.data(), 200);
        line->setDelayTimeSamples (30);
        pendingSeen = line->hasPendingDelay();
        line->processBlock (block.data(), 512);
        fadeSeen = line->isCrossfading();

        for (int i = 0; i < 64; ++i)
            line->processSample (0.25f);

        line->processBlock (block.data(), 512);
        line->setFadeLength (0);
        line->setDelayTimeSeconds (0.01);
        line->processBlock (block.data(), 512);
        line->clear();

        EXPECT_EQ (guard.getNumAllocations(), 0);
    }

    EXPECT_TRUE (pendingSeen);
    EXPECT_TRUE (fadeSeen);
    EXPECT_EQ (line->getDelayTimeSamples(), 441);

    // The negative control: a line made on the heap inside the guard is seen.
    velmora::test::AllocationGuard guard;
    auto another = std::make_unique<DelayLine<16>>();
    EXPECT_GT (guard.getNumAllocations(), 0);
}

TEST (DelayLine, TimeChangesFromAnotherThreadMeetWholeBlocks)
{
    // The effect's case: the message thread sets times while the audio thread processes.
    auto line = std::make_unique<DelayLine<16384>>();
    OnePoleSmoother smoother;
    smoother.setSampleRate (44100.0);
    line->setFadeLength (64);
    std::atomic<bool> running { true };

    std::thread setter ([&] {
        for (int i = 0; running.load(); ++i)
        {
            line->setDelayTimeSamples ((i * 37) % 20000);
            line->setDelayTimeSeconds (0.001 * (i % 50));
            smoother.setSmoothingTime ((float) (i % 20));
            std::this_thread::yield();
        }
    });

    std::vector<float> block (64, 0.5f);
    bool finite = true;

    for (int b = 0; b < 2000; ++b)
    {
        line->processBlock (block.data(), 64);
        smoother.smoothBuffer (block.data(), 64);

        for (auto x : block)
            finite = finite && std::isfinite (x) && std::abs (x) <= 1.0f;
    }

    running = false;
    setter.join();
    EXPECT_TRUE (finite);
}
