#include "jit/ClassParser.h"

#include "jit/BaseCompiler.h"

namespace xova::jit
{

BlockParser::BlockParser (BaseCompiler* c, const ParserHelpers::CodeLocation& location, int length)
    : TokenIterator (location, location.location, length), compiler (c)
{
}

SyntaxTree::Ptr BlockParser::parseStatementList (const NamespacedIdentifier& scopeId)
{
    matchIf (JitTokens::openBrace);
    SyntaxTree::Ptr tree (new SyntaxTree (location, scopeId));

    while (currentType != JitTokens::eof && currentType != JitTokens::closeBrace)
        tree->addStatement (parseStatement());

    matchIf (JitTokens::closeBrace);
    finaliseSyntaxTree (tree.get());
    return tree;
}

Operations::Statement::Ptr NewClassParser::parseStatement()
{
    location.throwError ("Can't parse statement");
}

} // namespace xova::jit
