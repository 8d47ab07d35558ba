#pragma once

#include "jit/InitialiserList.h"
#include "jit/NamespacedIdentifier.h"

#include <functional>
#include <limits>

namespace xova::jit
{

class FunctionClass;
class NamespaceHandler;

/** A type of the language that is more than one primitive (structs, spans, dyns, wraps,
    variadic containers). It knows its size and alignment, lays out its members, writes initial
    values into raw object memory, dumps an object as text and visits the objects nested in one.
    Compiled code and the engine share objects in these layouts, so they are binding. Held by
    reference count; descriptors compare complex types by their display name. A process-wide
    count of live complex types lets tests find leaked ones. [the compiling thread] May
    allocate; the count is wait-free. */
class ComplexType : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<ComplexType>;

    /** Called for each nested object of the wanted type with its type and address; true stops
        the visit. */
    using ObjectCallback = std::function<bool (ComplexType* type, void* object)>;

    ComplexType();
    ~ComplexType() override;

    /** Bytes of one object; tooLarge for a type no memory can hold. */
    virtual size_t byteSize() const = 0;

    /** The alignment an object needs, in bytes (0 for a type without members). */
    virtual size_t alignment() const = 0;

    /** Computes the member offsets once; the base only marks the type finalised. */
    virtual void finaliseLayout() { finalised = true; }

    /** Appends a readable table of the object's values, two spaces of indentation a level,
        offsets counted from baseAddress. The base appends nothing. */
    virtual void dumpValues (juce::String& text, int indentLevel, const void* baseAddress, const void* object) const;

    /** Writes the list's values into the object's memory; a failed result holds the message
        (the caller reports it as a compile error). Never writes outside byteSize() bytes. The
        base writes nothing. */
    virtual juce::Result initialiseObject (void* object, const InitialiserList& list) const;

    /** A new list with the default values of an object; the base's is empty. */
    virtual InitialiserList::Ptr defaultInitialiser() const { return new InitialiserList(); }

    /** Calls back for every object of the wanted type nested in the object (with its address),
        stopping and returning true as soon as a callback does. The base visits nothing. */
    virtual bool visitObjects (const ObjectCallback& callback, const ComplexType* wanted, void* object);

    /** A new function class with what can be called on values of the type, or null (the base). */
    virtual FunctionClass* getFunctionClass() { return nullptr; }

    /** Whether a value of that type may become one of this type: the base takes only this very
        type object. */
    virtual bool acceptsCastFrom (int typeId, const ComplexType* other) const;

    /** Whether a value of this type may become one of that type: the base, only this very type. */
    virtual bool acceptsCastTo (int typeId, const ComplexType* other) const;

    /** The type's own name. */
    virtual juce::String ownName() const = 0;

    /** Registers the symbols that belong to the type: the base registers a non-empty alias as a
        type alias (kind 4) whose descriptor is the type itself. */
    virtual void registerSymbols (NamespaceHandler& handler);

    /** The qualified alias text when the type has one (given by "using"), else its own name. */
    juce::String toString() const;

    void setAlias (const NamespacedIdentifier& newAlias) { alias = newAlias; }
    const NamespacedIdentifier& getAlias() const noexcept { return alias; }

    bool isFinalised() const noexcept { return finalised; }

    /** True for this type object or one of the same display name. */
    bool isSameType (const ComplexType* other) const;

    /** The number of complex types alive in the process. Wait-free. */
    static int getNumLiveTypes() noexcept;

    /** The alignment that layouts divide by: a type without members reports 0, which places
        like 1. */
    static size_t layoutAlignment (size_t alignment) noexcept { return alignment > 0 ? alignment : 1; }

    /** The value rounded up to a multiple of the (layout) alignment; tooLarge stays tooLarge. */
    static size_t alignUp (size_t value, size_t alignment) noexcept
    {
        auto a = layoutAlignment (alignment);
        return value > tooLarge - (a - 1) ? tooLarge : (value + a - 1) / a * a;
    }

    /** The size of a type no memory can hold. Sizes that would not fit a size_t saturate here:
        a wrapped sum or product would be a small size, and an object placed in that few bytes
        would be written far past its end. */
    static constexpr size_t tooLarge = std::numeric_limits<size_t>::max();

    /** a + b, saturating at tooLarge. */
    static size_t addSizes (size_t a, size_t b) noexcept { return a > tooLarge - b ? tooLarge : a + b; }

    /** a * b, saturating at tooLarge. */
    static size_t multiplySizes (size_t a, size_t b) noexcept { return b != 0 && a > tooLarge / b ? tooLarge : a * b; }

protected:
    bool finalised = false;
    NamespacedIdentifier alias;

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (ComplexType)
};

} // namespace xova::jit
