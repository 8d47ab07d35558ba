#pragma once

#include "jit/StructType.h"

#include <cstddef>

namespace xova::jit
{

/** What compiled code sees of the settings a processor is prepared with: the channel
    count, the block size and the sample rate, the first 16 bytes of the node graph's prepare
    record (whatever that record carries after them stays native). [any thread] for the record;
    createComplexType is [the compiling thread] and may allocate. */
struct PrepareSpecs
{
    int numChannels = 0;
    int blockSize = 0;
    double sampleRate = 0.0;

    /** The unregistered struct "PrepareSpecs" with the members at their native offsets. */
    static StructType::Ptr createComplexType();

    /** True when a native record starts with these three members at these offsets: what a
        record handed to compiled code must keep (used in a static_assert beside the record). */
    template <typename Record>
    static constexpr bool isPrefixOf() noexcept
    {
        const auto sameOffsets = offsetof (Record, numChannels) == offsetof (PrepareSpecs, numChannels) && offsetof (Record, blockSize) == offsetof (PrepareSpecs, blockSize) && offsetof (Record, sampleRate) == offsetof (PrepareSpecs, sampleRate);
        const auto sameSizes = sizeof (Record::numChannels) == sizeof (int) && sizeof (Record::blockSize) == sizeof (int) && sizeof (Record::sampleRate) == sizeof (double);
        return sameOffsets && sameSizes;
    }
};

static_assert (sizeof (PrepareSpecs) == 16, "compiled code lays out PrepareSpecs in 16 bytes");
static_assert (offsetof (PrepareSpecs, numChannels) == 0 && offsetof (PrepareSpecs, blockSize) == 4 && offsetof (PrepareSpecs, sampleRate) == 8,
               "the struct layout rule must reproduce the native offsets");

} // namespace xova::jit
