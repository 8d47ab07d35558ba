#pragma once

#include "jit/ClassParser.h"

namespace xova::jit
{

/** The parser of one function body: statements until the end of the body, then every path
    through it ends in a return. [the compiling thread] Throws ParserHelpers::CodeLocation::Error. */
class FunctionParser : public BlockParser
{
public:
    using BlockParser::BlockParser;

    /** "{" statements "}": a body the text ends inside is an error. The return type decides
        whether an if without else may end it (a void function's may). */
    SyntaxTree::Ptr parseFunctionBody (const NamespacedIdentifier& scopeId, const TypeDescriptor& returnType);

    /** One statement; null for a static constant or an alias, which make none. */
    Operations::Statement::Ptr parseStatement() override;

    /** Appends the empty return a body needs; "Not all paths return a value" when a function
        with a value ends in an if without else. */
    void finaliseSyntaxTree (SyntaxTree* tree) override;

private:
    /** A statement where one is required: an empty one stands for a static constant. */
    Operations::Statement::Ptr parseRequiredStatement();
    Operations::Statement::Ptr parseBlock (const ParserHelpers::CodeLocation& start);
    Operations::Statement::Ptr parseLoop (const ParserHelpers::CodeLocation& start);
    void parseStaticConstant();
};

} // namespace xova::jit
