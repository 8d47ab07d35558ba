/*
 * Checks the contents of the shared wave tables and that they stay the same once filled. Creating
 * an LFO through the factory fills them, and selected entries are then compared with known values.
 * A snapshot taken afterwards must still match after another LFO, a wave synth and several
 * concurrent fills.
 */
#include "core/factories/ModulatorSynthChainFactoryType.h"
#include "core/factories/TimeVariantModulatorFactoryType.h"
#include "core/tables/SharedWaveTables.h"
#include "support/TestProcessors.h"

#include <cstring>
#include <memory>
#include <thread>
#include <vector>

using namespace tovel;
using namespace velmora::test;

namespace
{
/** All five tables, copied. */
std::vector<float> snapshot()
{
    std::vector<float> all;

    // The fixed order lets a single == between two snapshots compare every entry of every table.
    for (const float* t : { SharedWaveTables::sineTable, SharedWaveTables::triangleTable, SharedWaveTables::rampTable,
                            SharedWaveTables::squareTable, SharedWaveTables::randomTable })
        all.insert (all.end(), t, t + SharedWaveTables::tableSize);

    return all;
}
} // namespace

TEST (SharedWaveTables, TheFirstLfoFillsTheTablesOnceForEveryoneAfter)
{
    TestMainController mc;
    TestProcessor owner (&mc, "owner");
    TimeVariantModulatorFactoryType timeVariant (Modulation::GainMode, &owner);

    std::unique_ptr<Processor> lfo (timeVariant.createProcessorByType ("LFO", "lfo"));
    // Stops here if creating the LFO did not fill the tables, as everything below reads them.
    ASSERT_TRUE (SharedWaveTables::isFilled());

    struct Entry
    {
        const float* table;
        int index;
        float value;
    };

    // The ramp is index / 512, so 511 gives 0.998046875. The triangle falls to 0 at 256 and climbs
    // again: 1 - 255 / 256 = 0.00390625, and 255 / 256 = 0.99609375 at 511. The sine entries fit
    // (1 + cos) / 2, which is 0.5 a quarter of the way in.
    const Entry entries[] = {
        { SharedWaveTables::sineTable, 0, 1.0f },
        { SharedWaveTables::sineTable, 256, 0.0f },
        { SharedWaveTables::sineTable, 128, 0.5f },
        { SharedWaveTables::triangleTable, 0, 1.0f },
        { SharedWaveTables::triangleTable, 255, 0.00390625f },
        { SharedWaveTables::triangleTable, 256, 0.0f },
        { SharedWaveTables::triangleTable, 511, 0.99609375f },
        { SharedWaveTables::rampTable, 0, 0.0f },
        { SharedWaveTables::rampTable, 256, 0.5f },
        { SharedWaveTables::rampTable, 511, 0.998046875f },
        { SharedWaveTables::squareTable, 255, 1.0f },
        { SharedWaveTables::squareTable, 256, 0.0f },
    };

    for (const auto& e : entries)
        EXPECT_NEAR (e.table[e.index], e.value, 1.0e-7f) << e.index;

    // Random steps: 16 values in [0, 1), each held for 32 entries.
    const float* random = SharedWaveTables::randomTable;
    int numChanges = 0;

    for (int i = 0; i < SharedWaveTables::tableSize; ++i)
    {
        EXPECT_GE (random[i], 0.0f);
        EXPECT_LT (random[i], 1.0f);

        // Entries 1 to 31 must repeat entry 0, and entry 32 may start a new value. Index 0 has no
        // predecessor, hence the i > 0 below.
        if (i % 32 != 0)
            EXPECT_EQ (random[i], random[i - 1]) << i;
        else if (i > 0 && random[i] != random[i - 1])
            ++numChanges;
    }

    // Sixteen steps have 15 boundaries, so this tolerates one where the value happens to repeat.
    EXPECT_GE (numChanges, 14); // two equal neighbours in a row are possible, not likely

    // Later modules, and a second fill from several threads at once, change nothing.
    const auto before = snapshot();
    std::unique_ptr<Processor> secondLfo (timeVariant.createProcessorByType ("LFO", "lfo2"));
    ModulatorSynthChainFactoryType generators (4, &owner);
    std::unique_ptr<Processor> waveSynth (generators.createProcessorByType ("WaveSynth", "wave"));
    ASSERT_NE (waveSynth, nullptr);

    std::vector<std::thread> threads;

    // The tables are already filled here, so all four calls must leave them as they are.
    for (int i = 0; i < 4; ++i)
        threads.emplace_back ([] { SharedWaveTables::fill(); });

    // Joined first, so that no fill is still running when the tables are read again.
    for (auto& t : threads)
        t.join();

    EXPECT_EQ (snapshot(), before);
}
