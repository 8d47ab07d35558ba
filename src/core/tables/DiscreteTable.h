#pragma once

#include "core/tables/Table.h"

namespace tovel
{

/** A table of 128 free values (one per MIDI key or step); the graph is not used for them.

    Stored as the Base64 text of the 128 floats (512 bytes). Threads: values are written under
    the table's lock and read on the audio thread without one.
*/
class DiscreteTable : public Table
{
public:
    static constexpr int tableSize = 128;

    /** All values 0. */
    DiscreteTable();
    ~DiscreteTable() override;

    int getTableSize() const override { return tableSize; }
    const float* getReadPointer() const override { return values; }
    float* getWritePointer() override { return values; }

    /** [message thread] The 128 values as Base64 text of 512 bytes. May allocate. */
    juce::String exportData() const override;

    /** [message thread] Copies the decoded floats into the values from index 0, at most 128;
        empty or undecodable text changes nothing. Takes the table's lock. */
    void restoreData (const juce::String& savedData) override;

    /** The values are not made from the graph: nothing to fill. */
    void fillLookUpTable() override {}

private:
    float values[tableSize] {};

    JUCE_DECLARE_NON_COPYABLE (DiscreteTable)
};

} // namespace tovel
