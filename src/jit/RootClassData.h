#pragma once

#include "jit/BaseScope.h"
#include "jit/FunctionClass.h"
#include "jit/InitialiserList.h"

namespace xova::jit
{

/** The storage of a class's variables: one zero-filled block and the table of its entries in
    declaration order, each at an offset aligned to its type. The block's size is grown per
    definition first (enlargeRequiredSize, in the same order as the entries will be added) and
    allocated once (allocateData), so its addresses never move while the class lives. Also the
    function class of the class's own functions (with an empty class name).
    [the compiling thread] May allocate; compiled code reads and writes the block. */
class RootClassData : public FunctionClass
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<RootClassData>;

    /** One variable: its symbol, the address of its storage inside the block and the scope
        that declared it. */
    struct TableEntry : public juce::ReferenceCountedObject
    {
        using Ptr = juce::ReferenceCountedObjectPtr<TableEntry>;

        Symbol symbol;
        void* data = nullptr;
        juce::WeakReference<BaseScope> scope;
    };

    RootClassData();

    /** Grows the size the block needs by one value of the type, padded to its alignment as
        addTableEntry will place it; a type without size adds nothing. */
    void enlargeRequiredSize (const TypeDescriptor& type);

    /** Allocates the zero-filled block: the required size rounded up to 16 bytes. Entries added
        before are dropped. */
    void allocateData();

    /** Places a variable at the next offset aligned to its type (padding bytes zeroed), zeroes
        its storage and appends its entry. Fails with the symbol's text followed by
        "already exists" for a variable already in the table, with "No data size specified"
        for a type without size and with "No room in the class data for " + the symbol for one
        the block was not sized for (or too large for any block). */
    juce::Result addTableEntry (BaseScope* scope, const Symbol& symbol);

    bool contains (const NamespacedIdentifier& name) const;

    /** The storage of the variable of that name; for a member path below a struct-typed
        variable (obj::inner::x) the variable's storage plus the offset of each member on the
        way, down to the first member that is not a struct. Null for a name that is neither,
        or a path through a member the struct does not have. */
    void* getDataPointer (const NamespacedIdentifier& name) const;

    /** Writes initial values. At the class's root scope into the variable's storage: a complex
        variable by its type from the list, a primitive one from the list's first value, which
        must have its type ("type mismatch"). Else, in the scope of a struct type, into that
        member of every object of the type inside the class data (initSubClassMembers).
        "not found" otherwise. */
    juce::Result initData (BaseScope* scope, const Symbol& symbol, const InitialiserList& values);

    /** Sets the member named like the symbol in every object of the struct type nested in a
        complex class variable: a primitive member from the list's first value (left as it is
        when the list has none), a complex one from the whole list; a visited object that is
        no struct is initialised by its own type. A value of another type than the member's
        fails with "type mismatch" instead of being written over its neighbours. */
    juce::Result initSubClassMembers (ComplexType* type, const juce::Identifier& member, const InitialiserList& values);

    int getRequiredSize() const noexcept { return requiredSize; }
    int getAllocatedSize() const noexcept { return allocatedSize; }
    int getUsedSize() const noexcept { return usedSize; }
    void* getDataStart() const noexcept { return data.get(); }

    int getNumTableEntries() const noexcept { return table.size(); }
    TableEntry* getTableEntry (int index) const noexcept { return table[index].get(); }

private:
    juce::HeapBlock<char> data;
    int allocatedSize = 0;
    int requiredSize = 0;
    int usedSize = 0;
    juce::ReferenceCountedArray<TableEntry> table;
};

} // namespace xova::jit
