#pragma once

#include "jit/SyntaxTree.h"

namespace xova::jit
{

class BaseCompiler;

/** A parser of statement lists: it reads statements until the end or a closing brace into a
    syntax tree named after the current namespace. [the compiling thread] Throws
    ParserHelpers::CodeLocation::Error. */
class BlockParser : public ParserHelpers::TokenIterator
{
public:
    BlockParser (BaseCompiler* compiler, const ParserHelpers::CodeLocation& location, int length);

    /** One statement. */
    virtual Operations::Statement::Ptr parseStatement() = 0;

    /** Called with the tree after its last statement. */
    virtual void finaliseSyntaxTree (SyntaxTree* tree) { juce::ignoreUnused (tree); }

    // Least form until the class parser is built: "using" aliases between statements join here.
    /** An optional "{", statements until the end or "}", an optional "}". */
    SyntaxTree::Ptr parseStatementList (const NamespacedIdentifier& scopeId);

protected:
    juce::WeakReference<BaseCompiler> compiler;
};

/** The parser of a class body: one declaration per statement. */
class NewClassParser : public BlockParser
{
public:
    using BlockParser::BlockParser;

    // Least form until the class parser is built: it knows no declaration yet.
    Operations::Statement::Ptr parseStatement() override;
};

} // namespace xova::jit
