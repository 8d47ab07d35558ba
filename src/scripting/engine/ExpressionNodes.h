#pragma once

#include "scripting/engine/ScriptTokens.h"
#include "scripting/engine/TovelJavascriptEngine.h"

#include <vector>

namespace tovel
{

// Least form until statement execution is built: the fields every node is evaluated with.
/** The scope a node runs in: the scope object holds the "var" variables of this scope (the root
    object at top level, a fresh object per script function call); names not found there are
    looked up in the parent scopes. */
struct TovelJavascriptEngine::RootObject::EvaluationScope
{
    EvaluationScope (const EvaluationScope* parentScope, RootObject::Ptr rootObject, juce::DynamicObject::Ptr scopeObject)
        : parent (parentScope), root (std::move (rootObject)), scope (std::move (scopeObject))
    {
    }

    /** The innermost "for ... in" loop running in this scope, or null. */
    mutable LoopStatement* currentLoopStatement = nullptr;
    const EvaluationScope* parent;
    RootObject::Ptr root;
    juce::DynamicObject::Ptr scope;
};

/** A node of the script tree: made once by the parser with the location of the token that was
    current, owned by its parent node, run many times. */
struct TovelJavascriptEngine::RootObject::Statement
{
    explicit Statement (const CodeLocation& l) noexcept : location (l) {}
    virtual ~Statement() = default;

    /** Runs the statement; a function, callback or inline function passes where its result goes. */
    virtual StatementResult perform (const EvaluationScope&, juce::var* /*returnedValue*/) const { return StatementResult::Normal; }

    CodeLocation location;

    JUCE_DECLARE_NON_COPYABLE (Statement)
};

/** A statement with a value. The base is the empty expression: it evaluates to undefined and
    ignores assignments. */
struct TovelJavascriptEngine::RootObject::Expression : public Statement
{
    using Statement::Statement;

    virtual juce::var getResult (const EvaluationScope&) const { return juce::var::undefined(); }
    virtual void assign (const EvaluationScope&, const juce::var& /*newValue*/) const {}

    StatementResult perform (const EvaluationScope& s, juce::var*) const override
    {
        getResult (s);
        return StatementResult::Normal;
    }
};

// Least form until values and operators are built: the nodes below hold what the parser gives
// them and evaluate as the empty expression.

/** Two operands and the operator token. */
struct TovelJavascriptEngine::RootObject::BinaryOperatorBase : public Expression
{
    BinaryOperatorBase (const CodeLocation& l, ExpPtr a, ExpPtr b, TokenType op) noexcept
        : Expression (l), lhs (std::move (a)), rhs (std::move (b)), operation (op)
    {
    }

    ExpPtr lhs, rhs;
    TokenType operation;
};

/** An operator that dispatches on the kinds of its operands; a kind it does not support gives
    void. */
struct TovelJavascriptEngine::RootObject::BinaryOperator : public BinaryOperatorBase
{
    using BinaryOperatorBase::BinaryOperatorBase;

