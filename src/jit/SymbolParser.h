#pragma once

#include "jit/NamespaceHandler.h"
#include "jit/TokenIterator.h"

namespace xova::jit
{

/** Reads a possibly qualified name at the current token: a copy of its parent's iterator that
    the parent skips to when it is done (TokenIterator::skipToLocation). A name whose first part
    is followed by "::" is taken from the root, any other is the child of the handler's current
    namespace. [the compiling thread] */
class SymbolParser : public ParserHelpers::TokenIterator
{
public:
    SymbolParser (ParserHelpers::TokenIterator& parent, NamespaceHandler& handler)
        : ParserHelpers::TokenIterator (parent), parentIterator (parent), handler (handler) {}

    /** The name as it is written, with the current type information; nothing is looked up. */
    Symbol parseNewSymbol();

    /** The name resolved through the handler; a failure throws its message at the name. */
    Symbol parseExistingSymbol (bool allowUnresolved);

    /** The iterator this one was copied from. */
    ParserHelpers::TokenIterator& getParentIterator() const noexcept { return parentIterator; }

    Symbol currentSymbol;

private:
    ParserHelpers::TokenIterator& parentIterator;
    NamespaceHandler& handler;
};

} // namespace xova::jit
