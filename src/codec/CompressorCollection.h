#pragma once

#include "BitCompressors.h"

#include <array>

namespace mulc
{

/** The 17 packers by index: index i holds a packer at least i bits wide, so the index of a run is
    the number of bits it needs (see getBitsNeeded). Indices above 16 do not exist. */
class CompressorCollection
{
public:
    CompressorCollection() noexcept = default;

    /** The packer at index 0..16, or null for any other index. [any thread] Wait-free. */
    const BitCompressors::Base* get (int index) const noexcept;

    /** Byte amount of the packer at index `bits` for n values (0 for an invalid index).
        [any thread] Wait-free. */
    int getByteAmount (int bits, int n) const noexcept;

    /** The packer for getBitsNeeded (values, n). [any thread] Wait-free. */
    const BitCompressors::Base& getSuitableCompressor (const int16_t* values, int n) const noexcept;

private:
    BitCompressors::ZeroBit zeroBit;
    BitCompressors::OneBit oneBit;
    BitCompressors::TwoBit twoBit;
    BitCompressors::FourBit fourBit;
    BitCompressors::SixBit sixBit;
    BitCompressors::EightBit eightBit;
    BitCompressors::TenBit tenBit;
    BitCompressors::TwelveBit twelveBit;
    BitCompressors::FourteenBit fourteenBit;
    BitCompressors::SixteenBit sixteenBit;

    // Narrow widths appear twice, so that every bit count has a packer at least that wide.
    const std::array<const BitCompressors::Base*, 17> table { &zeroBit, &oneBit, &twoBit, &fourBit, &fourBit,
                                                              &sixBit, &sixBit, &eightBit, &eightBit, &tenBit, &tenBit,
                                                              &twelveBit, &twelveBit, &fourteenBit, &fourteenBit,
                                                              &sixteenBit, &sixteenBit };
};

} // namespace mulc
