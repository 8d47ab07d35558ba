#pragma once

#include "jit/NamespacedIdentifier.h"

namespace xova::jit
{

class NamespaceHandler;

// Least form until the complex types are built: size, alignment, names and registration.
/** A type of the language that is more than one primitive (structs, spans, dyns, wraps). Held
    by reference count; descriptors compare complex types by their display name. A process-wide
    count of live complex types lets tests find leaked ones. [any thread] May allocate. */
class ComplexType : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<ComplexType>;

    ComplexType();
    ~ComplexType() override;

    /** Bytes of one object. */
    virtual size_t byteSize() const = 0;

    /** The alignment an object needs, in bytes. */
    virtual size_t alignment() const = 0;

    /** The type's own name. */
    virtual juce::String ownName() const = 0;

    /** Registers the symbols that belong to the type: the base registers a non-empty alias as a
        type alias (kind 4) whose descriptor is the type itself. */
    virtual void registerSymbols (NamespaceHandler& handler);

    /** The qualified alias text when the type has one (given by "using"), else its own name. */
    juce::String toString() const;

    void setAlias (const NamespacedIdentifier& newAlias) { alias = newAlias; }
    const NamespacedIdentifier& getAlias() const noexcept { return alias; }

    /** The number of complex types alive in the process. Wait-free. */
    static int getNumLiveTypes() noexcept;

protected:
    bool finalised = false;
    NamespacedIdentifier alias;

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (ComplexType)
};

} // namespace xova::jit
