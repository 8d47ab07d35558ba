/*
 * Parses expressions by recursive descent into a tree of nodes. Control starts in
 * parseExpression() and goes down one method per precedence level, from the logical operators to
 * parseUnary() and parseFactor(), while parseLeftToRight() does the looping for the binary levels.
 * parseNameReference() decides during parsing what a name stands for, so the tables filled by
 * preprocess() must be complete by then. Inside a function body the methods also note names,
 * writes and calls for currentFrame; parseFunctionDefinition() hands these notes to bindFrame(),
 * which decides whether the parameters can be bound to numbered slots.
 */
#include "scripting/engine/ScriptParser.h"

#include <algorithm>
#include <utility>

namespace tovel
{

using RootObject = TovelJavascriptEngine::RootObject;

namespace
{
/** Texts that are no identifier (an empty key, an expression that starts with no name) give the
    empty identifier. */
juce::Identifier toIdentifier (const juce::String& text)
{
    // The test comes first because juce::Identifier asserts when it is built from an empty text.
    return text.isEmpty() ? juce::Identifier() : juce::Identifier (text);
}

juce::String describeArgumentCount (int numArgs)
{
    // Completes the phrase "takes ..." in an error message: 0 gives "no arguments", 1 gives "1
    // argument" and 2 gives "2 arguments".
    if (numArgs == 0)
        return "no arguments";

    return juce::String (numArgs) + (numArgs == 1 ? " argument" : " arguments");
}
} // namespace

// Counts one operator or suffix of a chain that a loop parses. Each pass puts the tree so far
// below a new node, so the tree grows deep although the parser does not recurse, and freeing it
// goes down level by level. The count is raised before the test: with a limit of 3, three
// operators pass and the fourth throws.
void ScriptParser::extendChain (int& chainLength) const
{
    if (++chainLength > EngineCapacities::maxScriptOperatorChain)
        throwError ("The expression chains more than " + juce::String (EngineCapacities::maxScriptOperatorChain) + " operators");
}

// A member template, so that the operator tables can point at one function per node type, all with
// the same signature. The node gets the parser's current location, which by then is past the
// operands.
template <typename OpType>
ScriptParser::ExpPtr ScriptParser::makeOperator (ExpPtr a, ExpPtr b) const
{
    return std::make_unique<OpType> (location, std::move (a), std::move (b));
}

/** An operator token and the node it makes of two operands. */
struct ScriptParser::OperatorEntry
{
    TokenType token;
    ExpPtr (ScriptParser::*make) (ExpPtr, ExpPtr) const;
};

//==============================================================================
ScriptParser::ExpPtr ScriptParser::parseExpression()
{
    // The operators that bind loosest are handled here, once the left side is read, and they group
    // from the right: a = b = 3 is a = (b = 3), and a ? b : c ? d : e is a ? b : (c ? d : e).
    NestingGuard guard (*this);

    // The value current where the expression starts: its name, when it starts with one.
    const auto startName = currentValue.toString();
    // Names are appended as they are parsed, so this count marks where those of lhs begin. Cutting
    // the list back to it removes them and keeps the earlier ones.
    const auto namesBefore = currentFrame != nullptr ? currentFrame->names.size() : size_t();
    auto lhs = parseLogicOperator();

    // A dropped lhs takes the names it made with it: the frame must not bind freed nodes.
    auto forgetNames = [&] {
        if (currentFrame != nullptr)
            currentFrame->names.resize (namesBefore);
    };

    if (accept (TokenTypes::in))
    {
        // The names go before the collection is parsed, so that the collection's own names stay in
        // the list. currentIterator is set after it, so the collection in "x in x" is not yet read
        // as this loop's iterator.
        forgetNames();
        auto collection = parseExpression();
        currentIterator = toIdentifier (startName);
        return collection;
    }

    if (accept (TokenTypes::question))
    {
        auto trueBranch = parseExpression();
        expect (TokenTypes::colon);
        auto falseBranch = parseExpression();
        return std::make_unique<RootObject::ConditionalOp> (location, std::move (lhs), std::move (trueBranch), std::move (falseBranch));
    }

    if (accept (TokenTypes::assign))
    {
        noteAssignment (lhs.get());
        auto rhs = parseExpression();

        // tree points into rhs and stays valid below, since moving rhs hands over the node without
        // relocating it. The right side picks the assignment: DoubleChainAssignment when a chain
        // can be built from the tree, NumberAssignment when there is only a tree, and Assignment
        // when there is none.
        if (auto* tree = RootObject::BinaryOperator::asReadingTree (rhs.get()))
        {
            RootObject::DoubleChainAssignment::Chain chain;

            if (chain.build (*tree))
                return std::make_unique<RootObject::DoubleChainAssignment> (location, std::move (lhs), std::move (rhs), chain);

            return std::make_unique<RootObject::NumberAssignment> (location, std::move (lhs), std::move (rhs));
        }

        return std::make_unique<RootObject::Assignment> (location, std::move (lhs), std::move (rhs));
    }

    static const OperatorEntry compoundAssignments[] = {
        { TokenTypes::plusEquals, &ScriptParser::makeOperator<RootObject::AdditionOp> },
        { TokenTypes::minusEquals, &ScriptParser::makeOperator<RootObject::SubtractionOp> },
        { TokenTypes::timesEquals, &ScriptParser::makeOperator<RootObject::MultiplyOp> },
        { TokenTypes::divideEquals, &ScriptParser::makeOperator<RootObject::DivideOp> },
        { TokenTypes::moduloEquals, &ScriptParser::makeOperator<RootObject::ModuloOp> },
        { TokenTypes::leftShiftEquals, &ScriptParser::makeOperator<RootObject::LeftShiftOp> },
        { TokenTypes::andEquals, &ScriptParser::makeOperator<RootObject::BitwiseAndOp> },
        { TokenTypes::orEquals, &ScriptParser::makeOperator<RootObject::BitwiseOrOp> },
        { TokenTypes::xorEquals, &ScriptParser::makeOperator<RootObject::BitwiseXorOp> },
        { TokenTypes::rightShiftEquals, &ScriptParser::makeOperator<RootObject::RightShiftOp> },
    };

    // The right side is a whole expression: x *= 2 + 3 becomes x = x * (2 + 3), so an x of 4 turns
    // into 20.
    for (const auto& entry : compoundAssignments)
    {
        if (accept (entry.token))
        {
            // The operator node owns the target; the assignment refers to it.
            auto* target = lhs.get();
            noteAssignment (target);
            auto rhs = parseExpression();
            auto newValue = (this->*entry.make) (std::move (lhs), std::move (rhs));

            if (RootObject::BinaryOperator::asReadingTree (newValue.get()) != nullptr)
                return std::make_unique<RootObject::NumberSelfAssignment> (location, target, std::move (newValue));

            return std::make_unique<RootObject::SelfAssignment> (location, target, std::move (newValue));
        }
    }

    // Expressions that start with the "Console" object are left out of the program.
    if (startName == "Console")
    {
        // The expression had to be parsed to find its end. What replaces it is the same plain node
        // that parseFactor() makes for undefined. forgetNames() takes back the names only; a
        // ruleOutFrame() made by a call inside is not undone.
        forgetNames();
        return std::make_unique<RootObject::Expression> (location);
    }

    return lhs;
}

ScriptParser::ExpPtr ScriptParser::parseWholeExpression()
{
    auto e = parseExpression();
    // One semicolon may close the text; a second one counts as a token after the end and throws.
    accept (TokenTypes::semicolon);

    // What follows the expression would be dropped unread: "1 + 1 ) (" is no expression.
    if (currentType != TokenTypes::eof)
        throwError ("Found " + describeCurrentToken() + " after the end of the expression");

    return e;
}

ScriptParser::ExpPtr ScriptParser::parseLogicOperator()
{
    // These operators share one rank, and their order in the table decides nothing: a || b && c is
    // (a || b) && c, which for 1, 1 and 0 gives 0. Their operands are comparisons, so a & b == c
    // is a & (b == c).
    static const OperatorEntry operators[] = {
        { TokenTypes::logicalAnd, &ScriptParser::makeOperator<RootObject::LogicalAndOp> },
        { TokenTypes::logicalOr, &ScriptParser::makeOperator<RootObject::LogicalOrOp> },
        { TokenTypes::bitwiseAnd, &ScriptParser::makeOperator<RootObject::BitwiseAndOp> },
        { TokenTypes::bitwiseOr, &ScriptParser::makeOperator<RootObject::BitwiseOrOp> },
        { TokenTypes::bitwiseXor, &ScriptParser::makeOperator<RootObject::BitwiseXorOp> },
    };

    return parseLeftToRight (&ScriptParser::parseComparator, std::begin (operators), std::end (operators));
}

ScriptParser::ExpPtr ScriptParser::parseComparator()
{
    // Equality and ordering share one rank as well: a == b < c is (a == b) < c.
    static const OperatorEntry operators[] = {
        { TokenTypes::equals, &ScriptParser::makeOperator<RootObject::EqualsOp> },
        { TokenTypes::notEquals, &ScriptParser::makeOperator<RootObject::NotEqualsOp> },
        { TokenTypes::typeEquals, &ScriptParser::makeOperator<RootObject::TypeEqualsOp> },
        { TokenTypes::typeNotEquals, &ScriptParser::makeOperator<RootObject::TypeNotEqualsOp> },
        { TokenTypes::lessThan, &ScriptParser::makeOperator<RootObject::LessThanOp> },
        { TokenTypes::lessThanOrEqual, &ScriptParser::makeOperator<RootObject::LessThanOrEqualOp> },
        { TokenTypes::greaterThan, &ScriptParser::makeOperator<RootObject::GreaterThanOp> },
        { TokenTypes::greaterThanOrEqual, &ScriptParser::makeOperator<RootObject::GreaterThanOrEqualOp> },
    };

    return parseLeftToRight (&ScriptParser::parseAdditionSubtraction, std::begin (operators), std::end (operators));
}

ScriptParser::ExpPtr ScriptParser::parseAdditionSubtraction()
{
    static const OperatorEntry additive[] = {
        { TokenTypes::plus, &ScriptParser::makeOperator<RootObject::AdditionOp> },
        { TokenTypes::minus, &ScriptParser::makeOperator<RootObject::SubtractionOp> },
    };

    // The shifts take a whole expression on their right: a << b == c is a << (b == c).
    static const OperatorEntry shifts[] = {
        { TokenTypes::leftShift, &ScriptParser::makeOperator<RootObject::LeftShiftOp> },
        { TokenTypes::rightShift, &ScriptParser::makeOperator<RootObject::RightShiftOp> },
        { TokenTypes::rightShiftUnsigned, &ScriptParser::makeOperator<RootObject::RightShiftUnsignedOp> },
    };

    // Sums are read first and so bind tighter than shifts: 1 + 2 << 1 is 3 << 1, which is 6.
    auto a = parseLeftToRight (&ScriptParser::parseMultiplyDivide, std::begin (additive), std::end (additive));

    for (int chainLength = 0;;)
    {
        const auto* shift = std::find_if (std::begin (shifts), std::end (shifts), [this] (const OperatorEntry& e) { return accept (e.token); });

        if (shift == std::end (shifts))
            return a;

        extendChain (chainLength);

        // This call also takes the shifts that follow, so they group from the right: 1 << 1 << 2
        // is 1 << 4, which is 16.
        auto b = parseExpression();
        a = (this->*shift->make) (std::move (a), std::move (b));
    }
}

ScriptParser::ExpPtr ScriptParser::parseMultiplyDivide()
{
    // One rank, grouped from the left: 8 / 2 * 3 is (8 / 2) * 3, which is 12.
    static const OperatorEntry operators[] = {
        { TokenTypes::times, &ScriptParser::makeOperator<RootObject::MultiplyOp> },
        { TokenTypes::divide, &ScriptParser::makeOperator<RootObject::DivideOp> },
        { TokenTypes::modulo, &ScriptParser::makeOperator<RootObject::ModuloOp> },
    };

    return parseLeftToRight (&ScriptParser::parseUnary, std::begin (operators), std::end (operators));
}

// The loop shared by the binary levels: parseOperand reads the next tighter level, and the table
// holds the operators of this one. For 7 - 2 - 1, a is first 7, then 7 - 2, then (7 - 2) - 1,
// which is 4.
ScriptParser::ExpPtr ScriptParser::parseLeftToRight (ExpPtr (ScriptParser::*parseOperand)(), const OperatorEntry* operators, const OperatorEntry* operatorsEnd)
{
    auto a = (this->*parseOperand)();

    for (int chainLength = 0;;)
    {
        // The search has a side effect: accept() steps past the token it matches, so the operator
        // is already consumed when an entry is found.
        const auto* op = std::find_if (operators, operatorsEnd, [this] (const OperatorEntry& e) { return accept (e.token); });

        if (op == operatorsEnd)
            return a;

        extendChain (chainLength);

        auto b = (this->*parseOperand)();
        a = (this->*op->make) (std::move (a), std::move (b));
    }
}

ScriptParser::ExpPtr ScriptParser::parseUnary()
{
    NestingGuard guard (*this);

    auto literal = [this] (int value) -> ExpPtr { return std::make_unique<RootObject::LiteralValue> (location, value); };

    if (accept (TokenTypes::minus))
    {
        // Negation is built as 0 - x, and the logical not below as 0 == x. The zero is made in a
        // statement of its own because parseUnary() moves location and C++ does not fix the order
        // in which arguments are evaluated. The operand is unary again, so -a * b is (0 - a) * b.
        auto zero = literal (0);
        return makeOperator<RootObject::SubtractionOp> (std::move (zero), parseUnary());
    }

    if (accept (TokenTypes::logicalNot))
    {
        auto zero = literal (0);
        return makeOperator<RootObject::EqualsOp> (std::move (zero), parseUnary());
    }

    if (currentType == TokenTypes::plusplus || currentType == TokenTypes::minusminus)
    {
        const bool increment = currentType == TokenTypes::plusplus;
        readNextToken();
        // parseFactor() reads the suffixes too, so ++a.b raises a.b. targetNode stays valid after
        // the move below, because the new value that takes the node over goes into the same
        // assignment.
        auto target = parseFactor();
        auto* targetNode = target.get();
        noteAssignment (targetNode);
        auto newValue = increment ? makeOperator<RootObject::AdditionOp> (std::move (target), literal (1))
                                  : makeOperator<RootObject::SubtractionOp> (std::move (target), literal (1));
        return std::make_unique<RootObject::SelfAssignment> (location, targetNode, std::move (newValue));
    }

    if (accept (TokenTypes::typeof_))
    {
        // typeof becomes a call of a function by that name. Its name node is made directly and not
        // through makeUnqualifiedName(), so the frame does not list it. The operand is unary:
        // typeof a + b is (typeof a) + b.
        ruleOutFrame();
        auto call = std::make_unique<RootObject::FunctionCall> (location, std::make_unique<RootObject::UnqualifiedName> (location, "typeof", true));
        call->arguments.push_back (parseUnary());
        return call;
    }

    return parseFactor();
}

//==============================================================================
ScriptParser::ExpPtr ScriptParser::parseFactor (JavascriptNamespace* ns)
{
    // ns matters for an identifier only: it is then the namespace that was named before the dot.
    NestingGuard guard (*this);

    if (currentType == TokenTypes::identifier)
        return parseNameReference (ns);

    if (accept (TokenTypes::openParen))
    {
        // The parentheses make one operand, so a suffix applies to the whole of it: (a + b).c
        // reads c from the sum.
        auto e = parseExpression();
        return parseSuffixes (matchCloseParen (std::move (e)));
    }

    auto literalAt = [this] (const juce::var& value, TokenType token) {
        // The node is built before expect() moves on, since value can be a reference to
        // currentValue, which the next token replaces.
        auto e = std::make_unique<RootObject::LiteralValue> (location, value);
        expect (token);
        return parseSuffixes (std::move (e));
    };

    // true and false are the integers 1 and 0.
    if (currentType == TokenTypes::true_)
        return literalAt (1, TokenTypes::true_);

    if (currentType == TokenTypes::false_)
        return literalAt (0, TokenTypes::false_);

    if (currentType == TokenTypes::null_)
        return literalAt (juce::var(), TokenTypes::null_);

    if (currentType == TokenTypes::literal)
        return literalAt (currentValue, TokenTypes::literal);

    if (currentType == TokenTypes::undefined)
    {
        // undefined is a plain Expression node, unlike null, which is a literal with an empty var.
        auto e = std::make_unique<RootObject::Expression> (location);
        expect (TokenTypes::undefined);
        return parseSuffixes (std::move (e));
    }

    if (accept (TokenTypes::openBrace))
        return parseSuffixes (parseObjectLiteral());

    if (accept (TokenTypes::openBracket))
        return parseSuffixes (parseArrayLiteral());

    if (currentType == TokenTypes::function)
    {
        // A function literal is not called in place: no suffixes.
        const auto functionLocation = location;
        readNextToken();
        // A name written after the keyword is read into this local and goes no further.
        juce::Identifier name;
        auto function = parseFunctionDefinition (name);
        return std::make_unique<RootObject::LiteralValue> (functionLocation, function);
    }

    if (accept (TokenTypes::isDefined))
    {
        // The test takes no suffixes either: in isDefined (a).b the .b is left to the caller.
        expect (TokenTypes::openParen);
        auto e = parseExpression();
        return std::make_unique<RootObject::IsDefinedTest> (location, matchCloseParen (std::move (e)));
    }

    throwError ("Found " + describeCurrentToken() + " when expecting an expression");
}

ScriptParser::ExpPtr ScriptParser::parseSuffixes (ExpPtr e)
{
    // Each pass wraps what has been read so far: a.b[0] becomes a subscript whose object is the
    // dot node made of a and b. The loop's step counts the suffix once it is complete.
    for (int chainLength = 0;; extendChain (chainLength))
    {
        if (accept (TokenTypes::dot))
        {
            const auto child = parseIdentifier();
            e = std::make_unique<RootObject::DotOperator> (location, std::move (e), child);
        }
        else if (accept (TokenTypes::openParen))
        {
            // A body that makes a call gets no frame; typeof, inline function calls and API calls
            // do the same.
            ruleOutFrame();
            auto call = std::make_unique<RootObject::FunctionCall> (location, std::move (e));
            parseCallArguments (call->arguments);
            e = std::move (call);
        }
        else if (accept (TokenTypes::openBracket))
        {
            auto index = parseExpression();
            expect (TokenTypes::closeBracket);
            e = std::make_unique<RootObject::ArraySubscript> (location, std::move (e), std::move (index));
        }
        else if (currentType == TokenTypes::plusplus || currentType == TokenTypes::minusminus)
        {
            // Nothing applies after a postfix increment.
            const bool increment = currentType == TokenTypes::plusplus;
            readNextToken();
            // A raw pointer, because e moves into newValue. The PostAssignment receives both, so
            // the target lives as long as the node that refers to it.
            auto* target = e.get();
            noteAssignment (target);
            auto one = std::make_unique<RootObject::LiteralValue> (location, 1);
            auto newValue = increment ? makeOperator<RootObject::AdditionOp> (std::move (e), std::move (one))
                                      : makeOperator<RootObject::SubtractionOp> (std::move (e), std::move (one));
            return std::make_unique<RootObject::PostAssignment> (location, target, std::move (newValue));
        }
        else
        {
            return e;
        }
    }
}

void ScriptParser::parseCallArguments (std::vector<ExpPtr>& arguments)
{
    // Starts behind the opening parenthesis and consumes the closing one. () leaves the list empty
    // and (a, b,) gives two arguments, while (a,,b) throws, as parseFactor() meets a comma.
    while (currentType != TokenTypes::closeParen)
    {
        arguments.push_back (parseExpression());

        if (currentType != TokenTypes::closeParen)
            expect (TokenTypes::comma);
    }

    expect (TokenTypes::closeParen);
}

ScriptParser::ExpPtr ScriptParser::parseArrayLiteral()
{
    // The opening bracket has been read by parseFactor(). [] gives an empty list, and [1, 2,]
    // gives two values.
    auto array = std::make_unique<RootObject::ArrayDeclaration> (location);

    while (currentType != TokenTypes::closeBracket)
    {
        array->values.push_back (parseExpression());

        if (currentType != TokenTypes::closeBracket)
            expect (TokenTypes::comma);
    }

    expect (TokenTypes::closeBracket);
    return array;
}

ScriptParser::ExpPtr ScriptParser::parseObjectLiteral()
{
    // names and initialisers grow together, one entry each per pass, so an index means the same
    // member in both. A number as a key fails at expect(), because only a literal that is a text
    // passes the test before it.
    auto object = std::make_unique<RootObject::ObjectDeclaration> (location);

    while (currentType != TokenTypes::closeBrace)
    {
        // A key is a name or a quoted text.
        const auto key = currentValue.toString();

        if (currentType == TokenTypes::literal && currentValue.isString())
            readNextToken();
        else
            expect (TokenTypes::identifier);

        expect (TokenTypes::colon);
        object->names.add (toIdentifier (key));
        object->initialisers.push_back (parseExpression());

        if (currentType != TokenTypes::closeBrace)
            expect (TokenTypes::comma);
    }

    expect (TokenTypes::closeBrace);
    return object;
}

//==============================================================================
ScriptParser::ExpPtr ScriptParser::parseNameReference (JavascriptNamespace* ns)
{
    // Inside a namespace body its own tables come first, and its own name may prefix a member.
    if (ns == nullptr && currentNamespace != nullptr && currentNamespace != tovelSpecialData)
    {
        // Done only when the caller named no namespace: a name that follows "Other." arrives with
        // ns set and keeps it.
        ns = currentNamespace;

        if (currentValue.toString() == ns->id.toString())
        {
            readNextToken();
            expect (TokenTypes::dot);

            // Entered on a mismatch only, where expect() throws. On a match it would step past the
            // name that is still needed below.
            if (currentType != TokenTypes::identifier)
                expect (TokenTypes::identifier);
        }
    }

    const auto nameLocation = location;
    const juce::Identifier id (currentValue.toString());

    // Finishes the cases where the name alone makes the node: the node is built first, then the
    // name is passed and its suffixes are read. The first table that knows the name wins, so the
    // order of the checks below is the order in which names hide each other.
    auto reference = [&] (ExpPtr node) {
        readNextToken();
        return parseSuffixes (std::move (node));
    };

    if (currentIterator.isValid() && id == currentIterator)
        return reference (std::make_unique<RootObject::LoopStatement::IteratorName> (nameLocation, id));

    if (auto* f = currentInlineFunction)
    {
        const auto index = f->parameters.indexOf (id);

        if (index >= 0)
            return reference (std::make_unique<RootObject::InlineFunction::ParameterReference> (nameLocation, f, index));

        // A name that is not in localProperties by now goes on to the tables below.
        if (f->localProperties.contains (id))
            return reference (std::make_unique<RootObject::LocalReference> (nameLocation, f, id));
    }

    if (tovelSpecialData == nullptr)
        return reference (makeUnqualifiedName (nameLocation, id));

    for (auto* n : tovelSpecialData->namespaces)
    {
        if (n->id == id)
        {
            // A namespace's name cannot stand alone; a dot must follow. parseFactor() then leads
            // back here with n as ns, whose tables are asked before the root's.
            readNextToken();
            expect (TokenTypes::dot);
            return parseFactor (n);
        }
    }

    // The given namespace first, then the root.
    JavascriptNamespace* scopes[] = { ns, tovelSpecialData };

    // The kind of declaration counts before the scope, as each of these loops asks both scopes for
    // one kind. A root inline function named size is therefore found before a namespace's const
    // named size. At root level ns is null and is skipped.
    for (auto* scope : scopes)
    {
        if (auto* f = scope != nullptr ? scope->findInlineFunction (id) : nullptr)
        {
            readNextToken();
            return parseSuffixes (parseInlineFunctionCall (nameLocation, *f));
        }
    }

    for (auto* scope : scopes)
        if (scope != nullptr && scope->constObjects.contains (id))
            return reference (std::make_unique<RootObject::ConstReference> (nameLocation, scope, scope->constObjects.indexOf (id)));

    for (auto* scope : scopes)
    {
        // A missing scope gives -1 and is passed over like a name that has no slot.
        const auto slot = scope != nullptr ? scope->varRegister.getRegisterIndex (id) : -1;

        if (slot >= 0)
            return reference (std::make_unique<RootObject::RegisterName> (nameLocation, &scope->varRegister, slot, id));
    }

    if (auto* apiClass = tovelSpecialData->findApiClass (id))
    {
        readNextToken();
        return parseSuffixes (parseApiReference (nameLocation, *apiClass));
    }

    // Asked while parsing: the property must exist by now, or the name is tried as one of the
    // kinds below.
    if (auto* globals = tovelSpecialData->globals.get(); globals != nullptr && globals->hasProperty (id))
        return reference (std::make_unique<RootObject::GlobalReference> (nameLocation, globals, id));

    // The node for a parameter gets the address of the callback's own value, so the callback must
    // stay in place for as long as the node is used.
    if (auto* callback = currentCallback.isValid() ? tovelSpecialData->getCallback (currentCallback) : nullptr)
    {
        for (int i = 0; i < RootObject::Callback::maxParameters; ++i)
            if (callback->parameters[i] == id)
                return reference (std::make_unique<RootObject::CallbackParameterReference> (nameLocation, &callback->parameterValues[i]));

        if (callback->localProperties.contains (id))
            return reference (std::make_unique<RootObject::CallbackLocalReference> (nameLocation, callback, id));
    }

    return reference (makeUnqualifiedName (nameLocation, id));
}

void ScriptParser::noteAssignment (const RootObject::Expression* target)
{
    // Outside a function body there is nothing to note. Inside, a plain name is listed for
    // bindFrame() to check, while a target such as a.b or a[0] clears writesOnlyNames; that alone
    // does not rule out the frame.
    if (currentFrame == nullptr)
        return;

    // The name, not the node: a dropped expression frees its nodes before the frame is bound.
    if (auto* name = dynamic_cast<const RootObject::UnqualifiedName*> (target))
        currentFrame->assignedNames.push_back (name->name);
    else
        currentFrame->writesOnlyNames = false;
}

std::unique_ptr<RootObject::UnqualifiedName> ScriptParser::makeUnqualifiedName (const CodeLocation& nameLocation, const juce::Identifier& id)
{
    auto name = std::make_unique<RootObject::UnqualifiedName> (nameLocation, id, false);

    // The frame keeps a raw pointer, so code that drops the expression must drop this entry too,
    // as forgetNames() does. Moving the returned pointer into a parent node leaves the address
    // unchanged.
    if (currentFrame != nullptr)
        currentFrame->names.push_back (name.get());

    return name;
}

ScriptParser::ExpPtr ScriptParser::parseInlineFunctionCall (const CodeLocation& nameLocation, InlineFunctionObject& f)
{
    // Without a call the name is the function as a value.
    if (! accept (TokenTypes::openParen))
        return std::make_unique<RootObject::LiteralValue> (nameLocation, juce::var (&f));

    ruleOutFrame();
    auto call = std::make_unique<RootObject::InlineFunction::FunctionCall> (nameLocation, f, true);
    parseCallArguments (call->arguments);
    return call;
}

ScriptParser::ExpPtr ScriptParser::parseApiReference (const CodeLocation& nameLocation, ApiClass& apiClass)
{
    expect (TokenTypes::dot);
    const auto member = parseIdentifier();
    const auto constantIndex = apiClass.getConstantIndex (member);

    // A constant keeps the value it has now.
    if (constantIndex >= 0)
        return std::make_unique<RootObject::ApiConstant> (nameLocation, apiClass.getConstantValue (constantIndex));

    auto [index, numArgs] = apiClass.getIndexAndNumArgs (member);

    // A count outside 0 to maxArguments is treated like an unknown method. That keeps the loop
    // below from going past index maxArguments - 1 in argumentList; with -1 it does not run at
    // all.
    if (! juce::isPositiveAndNotGreaterThan (numArgs, ApiClass::maxArguments) || index < 0)
        index = numArgs = -1;

    ruleOutFrame();
    auto call = std::make_unique<RootObject::ApiCall> (nameLocation, &apiClass, index, numArgs);
    expect (TokenTypes::openParen);

    for (int i = 0; i < numArgs && currentType != TokenTypes::closeParen; ++i)
    {
        if (i > 0)
            expect (TokenTypes::comma);

        call->argumentList[i] = parseExpression();
    }

    // For a method of two arguments, (1, 2, 3) ends up here at the second comma, and the message
    // says that it takes 2 arguments.
    if (currentType != TokenTypes::closeParen)
    {
        const auto name = apiClass.getObjectName().toString() + "." + member.toString();
        const auto hint = numArgs < 0 ? apiClass.getObjectName().toString() + " has no method or constant \"" + member.toString() + "\""
                                      : name + " takes " + describeArgumentCount (numArgs);
        throwError ("Found " + describeCurrentToken() + " when expecting \")\" (" + hint + ")");
    }

    expect (TokenTypes::closeParen);
    return call;
}

//==============================================================================
void ScriptParser::bindFrame (RootObject::FunctionObject& function, const FunctionFrame& frame)
{
    // Slot 0 is "this" and parameter i has slot i + 1: for (a, b), a gets 1 and b gets 2, so three
    // slots are needed. The checks that return early come before the first change, so a function
    // is either bound completely or left as it was.
    const auto& parameters = function.parameters;

    if (! frame.possible || parameters.size() + 1 > RootObject::FunctionObject::maxFrameSlots)
        return;

    static const juce::Identifier thisName ("this");

    // Two parameters of one name share one property of a scope object, which no slot mirrors;
    // nor does a slot mirror a parameter named "this", which overwrites the call's "this" there.
    for (int i = 0; i < parameters.size(); ++i)
        if (parameters.indexOf (parameters.getReference (i)) != i || parameters.getReference (i) == thisName)
            return;

    // A name that is neither "this" nor a parameter is left alone here and does not prevent the
    // frame.
    for (auto* name : frame.names)
    {
        if (name->name == thisName)
        {
            name->frameSlot = 0;
            function.frameUsesThis = true;
        }
        else if (const auto index = parameters.indexOf (name->name); index >= 0)
        {
            name->frameSlot = index + 1;
        }
    }

    function.runsInFrame = true;

    // Every name assigned is a parameter, so it is bound to a slot. Not "this": a method called
    // on a temporary object is held by that slot alone, and so is the function found in it.
    function.frameWritesOnlySlots = frame.writesOnlyNames;

    // With one parameter a, the body a = 1 keeps the flag and total = a clears it. a.x = 1 has
    // cleared it already, through writesOnlyNames.
    for (const auto& name : frame.assignedNames)
        if (! parameters.contains (name))
            function.frameWritesOnlySlots = false;
}

juce::var ScriptParser::parseFunctionDefinition (juce::Identifier& functionName)
{
    if (currentType == TokenTypes::identifier)
        functionName = parseIdentifier();

    // Taken after the name, so functionCode starts at the opening parenthesis: for a function add
    // it is "(a, b) { return a; }". It ends at previousTokenEnd, which leaves out whatever follows
    // the body.
    const auto start = location.location;
    auto function = juce::ReferenceCountedObjectPtr<RootObject::FunctionObject> (new RootObject::FunctionObject());

    // The comment before the definition: once the body is read, the last comment is whatever
    // stood after its closing brace, the next declaration's.
    function->description = lastComment;
    // Cleared so that a function inside the body that has no comment of its own does not take this
    // one.
    clearLastComment();

    expect (TokenTypes::openParen);

    while (currentType != TokenTypes::closeParen)
    {
        function->parameters.add (parseIdentifier());

        if (currentType != TokenTypes::closeParen)
            expect (TokenTypes::comma);
    }

    expect (TokenTypes::closeParen);

    // A function inside a body may be called from it and then looks in its scope.
    ruleOutFrame();

    // The call above must come before the switch, while currentFrame is still that of the
    // enclosing function. From here on, names and writes in the body are noted in the new frame.
    FunctionFrame frame;
    auto* const enclosingFrame = currentFrame;
    currentFrame = &frame;

    try
    {
        function->body = parseBlock();
    }
    catch (...)
    {
        // frame is a local object, so currentFrame must not point at it any longer when the
        // exception leaves.
        currentFrame = enclosingFrame;
        throw;
    }

    currentFrame = enclosingFrame;
    function->functionCode = juce::String (start, previousTokenEnd);
    // frame.names points at nodes inside function->body, so the body must be stored and alive at
    // this point.
    bindFrame (*function, frame);
    // The var takes a reference of its own, which keeps the object after the local pointer is
    // gone. If parsing throws earlier, that local pointer frees the unfinished function.
    return juce::var (function.get());
}

} // namespace tovel
