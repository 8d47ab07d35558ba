#pragma once

#include <atomic>

namespace tovel
{

/** The five waveform tables the LFO modulator and the waveform generator read: sine, triangle,
    rising ramp, square and random steps, 512 values each in the range 0..1.

    The first module that needs them fills them; they never change afterwards, so the audio
    thread reads them without a lock. The random steps differ from run to run (a freshly seeded
    generator) but stay fixed within one process.
*/
struct SharedWaveTables
{
    static constexpr int tableSize = 512;

    /** Entries per value of the random steps. */
    static constexpr int randomStepLength = 32;

    /** 0.5 cos (pi i / 256) + 0.5: 1 at 0, 0 at 256. */
    static float sineTable[tableSize];

    /** Falls from 1 to 0 over the first half, rises from 0 over the second. */
    static float triangleTable[tableSize];

    /** i / 512. */
    static float rampTable[tableSize];

    /** 1 over the first half, 0 over the second. */
    static float squareTable[tableSize];

    /** A random value in [0, 1) held for 32 entries: 16 values in all. */
    static float randomTable[tableSize];

    /** [any thread, wait-free] True once the tables are filled. */
    static bool isFilled() noexcept { return filled.load (std::memory_order_acquire); }

    /** [message or loading thread] Computes the five tables and sets the filled flag.
        Callers test isFilled first; a second call (two modules built at the same time on two
        threads) leaves the tables as the first one made them. */
    static void fill();

private:
    static std::atomic<bool> filled;
};

} // namespace tovel
