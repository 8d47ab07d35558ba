#include "jit/RootClassData.h"

namespace xova::jit
{

static int alignUp (int value, int alignment)
{
    return alignment > 0 ? (value + alignment - 1) / alignment * alignment : value;
}

RootClassData::RootClassData() : FunctionClass ({})
{
}

void RootClassData::enlargeRequiredSize (const TypeDescriptor& type)
{
    auto alignment = (int) type.alignment();

    if (alignment == 0)
        return;

    requiredSize = alignUp (requiredSize, alignment) + (int) type.byteSize();
}

void RootClassData::allocateData()
{
    allocatedSize = alignUp (requiredSize, 16);
    data.calloc ((size_t) juce::jmax (allocatedSize, 16));
    usedSize = 0;
    table.clear();
}

juce::Result RootClassData::addTableEntry (BaseScope* scope, const Symbol& symbol)
{
    for (auto* e : table)
        if (e->symbol == symbol)
            return juce::Result::fail (symbol.toString() + "already exists");

    auto alignment = (int) symbol.typeInfo.alignment();

    if (alignment == 0)
        return juce::Result::fail ("No data size specified");

    auto offset = alignUp (usedSize, alignment);
    auto size = (int) symbol.typeInfo.byteSize();

    // The block was sized before it was allocated; an entry it can't hold would be written
    // past its end.
    if (offset + size > allocatedSize)
        return juce::Result::fail ("No room in the class data for " + symbol.toString());

    memset (data.get() + usedSize, 0, (size_t) (offset + size - usedSize));

    auto* entry = new TableEntry();
    entry->symbol = symbol;
    entry->data = data.get() + offset;
    entry->scope = scope;
    table.add (entry);

    usedSize = offset + size;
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
