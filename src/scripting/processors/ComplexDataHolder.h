#pragma once

#include <array>

namespace tovel
{

// Least form until the script data objects (slider packs, tables, audio files) are built: how
// many of each kind the script owns, which is what the module state stores.
/** The data objects a script creates and its module saves with its state. */
class ComplexDataHolder
{
public:
    enum class DataType
    {
        SliderPack = 0,
        Table,
        AudioFile,
        numDataTypes
    };

    /** A state from outside cannot make a module own more than this many of one kind. */
    static constexpr int maxObjectsPerType = 4096;

    virtual ~ComplexDataHolder() = default;

    int getNumDataObjects (DataType type) const noexcept { return counts[(size_t) type]; }

    /** Appends that many new objects of the kind (a count of 0 or less adds none), up to
        maxObjectsPerType in all. */
    void addDataObjects (DataType type, int numToAdd) noexcept
    {
        auto& count = counts[(size_t) type];

        if (numToAdd > 0)
            count += numToAdd < maxObjectsPerType - count ? numToAdd : maxObjectsPerType - count;
    }

private:
    std::array<int, (size_t) DataType::numDataTypes> counts {};
};

} // namespace tovel
