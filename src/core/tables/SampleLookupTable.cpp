#include "core/tables/SampleLookupTable.h"

namespace tovel
{

SampleLookupTable::SampleLookupTable()
{
    fillLookUpTable();
}

SampleLookupTable::~SampleLookupTable() = default;

float SampleLookupTable::getInterpolatedValue (double position) const noexcept
{
    const double p = position * getInputScale();
    const float* d = values.get();

    if (p >= (double) (tableSize - 1))
        return readEntry (d, tableSize - 1);

    // Negative positions do not occur in this engine; they read the first entry rather than
    // memory before the table (a NaN lands here too).
    if (! (p > 0.0))
        return readEntry (d, 0);

    const int i = (int) p;
    const float f = (float) (p - (double) i);

    return (1.0f - f) * readEntry (d, i) + f * readEntry (d, i + 1);
}

} // namespace tovel
