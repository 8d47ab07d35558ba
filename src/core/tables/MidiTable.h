#pragma once

#include "core/tables/Table.h"

namespace tovel
{

/** A table of 128 values (one per MIDI value 0..127) filled from its graph; read by index.

    Stored as the graph's text (empty for the default graph). Threads: as Table.
*/
class MidiTable : public Table
{
public:
    static constexpr int tableSize = 128;

    /** The default graph, filled at once. May allocate. */
    MidiTable();
    ~MidiTable() override;

    int getTableSize() const override { return tableSize; }
    const float* getReadPointer() const override { return values; }
    float* getWritePointer() override { return values; }

    /** [message thread] The graph as text; empty for the default graph. May allocate. */
    juce::String exportData() const override { return exportGraphPoints(); }

    /** [message thread] Empty text resets to the default graph; other text replaces the graph
        when it decodes to at least one point, and refills. May allocate. */
    void restoreData (const juce::String& savedData) override { restoreGraphPoints (savedData); }

private:
    float values[tableSize] {};

    JUCE_DECLARE_NON_COPYABLE (MidiTable)
};

} // namespace tovel
