/*
 * Supplies the defaults of language types and counts the live ones. Types override what they
 * support, since the defaults here write nothing, visit nothing and accept casts only from or to
 * the same object.
 */
#include "jit/ComplexType.h"

#include "jit/NamespaceHandler.h"

namespace xova::jit
{

static std::atomic<int> numLiveComplexTypes { 0 };

ComplexType::ComplexType()
{
    ++numLiveComplexTypes;
}

ComplexType::~ComplexType()
{
    --numLiveComplexTypes;
    // JUCE weak references, such as a class scope's structType, read null after this.
    masterReference.clear();
}

void ComplexType::registerSymbols (NamespaceHandler& handler)
{
    // A type without an alias adds no symbol.
    if (! alias.getIdentifier().isNull())
        handler.addSymbol (alias, TypeDescriptor (this, false, true), NamespaceHandler::TypeAlias);
}

void ComplexType::dumpValues (juce::String&, int, const void*, const void*) const
{
}

juce::Result ComplexType::initialiseObject (void*, const InitialiserList&) const
{
    return juce::Result::ok();
}

bool ComplexType::visitObjects (const ObjectCallback&, const ComplexType*, void*)
{
    return false;
}

bool ComplexType::acceptsCastFrom (int, const ComplexType* other) const
{
    return other == this;
}

bool ComplexType::acceptsCastTo (int, const ComplexType* other) const
{
    return other == this;
}

bool ComplexType::isSameType (const ComplexType* other) const
{
    // Unlike the cast checks, this compares display names: two separate objects aliased float4
    // match, while null never does.
    return other == this || (other != nullptr && other->toString() == toString());
}

juce::String ComplexType::toString() const
{
    return alias.getIdentifier().isNull() ? ownName() : alias.toString();
}

int ComplexType::getNumLiveTypes() noexcept
{
    return numLiveComplexTypes.load();
}

} // namespace xova::jit
