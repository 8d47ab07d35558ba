#include "sampler/SamplePositions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

using namespace tovel;

namespace
{
uint32_t bitsOf (float x)
{
    uint32_t b;
    std::memcpy (&b, &x, sizeof (b));
    return b;
}

/** The running sum the voice made one add at a time: what the runs must reproduce bit for bit,
    written four or (where the processor runs AVX2) eight at a time. */
void expectRunningSum (float start, float delta, int n)
{
    for (const bool wide : { false, true })
    {
        if (wide && ! processorRunsAvx2())
            continue;

        std::vector<float> positions ((size_t) n + 3);
        const float end = sumPositions (start, delta, positions.data(), n, wide);
        float p = start;

        for (int i = 0; i < n; ++i)
        {
            ASSERT_EQ (bitsOf (positions[(size_t) i]), bitsOf (p)) << "start " << start << ", delta " << delta << ", position " << i << (wide ? ", wide" : "");
            p += delta;
        }

        EXPECT_EQ (bitsOf (end), bitsOf (p)) << "start " << start << ", delta " << delta << ", after " << n << (wide ? ", wide" : "");
    }
}
} // namespace

TEST (SamplePositions, RunsGiveTheBitsOfTheRunningSum)
{
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();

    // Ratios of a voice, exact and inexact steps, steps that vanish at large positions, the
    // half-way steps where rounding to even alternates, binade edges and values no voice plays.
    const std::vector<std::pair<float, float>> cases {
        { 0.0f, 1.0f },
        { 0.25f, 0.5f },
        { 0.3f, 1.05946309f },
        { 0.9999f, 0.749153538f },
        { 0.0f, 1.49830711f },
        { 0.5f, 16.0f },
        { 3.0e-5f, 0.0001f },
        { 1000.0f, 0.0f },
        { 511.99997f, 0.3f },
        { 1.0f, 1.0e-9f },
        { 8192.0f, 0.00048828125f }, // half a spacing at 8192
        { 8192.0f, 0.0014648438f },
        { 1.0f, 1.1920929e-7f }, // one and a half spacings; a whole one at 1
        { 4095.9998f, 0.0001f },
        { 0.0f, -0.5f },
        { -3.0f, 0.7f },
        { 1.0e-40f, 1.0e-41f },
        { nan, 1.0f },
        { 1.0f, nan },
        { inf, 1.0f },
        { 1.0f, inf },
        { 3.0e38f, 1.0e38f },
        { 1.5f, 3.0e7f },
        { 16777215.0f, 1.0f },
        { 2.0e7f, 0.9f },
        // Half-way from binade [8, 16) on: whole even and odd, from an even and an odd mantissa.
        { 0.0f, 1.00000048f },        // 1 + 4 x 2^-23
        { 0.0f, 1.00000143f },        // 1 + 12 x 2^-23
        { 8.00000095f, 1.00000143f }, // 8 + 2^-20: odd mantissa
        { 8.00000095f, 1.00000048f },
    };

    for (const auto& [start, delta] : cases)
        for (const int n : { 1, 3, 4, 9, 33, 128, 1500 })
            expectRunningSum (start, delta, n);

    std::mt19937 random (7);
    std::uniform_real_distribution<float> fraction (0.0f, 1.0f), ratio (0.0f, 4.0f);

    for (int i = 0; i < 3000; ++i)
        expectRunningSum (fraction (random), ratio (random), 1 + i % 600);

    // Positions in any binade with steps from far below their spacing (they vanish) to far above
    // it, short mantissas among them (exact halves): the step found by shifts for every distance
    // of the two exponents, and runs ending just short of or exactly at a binade's end.
    for (int i = 0; i < 8000; ++i)
    {
        const uint32_t positionExponent = 100 + random() % 60;
        uint32_t positionBits = (positionExponent << 23) | (random() & 0x7fffff);
        uint32_t deltaBits = ((positionExponent - 30 + random() % 32) << 23) | (random() & 0x7fffff);

        if (i % 3 == 0)
            deltaBits &= ~((1u << (random() % 24)) - 1u);

        if (i % 5 == 0)
            positionBits = ((positionExponent + 1) << 23) - random() % 200;

        float start, delta;
        std::memcpy (&start, &positionBits, sizeof (start));
        std::memcpy (&delta, &deltaBits, sizeof (delta));
        expectRunningSum (start, delta, 1 + (int) (random() % (i % 4 == 0 ? 600 : 64)));
    }
}
