/*
 * Looks up bit packers in a fixed table by bit count, with get checking the index and
 * getByteAmount going through it.
 */
#include "CompressorCollection.h"

#include "CodecFunctions.h"

namespace mulc
{

const BitCompressors::Base* CompressorCollection::get (int index) const noexcept
{
    if (index < 0 || index >= (int) table.size())
        return nullptr;

    return table[(size_t) index];
}

int CompressorCollection::getByteAmount (int bits, int n) const noexcept
{
    if (auto* packer = get (bits))
        return packer->getByteAmount (n);

    return 0;
}

const BitCompressors::Base& CompressorCollection::getSuitableCompressor (const int16_t* values, int n) const noexcept
{
    // No range check is needed, because getBitsNeeded stays within 0..16.
    return *table[(size_t) getBitsNeeded (values, n)];
}

} // namespace mulc
