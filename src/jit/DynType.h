#pragma once

#include "jit/TypeDescriptor.h"

namespace xova::jit
{

/** dyn<T>: a view of elements of type T stored elsewhere. An object is 16 bytes, aligned to 8:
        bytes 0-3   an int, always 0
        bytes 4-7   the element count
        bytes 8-15  the address of element 0
    The elements follow each other at the element's size. [the compiling thread] May allocate. */
class DynType : public ComplexType
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<DynType>;

    explicit DynType (const TypeDescriptor& elementType);

    const TypeDescriptor& getElementType() const noexcept { return elementType; }

    size_t byteSize() const override { return 16; }
    size_t alignment() const override { return 8; }

    /** Child 0 is the data address (a pointer value), child 1 the count (an int); both are
        written only when both are given so, else the object keeps the pair it has. Always
        succeeds. */
    juce::Result initialiseObject (void* object, const InitialiserList& list) const override;

    /** { null address, int 0 }. */
    InitialiserList::Ptr defaultInitialiser() const override;

    /** The count and the address, then each element the object refers to. */
    void dumpValues (juce::String& text, int indentLevel, const void* baseAddress, const void* object) const override;

    // The elements a dyn refers to are not its own: the base visits nothing.
    /** "DynFunctions": "operator=" from a span stores 0, the span's N and its address; from
        anything else it fails with "Can't assign" + the value's type + " to " + the dyn's type.
        "size" loads the count. A new class each time, the caller's to keep. */
    FunctionClass* getFunctionClass() override;

    /** "dyn<" + the element's text + ">". */
    juce::String ownName() const override { return "dyn<" + elementType.toString() + ">"; }

private:
    TypeDescriptor elementType;
};

} // namespace xova::jit
