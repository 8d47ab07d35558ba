#pragma once

#include "PoolHelpers.h"

namespace tovel
{

/** One loaded resource of a pool: the reference it was loaded for, the data and the loader's
    additional data (undefined, or an object of named properties). Kept alive by the strong
    handles that use it. */
template <class DataType>
class PoolEntry : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<PoolEntry>;

    explicit PoolEntry (const PoolHelpers::Reference& r) : ref (r) {}
    ~PoolEntry() override { masterReference.clear(); }

    PoolHelpers::Reference ref;
    DataType data;
    juce::var additionalData;

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (PoolEntry)
    JUCE_DECLARE_NON_COPYABLE (PoolEntry)
};

} // namespace tovel
