#include "jit/RootClassData.h"

#include "jit/ClassScope.h"
#include "jit/StructType.h"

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

/** The name's parts, outermost first, its last part at the end. */
static juce::Array<juce::Identifier> partsOf (const NamespacedIdentifier& name)
{
    auto parts = name.getNamespaces();
    parts.add (name.getIdentifier());
    return parts;
}

void* RootClassData::getDataPointer (const NamespacedIdentifier& name) const
{
    for (auto* e : table)
        if (e->symbol.id == name)
            return e->data;

    auto path = partsOf (name);

    for (auto* e : table)
    {
        auto* type = e->symbol.typeInfo.complexType.get();

        if (type == nullptr)
            continue;

        auto entryPath = partsOf (e->symbol.id);

        if (entryPath.size() >= path.size() || entryPath != juce::Array<juce::Identifier> (path.getRawDataPointer(), entryPath.size()))
            continue;

        auto* address = static_cast<char*> (e->data);

        for (int i = entryPath.size(); i < path.size(); ++i)
        {
            auto* st = dynamic_cast<StructType*> (type);

            if (st == nullptr)
                break;

            // An offset of 0 for a member the struct lacks would point at its first member.
            if (! st->hasMember (path[i]))
                return nullptr;

            address += st->getMemberOffset (path[i]);
            type = st->getMemberComplexType (path[i]);
        }

        return address;
    }

    return nullptr;
}

juce::Result RootClassData::initData (BaseScope* scope, const Symbol& symbol, const InitialiserList& values)
{
    auto* classScope = dynamic_cast<ClassScope*> (scope);

    if (classScope != nullptr && classScope->getRootData() == this)
    {
        for (auto* e : table)
        {
            if (e->symbol.id != symbol.id)
                continue;

            if (auto* type = e->symbol.typeInfo.complexType.get())
                return type->initialiseObject (e->data, values);

            TypedValue value;
            values.getValue (0, value);

            if (value.getType() != e->symbol.typeInfo.getType())
                return juce::Result::fail ("type mismatch");

            value.writeToMemory (e->data);
            return juce::Result::ok();
        }
    }

    if (classScope != nullptr)
        if (auto* type = classScope->getStructType())
            return initSubClassMembers (type, symbol.id.getIdentifier(), values);

    return juce::Result::fail ("not found");
}

juce::Result RootClassData::initSubClassMembers (ComplexType* type, const juce::Identifier& member, const InitialiserList& values)
{
    auto result = juce::Result::ok();

    auto initialise = [&] (ComplexType* visited, void* object) {
        auto* st = dynamic_cast<StructType*> (visited);

        if (st == nullptr)
        {
            result = visited->initialiseObject (object, values);
            return result.failed();
        }

        if (! st->hasMember (member))
            return false;

        auto* address = static_cast<char*> (object) + st->getMemberOffset (member);

        if (auto* complex = st->getMemberComplexType (member))
        {
            result = complex->initialiseObject (address, values);
            return result.failed();
        }

        TypedValue value;

        if (values.getValue (0, value).failed())
            return false;

        if (value.getType() != st->getMemberTypeInfo (member).getType())
        {
            result = juce::Result::fail ("type mismatch");
            return true;
        }

        value.writeToMemory (address);
        return false;
    };

    for (auto* e : table)
        if (auto* entryType = e->symbol.typeInfo.complexType.get())
            if (entryType->visitObjects (initialise, type, e->data))
                break;

    return result;
}

} // namespace xova::jit
