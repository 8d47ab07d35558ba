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

    /** [non-audio thread] A user that reads the data under a lock of its own (a module's audio
        code, with a try-lock) names the lock here while it holds the entry: a reload puts new
        data in only while it holds every such lock. The lock must outlive its naming. */
    void addReaderLock (const juce::CriticalSection& l)
    {
        const juce::ScopedLock sl (readerLocksGuard);
        readerLocks.addIfNotAlreadyThere (&l);
    }

    void removeReaderLock (const juce::CriticalSection& l)
    {
        const juce::ScopedLock sl (readerLocksGuard);
        readerLocks.removeFirstMatchingValue (&l);
    }

    /** [non-audio thread] Swaps new data and additional data in, holding every reader lock; the
        old ones come back in the arguments, to be freed by the caller outside the locks. A
        reader lock taken elsewhere is only tried, so a user that names its lock while holding it
        never waits for this. */
    void swapDataWithReadersLocked (DataType& newData, juce::var& newAdditionalData)
    {
        for (;;)
        {
            {
                const juce::ScopedLock sl (readerLocksGuard);
                int numLocked = 0;

                while (numLocked < readerLocks.size() && readerLocks.getUnchecked (numLocked)->tryEnter())
                    ++numLocked;

                const bool allLocked = numLocked == readerLocks.size();

                if (allLocked)
                {
                    std::swap (data, newData);
                    std::swap (additionalData, newAdditionalData);
                }

                while (--numLocked >= 0)
                    readerLocks.getUnchecked (numLocked)->exit();

                if (allLocked)
                    return;
            }

            juce::Thread::yield();
        }
    }

    /** [non-audio thread] Calls reader (const DataType&, const juce::var&) with the data and
        additional data while no reload can swap them: for a user that copies the data without
        naming a lock of its own. */
    template <typename Reader>
    void readData (Reader&& reader) const
    {
        const juce::ScopedLock sl (readerLocksGuard);
        reader (static_cast<const DataType&> (data), static_cast<const juce::var&> (additionalData));
    }

private:
    // Also held by every swap, so readData never sees one halfway.
    juce::CriticalSection readerLocksGuard;
    juce::Array<const juce::CriticalSection*> readerLocks;

    JUCE_DECLARE_WEAK_REFERENCEABLE (PoolEntry)
    JUCE_DECLARE_NON_COPYABLE (PoolEntry)
};

} // namespace tovel
