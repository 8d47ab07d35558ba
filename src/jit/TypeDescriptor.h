#pragma once

#include "jit/ComplexType.h"
#include "jit/JitTypes.h"

namespace xova::jit
{

/** The type of a symbol, expression, member, argument or return value: qualifiers, a type
    identifier and, for a value of a complex type, the complex type (then the identifier is
    Pointer). The default descriptor is the dynamic type, not known yet. A value type.
    [any thread] May allocate (its text). */
struct TypeDescriptor
{
    TypeDescriptor() = default;

    TypeDescriptor (Types::ID typeId, bool isConst = false, bool isRef = false) noexcept
        : isConst (isConst), isRef (isRef), type (typeId) {}

    /** A descriptor of a complex type is a reference unless it says otherwise. */
    TypeDescriptor (ComplexType* complex, bool isConst = false, bool isRef = true) noexcept
        : isConst (isConst), isRef (isRef), type (Types::Pointer), complexType (complex) {}

    /** Pointer for a complex type, else the stored identifier. */
    Types::ID getType() const noexcept { return complexType != nullptr ? Types::Pointer : (Types::ID) type; }

    bool isComplexType() const noexcept { return complexType != nullptr; }
    bool isDynamic() const noexcept { return complexType == nullptr && type == Types::Dynamic; }

    /** Bytes of one value: the complex type's size, else the primitive size of the identifier. */
    size_t byteSize() const;

    /** The complex type's alignment, else the primitive size of the identifier. */
    size_t alignment() const;

    /** Qualifiers are ignored. A primitive descriptor equals any descriptor with the same
        identifier (a complex one counts as Pointer); a complex one equals only a complex one
        whose type has the same display name. */
    bool operator== (const TypeDescriptor& other) const;
    bool operator!= (const TypeDescriptor& other) const { return ! (*this == other); }

    /** "const " when constant, then the complex type's display name or the type name with "&"
        for a reference (a reference to a complex type prints no "&"). */
    juce::String toString() const;

    bool isConst = false;
    bool isRef = false;
    int type = Types::Dynamic;
    ComplexType::Ptr complexType;
};

} // namespace xova::jit
