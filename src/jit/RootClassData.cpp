#include "jit/RootClassData.h"

#include <limits>

namespace xova::jit
{

static juce::int64 alignUp (juce::int64 value, juce::int64 alignment)
{
    return alignment > 0 ? (value + alignment - 1) / alignment * alignment : value;
}

/** The block's size is an int. A type too large for it (a huge array) fills it to this size,
    so that its entry finds no room instead of a size wrapped into a small or negative one. */
static constexpr juce::int64 maxDataSize = std::numeric_limits<int>::max() - 15;

static juce::int64 limitedSize (size_t size)
{
    return (juce::int64) juce::jmin (size, (size_t) maxDataSize + 1);
}

RootClassData::RootClassData() : FunctionClass ({})
{
}

void RootClassData::enlargeRequiredSize (const TypeDescriptor& type)
{
    auto alignment = limitedSize (type.alignment());

    if (alignment == 0)
        return;

    auto size = alignUp (requiredSize, alignment) + limitedSize (type.byteSize());
    requiredSize = (int) juce::jmin (size, maxDataSize);
}

void RootClassData::allocateData()
{
    allocatedSize = (int) alignUp (requiredSize, 16);
    data.calloc ((size_t) juce::jmax (allocatedSize, 16));
    usedSize = 0;
    table.clear();

    // A block the system can't give holds nothing.
    if (data == nullptr)
        allocatedSize = 0;
}

juce::Result RootClassData::addTableEntry (BaseScope* scope, const Symbol& symbol)
{
    for (auto* e : table)
        if (e->symbol == symbol)
            return juce::Result::fail (symbol.toString() + "already exists");

    auto alignment = limitedSize (symbol.typeInfo.alignment());

    if (alignment == 0)
        return juce::Result::fail ("No data size specified");

    auto offset = alignUp (usedSize, alignment);
    auto size = limitedSize (symbol.typeInfo.byteSize());

    // The block was sized before it was allocated; an entry it can't hold would be written
    // past its end.
    if (data == nullptr || offset + size > allocatedSize)
        return juce::Result::fail ("No room in the class data for " + symbol.toString());

    memset (data.get() + usedSize, 0, (size_t) (offset + size - usedSize));

    auto* entry = new TableEntry();
    entry->symbol = symbol;
    entry->data = data.get() + offset;
    entry->scope = scope;
    table.add (entry);

    usedSize = (int) (offset + size);
    return juce::Result::ok();
}

bool RootClassData::contains (const NamespacedIdentifier& name) const
{
    for (auto* e : table)
        if (e->symbol.id == name)
            return true;

    return false;
}

void* RootClassData::getDataPointer (const NamespacedIdentifier& name) const
{
    // Members of nested struct types come with the complex types.
    for (auto* e : table)
        if (e->symbol.id == name)
            return e->data;

    return nullptr;
}

} // namespace xova::jit
