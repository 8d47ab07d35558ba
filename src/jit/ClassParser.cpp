/*
 * Reads the class-level source into a syntax tree and declares each name in the namespace handler
 * on the way, so that later statements can look up earlier ones. Types and names are read by
 * helper parsers that start as copies of the current position; the calling parser moves forward
 * only when it takes over their state or location. Function bodies are not parsed here, only
 * measured and kept for a later pass. Errors are thrown with a source location, and a shared depth
 * counter limits how far the recursion can go.
 */
#include "jit/ClassParser.h"

#include "jit/BaseCompiler.h"
#include "jit/DynType.h"
#include "jit/NamespaceHandler.h"
#include "jit/Operations.h"
#include "jit/SpanType.h"
#include "jit/StructType.h"
#include "jit/SymbolParser.h"
#include "jit/VariadicType.h"
#include "jit/WrapType.h"

namespace xova::jit
{

namespace
{
using Location = ParserHelpers::CodeLocation;

/** Spans and wraps hold at most this many elements. */
constexpr int classParserMaxSpanSize = 0x100000;
} // namespace

BlockParser::NestingLevel::NestingLevel (ParserHelpers::TokenIterator& p) : parser (p)
{
    if (++parser.nestingDepth > maxNestingDepth)
    {
        // A constructor that throws gets no destructor call, so the level is taken back by hand
        // before the error leaves.
        --parser.nestingDepth;
        parser.location.throwError ("Nesting is too deep");
    }
}

void BlockParser::ChainLevels::addOperand()
{
    // Checked before counting, so after a throw `count` still equals the number of levels this
    // object has added to the parser's depth.
    if (parser.nestingDepth >= maxNestingDepth)
        parser.location.throwError ("Nesting is too deep");

    ++parser.nestingDepth;
    ++count;
}

BlockParser::BlockParser (BaseCompiler* c, NamespaceHandler& h, const Location& location, int length)
    : TokenIterator (location, location.location, length), compiler (c), handler (h)
{
}

SyntaxTree::Ptr BlockParser::parseStatementList (const NamespacedIdentifier& scopeId)
{
    NestingLevel level (*this);
    // Both braces are optional, because a whole program has none around it. parseStruct matches
    // the opening brace itself and leaves the closing one to this function.
    matchIf (JitTokens::openBrace);
    SyntaxTree::Ptr tree (new SyntaxTree (location, scopeId));

    while (currentType != JitTokens::eof && currentType != JitTokens::closeBrace)
        tree->addStatement (parseStatement());

    matchIf (JitTokens::closeBrace);
    finaliseSyntaxTree (tree.get());
    return tree;
}

bool BlockParser::parseType()
{
    // The type is read on a copy. On false this parser still stands on the same token, so the
    // caller can report it or try something else; on success the result is in currentTypeInfo.
    TypeParser parser (*this, handler);

    if (! parser.parseType())
        return false;

    // A copy of the whole state: the type parser may have split a ">>" it stands on.
    TokenIterator::operator= (parser);
    return true;
}

void BlockParser::parseArgumentType()
{
    // Some token names start with "$" as an internal mark, which is cut off for the message.
    if (! parseType())
        location.throwError ("Parsing error: Expected: TypeActual: " + juce::String (currentType).trimCharactersAtStart ("$"));
}

TypedValue BlockParser::parseConstantExpression()
{
    // Kept because the location moves on while the expression is read, and the error at the end
    // should point to its beginning.
    auto start = location;
    // The flag is off for this expression only and gets its old value back on every way out, a
    // throw included.
    juce::ScopedValueSetter<bool> comparisons (noComparison, false);
    auto expression = parseExpression();

    // The cheap ways come first: a literal is taken as it is, the name of a constant is looked up
    // in the handler, and only something like a sum goes to the compiler for folding.
    if (expression->isConstant())
        return expression->getConstantValue();

    if (auto* ref = dynamic_cast<Operations::VariableReference*> (expression.get()))
        if (handler.symbolKind (ref->id.id) == NamespaceHandler::Constant)
            return handler.constantValue (ref->id.id);

    // Arithmetic folds once the optimisation passes do.
    if (compiler != nullptr && constantScope != nullptr)
        return compiler->evaluateConstantExpression (constantScope, expression);

    start.throwError ("Can't assign static constant to a dynamic expression");
}

InitialiserList::Ptr BlockParser::parseInitialiserList()
{
    NestingLevel level (*this);
    match (JitTokens::openBrace);
    InitialiserList::Ptr list (new InitialiserList());

    do
    {
        // Braces nest: "{ { 1, 2 }, 3 }" gives a list holding a child list of two values and then
        // one direct value. The loop body runs before any comma is checked, so a list has at least
        // one element.
        if (currentType == JitTokens::openBrace)
            list->addChildList (*parseInitialiserList());
        else
            list->addImmediateValue (parseConstantExpression());
    } while (matchIf (JitTokens::comma));

    match (JitTokens::closeBrace);
    return list;
}

//==============================================================================
bool TypeParser::parseType()
{
    BlockParser::NestingLevel level (*this);
    auto isConst = matchIf (JitTokens::const_);
    Symbol symbol;
    bool hasSymbol = false;
    TypeDescriptor type;
    bool found = false;

    if (currentType == JitTokens::identifier)
    {
        // The name is read by a separate parser. This one moves past it only if it turns out to be
        // a usable type, which is why parseTemplateType reads the same name again.
        SymbolParser names (*this, handler);
        symbol = names.parseExistingSymbol (true);
        hasSymbol = true;
        auto named = handler.typeOf (symbol.id, { NamespaceHandler::Struct, NamespaceHandler::TypeAlias });

        // Void and Dynamic count as "no usable type" here. The name may still be a variadic
        // template or a registered complex type, which parseTemplateType checks next.
        if (named.isComplexType() || (named.getType() != Types::Void && named.getType() != Types::Dynamic))
        {
            skipToLocation (names);
            type = named;
            found = true;
        }
    }

    // Skipped after an identifier, since the token that was read then cannot be one of the type
    // keywords.
    if (! found && ! hasSymbol)
    {
        const std::pair<TokenType, Types::ID> keywords[] = { { JitTokens::float_, Types::Float }, { JitTokens::int_, Types::Integer }, { JitTokens::double_, Types::Double }, { JitTokens::block_, Types::Block }, { JitTokens::void_, Types::Void }, { JitTokens::auto_, Types::Dynamic } };

        for (auto& k : keywords)
        {
            if (matchIf (k.first))
            {
                type = TypeDescriptor (k.second);
                found = true;
                break;
            }
        }
    }

    if (! found)
    {
        // False without an error: the caller decides whether a missing type is a mistake and words
        // the message.
        if (! parseTemplateType (symbol, hasSymbol))
            return false;

        type = currentTypeInfo;
    }

    auto isRef = matchIf (JitTokens::bitwiseAnd);

    type.isConst = isConst;
    type.isRef = isRef;
    currentTypeInfo = type;
    return true;
}

int TypeParser::parseTemplateCount()
{
    auto countLocation = location;
    int count = 0;

    // Only a literal or the name of a constant is read, no arithmetic: with a constant N,
    // "span<float, N>" works, while in "span<float, N + 1>" the "+" meets matchTemplateClose and
    // not an expression parser.
    if (currentType == JitTokens::identifier)
    {
        Symbol symbol;
        readQualifiedSymbol (handler, symbol);

        if (handler.symbolKind (symbol.id) != NamespaceHandler::Constant)
            countLocation.throwError ("Can't use non-integers as template argument");

        count = handler.constantValue (symbol.id).toInt();
    }
    else
    {
        auto value = parseConstantLiteral();

        if (value.getType() != Types::Integer)
            countLocation.throwError ("Can't use non-integers as template argument");

        count = value.toInt();
    }

    // Both limits hold for named counts and literals alike. The largest count accepted is
    // 0x100000, that is 1048576.
    if (count > classParserMaxSpanSize)
        countLocation.throwError ("Span size can't exceed 1M");

    // The layouts multiply and divide by the count.
    if (count < 1)
        countLocation.throwError ("Span size must be at least 1");

    return count;
}

bool TypeParser::parseTemplateType (const Symbol& symbol, bool hasSymbol)
{
    ComplexType::Ptr result;

    if (! hasSymbol && matchIf (JitTokens::span_))
    {
        match (JitTokens::lessThan);
        TypeParser element (*this, handler);

        if (! element.parseType())
            location.throwError ("Expected type for span element");

        // Takes over the element parser's whole state, so reading goes on at the comma behind the
        // element type.
        TokenIterator::operator= (element);
        auto elementType = element.currentTypeInfo;
        match (JitTokens::comma);
        auto count = parseTemplateCount();
        matchTemplateClose();
        result = handler.registerComplexType (new SpanType (elementType, count));
    }
    else if (! hasSymbol && matchIf (JitTokens::dyn_))
    {
        match (JitTokens::lessThan);
        TypeParser element (*this, handler);

        if (! element.parseType())
            location.throwError ("Expected type");

        // In "dyn<span<float, 4>>" the inner parser has used up half of the ">>". Copying its
        // state, not just its location, leaves the other half for the match below.
        TokenIterator::operator= (element);
        matchTemplateClose();
        result = handler.registerComplexType (new DynType (element.currentTypeInfo));
    }
    else if (! hasSymbol && matchIf (JitTokens::wrap_))
    {
        match (JitTokens::lessThan);
        auto count = parseTemplateCount();
        matchTemplateClose();
        ComplexType::Ptr wrap (new WrapType (count));
        // The layout is settled before the type is registered, unlike for the span and dyn types
        // above.
        wrap->finaliseLayout();
        result = handler.registerComplexType (wrap.get());
    }
    else if (hasSymbol)
    {
        // Asked before the plain complex types, because the name of a variadic template must be
        // followed by its argument list and is no type by itself.
        if (handler.getVariadicTemplate (symbol.id) != nullptr)
        {
            SymbolParser names (*this, handler);
            names.parseExistingSymbol (true);
            skipToLocation (names);
            result = parseVariadicType (symbol);
        }
        else if (auto complex = handler.complexTypeNamed (symbol.id))
        {
            SymbolParser names (*this, handler);
            names.parseExistingSymbol (true);
            skipToLocation (names);
            result = complex;
        }
    }

    if (result == nullptr)
        return false;

    currentTypeInfo = TypeDescriptor (result.get());
    return true;
}

ComplexType::Ptr TypeParser::parseVariadicType (const Symbol& symbol)
{
    // Called with the template's name already consumed, so the next token has to be "<". The
    // counted pointer owns the new type if an argument throws; `variadic` is only a typed view of
    // the same object.
    ComplexType::Ptr container (new VariadicTypeBase (handler.getVariadicTemplate (symbol.id)));
    auto* variadic = dynamic_cast<VariadicTypeBase*> (container.get());
    match (JitTokens::lessThan);

    // Arguments must be named types. A keyword such as float ends the loop and then fails at the
    // closing bracket, while an empty list passes with no children.
    while (currentType == JitTokens::identifier)
    {
        auto argumentLocation = location;
        SymbolParser names (*this, handler);
        auto argument = names.parseExistingSymbol (true);
        skipToLocation (names);
        ComplexType::Ptr subType;

        if (handler.getVariadicTemplate (argument.id) != nullptr)
        {
            // This recursion does not go through parseType, so it has to count its own level. For
            // "chain<A, chain<B, C>>" the outer call adds A, then comes here for the inner chain
            // and adds the result as its second child.
            BlockParser::NestingLevel level (*this);
            subType = parseVariadicType (argument);
        }
        else
            subType = handler.complexTypeNamed (argument.id);

        if (subType == nullptr)
            argumentLocation.throwError ("Can't use non-complex types as variadic argument");

        variadic->addType (subType.get());
        matchIf (JitTokens::comma);
    }

    // Nested calls share this one parser, so when an inner list ends in ">>", the remaining ">" is
    // still there for the outer list.
    matchTemplateClose();

    return handler.registerComplexType (container.get());
}

//==============================================================================
Operations::Statement::Ptr NewClassParser::parseStatement()
{
    auto start = location;

    if (matchIf (JitTokens::namespace_))
    {
        NestingLevel level (*this);
        auto name = parseIdentifier();
        NamespaceHandler::NamespaceSetter setter (handler, name);
        // Made after the setter, so the block carries the full name of the namespace just entered
        // and not that of the enclosing one.
        Operations::StatementBlock::Ptr block (new Operations::StatementBlock (start, handler.currentNamespaceName()));
        match (JitTokens::openBrace);

        while (currentType != JitTokens::eof && currentType != JitTokens::closeBrace)
            block->addStatement (parseStatement());

        // Required, unlike in parseStatementList: a namespace still open at the end of the source
        // is an error.
        match (JitTokens::closeBrace);
        return block.get();
    }

    if (matchIf (JitTokens::using_))
        return parseUsing (start);

    if (matchIf (JitTokens::struct_))
        return parseStruct (start);

    if (matchIf (JitTokens::static_))
        return parseStaticConstant (start);

    if (! parseType())
        location.throwError ("Can't parse statement");

    // Decided before the name is read, so every declaration with a complex type is taken as a
    // variable definition, and a function at this level has a native return type.
    if (currentTypeInfo.isComplexType())
        return parseComplexDefinition (start);

    SymbolParser names (*this, handler);
    auto symbol = names.parseNewSymbol();
    skipToLocation (names);

    if (currentType == JitTokens::openParen)
        return parseFunction (start, symbol);

    // Reached by variables only; parseFunction declares its own symbol as a function.
    handler.addSymbol (symbol.id, symbol.typeInfo, NamespaceHandler::Variable);
    // A native class variable needs an initial value, and it has to be a literal: "float gain =
    // 1.0f;" is read, "float gain;" is not.
    match (JitTokens::assign_);
    auto valueLocation = location;
    auto value = parseConstantLiteral();
    match (JitTokens::semicolon);

    Operations::Expression::Ptr target (new Operations::VariableReference (start, symbol));
    Operations::Expression::Ptr immediate (new Operations::Immediate (valueLocation, value));
    return new Operations::Assignment (start, target, JitTokens::assign_, immediate, true);
}

Operations::Statement::Ptr BlockParser::parseUsing (const Location& start)
{
    if (matchIf (JitTokens::namespace_))
    {
        auto nameLocation = location;
        juce::Array<juce::Identifier> parts { parseIdentifier() };

        while (matchIf (JitTokens::doubleColon))
            parts.add (parseIdentifier());

        // The name is built below the current namespace: inside c, "a::b" is passed on as c::a::b.
        // The parts are kept apart so that the error can show the shorter form.
        auto name = handler.currentNamespaceName();

        for (auto& p : parts)
            name = name.getChildId (p);

        if (auto r = handler.addUsedNamespace (name); r.failed())
        {
            // The name as written: the reader knows it so.
            auto written = NamespacedIdentifier::fromParts (parts);
            nameLocation.throwError ("Can't find namespace " + written.toString());
        }

        match (JitTokens::semicolon);
        // Each statement must give the tree a node; a declaration that needs no code gives an
        // empty one.
        return new Operations::Noop (start);
    }

    SymbolParser names (*this, handler);
    auto alias = names.parseNewSymbol();
    skipToLocation (names);
    match (JitTokens::assign_);

    if (! parseType())
        location.throwError ("Expected type");

    if (auto* complex = currentTypeInfo.complexType.get())
        complex->setAlias (alias.id);

    // Declared only after the type has been read, so the right-hand side cannot refer to the alias
    // being defined.
    handler.addSymbol (alias.id, currentTypeInfo, NamespaceHandler::TypeAlias);
    match (JitTokens::semicolon);
    return new Operations::Noop (start);
}

Operations::Statement::Ptr NewClassParser::parseStruct (const Location& start)
{
    NestingLevel level (*this);
    SymbolParser names (*this, handler);
    auto symbol = names.parseNewSymbol();
    skipToLocation (names);

    // Declared and registered before the body is parsed, so that the members can already name the
    // struct they belong to.
    ComplexType::Ptr type (new StructType (symbol.id));
    // The symbol names this struct even when an earlier compile left one of the same name.
    handler.addSymbol (symbol.id, TypeDescriptor (type.get()), NamespaceHandler::Struct);
    handler.setTypeOf (symbol.id, NamespaceHandler::Struct, TypeDescriptor (type.get()));
    handler.registerComplexType (type.get());

    SyntaxTree::Ptr body;

    {
        // Members are declared below the struct's own name, so two structs can use the same member
        // names.
        NamespaceHandler::NamespaceSetter setter (handler, symbol.id);
        match (JitTokens::openBrace);
        body = parseStatementList (symbol.id);
    }

    match (JitTokens::semicolon);
    return new Operations::ClassStatement (start, type, body.get());
}

Operations::Statement::Ptr NewClassParser::parseStaticConstant (const Location&)
{
    if (! parseType())
        location.throwError ("Expected type");

    auto type = currentTypeInfo;

    if (! type.isConst)
        location.throwError ("Can't define non-const static variables");

    if (type.isComplexType())
        location.throwError ("Can't define static const complex types");

    SymbolParser names (*this, handler);
    auto symbol = names.parseNewSymbol();
    skipToLocation (names);
    match (JitTokens::assign_);
    auto value = parseConstantExpression();

    // The constant takes the declared type, not that of its value: "static const float x = 2;" is
    // stored as the float 2.0.
    if (value.getType() != type.getType())
    {
        // A value beyond the type's range saturates, as every conversion of values does.
        switch (type.getType())
        {
            case Types::Integer: value = TypedValue (value.toInt()); break;
            case Types::Float: value = TypedValue (value.toFloat()); break;
            case Types::Double: value = TypedValue (value.toDouble()); break;
            default: break;
        }
    }

    // The value lives in the handler and takes no room in the class data, hence the empty
    // statement returned below.
    handler.addConstant (symbol.id, value);
    match (JitTokens::semicolon);
    return new Operations::Noop (location);
}

Operations::Statement::Ptr BlockParser::parseComplexDefinition (const Location& start)
{
    auto type = currentTypeInfo;
    juce::Array<NamespacedIdentifier> ids;

    do
    {
        SymbolParser names (*this, handler);
        auto symbol = names.parseNewSymbol();
        skipToLocation (names);
        // All names of the list are declared before the initialiser is read. It can only follow
        // the last name, and the one definition node applies it to the whole list.
        handler.addSymbol (symbol.id, type, NamespaceHandler::Variable);
        ids.add (symbol.id);
    } while (matchIf (JitTokens::comma));

    auto* definition = new Operations::ComplexTypeDefinition (start, ids, type);
    // Owns the node from here on, so it is freed if reading the initialiser throws.
    Operations::Statement::Ptr result (definition);

    if (matchIf (JitTokens::assign_))
    {
        // A brace starts a list of constant values, kept as data on the definition. Anything else
        // is parsed as an expression and hung below it as a child statement.
        if (currentType == JitTokens::openBrace)
            definition->initValues = parseInitialiserList();
        else
            definition->addStatement (parseExpression().get());
    }

    match (JitTokens::semicolon);
    return result;
}

Operations::Statement::Ptr NewClassParser::parseFunction (const Location& start, const Symbol& symbol)
{
    FunctionInfo info;
    info.id = symbol.id;
    info.returnType = symbol.typeInfo;

    {
        // Arguments are declared below the function's name, so f and g can both have an argument
        // called "input". The setter ends before the function itself is declared.
        NamespaceHandler::NamespaceSetter setter (handler, symbol.id);
        match (JitTokens::openParen);

        while (currentType != JitTokens::eof && currentType != JitTokens::closeParen)
        {
            parseArgumentType();
            auto argumentType = currentTypeInfo;
            SymbolParser names (*this, handler);
            auto argument = names.parseNewSymbol();
            skipToLocation (names);
            handler.addSymbol (argument.id, argumentType, NamespaceHandler::Variable);
            info.args.add (Symbol (argument.id, argumentType));
            matchIf (JitTokens::comma);
        }
    }

    handler.addSymbol (symbol.id, symbol.typeInfo, NamespaceHandler::Function);
    match (JitTokens::closeParen);

    // Taken before the brace is matched, so the stored body begins with its "{".
    auto* codeStart = location.location;
    match (JitTokens::openBrace);

    // The body is read in its own pass: here only its extent, which may run to the end.
    for (int depth = 1; depth > 0 && currentType != JitTokens::eof;)
    {
        // For "{ if (a) { b; } }" the depth runs 1, 2, 1, 0. The token after the last brace is
        // then current, which is what the caller expects.
        if (currentType == JitTokens::openBrace)
            ++depth;
        else if (currentType == JitTokens::closeBrace)
            --depth;

        skip();
    }

    auto* function = new Operations::Function (start, info);
    Operations::Statement::Ptr result (function);
    function->code = codeStart;
    // The closing brace has been skipped by now, so the length includes it along with any blanks
    // before the next token. Start and length only mark a stretch of the source text, which must
    // stay in memory until the body is parsed.
    function->codeLength = (int) (location.location - codeStart);
    matchIf (JitTokens::semicolon);
    return result;
}

} // namespace xova::jit
