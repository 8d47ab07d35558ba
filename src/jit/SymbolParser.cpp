#include "jit/SymbolParser.h"

namespace xova::jit
{

Symbol SymbolParser::parseNewSymbol()
{
    auto first = parseIdentifier();
    NamespacedIdentifier id;

    if (currentType == JitTokens::doubleColon)
    {
        // The parts are gathered first: a name built a level at a time copies it per level.
        juce::Array<juce::Identifier> parts { first };

        while (matchIf (JitTokens::doubleColon))
            parts.add (parseIdentifier());

        id = NamespacedIdentifier::fromParts (parts);
    }
    else
    {
        id = handler.currentNamespaceName().getChildId (first);
    }

    currentSymbol = Symbol (id, currentTypeInfo);
    return currentSymbol;
}

Symbol SymbolParser::parseExistingSymbol (bool allowUnresolved)
{
    auto symbolLocation = location;
    parseNewSymbol();

    auto result = handler.resolve (currentSymbol.id, allowUnresolved);

    if (result.failed())
        symbolLocation.throwError (result.getErrorMessage());

    return currentSymbol;
}

} // namespace xova::jit
