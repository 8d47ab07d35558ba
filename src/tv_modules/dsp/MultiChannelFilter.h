#pragma once

#include "FilterSubTypes.h"

namespace tovel
{

// Least form until the filter family is built: the mode and the dirty flag.
/** A filter of one sub type over several channels. A change of mode marks the filter dirty, so
    the next block recomputes the coefficients. */
template <class SubType>
class MultiChannelFilter
{
public:
    int getMode() const noexcept { return mode; }

    /** Stores a new mode (also in a sub type that keeps its own) and marks the filter dirty;
        nothing when the mode is the stored one. Plain stores, no lock. [any thread] */
    void setMode (int newMode) noexcept
    {
        if (newMode == mode)
            return;

        mode = newMode;

        if constexpr (SubType::hasOwnMode)
            subType.mode = newMode;

        dirty = true;
    }

    bool isDirty() const noexcept { return dirty; }

    /** [audio thread] The block recomputed the coefficients. */
    void clearDirtyFlag() noexcept { dirty = false; }

    SubType& getSubType() noexcept { return subType; }

private:
    int mode = 0;
    bool dirty = false;
    SubType subType;
};

} // namespace tovel
