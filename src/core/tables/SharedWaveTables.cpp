#include "core/tables/SharedWaveTables.h"

#include <juce_core/juce_core.h>

#include <cmath>
#include <mutex>

namespace tovel
{

float SharedWaveTables::sineTable[tableSize] {};
float SharedWaveTables::triangleTable[tableSize] {};
float SharedWaveTables::rampTable[tableSize] {};
float SharedWaveTables::squareTable[tableSize] {};
float SharedWaveTables::randomTable[tableSize] {};
std::atomic<bool> SharedWaveTables::filled { false };

namespace
{
constexpr float pi = 3.1415927f;
constexpr float sineStep = 0.00390625f;  // 1 / 256
constexpr float rampStep = 0.001953125f; // 1 / 512
constexpr int halfTable = SharedWaveTables::tableSize / 2;

void computeTables()
{
    for (int i = 0; i < SharedWaveTables::tableSize; ++i)
    {
        const auto x = (float) i;

        SharedWaveTables::sineTable[i] = 0.5f * std::cos (pi * x * sineStep) + 0.5f;
        SharedWaveTables::triangleTable[i] = i < halfTable ? 1.0f - 2.0f * x * rampStep : 2.0f * x * rampStep - 1.0f;
        SharedWaveTables::rampTable[i] = x * rampStep;
        SharedWaveTables::squareTable[i] = i < halfTable ? 1.0f : 0.0f;
    }

    juce::Random r;
    r.setSeedRandomly();
    r.nextFloat(); // the first value of a freshly seeded generator is discarded

    float step = 0.0f;

    for (int i = 0; i < SharedWaveTables::tableSize; ++i)
    {
        if (i % SharedWaveTables::randomStepLength == 0)
            step = r.nextFloat();

        SharedWaveTables::randomTable[i] = step;
    }
}
} // namespace

void SharedWaveTables::fill()
{
    // Modules can be built on two threads at once (restore and scripting): the tables are
    // computed exactly once, and a reader never sees them half rewritten.
    static std::once_flag once;

    std::call_once (once, [] {
        computeTables();
        filled.store (true, std::memory_order_release);
    });
}

} // namespace tovel
