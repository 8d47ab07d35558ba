#pragma once

#include "jit/TypeDescriptor.h"

namespace xova::jit
{

/** wrap<N>: an int that assignments keep in 0 .. N-1, used as a wrapping index. One int, aligned
    to 4; created finalised. It converts to int and to itself; only itself converts to it.
    [the compiling thread] May allocate. */
class WrapType : public ComplexType
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<WrapType>;

    explicit WrapType (int size);

    int getSize() const noexcept { return size; }

    size_t byteSize() const override { return 4; }
    size_t alignment() const override { return 4; }

    /** Exactly one value ("Can't initialise with more than one value" otherwise), stored as its
        int reduced into 0 .. N-1 (wrap<5> from 12 holds 2, from -1 holds 4): subscripts trust
        the range. An unresolved value stores 0; so does a wrap without range (N below 1). */
    juce::Result initialiseObject (void* object, const InitialiserList& list) const override;

    /** { int 0 }. */
    InitialiserList::Ptr defaultInitialiser() const override { return InitialiserList::makeSingleList (TypedValue (0)); }

    /** The stored int and a line break. */
    void dumpValues (juce::String& text, int indentLevel, const void* baseAddress, const void* object) const override;

    /** An int, or this very wrap type. */
    bool acceptsCastTo (int typeId, const ComplexType* other) const override;

    /** "WrapOperators": "operator=" (current, newValue) stores newValue reduced into
        0 .. N-1 (a bitwise and for a power of two, else the remainder made positive: a
        subscript trusts the range, so -1 in a wrap<5> is 4). A new class each time, the
        caller's to keep. */
    FunctionClass* getFunctionClass() override;

    juce::String ownName() const override { return "wrap<" + juce::String (size) + ">"; }

private:
    int size;
};

} // namespace xova::jit
