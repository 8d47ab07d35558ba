#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace mulc
{

/** The normalisation amounts of one 16-bit channel: amount n for a 1024-sample chunk means the
    stored values are the signal multiplied by 2^n.

    Chunk k covers buffer samples whose (index + offset) / 1024 is k, where offset is the position
    of buffer sample 0 inside its 4096-sample file block. Up to 16 amounts (16384 samples) live
    inline, so a map sized for a streaming buffer costs no allocation.
*/
class NormalisationMap
{
public:
    NormalisationMap() noexcept;

    NormalisationMap (const NormalisationMap&) = delete;
    NormalisationMap& operator= (const NormalisationMap&) = delete;

    /** Sizes the table for numSamples buffer samples and marks the map active when numSamples > 0.
        [loading thread] May allocate above 16384 samples, and then only when the size changes. */
    void allocate (int numSamples);

    /** Exchanges tables, offsets and flags. [any thread] Wait-free. */
    void swapWith (NormalisationMap& other) noexcept;

    /** Converts n values starting at buffer position `position` to float: v / 32767, divided by
        2^amount where the chunk's amount is set and the map is active. [any thread] Wait-free. */
    void convertToFloat (float* output, const int16_t* input, int position, int n) const noexcept;

    /** Writes the first four amounts (the chunks of one block). [encoder thread] */
    bool writeAmounts (juce::OutputStream& output) const;

    /** Amount of chunk index k, or 0 when k lies outside the table. [any thread] Wait-free. */
    uint8_t getAmount (int chunkIndex) const noexcept;

    /** Amount that applies to buffer sample i (chunk (i + offset) / 1024). [any thread] */
    uint8_t getAmountForSample (int sampleIndex) const noexcept;

    /** Sets entry k; ignored outside the table. [any thread] Wait-free. */
    void setAmount (int chunkIndex, uint8_t amount) noexcept;

    /** The table and its size in entries (16 inline, or the heap table's size). */
    uint8_t* getTable() noexcept { return heapTable != nullptr ? heapTable.get() : inlineTable; }
    const uint8_t* getTable() const noexcept { return heapTable != nullptr ? heapTable.get() : inlineTable; }
    int getTableSize() const noexcept { return heapTable != nullptr ? heapTableSize : (int) sizeof (inlineTable); }

    /** Zeroes every entry. [any thread] Wait-free. */
    void clearAmounts() noexcept;

    int getOffset() const noexcept { return offset; }
    void setOffset (int newOffset) noexcept { offset = newOffset; }

    bool isActive() const noexcept { return active; }
    void setActive (bool shouldBeActive) noexcept { active = shouldBeActive; }

    uint8_t getThreshold() const noexcept { return threshold; }
    void setThreshold (uint8_t newThreshold) noexcept { threshold = newThreshold; }

    /** 0: no normalisation; 2: one amount per 1024-sample chunk. */
    uint8_t getMode() const noexcept { return mode; }
    void setMode (uint8_t newMode) noexcept { mode = newMode; }

private:
    uint8_t threshold = 0;
    uint8_t mode = 0;
    int offset = 0;
    uint8_t inlineTable[16] = {};

    // An int rather than 16 bits: a whole-file view can cover more than 65535 chunks.
    int heapTableSize = 0;
    juce::HeapBlock<uint8_t> heapTable;
    bool active = false;

    JUCE_LEAK_DETECTOR (NormalisationMap)
};

/** 1 / 2^amount, exact; 0 for amounts too large for a float. [any thread] Wait-free. */
float getNormalisationGain (uint8_t amount) noexcept;

} // namespace mulc
