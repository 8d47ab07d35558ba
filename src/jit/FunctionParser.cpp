/*
 * Turns the tokens of one function body into a syntax tree, then completes the returns at its end.
 * parseFunctionBody collects statements up to the closing brace; parseStatement picks a form by
 * the next token and is re-entered through parseRequiredStatement, parseBlock and parseLoop for
 * nested code. They share one token position, so the order of the match calls is the grammar
 * itself. Names go into the shared namespace handler as they are met, under the scope open at that
 * moment. finaliseSyntaxTree comes last because it inspects the finished statements and the return
 * type.
 */
#include "jit/FunctionParser.h"

#include "jit/NamespaceHandler.h"
#include "jit/Operations.h"
#include "jit/SymbolParser.h"

namespace xova::jit
{

namespace
{
using Location = ParserHelpers::CodeLocation;

// A null statement counts as having no return; a return nested deeper in the statement counts.
bool functionParserHasReturn (Operations::Statement* s)
{
    return s != nullptr && s->forEachRecursive ([] (Operations::Statement* child) {
        return dynamic_cast<Operations::ReturnStatement*> (child) != nullptr;
    });
}

/** The last if of an else-if chain. */
Operations::IfStatement* functionParserLastOfChain (Operations::IfStatement* branch)
{
    // Child 1 is the true branch and child 2 the else. For "if (a) .. else if (b) .." child 2 of
    // the first if is the second if, which has no else and is the result. An else that is a plain
    // block ends the walk too.
    while (branch->getNumChildStatements() >= 3)
        if (auto* next = dynamic_cast<Operations::IfStatement*> (branch->getChildStatement (2)))
            branch = next;
        else
            break;

    return branch;
}
} // namespace

SyntaxTree::Ptr FunctionParser::parseFunctionBody (const NamespacedIdentifier& scopeId, const TypeDescriptor& returnType)
{
    match (JitTokens::openBrace);
    SyntaxTree::Ptr tree (new SyntaxTree (location, scopeId));
    // Set before finaliseSyntaxTree, which reads it to tell void functions from those with a
    // value.
    tree->returnType = returnType;

    // Stopping at the end of the text as well keeps an unclosed body from looping for ever; the
    // match below then reports the missing brace. Constants and aliases hand a null to
    // addStatement.
    while (currentType != JitTokens::eof && currentType != JitTokens::closeBrace)
        tree->addStatement (parseStatement());

    match (JitTokens::closeBrace);
    finaliseSyntaxTree (tree.get());
    return tree;
}

Operations::Statement::Ptr FunctionParser::parseStatement()
{
    NestingLevel level (*this);
    // Copied now, because the location moves on with each token and the statement has to point at
    // its beginning.
    auto start = location;

    if (matchIf (JitTokens::static_))
    {
        parseStaticConstant();
        return nullptr;
    }

    // Aliases between statements make no statement either.
    if (matchIf (JitTokens::using_))
    {
        parseUsing (start);
        return nullptr;
    }

    if (matchIf (JitTokens::if_))
    {
        match (JitTokens::openParen);
        auto condition = parseLogicalNot();
        match (JitTokens::closeParen);
        auto trueBranch = parseRequiredStatement();
        Operations::Statement::Ptr falseBranch;

        // Tested right after the true branch, so an else belongs to the nearest if: in "if (a) if
        // (b) x(); else y();" the inner call takes the else and the outer if gets a null false
        // branch.
        if (matchIf (JitTokens::else_))
            falseBranch = parseRequiredStatement();

        return new Operations::IfStatement (start, condition, trueBranch, falseBranch);
    }

    if (currentType == JitTokens::openBrace)
    {
        auto block = parseBlock (start);
        // The semicolon after a closing brace is optional; left in place, it would be read as the
        // start of the next statement.
        matchIf (JitTokens::semicolon);
        return block;
    }

    if (matchIf (JitTokens::return_))
    {
        // Stays null for a plain "return;".
        Operations::Expression::Ptr value;

        if (currentType != JitTokens::semicolon)
            value = parseExpression();

        match (JitTokens::semicolon);
        return new Operations::ReturnStatement (start, value);
    }

    for (auto isBreak : { true, false })
    {
        if (matchIf (isBreak ? JitTokens::break_ : JitTokens::continue_))
        {
            match (JitTokens::semicolon);
            return new Operations::ControlFlowStatement (start, isBreak);
        }
    }

    if (matchIf (JitTokens::for_))
        return parseLoop (start);

    // A type is tried before an expression, so "int x = 1;" becomes a definition, while "x = 1;"
    // finds no type and goes on to the assignments below.
    if (parseType())
    {
        if (currentTypeInfo.isComplexType())
            return parseComplexDefinition (start);

        SymbolParser names (*this, handler);
        auto symbol = names.parseNewSymbol();
        // The names are read by a parser of their own; this one has to catch up to where it
        // stopped before it can go on.
        skipToLocation (names);
        // Added before the initialiser is parsed, so the name is already known there. The
        // initialiser is required: "int x;" fails at the next match.
        handler.addSymbol (symbol.id, symbol.typeInfo, NamespaceHandler::Variable);
        match (JitTokens::assign_);
        auto value = parseExpression();
        match (JitTokens::semicolon);
        return new Operations::Assignment (start, new Operations::VariableReference (start, symbol), JitTokens::assign_, value, true);
    }

    auto expression = parseExpression();

    // Maps the written token to the operation that is stored: "x += 2;" becomes an assignment to x
    // with plus and the value 2, while a plain "=" keeps assign_. The flag false marks it as no
    // definition, unlike the one above.
    const std::pair<TokenType, TokenType> assignments[] = { { JitTokens::minusEquals, JitTokens::minus },
                                                            { JitTokens::divideEquals, JitTokens::divide },
                                                            { JitTokens::timesEquals, JitTokens::times },
                                                            { JitTokens::plusEquals, JitTokens::plus },
                                                            { JitTokens::moduloEquals, JitTokens::modulo },
                                                            { JitTokens::assign_, JitTokens::assign_ } };

    for (auto& a : assignments)
    {
        if (matchIf (a.first))
        {
            auto value = parseExpression();
            match (JitTokens::semicolon);
            return new Operations::Assignment (start, expression, a.second, value, false);
        }
    }

    match (JitTokens::semicolon);
    return expression.get();
}

// Keeps a null child 2 of an if free to mean "no else". For "else static const int n = 3;" the
// constant is registered and an empty statement becomes the else branch.
Operations::Statement::Ptr FunctionParser::parseRequiredStatement()
{
    auto start = location;

    if (auto s = parseStatement())
        return s;

    return new Operations::Noop (start);
}

Operations::Statement::Ptr FunctionParser::parseBlock (const Location& start)
{
    NestingLevel level (*this);
    // The name is derived from the enclosing namespace, so it has to be made before the setter
    // enters the new one.
    auto id = NamespaceHandler::anonymousScopeName (handler.currentNamespaceName(), start.getLine());
    NamespaceHandler::NamespaceSetter setter (handler, id);
    Operations::StatementBlock::Ptr block (new Operations::StatementBlock (start, id));
    match (JitTokens::openBrace);

    while (currentType != JitTokens::eof && currentType != JitTokens::closeBrace)
        block->addStatement (parseStatement());

    match (JitTokens::closeBrace);
    return block.get();
}

Operations::Statement::Ptr FunctionParser::parseLoop (const Location& start)
{
    match (JitTokens::openParen);
    parseArgumentType();
    auto iteratorType = currentTypeInfo;
    auto id = NamespaceHandler::anonymousScopeName (handler.currentNamespaceName(), start.getLine());
    // Entered before the iterator is registered, so the iterator belongs to the loop's scope and
    // not to the code around it.
    NamespaceHandler::NamespaceSetter setter (handler, id);

    SymbolParser names (*this, handler);
    auto iterator = names.parseNewSymbol();
    skipToLocation (names);
    // Rebuilt to join the parsed name with the type read in front of it; the handler gets the same
    // pair.
    iterator = Symbol (iterator.id, iteratorType);
    handler.addSymbol (iterator.id, iteratorType, NamespaceHandler::Variable);
    match (JitTokens::colon);
    auto target = parseExpression();
    match (JitTokens::closeParen);

    auto bodyStart = location;
    Operations::Statement::Ptr body;

    // A braced body opens a further scope inside the loop's own. A single statement is wrapped in
    // a block that uses the loop's scope id directly, so the loop gets a block in both cases.
    if (currentType == JitTokens::openBrace)
        body = parseBlock (bodyStart);
    else
    {
        // Held by body from the start (g++ 12 misreads a second owning pointer as a use after free).
        auto* wrapper = new Operations::StatementBlock (bodyStart, id);
        body = wrapper;
        wrapper->addStatement (parseRequiredStatement());
    }

    return new Operations::Loop (start, iterator, target, body);
}

// Called with "static" already consumed. The value is computed while parsing and registered under
// the name, which leaves nothing to run and so no statement.
void FunctionParser::parseStaticConstant()
{
    match (JitTokens::const_);

    if (! parseType())
        location.throwError ("Expected type");

    auto type = currentTypeInfo;

    if (type.isComplexType())
        location.throwError ("Can't define static const complex types");

    SymbolParser names (*this, handler);
    auto symbol = names.parseNewSymbol();
    skipToLocation (names);
    match (JitTokens::assign_);
    auto value = parseConstantExpression();
    match (JitTokens::semicolon);
    handler.addConstant (symbol.id, value);
}

void FunctionParser::finaliseSyntaxTree (SyntaxTree* tree)
{
    Operations::Statement* last = tree->getNumChildStatements() > 0 ? tree->getChildStatement (tree->getNumChildStatements() - 1) : nullptr;

    // Looks through nested blocks for the statement that really ends the body: "{ { return 1; } }"
    // leads to the return. An empty block gives null and ends up at the appended return below.
    while (auto* block = dynamic_cast<Operations::StatementBlock*> (last))
        last = block->getNumChildStatements() > 0 ? block->getChildStatement (block->getNumChildStatements() - 1) : nullptr;

    if (dynamic_cast<Operations::ReturnStatement*> (last) != nullptr)
        return;

    if (auto* branch = dynamic_cast<Operations::IfStatement*> (last))
    {
        if (branch->getNumChildStatements() < 3 || branch->getChildStatement (2) == nullptr)
        {
            // Without a value to give, falling off the if is a plain return.
            if (! tree->returnType.isComplexType() && tree->returnType.type == Types::Void)
            {
                // One return after the if serves both the skipped and the completed branch.
                tree->addStatement (new Operations::ReturnStatement (tree->location, nullptr));
                return;
            }

            branch->throwError ("Not all paths return a value");
        }

        // An else-if chain without a last else falls off its end as well.
        if (auto* tail = functionParserLastOfChain (branch); (tree->returnType.isComplexType() || tree->returnType.type != Types::Void) && (tail->getNumChildStatements() < 3 || tail->getChildStatement (2) == nullptr))
            branch->throwError ("Not all paths return a value");

        // Both branches exist from here on. In a void function "if (a) return; else x = 1;" leaves
        // child 1 alone and turns child 2 into a block holding "x = 1;" and a return.
        for (int i : { 1, 2 })
        {
            auto* path = branch->getChildStatement (i);

            if (functionParserHasReturn (path))
                continue;

            // A branch that is no block gets one, so the return can follow it.
            if (auto* block = dynamic_cast<Operations::StatementBlock*> (path))
                block->addStatement (new Operations::ReturnStatement (path->location, nullptr));
            else
            {
                Operations::StatementBlock::Ptr wrapper (new Operations::StatementBlock (path->location, tree->scopeId));
                // Holds the branch while it is swapped out; without this reference the replacement
                // could delete the statement before the wrapper takes it and its location is read
                // again.
                Operations::Statement::Ptr kept (path);
                branch->replaceChildStatement (i, wrapper.get());
                wrapper->addStatement (kept);
                wrapper->addStatement (new Operations::ReturnStatement (path->location, nullptr));
            }
        }

        return;
    }

    // Reached by an empty body or one whose last statement is neither a return nor an if, such as
    // a call or a loop.
    tree->addStatement (new Operations::ReturnStatement (tree->location, nullptr));
}

} // namespace xova::jit
