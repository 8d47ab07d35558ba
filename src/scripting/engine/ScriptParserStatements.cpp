/*
 * Turns the statements of a script's text into a tree of nodes by recursive descent: parseScript
 * reads a list, parseStatement picks a reader by the current token, and the readers call back into
 * parseStatement or parseBlock for nested bodies. Parsing has effects beyond the tree, because
 * constants, globals, locals, callbacks and inline function bodies are stored in their tables
 * while the text is read. The current namespace, inline function, callback and loop iterator are
 * parser state that says where a name belongs, so the code that changes one for a body sets it
 * again afterwards. Includes are read by a second parser that shares the declaration tables.
 */
#include "scripting/engine/ScriptParser.h"

namespace tovel
{

using RootObject = TovelJavascriptEngine::RootObject;

namespace
{
// A plain Statement node fills places where the grammar allows nothing, such as a missing else or
// the result of a definition stored while parsing, so these slots and return values hold a node
// instead of null.
ScriptParser::StatementPtr emptyStatement (const CodeLocation& l)
{
    return std::make_unique<RootObject::Statement> (l);
}
} // namespace

// A block keeps its locks in a list of their own, so a lock's position among the other statements
// is not recorded. The order of the locks among themselves is kept.
void ScriptParser::addToBlock (RootObject::BlockStatement& block, StatementPtr statement)
{
    if (auto* lock = dynamic_cast<RootObject::LockStatement*> (statement.get()))
    {
        // The raw pointer from the cast refers to the same object, so the unique_ptr has to let go
        // before the list takes the lock over. Otherwise the node would be deleted when this
        // method returns.
        statement.release();
        block.lockStatements.emplace_back (lock);
        return;
    }

    block.statements.push_back (std::move (statement));
}

// Stops in front of a closing brace or at the end of the text and consumes neither. The caller
// decides what is allowed there: parseBlock demands the brace, parseScript rejects it.
std::unique_ptr<RootObject::BlockStatement> ScriptParser::parseStatementList()
{
    auto block = std::make_unique<RootObject::BlockStatement> (location);

    while (currentType != TokenTypes::closeBrace && currentType != TokenTypes::eof)
        addToBlock (*block, parseStatement());

    return block;
}

std::unique_ptr<RootObject::BlockStatement> ScriptParser::parseScript()
{
    auto block = parseStatementList();

    // A statement list stops at a "}"; in a whole text one is left over only when it closes
    // nothing, and reading on from it would drop the rest of the text without a word.
    if (currentType == TokenTypes::closeBrace)
        throwError ("Found \"}\" that closes no block");

    return block;
}

// With a missing closing brace the list ends at the end of the text, and the second expect reports
// the error.
std::unique_ptr<RootObject::BlockStatement> ScriptParser::parseBlock()
{
    NestingGuard guard (*this);

    expect (TokenTypes::openBrace);
    auto block = parseStatementList();
    expect (TokenTypes::closeBrace);
    return block;
}

// Readers that check their own keyword are called with it still current. The short forms handled
// here take the keyword with accept or readNextToken first, so moving a branch between the two
// styles means moving that step too.
ScriptParser::StatementPtr ScriptParser::parseStatement()
{
    // Statements nest through this method and through parseBlock, and both hold a guard until they
    // return. A block used as a statement therefore passes two guards per level.
    NestingGuard guard (*this);

    const auto start = location;
    // Location and token are copied because reading on changes the members. The lock branch, for
    // instance, asks which keyword it had after that keyword has been consumed.
    const auto type = currentType;

    // Declarations add names to a scope or a table; the others read other bodies.
    if (type == TokenTypes::include_ || type == TokenTypes::inline_ || type == TokenTypes::const_ || type == TokenTypes::var || type == TokenTypes::reg || type == TokenTypes::global || type == TokenTypes::local || type == TokenTypes::namespace_ || type == TokenTypes::function || type == TokenTypes::loadJITModule)
        ruleOutFrame();

    if (type == TokenTypes::include_)
        return parseInclude();

    if (type == TokenTypes::inline_)
    {
        readNextToken();
        return parseInlineFunction (currentNamespace, nullptr);
    }

    if (type == TokenTypes::openBrace)
        return parseBlock();

    if (type == TokenTypes::const_)
        return parseConstVar();

    if (type == TokenTypes::var || type == TokenTypes::reg || type == TokenTypes::global || type == TokenTypes::local)
        return parseDeclaration (type);

    if (type == TokenTypes::namespace_)
        return parseNamespaceBody();

    if (accept (TokenTypes::if_))
    {
        auto s = std::make_unique<RootObject::IfStatement> (start);
        expect (TokenTypes::openParen);
        s->condition = matchCloseParen (parseExpression());
        // An else goes to the nearest if, because the inner call takes it first. In "if (a) if (b)
        // x; else y;" the inner statement consumes the else, and the outer one finds none and gets
        // an empty false branch.
        s->trueBranch = parseStatement();
        s->falseBranch = accept (TokenTypes::else_) ? parseStatement() : emptyStatement (location);
        return s;
    }

    if (type == TokenTypes::while_ || type == TokenTypes::do_)
        return parseDoOrWhileLoop (type == TokenTypes::do_);

    if (type == TokenTypes::for_)
        return parseForLoop();

    if (accept (TokenTypes::return_))
    {
        // A bare return still carries an expression node, so the return statement is built with a
        // non-null value in both forms. After a value the semicolon is optional, since the result
        // of accept is ignored.
        if (accept (TokenTypes::semicolon))
            return std::make_unique<RootObject::ReturnStatement> (start, std::make_unique<RootObject::Expression> (start));

        auto r = std::make_unique<RootObject::ReturnStatement> (start, parseExpression());
        accept (TokenTypes::semicolon);
        return r;
    }

    if (type == TokenTypes::switch_)
        return parseSwitch();

    if (accept (TokenTypes::break_))
        return std::make_unique<RootObject::BreakStatement> (start);

    if (accept (TokenTypes::continue_))
        return std::make_unique<RootObject::ContinueStatement> (start);

    if (type == TokenTypes::function)
        return parseFunctionStatement();

    if (type == TokenTypes::loadJITModule)
        return parseJitModule();

    if (accept (TokenTypes::semicolon))
        return emptyStatement (start);

    if (type == TokenTypes::plusplus || type == TokenTypes::minusminus)
        return parseUnary();

    if (type == TokenTypes::readLock || type == TokenTypes::writeLock)
    {
        readNextToken();
        return parseLockStatement (type == TokenTypes::readLock);
    }

    if (type == TokenTypes::openBracket || type == TokenTypes::openParen)
        return matchEndOfStatement (parseFactor());

    if (type == TokenTypes::literal || type == TokenTypes::identifier || type == TokenTypes::minus)
        return matchEndOfStatement (parseExpression());

    // Reached when no branch recognises the token, which includes the end of the text and a stray
    // case label. Loops that call this method without testing for the end rely on this error to
    // stop them.
    throwError ("Found " + describeCurrentToken() + " when expecting a statement");
}

//==============================================================================
ScriptParser::ExpPtr ScriptParser::parseInitialiser()
{
    // Without an equals sign the declaration gets a bare Expression node located at the current
    // token, so the statement built from it has an initialiser either way.
    if (accept (TokenTypes::assign))
        return parseExpression();

    return std::make_unique<RootObject::Expression> (location);
}

ScriptParser::StatementPtr ScriptParser::parseVarDeclaration()
{
    const auto start = location;
    // The name is read in a statement of its own because C++ leaves the order of evaluating
    // function arguments open, and the initialiser follows the name in the text.
    const auto name = parseIdentifier();
    return std::make_unique<RootObject::VarStatement> (start, name, parseInitialiser());
}

// Takes a finished first declaration and gathers what follows its commas. Without a comma the
// declaration comes back unwrapped, and expectEnd says whether its end is checked here. With one,
// "var a = 1, b = 2;" becomes a block of two statements and the end is always checked.
ScriptParser::StatementPtr ScriptParser::continueDeclarations (StatementPtr first, bool expectEnd)
{
    // Only the first name is of the declaration's kind: reg a = 1, b = 2; makes b a plain var.
    if (currentType == TokenTypes::comma)
    {
        auto block = std::make_unique<RootObject::BlockStatement> (first->location);
        block->statements.push_back (std::move (first));

        while (accept (TokenTypes::comma))
            block->statements.push_back (parseVarDeclaration());

        first = std::move (block);
        expectEnd = true;
    }

    return expectEnd ? matchEndOfStatement (std::move (first)) : std::move (first);
}

ScriptParser::StatementPtr ScriptParser::parseVar()
{
    return continueDeclarations (parseVarDeclaration(), true);
}

ScriptParser::StatementPtr ScriptParser::parseConstVar()
{
    expect (TokenTypes::const_);
    accept (TokenTypes::var);

    // Without declaration tables (a function's text parsed again) a constant is a plain var.
    if (currentNamespace == nullptr)
        return parseVar();

    const auto start = location;
    const auto name = parseIdentifier();
    // The name enters the table before its initialiser is read, so everything parsed from here on
    // can find it. The text is a placeholder, as the initialiser has been neither parsed nor run
    // at this point.
    currentNamespace->constObjects.set (name, "uninitialised");

    auto statement = std::make_unique<RootObject::ConstVarStatement> (start, currentNamespace, name, parseInitialiser());
    // A single constant returns without its end being checked. A semicolon after it is then read
    // by parseStatement as an empty statement.
    return continueDeclarations (std::move (statement), false);
}

ScriptParser::StatementPtr ScriptParser::parseDeclaration (TokenType keyword)
{
    readNextToken();

    // Without the special data there is no table for registers or globals, so both turn into plain
    // vars. A local is let through because an inline function's table may still be available; the
    // callback lookup further down tests for the missing data itself.
    if (keyword == TokenTypes::var || (tovelSpecialData == nullptr && keyword != TokenTypes::local))
        return parseVar();

    if (keyword == TokenTypes::reg)
        return currentNamespace != nullptr ? continueDeclarations (parseRegisterVar (currentNamespace, nullptr), true) : parseVar();

    const auto start = location;

    if (keyword == TokenTypes::global)
    {
        const auto name = parseIdentifier();

        // The object holding the globals is made when the first one is declared.
        if (tovelSpecialData->globals == nullptr)
            tovelSpecialData->globals = new juce::DynamicObject();

        // A global that already exists keeps its value while the text is parsed, so declaring it
        // again does not reset it here. A new name starts as undefined.
        if (! tovelSpecialData->globals->hasProperty (name))
            tovelSpecialData->globals->setProperty (name, juce::var::undefined());

        return continueDeclarations (std::make_unique<RootObject::GlobalVarStatement> (start, name, parseInitialiser()), true);
    }

    // "local" belongs to the inline function or the callback whose body is being read; anywhere
    // else the keyword declares nothing and the rest reads as the next statement.
    if (auto* f = currentInlineFunction)
    {
        const auto name = parseIdentifier();
        // The local is registered before its initialiser and the rest of the body are read, so the
        // name is already in the function's table when they are parsed.
        f->localProperties.set (name, juce::var::undefined());
        return continueDeclarations (std::make_unique<RootObject::LocalVarStatement> (start, f, name, parseInitialiser()), true);
    }

    // The callback name is valid while parseFunctionStatement reads a callback's body, which is
    // what ties a local to that callback. The inline function is tested first, so it wins if both
    // are set.
    if (auto* callback = (currentCallback.isValid() && tovelSpecialData != nullptr) ? tovelSpecialData->getCallback (currentCallback) : nullptr)
    {
        const auto name = parseIdentifier();
        callback->localProperties.set (name, juce::var());
        return continueDeclarations (std::make_unique<RootObject::CallbackLocalStatement> (start, callback, name, parseInitialiser()), true);
    }

    return emptyStatement (start);
}

//==============================================================================
ScriptParser::StatementPtr ScriptParser::parseDoOrWhileLoop (bool isDoLoop)
{
    // The loop is located at its keyword, where a time-out is reported.
    auto loop = std::make_unique<RootObject::LoopStatement> (location, isDoLoop);
    // All loop kinds share one node type, so the parts a while or do loop lacks are filled with
    // empty statements.
    loop->initialiser = emptyStatement (location);
    loop->iterator = emptyStatement (location);
    readNextToken();

    if (isDoLoop)
    {
        // A do loop needs braces around its body and has its condition after it. A while loop
        // reads the condition first and accepts any single statement as the body.
        loop->body = parseBlock();
        expect (TokenTypes::while_);
    }

    expect (TokenTypes::openParen);
    loop->condition = matchCloseParen (parseExpression());

    if (! isDoLoop)
        loop->body = parseStatement();

    return loop;
}

ScriptParser::StatementPtr ScriptParser::parseForLoop()
{
    auto loop = std::make_unique<RootObject::LoopStatement> (location, false);
    expect (TokenTypes::for_);
    expect (TokenTypes::openParen);

    // Reading "x in collection" changes the current iterator. It is saved so that, in "for (x in
    // a) for (y in b) f();", x is the loop variable again once the inner loop has been read.
    const auto previousIterator = currentIterator;
    const bool hasVar = accept (TokenTypes::var);

    // for (;;) has no initialiser to read.
    auto e = currentType == TokenTypes::semicolon ? std::make_unique<RootObject::Expression> (location) : parseExpression();

    // An assignment to a bare name may create that name, with or without var, so "for (i = 0; i <
    // 4; ++i)" works when i does not exist yet. A target such as a property is left as it is.
    if (auto* assignment = dynamic_cast<RootObject::Assignment*> (e.get()))
        if (auto* name = dynamic_cast<RootObject::UnqualifiedName*> (assignment->target.get()))
            name->allowNewDefinition = true;

    if (! hasVar && currentType == TokenTypes::closeParen)
    {
        // for (x in collection): the expression parser gave the collection and made x the loop
        // variable of the body.
        loop->isIteratorLoop = true;
        loop->collection = std::move (e);
        // An iterator loop has no written condition, so a literal true stands in its place.
        loop->condition = std::make_unique<RootObject::LiteralValue> (location, true);
        expect (TokenTypes::closeParen);
        loop->body = parseStatement();
        // The iterator is restored after the body here, because the body needs the loop variable.
        // The counting form below restores it before the body is read.
        currentIterator = previousIterator;
        return loop;
    }

    currentIterator = previousIterator;
    loop->initialiser = matchEndOfStatement (std::move (e));

    // For "for (;;)" the first semicolon ends the bare initialiser above and the second is taken
    // here, which makes the condition true. The closing parenthesis then gives an empty iterator
    // statement.
    if (accept (TokenTypes::semicolon))
    {
        loop->condition = std::make_unique<RootObject::LiteralValue> (location, true);
    }
    else
    {
        loop->condition = parseExpression();
        expect (TokenTypes::semicolon);
    }

    if (currentType == TokenTypes::closeParen)
        loop->iterator = emptyStatement (location);
    else
        loop->iterator = parseExpression();

    expect (TokenTypes::closeParen);
    loop->body = parseStatement();
    return loop;
}

// Each label that has a body becomes one case node. In "case 1: case 2: f(); default: g();" label
// 1 leaves its condition pending, label 2 adds its own and takes both with f, and default starts
// with an empty list and g.
ScriptParser::StatementPtr ScriptParser::parseSwitch()
{
    auto s = std::make_unique<RootObject::SwitchStatement> (location);
    expect (TokenTypes::switch_);
    expect (TokenTypes::openParen);
    s->condition = matchCloseParen (parseExpression());
    expect (TokenTypes::openBrace);

    // Conditions of labels without a body go to the next label that has one.
    std::vector<ExpPtr> pendingConditions;

    while (currentType == TokenTypes::case_ || currentType == TokenTypes::default_)
    {
        const auto labelLocation = location;
        const bool isCase = currentType == TokenTypes::case_;
        readNextToken();

        if (isCase)
            pendingConditions.push_back (parseExpression());

        expect (TokenTypes::colon);

        std::unique_ptr<RootObject::BlockStatement> body;

        if (currentType == TokenTypes::openBrace)
        {
            body = parseBlock();
        }
        else if (currentType != TokenTypes::case_ && currentType != TokenTypes::default_ && currentType != TokenTypes::closeBrace)
        {
            body = std::make_unique<RootObject::BlockStatement> (location);

            // The body runs to the next label or the closing brace. The end of the text is not
            // tested, because parseStatement raises an error there.
            while (currentType != TokenTypes::case_ && currentType != TokenTypes::default_ && currentType != TokenTypes::closeBrace)
                addToBlock (*body, parseStatement());
        }

        if (body == nullptr)
            continue;

        auto c = std::make_unique<RootObject::CaseStatement> (labelLocation, isCase);
        c->conditions = std::move (pendingConditions);
        // A moved-from vector is valid but its content is unspecified, so it is cleared before the
        // next label adds to it.
        pendingConditions.clear();
        c->body = std::move (body);

        if (isCase)
            s->cases.push_back (std::move (c));
        else
            s->defaultCase = std::move (c);
    }

    expect (TokenTypes::closeBrace);
    return s;
}

ScriptParser::StatementPtr ScriptParser::parseLockStatement (bool isReadLock)
{
    const auto start = location;
    expect (TokenTypes::openParen);
    auto target = parseFactor();
    expect (TokenTypes::closeParen);
    // The finished node has to come back as a LockStatement, since addToBlock recognises locks by
    // their dynamic type.
    return matchEndOfStatement (std::make_unique<RootObject::LockStatement> (start, std::move (target), isReadLock));
}

//==============================================================================
ScriptParser::StatementPtr ScriptParser::parseFunctionStatement()
{
    const auto start = location;
    expect (TokenTypes::function);

    // A function whose name matches a registered callback fills that callback. Any other function,
    // named or not, is an ordinary function value.
    auto* callback = (currentType == TokenTypes::identifier && tovelSpecialData != nullptr)
                         ? tovelSpecialData->getCallback (currentValue.toString())
                         : nullptr;

    if (callback != nullptr)
    {
        const auto name = parseIdentifier();
        expect (TokenTypes::openParen);

        // The callback dictates its parameter count: with numArgs of 2 the text must give a name,
        // a comma and a name, and a different number is a parse error.
        for (int i = 0; i < callback->numArgs; ++i)
        {
            if (i > 0)
                expect (TokenTypes::comma);

            const auto parameter = parseIdentifier();

            // Parameters past the fixed capacity are still read, which keeps the parser in step
            // with the text, but they are not stored.
            if (i < RootObject::Callback::maxParameters)
            {
                callback->parameters[i] = parameter;
                callback->parameterValues[i] = juce::var::undefined();
            }
        }

        expect (TokenTypes::closeParen);

        const auto previousCallback = currentCallback;
        // Set for the body alone, so that a local declared inside is stored with this callback.
        // The previous value returns afterwards.
        currentCallback = name;
        auto body = parseBlock();
        currentCallback = previousCallback;

        // An empty body counts as no definition, while a body holding just a lock counts as one.
        // Both lists are tested because addToBlock splits them.
        callback->isCallbackDefined = ! body->statements.empty() || ! body->lockStatements.empty();

        // A body that is running (a definition run by exec inside the callback) must outlive its run.
        if (callback->numRunning > 0 && callback->statements != nullptr)
            callback->replacedStatements.push_back (std::move (callback->statements));

        // The new body is installed during parsing, after it has been read completely, so the
        // statement left in the tree has nothing to do.
        callback->statements = std::move (body);
        return emptyStatement (start);
    }

    juce::Identifier name;
    // The definition reader reports the name through this variable, which stays null for a
    // function without one.
    auto function = parseFunctionDefinition (name);
    auto literal = std::make_unique<RootObject::LiteralValue> (start, function);

    // Without a name there is nothing to define.
    if (name.isNull())
        return literal;

    // The function becomes a root variable when the statement runs.
    auto target = std::make_unique<RootObject::UnqualifiedName> (start, name, true);
    return std::make_unique<RootObject::Assignment> (start, std::move (target), std::move (literal));
}

ScriptParser::StatementPtr ScriptParser::parseInlineFunctionBody()
{
    const auto start = location;
    expect (TokenTypes::function);
    const auto name = parseIdentifier();

    // The parameters were taken by the pre-pass.
    while (currentType != TokenTypes::closeParen && currentType != TokenTypes::eof)
        readNextToken();

    expect (TokenTypes::closeParen);

    // When no function of this name is found, the body is still parsed to get past its tokens, and
    // the result is dropped.
    auto* f = currentNamespace != nullptr ? currentNamespace->findInlineFunction (name) : nullptr;
    auto* previous = currentInlineFunction;

    // Inline functions do not nest: a body is read with no other one current.
    currentInlineFunction = f;

    if (f != nullptr)
    {
        // The comment in front of the function is taken before the body is read, because comments
        // inside the body could replace it. Clearing it keeps a later declaration from picking it
        // up.
        f->description = lastComment;
        clearLastComment();
    }

    auto body = parseBlock();
    currentInlineFunction = previous;

    if (f != nullptr)
    {
        // A body that is running (a definition run by exec inside the function) must outlive
        // its call.
        if (f->numRunning > 0 && f->body != nullptr)
            f->replacedBodies.push_back (std::move (f->body));

        f->body = std::move (body);
    }

    accept (TokenTypes::semicolon);
    return emptyStatement (start);
}

ScriptParser::StatementPtr ScriptParser::parseNamespaceBody()
{
    expect (TokenTypes::namespace_);
    const auto name = parseIdentifier();

    auto* ns = tovelSpecialData != nullptr ? tovelSpecialData->findNamespace (name) : nullptr;
    // An unknown name falls back to the root, so the body's declarations land there. Without
    // special data the namespace is null and constants inside become plain vars.
    currentNamespace = ns != nullptr ? ns : tovelSpecialData;
    auto block = parseBlock();

    // Namespaces do not nest: after the body, declarations go to the root again.
    currentNamespace = tovelSpecialData;
    return block;
}

ScriptParser::StatementPtr ScriptParser::parseInclude()
{
    const auto start = location;
    expect (TokenTypes::include_);
    expect (TokenTypes::openParen);

    // The literal is looked at while it is still the current token, since expect moves past it. It
    // is checked further down, after the included text has been parsed.
    const auto reference = currentValue.toString();
    juce::String resolvedName;
    const auto text = readIncludeFile (reference, resolvedName);
    StatementPtr result;

    // An empty text adds no record and leaves an empty statement in the tree.
    if (text.isNotEmpty() && tovelSpecialData != nullptr)
    {
        // An include of a text that is being read already would never end.
        if (includeChain.contains (resolvedName))
            throwError ("The file \"" + resolvedName + "\" includes itself");

        // The chain holds the files being read, not all files seen. If B and C both include D,
        // each branch has its own copy of the chain and D is accepted twice.
        if (includeChain.size() >= EngineCapacities::maxScriptIncludeDepth)
            throwError ("Includes are nested deeper than " + juce::String (EngineCapacities::maxScriptIncludeDepth));

        RootObject::TovelSpecialData::IncludedFile record;

        if (juce::File::isAbsolutePath (resolvedName))
            record.path = record.pathForComparison = juce::File (resolvedName).getFullPathName();

        // The file is recorded before it is parsed, so it stays listed when its text raises an
        // error. A name that is not an absolute path adds a record without a path.
        tovelSpecialData->includedFiles.add (record);

        ScriptParser included (text, resolvedName);
        included.tovelSpecialData = tovelSpecialData;
        // The included text starts at the root even when the include stands inside a namespace
        // body. The outer parser keeps its own namespace and position.
        included.currentNamespace = tovelSpecialData;
        included.includeChain = includeChain;
        included.includeChain.add (resolvedName);
        // Read as a whole text, so a closing brace in the file cannot end a block of the file that
        // includes it. The resulting block takes the place of the include statement.
        result = included.parseScript();
    }

    expect (TokenTypes::literal);
    expect (TokenTypes::closeParen);
    return matchEndOfStatement (result != nullptr ? std::move (result) : emptyStatement (start));
}

ScriptParser::StatementPtr ScriptParser::parseJitModule()
{
    const auto start = location;
    expect (TokenTypes::loadJITModule);
    expect (TokenTypes::openParen);

    // The module's text is read and left alone: JIT modules are compiled elsewhere.
    juce::String resolvedName;
    // Both the returned text and the resolved name are ignored, so the statement adds nothing to
    // the tree but an empty node.
    readIncludeFile (currentValue.toString(), resolvedName);

    expect (TokenTypes::literal);
    expect (TokenTypes::closeParen);
    return matchEndOfStatement (emptyStatement (start));
}

} // namespace tovel
