// The branch-free float sanitiser beside a branching reference (std::isnormal per value) and a
// plain copy of the same block, measured in the same run.

#include "tools/FloatSanitizers.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
constexpr int blockSize = 512;

/** A block in which every fourth value is a denormal, infinity or NaN, so a branching loop
    cannot predict its way through. */
std::vector<float> makeBlock()
{
    std::vector<float> block (blockSize);
    juce::Random random (42);

    for (auto& v : block)
    {
        switch (random.nextInt (16))
        {
            case 0: v = 1.0e-40f; break;
            case 1: v = INFINITY; break;
            case 2: v = NAN; break;
            case 3: v = -0.0f; break;
            default: v = random.nextFloat() * 2.0f - 1.0f; break;
        }
    }

    return block;
}

void SanitizeArray (benchmark::State& state)
{
    const auto source = makeBlock();
    std::vector<float> block (blockSize);

    for (auto _ : state)
    {
        std::memcpy (block.data(), source.data(), sizeof (float) * blockSize);
        tovel::FloatSanitizers::sanitizeArray (block.data(), blockSize);
        benchmark::DoNotOptimize (block.data());
        benchmark::ClobberMemory();
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
}

void BranchingReference (benchmark::State& state)
{
    const auto source = makeBlock();
    std::vector<float> block (blockSize);

    for (auto _ : state)
    {
        std::memcpy (block.data(), source.data(), sizeof (float) * blockSize);

        for (auto& v : block)
            if (! std::isnormal (v))
                v = 0.0f;

        benchmark::DoNotOptimize (block.data());
        benchmark::ClobberMemory();
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
}

void CopyOnly (benchmark::State& state)
{
    const auto source = makeBlock();
    std::vector<float> block (blockSize);

    for (auto _ : state)
    {
        std::memcpy (block.data(), source.data(), sizeof (float) * blockSize);
        benchmark::DoNotOptimize (block.data());
        benchmark::ClobberMemory();
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
}
} // namespace

BENCHMARK (SanitizeArray);
BENCHMARK (BranchingReference);
BENCHMARK (CopyOnly);