    virtual juce::var withUndefinedOperands() const { return juce::var::undefined(); }
    virtual juce::var withDoubles (double, double) const { return {}; }
    virtual juce::var withInts (juce::int64, juce::int64) const { return {}; }
    virtual juce::var withArrayOrObject (const juce::var&, const juce::var&) const { return {}; }
    virtual juce::var withStrings (const juce::String&, const juce::String&) const { return {}; }
};

#define TOVEL_SCRIPT_OPERATOR(className, base, token)                      \
    struct TovelJavascriptEngine::RootObject::className : public base      \
    {                                                                      \
        className (const CodeLocation& l, ExpPtr a, ExpPtr b) noexcept     \
            : base (l, std::move (a), std::move (b), TokenTypes::token) {} \
    };

TOVEL_SCRIPT_OPERATOR (AdditionOp, BinaryOperator, plus)
TOVEL_SCRIPT_OPERATOR (SubtractionOp, BinaryOperator, minus)
TOVEL_SCRIPT_OPERATOR (MultiplyOp, BinaryOperator, times)
TOVEL_SCRIPT_OPERATOR (DivideOp, BinaryOperator, divide)
TOVEL_SCRIPT_OPERATOR (ModuloOp, BinaryOperator, modulo)
TOVEL_SCRIPT_OPERATOR (BitwiseAndOp, BinaryOperator, bitwiseAnd)
TOVEL_SCRIPT_OPERATOR (BitwiseOrOp, BinaryOperator, bitwiseOr)
TOVEL_SCRIPT_OPERATOR (BitwiseXorOp, BinaryOperator, bitwiseXor)
TOVEL_SCRIPT_OPERATOR (LeftShiftOp, BinaryOperator, leftShift)
TOVEL_SCRIPT_OPERATOR (RightShiftOp, BinaryOperator, rightShift)
TOVEL_SCRIPT_OPERATOR (RightShiftUnsignedOp, BinaryOperator, rightShiftUnsigned)
TOVEL_SCRIPT_OPERATOR (EqualsOp, BinaryOperator, equals)
TOVEL_SCRIPT_OPERATOR (NotEqualsOp, BinaryOperator, notEquals)
TOVEL_SCRIPT_OPERATOR (LessThanOp, BinaryOperator, lessThan)
TOVEL_SCRIPT_OPERATOR (LessThanOrEqualOp, BinaryOperator, lessThanOrEqual)
TOVEL_SCRIPT_OPERATOR (GreaterThanOp, BinaryOperator, greaterThan)
TOVEL_SCRIPT_OPERATOR (GreaterThanOrEqualOp, BinaryOperator, greaterThanOrEqual)
TOVEL_SCRIPT_OPERATOR (LogicalAndOp, BinaryOperatorBase, logicalAnd)
TOVEL_SCRIPT_OPERATOR (LogicalOrOp, BinaryOperatorBase, logicalOr)
TOVEL_SCRIPT_OPERATOR (TypeEqualsOp, BinaryOperatorBase, typeEquals)
TOVEL_SCRIPT_OPERATOR (TypeNotEqualsOp, BinaryOperatorBase, typeNotEquals)

#undef TOVEL_SCRIPT_OPERATOR

/** c ? a : b */
struct TovelJavascriptEngine::RootObject::ConditionalOp : public Expression
{
    ConditionalOp (const CodeLocation& l, ExpPtr c, ExpPtr t, ExpPtr f) noexcept
        : Expression (l), condition (std::move (c)), trueBranch (std::move (t)), falseBranch (std::move (f))
    {
    }

    ExpPtr condition, trueBranch, falseBranch;
};

/** isDefined (x) */
struct TovelJavascriptEngine::RootObject::IsDefinedTest : public Expression
{
    IsDefinedTest (const CodeLocation& l, ExpPtr e) noexcept : Expression (l), test (std::move (e)) {}

    ExpPtr test;
};

/** t = v */
struct TovelJavascriptEngine::RootObject::Assignment : public Expression
{
    Assignment (const CodeLocation& l, ExpPtr dest, ExpPtr source) noexcept
        : Expression (l), target (std::move (dest)), newValue (std::move (source))
    {
    }

    ExpPtr target, newValue;
};

/** t op= v, ++t and --t: the new value is an operator node whose left operand is the target
    itself, so the target is owned by that node and only referred to here. */
struct TovelJavascriptEngine::RootObject::SelfAssignment : public Expression
{
    SelfAssignment (const CodeLocation& l, Expression* dest, ExpPtr source) noexcept
        : Expression (l), target (dest), newValue (std::move (source))
    {
    }

    Expression* target;
    ExpPtr newValue;
};

/** t++ and t--: yields the value before the assignment. */
struct TovelJavascriptEngine::RootObject::PostAssignment : public SelfAssignment
{
    using SelfAssignment::SelfAssignment;
};

/** p.c */
struct TovelJavascriptEngine::RootObject::DotOperator : public Expression
{
    DotOperator (const CodeLocation& l, ExpPtr p, const juce::Identifier& c) noexcept
        : Expression (l), parent (std::move (p)), child (c)
    {
    }

    ExpPtr parent;
    juce::Identifier child;
};

/** o[i]; the index of an assignable native object is cached once it is known. */
struct TovelJavascriptEngine::RootObject::ArraySubscript : public Expression
{
    ArraySubscript (const CodeLocation& l, ExpPtr o, ExpPtr i) noexcept
        : Expression (l), object (std::move (o)), index (std::move (i))
    {
    }

    ExpPtr object, index;
    mutable int cachedIndex = -1;
};

/** [a, b, ...] */
struct TovelJavascriptEngine::RootObject::ArrayDeclaration : public Expression
{
    using Expression::Expression;

    std::vector<ExpPtr> values;
};

/** { name: value, ... }, in source order. */
struct TovelJavascriptEngine::RootObject::ObjectDeclaration : public Expression
{
    using Expression::Expression;

    juce::Array<juce::Identifier> names;
    std::vector<ExpPtr> initialisers;
};

/** A constant value: literals, true, false, null, function values. */
struct TovelJavascriptEngine::RootObject::LiteralValue : public Expression
{
    LiteralValue (const CodeLocation& l, const juce::var& v) noexcept : Expression (l), value (v) {}

    juce::var value;
};

} // namespace tovel
