#pragma once

#include "core/tables/Table.h"

#include <atomic>

namespace tovel
{

/** A table of 512 values filled from its graph, read with linear interpolation at fractional
    positions (envelope shapes, crossfades, waveshapers).

    Stored as the graph's text (empty for the default graph). Threads: as Table; the interpolated
    read is wait-free.
*/
class SampleLookupTable : public Table
{
public:
    static constexpr int tableSize = 512;

    /** The default graph, filled at once. May allocate. */
    SampleLookupTable();
    ~SampleLookupTable() override;

    int getTableSize() const override { return tableSize; }
    const float* getReadPointer() const override { return values.get(); }
    float* getWritePointer() override { return values.get(); }

    /** [message thread] The graph as text; empty for the default graph. May allocate. */
    juce::String exportData() const override { return exportGraphPoints(); }

    /** [message thread] Empty text resets to the default graph; other text replaces the graph
        when it decodes to at least one point, and refills. May allocate. */
    void restoreData (const juce::String& savedData) override { restoreGraphPoints (savedData); }

    /** [audio thread, wait-free] The value at a position in table entries (times the input
        scale): linear between the two neighbouring entries; at or beyond entry 511 the last
        value; at or below 0 (and for a position that is not a number) the first value. */
    float getInterpolatedValue (double position) const noexcept;

    /** The factor applied to positions (1.0 unless the owner sets one). */
    double getInputScale() const noexcept { return inputScale.load (std::memory_order_relaxed); }

    /** [any thread, wait-free] Sets the factor applied to positions: an owner that reads the
        table over a length of its own sets tableSize / length. */
    void setInputScale (double newScale) noexcept { inputScale.store (newScale, std::memory_order_relaxed); }

    /** A length in samples that owners may keep with the table (-1 when unused). */
    int getLength() const noexcept { return length.load (std::memory_order_relaxed); }
    void setLength (int newLength) noexcept { length.store (newLength, std::memory_order_relaxed); }

private:
    // Written by the owner's setters on any thread while the audio thread reads them.
    std::atomic<double> inputScale { 1.0 };
    juce::HeapBlock<float> values { (size_t) tableSize, true };
    std::atomic<int> length { -1 };

    JUCE_DECLARE_NON_COPYABLE (SampleLookupTable)
};

} // namespace tovel
