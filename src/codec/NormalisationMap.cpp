/*
 * Keeps one amount per chunk of 1024 samples and undoes the scaling when 16-bit values become
 * floats. The amounts live in the inline table or in a heap table, and a non-null heapTable is
 * what selects between them, so allocate() and swapWith() keep pointer, size and inline contents
 * in step. Lookups outside the table give 0, which means no scaling.
 */
#include "NormalisationMap.h"

#include "MulcConstants.h"

#include <array>
#include <cmath>

namespace mulc
{

namespace
{
// Corrupt files can carry any amount byte; a table keeps 1 / 2^n well-defined for all of them.
const std::array<float, 256>& getGainTable() noexcept
{
    // Built on the first call, with initialisation that C++ makes thread-safe. Entry 3 is 0.125;
    // from entry 150 on the result is too small for a float and becomes 0.
    static const auto table = [] {
        std::array<float, 256> t {};

        for (int i = 0; i < 256; ++i)
            t[(size_t) i] = std::ldexp (1.0f, -i);

        return t;
    }();

    return table;
}
} // namespace

float getNormalisationGain (uint8_t amount) noexcept
{
    return getGainTable()[amount];
}

NormalisationMap::NormalisationMap() noexcept = default;

void NormalisationMap::allocate (int numSamples)
{
    active = numSamples > 0;

    if (numSamples > constants::inlineAmountSamples)
    {
        // 20000 samples give 19 whole chunks and four more entries, 23 in all.
        const int newSize = (numSamples >> 10) + 4;

        // A table of the same size is kept together with its old amounts; only a new one starts
        // zeroed. Call clearAmounts() where old amounts must not survive.
        if (newSize != heapTableSize || heapTable == nullptr)
        {
            heapTable.calloc ((size_t) newSize);
            heapTableSize = newSize;
            std::fill (std::begin (inlineTable), std::end (inlineTable), uint8_t (0));
        }
    }
    else
    {
        // Freeing the heap table is what makes getTable() fall back to the inline one.
        heapTable.free();
        heapTableSize = 0;
    }
}

void NormalisationMap::swapWith (NormalisationMap& other) noexcept
{
    std::swap (threshold, other.threshold);
    std::swap (mode, other.mode);
    std::swap (offset, other.offset);
    std::swap (inlineTable, other.inlineTable);
    std::swap (heapTableSize, other.heapTableSize);
    heapTable.swapWith (other.heapTable);
    std::swap (active, other.active);
}

uint8_t NormalisationMap::getAmount (int chunkIndex) const noexcept
{
    if (chunkIndex < 0 || chunkIndex >= getTableSize())
        return 0;

    return getTable()[chunkIndex];
}

uint8_t NormalisationMap::getAmountForSample (int sampleIndex) const noexcept
{
    // Sample 1000 with offset 2048 lies at 3048 in the file block, which is chunk 2.
    return getAmount ((sampleIndex + offset) / constants::chunkSize);
}

void NormalisationMap::setAmount (int chunkIndex, uint8_t amount) noexcept
{
    if (chunkIndex >= 0 && chunkIndex < getTableSize())
        getTable()[chunkIndex] = amount;
}

void NormalisationMap::clearAmounts() noexcept
{
    std::fill (getTable(), getTable() + getTableSize(), uint8_t (0));
}

void NormalisationMap::convertToFloat (float* output, const int16_t* input, int position, int n) const noexcept
{
    if (! active)
    {
        for (int i = 0; i < n; ++i)
            output[i] = (float) input[i] / constants::int16Scale;

        return;
    }

    int i = 0;

    while (i < n)
    {
        const int chunkPosition = position + i + offset;
        // Each pass stops at a chunk border, so one amount holds for the whole inner loop. With
        // position 1000, offset 0 and n = 100, the first pass converts 24 samples of chunk 0 and
        // the second the other 76 from chunk 1.
        const int chunkEnd = std::min (n, i + constants::chunkSize - (chunkPosition % constants::chunkSize));
        const auto amount = getAmount (chunkPosition / constants::chunkSize);

        // Dividing by 32767 * 2^a gives the same float as dividing by 32767 and scaling by the
        // exact power of two, which keeps the output equal to the spelled-out formula.
        if (amount == 0)
        {
            for (; i < chunkEnd; ++i)
                output[i] = (float) input[i] / constants::int16Scale;
        }
        else
        {
            const float gain = getNormalisationGain (amount);

            // A stored 32767 with amount 2 comes out as 0.25.
            for (; i < chunkEnd; ++i)
                output[i] = ((float) input[i] / constants::int16Scale) * gain;
        }
    }
}

bool NormalisationMap::writeAmounts (juce::OutputStream& output) const
{
    uint8_t amounts[constants::chunksPerBlock];

    // The offset is not applied: entries 0 to 3 are taken as the chunks of the block.
    for (int i = 0; i < constants::chunksPerBlock; ++i)
        amounts[i] = getAmount (i);

    return output.write (amounts, sizeof (amounts));
}

} // namespace mulc
