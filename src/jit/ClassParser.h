#pragma once

#include "jit/SyntaxTree.h"

namespace xova::jit
{

class BaseCompiler;
class NamespaceHandler;

/** A parser of statement lists: it reads statements until the end or a closing brace into a
    syntax tree named after the current namespace. [the compiling thread] Throws
    ParserHelpers::CodeLocation::Error. */
class BlockParser : public ParserHelpers::TokenIterator
{
public:
    /** Deeper nesting than this is refused: every level costs the recursive descent stack. */
    static constexpr int maxNestingDepth = 600;

    BlockParser (BaseCompiler* compiler, NamespaceHandler& handler, const ParserHelpers::CodeLocation& location, int length);

    /** One statement. */
    virtual Operations::Statement::Ptr parseStatement() = 0;

    /** Called with the tree after its last statement. */
    virtual void finaliseSyntaxTree (SyntaxTree* tree) { juce::ignoreUnused (tree); }

    /** An optional "{", statements until the end or "}", an optional "}". */
    SyntaxTree::Ptr parseStatementList (const NamespacedIdentifier& scopeId);

    /** A type at the current token into currentTypeInfo, the parser moved behind it; false
        (nothing consumed) when there is none. */
    bool parseType();

    /** A type that must be there: "Parsing error: Expected: TypeActual: " + the token. */
    void parseArgumentType();

    /** The value of an expression that must be constant: a literal, a negated literal or the
        name of a static constant directly, anything else through the compiler's constant
        evaluation in constantScope ("Can't assign static constant to a dynamic expression"). */
    TypedValue parseConstantExpression();

    /** "{" values or nested lists separated by "," "}". */
    InitialiserList::Ptr parseInitialiserList();

    /** A complex variable definition at its first name: names separated by ",", then
        optionally "=" and a brace list or an expression, then ";". */
    Operations::Statement::Ptr parseComplexDefinition (const ParserHelpers::CodeLocation& start);

    /** After "using": "namespace" a qualified name, or an alias "=" a type; then ";". */
    Operations::Statement::Ptr parseUsing (const ParserHelpers::CodeLocation& start);

    // Expressions, from the loosest level to the tightest. Chains of one level group to the
    // left, as in C: 10 - 5 - 2 is (10 - 5) - 2.

    /** c ? a : b, or the logical-not level. */
    Operations::Expression::Ptr parseExpression();

    /** "!" around the whole boolean level that follows, or that level. */
    Operations::Expression::Ptr parseLogicalNot();
    Operations::Expression::Ptr parseBoolean();
    Operations::Expression::Ptr parseComparison();
    Operations::Expression::Ptr parseSum();
    Operations::Expression::Ptr parseProduct();
    Operations::Expression::Ptr parseFactor();

    /** A variable (a name resolved from the current namespace), or with symbol parsing off a
        member name as written. */
    Operations::Expression::Ptr parseReference (bool withSymbolParsing);

    /** Member access, element access and calls after a reference. */
    Operations::Expression::Ptr parsePostfix (Operations::Expression::Ptr expression);

    NamespaceHandler& getNamespaceHandler() const noexcept { return handler; }

    /** While set, comparisons end an expression. */
    bool noComparison = false;

    /** The scope constant expressions are evaluated in; without one only the direct forms. */
    BaseScope* constantScope = nullptr;

    /** One level deeper while it lives; past the limit a located error. */
    struct NestingLevel
    {
        explicit NestingLevel (ParserHelpers::TokenIterator& parser);
        ~NestingLevel() { --parser.nestingDepth; }

        ParserHelpers::TokenIterator& parser;
    };

    /** The operators of a chain at one level: a chain groups to the left, so every operand
        after the first nests the tree one level deeper, and the passes walk the tree down with
        the stack. Each one counts a level until the chain's level returns. */
    struct ChainLevels
    {
        explicit ChainLevels (ParserHelpers::TokenIterator& p) : parser (p) {}
        ~ChainLevels() { parser.nestingDepth -= count; }

        /** One level more; past the limit a located error. */
        void addOperand();

        ParserHelpers::TokenIterator& parser;
        int count = 0;
    };

protected:
    juce::WeakReference<BaseCompiler> compiler;
    NamespaceHandler& handler;
};

/** Reads one type on a copy of its parent parser: const, a struct or alias name, a primitive
    keyword, span, wrap, dyn or a variadic template, then "&". The parent takes the type and the
    position after a success and stays where it was otherwise. [the compiling thread] */
class TypeParser : public ParserHelpers::TokenIterator
{
public:
    TypeParser (ParserHelpers::TokenIterator& parent, NamespaceHandler& handler)
        : ParserHelpers::TokenIterator (parent), handler (handler) {}

    /** The type into currentTypeInfo; false when the tokens start none. */
    bool parseType();

private:
    bool parseTemplateType (const Symbol& symbol, bool hasSymbol);
    int parseTemplateCount();
    ComplexType::Ptr parseVariadicType (const Symbol& symbol);

    NamespaceHandler& handler;
};

/** The parser of a class body: one declaration per statement (namespaces, aliases, structs,
    static constants, member variables and function definitions). */
class NewClassParser : public BlockParser
{
public:
    using BlockParser::BlockParser;

    Operations::Statement::Ptr parseStatement() override;

private:
    Operations::Statement::Ptr parseStruct (const ParserHelpers::CodeLocation& start);
    Operations::Statement::Ptr parseStaticConstant (const ParserHelpers::CodeLocation& start);
    Operations::Statement::Ptr parseFunction (const ParserHelpers::CodeLocation& start, const Symbol& symbol);
};

} // namespace xova::jit
