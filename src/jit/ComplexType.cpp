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
    masterReference.clear();
}

void ComplexType::registerSymbols (NamespaceHandler& handler)
{
    if (! alias.getIdentifier().isNull())
        handler.addSymbol (alias, TypeDescriptor (this, false, true), NamespaceHandler::TypeAlias);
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
