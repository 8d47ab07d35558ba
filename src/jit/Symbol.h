#pragma once

#include "jit/NamespacedIdentifier.h"
#include "jit/TypeDescriptor.h"
#include "jit/TypedValue.h"

namespace xova::jit
{

/** A named, typed entity of a program: its full name, whether its type is known, its constant
    value (empty unless it is a compile-time constant) and its type. A value type; two symbols
    are the same symbol when their names are equal. [any thread] */
struct Symbol
{
    Symbol() = default;

    Symbol (const NamespacedIdentifier& id, const TypeDescriptor& typeInfo)
        : id (id), resolved (! typeInfo.isDynamic()), typeInfo (typeInfo) {}

    /** "<type> <name>" when the type is known, else "unresolved <name>". May allocate. */
    juce::String toString() const;

    bool operator== (const Symbol& other) const noexcept { return id == other.id; }
    bool operator!= (const Symbol& other) const noexcept { return id != other.id; }

    NamespacedIdentifier id;
    bool resolved = false;
    TypedValue constExprValue;
    TypeDescriptor typeInfo;
};

} // namespace xova::jit
