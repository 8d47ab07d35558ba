#include "jit/SymbolParser.h"

namespace xova::jit
{

Symbol SymbolParser::parseNewSymbol()
{
    auto first = parseIdentifier();
    NamespacedIdentifier id;

    if (currentType == JitTokens::doubleColon)
    {
        id = NamespacedIdentifier (first);

        while (matchIf (JitTokens::doubleColon))
            id = id.getChildId (parseIdentifier());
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
