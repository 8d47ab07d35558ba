#pragma once

#include "jit/FunctionInfo.h"

#include <vector>

namespace xova::jit
{

/** An engine-defined variadic template (the container chain): its qualified name and the
    functions every instantiation offers. [the compiling thread] */
class VariadicSubType : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<VariadicSubType>;

    explicit VariadicSubType (const NamespacedIdentifier& id) : variadicId (id) {}

    NamespacedIdentifier variadicId;
    juce::Array<FunctionInfo> functions;
};

/** A variadic template instantiated with a list of complex types, stored one after another
    without padding: sub-object i lies at the sum of the sizes before it (12 and 8 bytes make
    20, the second at 12). The alignment is the first sub-type's. [the compiling thread] May
    allocate. */
class VariadicTypeBase : public ComplexType
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<VariadicTypeBase>;

    explicit VariadicTypeBase (VariadicSubType* variadicTemplate);

    void addType (ComplexType* subType);

    int getNumSubTypes() const noexcept { return subTypes.size(); }
    ComplexType* getSubType (int index) const noexcept { return subTypes[index].get(); }

    /** The byte position of sub-object index. */
    size_t getOffsetForIndex (int index) const;

    VariadicSubType* getTemplate() const noexcept { return variadicTemplate.get(); }

    size_t byteSize() const override { return getOffsetForIndex (subTypes.size()); }
    size_t alignment() const override;
    void finaliseLayout() override;

    /** One nested list per sub-type: "initialiser amount mismatch." for another count, and
        "initialiser list expected at index " + i for a single value in place of a list. */
    juce::Result initialiseObject (void* object, const InitialiserList& list) const override;

    InitialiserList::Ptr defaultInitialiser() const override;
    void dumpValues (juce::String& text, int indentLevel, const void* baseAddress, const void* object) const override;
    bool visitObjects (const ObjectCallback& callback, const ComplexType* wanted, void* object) override;

    /** A class named after the template holding copies of its functions. */
    FunctionClass* getFunctionClass() override;

    /** The template's name, "<", then each sub-type's name followed by "," and the last by ">"
        (container::chain<A,B>). */
    juce::String ownName() const override;

private:
    VariadicSubType::Ptr variadicTemplate;
    juce::ReferenceCountedArray<ComplexType> subTypes;

    /** Offset i for every i up to the number of sub-types, once the layout is final. */
    std::vector<size_t> offsets;
};

} // namespace xova::jit
