/*
 * Checks how a gain ramp changes 16-bit and float sample data, through HybridSampleBuffer and
 * directly on mulc::AudioBufferInt16. Each test fills the buffers with a constant or a short list,
 * applies ramps and compares the samples left behind. The two formats space their steps
 * differently, so the same call has two sets of expected values. The last test also counts heap
 * allocations while the ramps run and addresses single channels.
 */
#include "codec/HybridSampleBuffer.h"
#include "support/AllocationGuard.h"

#include <gtest/gtest.h>

using namespace tovel;
using namespace velmora::test;

//==============================================================================
// Gain ramps: 16-bit data ends exactly at the end gain, float data takes the toolkit's step.

TEST (GainRamp, Int16RampEndsAtTheEndGainAndFloatRampUsesTheToolkitStep)
{
    HybridSampleBuffer int16 (false, 1, 5);
    HybridSampleBuffer floats (true, 1, 5);

    for (int i = 0; i < 5; ++i)
    {
        int16.getChannelBuffer (0).getWritePointer()[i] = 1000;
        floats.getFloatBuffer().setSample (0, i, 1.0f);
    }

    int16.applyGainRamp (0, 5, 0.0f, 1.0f);
    floats.applyGainRamp (0, 5, 0.0f, 1.0f);

    // With n samples the 16-bit ramp steps by (end - start) / (n - 1), here 0.25, so the fifth
    // sample gets gain 1. The float ramp steps by (end - start) / n, here 0.2, and stops at 0.8,
    // one step short of the end gain.
    const int16_t expectedInt16[] = { 0, 250, 500, 750, 1000 };
    const float expectedFloat[] = { 0.0f, 0.2f, 0.4f, 0.6f, 0.8f };

    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ (int16.getChannelBuffer (0).getReadPointer()[i], expectedInt16[i]) << i;
        EXPECT_NEAR (floats.getFloatBuffer().getSample (0, i), expectedFloat[i], 1.0e-6f) << i;
    }
}

TEST (GainRamp, Int16Cases)
{
    // The step comes from the requested count, not from the buffer size: 10 samples from 0 to 1
    // step by 1/9, so the five that exist become 0, 111, 222, 333 and 444. In the truncation row
    // -999 * 0.5 is -499.5, which must give -499.
    const struct
    {
        const char* name;
        std::vector<int16_t> input;
        int numSamples;
        float start, end;
        std::vector<int16_t> expected;
    } cases[] = {
        { "one sample takes the start gain", { 1000, 1000 }, 1, 0.5f, 1.0f, { 500, 1000 } },
        { "a ramp longer than the buffer keeps its step", { 1000, 1000, 1000, 1000, 1000 }, 10, 0.0f, 1.0f, { 0, 111, 222, 333, 444 } },
        { "negative samples truncate toward zero", { -999, -999, -999 }, 3, 0.5f, 0.5f, { -499, -499, -499 } },
        { "a gain above 1 saturates instead of wrapping", { 30000, -30000 }, 2, 2.0f, 2.0f, { 32767, -32768 } },
        { "no samples, no change", { 1000 }, 0, 0.0f, 0.0f, { 1000 } },
        { "a negative count, no change", { 1000 }, -3, 0.0f, 0.0f, { 1000 } },
    };

    for (const auto& c : cases)
    {
        mulc::AudioBufferInt16 b ((int) c.input.size());

        for (size_t i = 0; i < c.input.size(); ++i)
            b.getWritePointer()[i] = c.input[i];

        b.applyGainRamp (c.numSamples, c.start, c.end);

        for (size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_EQ (b.getReadPointer ((int) i)[0], c.expected[i]) << c.name << " at " << i;
    }

    // A buffer without samples must accept a positive count and stay empty.
    mulc::AudioBufferInt16 empty;
    empty.applyGainRamp (4, 0.0f, 1.0f);
    EXPECT_EQ (empty.size(), 0);
}

TEST (GainRamp, ChannelsAndBounds)
{
    VELMORA_REQUIRE_ALLOCATION_GUARD();

    HybridSampleBuffer mono (true, 1, 4);
    HybridSampleBuffer stereo16 (false, 2, 4);
    mono.getFloatBuffer().clear();

    for (int i = 0; i < 4; ++i)
    {
        mono.getFloatBuffer().setSample (0, i, 1.0f);
        stereo16.getChannelBuffer (0).getWritePointer()[i] = 100;
        stereo16.getChannelBuffer (1).getWritePointer()[i] = 100;
    }

    {
        AllocationGuard guard;
        mono.applyGainRamp (1, 4, 0.0f, 0.0f);     // no second channel: nothing
        mono.applyGainRamp (0, 8, 0.0f, 1.0f);     // longer than the buffer: clipped, same step
        stereo16.applyGainRamp (1, 4, 0.0f, 0.0f); // second channel only
        stereo16.applyGainRamp (2, 4, 0.0f, 0.0f); // no such channel
        EXPECT_EQ (guard.getNumAllocations(), 0);
    }

    // Eight samples were asked for, so the step is 1/8 although four exist. Had the count been
    // clipped before the step was worked out, the values would be 0, 0.25, 0.5 and 0.75.
    const float expectedMono[] = { 0.0f, 0.125f, 0.25f, 0.375f };

    for (int i = 0; i < 4; ++i)
    {
        EXPECT_NEAR (mono.getFloatBuffer().getSample (0, i), expectedMono[i], 1.0e-6f);
        EXPECT_EQ (stereo16.getChannelBuffer (0).getReadPointer()[i], 100);
        EXPECT_EQ (stereo16.getChannelBuffer (1).getReadPointer()[i], 0);
    }

    EXPECT_EQ (stereo16.getNumSamples(), 4);
    EXPECT_EQ (mono.getNumSamples(), 4);
}
