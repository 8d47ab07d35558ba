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
constexpr int halfTable = SharedWaveTables::tableSize / 2;

void computeTables()
{
    for (int i = 0; i < SharedWaveTables::tableSize; ++i)
    {
        // The sine is evaluated in double precision and rounded once, so every entry is the
        // nearest float to 0.5 cos (pi i / 256) + 0.5; the other shapes are exact in floats.
        const double x = (double) i;

        SharedWaveTables::sineTable[i] = (float) (0.5 * std::cos (juce::MathConstants<double>::pi * x / 256.0) + 0.5);
        SharedWaveTables::triangleTable[i] = i < halfTable ? 1.0f - (float) (2.0 * x) / 512.0f : (float) (2.0 * x) / 512.0f - 1.0f;
        SharedWaveTables::rampTable[i] = (float) x / 512.0f;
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
