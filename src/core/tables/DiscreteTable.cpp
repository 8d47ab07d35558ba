/*
 * Converts the 128 floats to Base64 text and back, decoding and measuring the text before the lock
 * is taken.
 */
#include "core/tables/DiscreteTable.h"

#include <cstring>

namespace tovel
{

DiscreteTable::DiscreteTable() = default;
DiscreteTable::~DiscreteTable() = default;

juce::String DiscreteTable::exportData() const
{
    juce::MemoryBlock block (values, sizeof (values));
    return block.toBase64Encoding();
}

void DiscreteTable::restoreData (const juce::String& savedData)
{
    juce::MemoryBlock block;

    if (! decodeBase64 (savedData, block))
        return;

    // Counts whole floats: 10 decoded bytes give 2 values, and the odd bytes are dropped.
    const size_t numValues = juce::jmin ((size_t) tableSize, block.getSize() / sizeof (float));

    if (numValues == 0)
        return;

    const juce::ScopedLock sl (getLock());
    writeEntries (values, static_cast<const float*> (block.getData()), (int) numValues);
}

} // namespace tovel
