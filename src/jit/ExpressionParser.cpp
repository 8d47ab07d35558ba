// The expression grammar of the block parsers.
#include "jit/ClassParser.h"

#include "jit/NamespaceHandler.h"
#include "jit/Operations.h"
#include "jit/SymbolParser.h"

namespace xova::jit
{

namespace
{
using Location = ParserHelpers::CodeLocation;
using ExprPtr = Operations::Expression::Ptr;

// Gives null when the statement is not an expression.
ExprPtr exprParserAsExpression (Operations::Statement* s)
{
    return dynamic_cast<Operations::Expression*> (s);
}
/** After a member access "<" opens template arguments only when they close with ">" right
    before "(" (a method call); otherwise it compares: p.a < 3. */
bool exprParserOpensTemplateCall (const ParserHelpers::TokenIterator& parser)
{
    // Looks ahead on a copy, so this parser stays at "<" whatever the answer is.
    ParserHelpers::TokenIterator probe (parser);
    int depth = 0;

    do
    {
        // Shift tokens count as several closing brackets. In a<b<3>>( the depth goes 1, 2, then 0
        // at ">>", and the following "(" makes it a call.
        auto t = probe.currentType;

        if (t == JitTokens::lessThan)
            ++depth;
        else if (t == JitTokens::greaterThan)
            --depth;
        else if (t == JitTokens::rightShift)
            depth -= 2;
        else if (t == JitTokens::rightShiftUnsigned)
            depth -= 3;
        else
        {
            // Tokens no template argument holds end the look early.
            for (auto stop : { JitTokens::eof, JitTokens::semicolon, JitTokens::openParen, JitTokens::closeParen, JitTokens::openBrace,
                               JitTokens::closeBrace, JitTokens::openBracket, JitTokens::closeBracket, JitTokens::question,
                               JitTokens::colon, JitTokens::logicalAnd, JitTokens::logicalOr, JitTokens::assign_ })
                if (t == stop)
                    return false;
        }

        probe.skip();
    } while (depth > 0);

    // A negative depth means more brackets closed than opened, so it is no argument list.
    // p.get<1>(x) passes, while p.a < 3; already ended at the semicolon.
    return depth == 0 && probe.currentType == JitTokens::openParen;
}

/** At "<": true when one integer literal, ">" and "(" follow. */
bool exprParserOpensIndexCall (const ParserHelpers::TokenIterator& parser)
{
    ParserHelpers::TokenIterator probe (parser);

    for (auto expected : { JitTokens::lessThan, JitTokens::literal, JitTokens::greaterThan })
    {
        // The literal must be an integer, so a float such as 1.5 is refused although its token
        // kind fits.
        if (probe.currentType != expected || (expected == JitTokens::literal && ! probe.currentValue.isInt64() && ! probe.currentValue.isInt()))
            return false;

        probe.skip();
    }

    return probe.currentType == JitTokens::openParen;
}
} // namespace

// Entry to the grammar. Each level first calls the one that binds tighter: logical, comparison,
// sum, product, factor. parseFactor comes back here for parentheses, which closes the recursion.
ExprPtr BlockParser::parseExpression()
{
    NestingLevel level (*this);
    // Kept before any token is consumed, so the node refers to the start of the expression and not
    // to its end.
    auto start = location;
    auto condition = parseLogicalNot();

    if (! matchIf (JitTokens::question))
        return condition;

    // Both branches are full expressions, which groups to the right: a ? b : c ? d : e reads as a
    // ? b : (c ? d : e).
    auto trueValue = parseExpression();
    match (JitTokens::colon);
    auto falseValue = parseExpression();
    return new Operations::TernaryOp (start, condition, trueValue, falseValue);
}

// The operand of "!" is everything parseBoolean reads, so !a && b becomes !(a && b). Parentheses
// are needed to limit it to a.
ExprPtr BlockParser::parseLogicalNot()
{
    NestingLevel level (*this);
    auto start = location;

    if (matchIf (JitTokens::logicalNot))
        return new Operations::LogicalNot (start, parseBoolean());

    return parseBoolean();
}

// "&&" and "||" share one level and group from the left, so a || b && c becomes (a || b) && c.
ExprPtr BlockParser::parseBoolean()
{
    auto left = parseComparison();
    ChainLevels chain (*this);

    for (;;)
    {
        auto start = location;
        TokenType op = nullptr;

        if (matchIf (JitTokens::logicalAnd))
            op = JitTokens::logicalAnd;
        else if (matchIf (JitTokens::logicalOr))
            op = JitTokens::logicalOr;
        else
            return left;

        // The tree grows one level deeper per operand although this loop does not recurse, so each
        // operand is reported before it is parsed.
        chain.addOperand();
        left = new Operations::BinaryOp (start, left, parseComparison(), op);
    }
}

ExprPtr BlockParser::parseComparison()
{
    auto left = parseSum();

    // While noComparison is set, "<" and ">" are left unread for the caller.
    if (noComparison)
        return left;

    for (auto op : { JitTokens::greaterThan, JitTokens::greaterThanOrEqual, JitTokens::lessThan, JitTokens::lessThanOrEqual,
                     JitTokens::equals, JitTokens::notEquals })
    {
        auto start = location;

        // One comparison: a second one in a row is left for the caller, which fails at it.
        if (matchIf (op))
            return new Operations::Compare (start, left, parseSum(), op);
    }

    return left;
}

// The result so far becomes the left child, so a - b - c is (a - b) - c. Operands come from
// parseProduct, so a + b * c multiplies first.
ExprPtr BlockParser::parseSum()
{
    auto left = parseProduct();
    ChainLevels chain (*this);

    for (;;)
    {
        auto start = location;
        TokenType op = nullptr;

        if (matchIf (JitTokens::plus))
            op = JitTokens::plus;
        else if (matchIf (JitTokens::minus))
            op = JitTokens::minus;
        else
            return left;

        chain.addOperand();
        left = new Operations::BinaryOp (start, left, parseProduct(), op);
    }
}

ExprPtr BlockParser::parseProduct()
{
    auto left = parseFactor();
    ChainLevels chain (*this);

    for (;;)
    {
        auto start = location;
        TokenType op = nullptr;

        // The test for null stops matching after the first hit; without it a second operator
        // directly behind could be consumed as well.
        for (auto candidate : { JitTokens::times, JitTokens::divide, JitTokens::modulo })
            if (op == nullptr && matchIf (candidate))
                op = candidate;

        if (op == nullptr)
            return left;

        chain.addOperand();
        left = new Operations::BinaryOp (start, left, parseFactor(), op);
    }
}

ExprPtr BlockParser::parseFactor()
{
    NestingLevel level (*this);
    auto start = location;

    if (matchIf (JitTokens::openParen))
    {
        // A type is tried first: if one follows the parenthesis this is a cast, otherwise a
        // grouped expression.
        if (parseType())
        {
            // Copied, because parsing the operand may read another type and replace
            // currentTypeInfo.
            auto type = currentTypeInfo;

            if (type.isComplexType())
                start.throwError ("Can't cast to " + type.toString());

            match (JitTokens::closeParen);
            // The cast takes one factor only, so (int) a * b casts a and then multiplies.
            return new Operations::Cast (start, parseFactor(), type.getType());
        }

        auto inner = parseExpression();
        match (JitTokens::closeParen);
        return inner;
    }

    if (currentType == JitTokens::literal)
        return new Operations::Immediate (start, parseConstantLiteral());

    // Truth values are plain integers, 1 here and 0 below.
    if (matchIf (JitTokens::true_))
        return new Operations::Immediate (start, TypedValue (1));

    if (matchIf (JitTokens::false_))
        return new Operations::Immediate (start, TypedValue (0));

    // Handles "!" inside an arithmetic operand. It enters a lower level again, so it takes a whole
    // logical expression there too.
    if (currentType == JitTokens::logicalNot)
        return parseLogicalNot();

    for (auto op : { JitTokens::plusplus, JitTokens::minusminus })
        if (matchIf (op))
            return new Operations::Increment (start, parseReference (true), true, op == JitTokens::minusminus);

    if (matchIf (JitTokens::minus))
    {
        // A minus before a literal is folded into the constant, so no negation node is made.
        if (currentType == JitTokens::literal)
        {
            auto value = parseConstantLiteral();

            switch (value.getType())
            {
                // Subtracting in unsigned arithmetic wraps instead of overflowing: 5 becomes
                // 4294967291, which is -5 as an int, and the lowest int gives itself.
                case Types::Integer: value = TypedValue ((int) (0u - (juce::uint32) value.toInt())); break;
                case Types::Float: value = TypedValue (-value.toFloat()); break;
                default: value = TypedValue (-value.toDouble()); break;
            }

            return new Operations::Immediate (start, value);
        }

        return new Operations::Negation (start, parseReference (true));
    }

    // Each other form has returned by now, so only a name can start the rest.
    if (currentType != JitTokens::identifier)
        location.throwError ("Parsing error");

    auto expression = parsePostfix (parseReference (true));
    // Taken behind the operand, so a postfix increment is located at its operator.
    auto after = location;

    for (auto op : { JitTokens::plusplus, JitTokens::minusminus })
        if (matchIf (op))
            return new Operations::Increment (after, expression, false, op == JitTokens::minusminus);

    return expression;
}

ExprPtr BlockParser::parseReference (bool withSymbolParsing)
{
    auto start = location;

    // A name behind a dot is kept as written and not looked up, since its meaning depends on the
    // object before it.
    if (! withSymbolParsing)
        return new Operations::VariableReference (start, Symbol (NamespacedIdentifier (parseIdentifier()), {}));

    // The symbol parser advances on its own, and skipToLocation brings this parser to the same
    // place. Without that step the name would be read twice.
    SymbolParser names (*this, handler);
    auto symbol = names.parseExistingSymbol (false);
    skipToLocation (names);
    symbol.typeInfo = handler.valueTypeOf (symbol.id);
    // A type still dynamic leaves the symbol unresolved.
    symbol.resolved = ! symbol.typeInfo.isDynamic();
    return new Operations::VariableReference (start, symbol);
}

// Extends an expression by member accesses, subscripts and calls until none follows. In
// a.b[2].get<1>(x), the first round takes .b and [2], the second .get, its template argument and
// the call. Each step wraps the previous result, so the last operation ends up at the root.
ExprPtr BlockParser::parsePostfix (ExprPtr expression)
{
    ChainLevels chain (*this);

    for (;;)
    {
        while (currentType == JitTokens::dot)
        {
            auto start = location;
            skip();
            chain.addOperand();
            expression = new Operations::DotOperator (start, expression, parseReference (false));
        }

        bool hadSubscript = false;

        while (currentType == JitTokens::openBracket)
        {
            auto start = location;
            skip();
            chain.addOperand();
            auto index = parseExpression();
            match (JitTokens::closeBracket);
            expression = new Operations::Subscript (start, expression, index);
            hadSubscript = true;
        }

        // Starts over after a subscript, because a dot may follow it, as in a[0].b.
        if (hadSubscript)
            continue;

        // Starts empty in each round, so arguments reach only the call directly behind them.
        juce::Array<TemplateParameter> templateArguments;
        auto* dot = dynamic_cast<Operations::DotOperator*> (expression.get());

        // Without this look ahead, the "<" of a comparison such as p.a < 3 would be swallowed as
        // template arguments.
        if (dot != nullptr && currentType == JitTokens::lessThan && exprParserOpensTemplateCall (*this))
        {
            auto* object = dot->getChildStatement (0);

            // A member or an element has its type only from the type check on (a chain held in a
            // struct or a span): there only "<" integer ">" "(" is taken as template arguments,
            // which no comparison can be (one per level), while "a < b, c > (d)" can be two.
            auto objectType = object != nullptr ? object->getTypeDescriptor() : TypeDescriptor();
            auto typeNotYetKnown = object != nullptr && objectType.getType() == Types::Dynamic && dynamic_cast<Operations::VariableReference*> (object) == nullptr;

            if (object != nullptr && (objectType.isComplexType() || (typeNotYetKnown && exprParserOpensIndexCall (*this))))
            {
                skip();

                // The end of the input also ends the loop, so an unclosed list cannot keep it
                // running.
                while (currentType != JitTokens::greaterThan && currentType != JitTokens::eof)
                {
                    // Saved first, because reading the argument moves the position and the errors
                    // below should point to its start.
                    auto argumentLocation = location;

                    if (currentType == JitTokens::literal)
                    {
                        auto value = parseConstantLiteral();

                        if (value.getType() != Types::Integer)
                            argumentLocation.throwError ("Can't use non-integers as template argument");

                        templateArguments.add (TemplateParameter (value.toInt()));
                    }
                    else if (parseType())
                        templateArguments.add (TemplateParameter (currentTypeInfo));
                    else
                        argumentLocation.throwError ("Invalid template parameter: " + currentString);

                    matchIf (JitTokens::comma);
                }

                matchTemplateClose();
            }
        }

        // The regular way out: without a call, whatever follows belongs to the caller.
        if (currentType != JitTokens::openParen)
            return expression;

        // Calls in a row stay in this loop. The result of f(1) is neither a member access nor a
        // name, so f(1)(2) ends in the parsing error below.
        while (currentType == JitTokens::openParen)
        {
            auto start = location;
            skip();
            chain.addOperand();
            ExprPtr object;
            Symbol function;

            if (auto* d = dynamic_cast<Operations::DotOperator*> (expression.get()))
            {
                // Null when the object is itself an access, an element or a call, which makes this
                // a method call on a computed object.
                auto* owner = dynamic_cast<Operations::VariableReference*> (d->getChildStatement (0));
                auto* member = dynamic_cast<Operations::VariableReference*> (d->getChildStatement (1));
                auto memberId = member != nullptr ? member->id.id.getIdentifier() : juce::Identifier ("unknown");

                if (owner != nullptr && handler.isFunctionClass (owner->id.id))
                {
                    // A function of a class the handler knows (Math): no object.
                    function = Symbol (owner->id.id.getChildId (memberId), {});
                }
                else
                {
                    // The object goes to the call separately and the function keeps only its bare
                    // name, to be found through the object's type.
                    object = exprParserAsExpression (d->getChildStatement (0));
                    function = Symbol (NamespacedIdentifier (memberId), {});
                }
            }
            else if (auto* v = dynamic_cast<Operations::VariableReference*> (expression.get()))
            {
                // A plain name is looked up among functions only, so the type of another kind of
                // symbol is not taken.
                function = Symbol (v->id.id, handler.typeOf (v->id.id, { NamespaceHandler::Function }));
            }
            else
                start.throwError ("Parsing error");

            auto* call = new Operations::FunctionCall (start, object, function);
            // Takes a reference before the arguments are parsed, so the call is released if one of
            // them throws. The raw pointer stays in use for members the base type lacks.
            ExprPtr held (call);
            call->function.templateParameters = templateArguments;

            // Stops at the end of the input as well; match then reports the missing parenthesis.
            while (currentType != JitTokens::closeParen && currentType != JitTokens::eof)
            {
                call->addArgument (parseExpression());
                matchIf (JitTokens::comma);
            }

            match (JitTokens::closeParen);

            // The result type the template arguments decide (a chain's get<N>) is known now, so
            // a member or template call on the result parses as one.
            if (object != nullptr && ! templateArguments.isEmpty() && object->getTypeDescriptor().isComplexType())
                call->findTemplatedReturnType (object->getTypeDescriptor());

            expression = held;
            // Cleared once used, so a further call in the same row does not inherit them.
            templateArguments.clear();
        }
    }
}

} // namespace xova::jit
