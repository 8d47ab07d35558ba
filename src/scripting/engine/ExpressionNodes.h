#pragma once

#include "scripting/api/AssignableObject.h"
#include "scripting/engine/ScriptStack.h"
#include "scripting/engine/ScriptTokens.h"
#include "scripting/engine/TovelJavascriptEngine.h"

#include <vector>

namespace tovel
{

/** The scope a node runs in: the scope object holds the "var" variables of this scope (the root
    object at top level, a fresh object per script function call); names not found there are
    looked up in the parent scopes. */
struct TovelJavascriptEngine::RootObject::EvaluationScope
{
    /** A scope without a parent starts a run on this thread and takes the thread's stack limit;
        a nested one shares its parent's. Allocates nothing. The caller keeps the root and the
        scope object alive while the scope runs (the engine owns the root, a function call holds
        its scope object): counting references here cost two atomic operations and their undoing
        per call. */
    EvaluationScope (const EvaluationScope* parentScope, RootObject* rootObject, juce::DynamicObject* scopeObject) noexcept
        : parent (parentScope), root (rootObject), scope (scopeObject), stackLimit (parentScope != nullptr ? parentScope->stackLimit : ScriptStack::getEntryLimit())
    {
    }

    /** Raises the located error "Stack overflow" when running on would come too near the end of
        this thread's stack. Recursive nodes call it once per level; wait-free while the stack is
        shallow. */
    void checkStack (const CodeLocation& where) const
    {
        if (ScriptStack::getPosition() < stackLimit)
            reachStackLimit (where);
    }

    /** The innermost "for ... in" loop running in this scope, or null. */
    mutable LoopStatement* currentLoopStatement = nullptr;
    const EvaluationScope* parent;
    RootObject* root;
    juce::DynamicObject* scope;

    /** Where checkStack looks further (a provisional limit until the thread is measured). */
    mutable const char* stackLimit;

private:
    /** Measures the thread once; raises the error when the position is past its real limit,
        else moves this scope's limit and its parents' there. */
    void reachStackLimit (const CodeLocation& where) const;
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

    /** As assign, for a value nobody needs after it: a variable takes it by move. */
    virtual void assignMoved (const EvaluationScope& s, juce::var&& newValue) const { assign (s, newValue); }

    /** For a node that only reads a stored value and runs nothing (a literal, a variable, a
        parameter): that value in place, as getResult would copy it. Null for every other node.
        The pointer holds until other nodes run (they may add variables and move the storage). */
    virtual const juce::var* getValuePointer (const EvaluationScope&) const { return nullptr; }

    /** A node of an operator or suffix chain moves its operands into the list, so that a tree as
        deep as a chain of thousands of links (one level per link, chains inside one another's
        first operands) is destroyed in a loop rather than one destructor call inside another. */
    virtual void releaseOperands (std::vector<ExpPtr>&) {}

    StatementResult perform (const EvaluationScope& s, juce::var*) const override
    {
        getResult (s);
        return StatementResult::Normal;
    }

protected:
    /** Called by the destructor of each chain node: destroys its operands, and theirs, in a
        loop. */
    void destroyOperands() noexcept;

    /** Moves the operand into the list unless it is gone already. */
    static void releaseOperand (std::vector<ExpPtr>& list, ExpPtr& operand);
};

/** Two operands and the operator token. */
struct TovelJavascriptEngine::RootObject::BinaryOperatorBase : public Expression
{
    BinaryOperatorBase (const CodeLocation& l, ExpPtr a, ExpPtr b, TokenType op) noexcept
        : Expression (l), lhs (std::move (a)), rhs (std::move (b)), operation (op)
    {
    }

    ~BinaryOperatorBase() override { destroyOperands(); }
    void releaseOperands (std::vector<ExpPtr>& list) override;

    ExpPtr lhs, rhs;
    TokenType operation;
};

/** An operator that dispatches on the kinds of its operands: two numbers (or undefined) go to
    withDoubles when either is a double, else to withInts; two undefined-or-void operands to
    withUndefinedOperands; an array or object on the left (or a number against a buffer) to
    withArrayOrObject; anything else to withStrings, as the language's texts. A kind an operator
    does not support gives void and raises nothing. */
struct TovelJavascriptEngine::RootObject::BinaryOperator : public BinaryOperatorBase
{
    using BinaryOperatorBase::BinaryOperatorBase;

    /** [scripting or audio thread] Allocates only for texts, and whatever the operands do. */
    juce::var getResult (const EvaluationScope& s) const override;

    /** The dispatch of two operand values. */
    juce::var evaluate (const juce::var& a, const juce::var& b) const;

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
                                                                           \
        TOVEL_SCRIPT_OPERATOR_MEMBERS                                      \
    };

#define TOVEL_WITH_UNDEFINED juce::var withUndefinedOperands() const override;
#define TOVEL_WITH_DOUBLES juce::var withDoubles (double a, double b) const override;
#define TOVEL_WITH_INTS juce::var withInts (juce::int64 a, juce::int64 b) const override;
#define TOVEL_WITH_OBJECTS juce::var withArrayOrObject (const juce::var& a, const juce::var& b) const override;
#define TOVEL_WITH_STRINGS juce::var withStrings (const juce::String& a, const juce::String& b) const override;

#define TOVEL_SCRIPT_OPERATOR_MEMBERS TOVEL_WITH_DOUBLES TOVEL_WITH_INTS TOVEL_WITH_OBJECTS TOVEL_WITH_STRINGS
TOVEL_SCRIPT_OPERATOR (AdditionOp, BinaryOperator, plus)
#undef TOVEL_SCRIPT_OPERATOR_MEMBERS

#define TOVEL_SCRIPT_OPERATOR_MEMBERS TOVEL_WITH_DOUBLES TOVEL_WITH_INTS TOVEL_WITH_OBJECTS
TOVEL_SCRIPT_OPERATOR (SubtractionOp, BinaryOperator, minus)
TOVEL_SCRIPT_OPERATOR (MultiplyOp, BinaryOperator, times)
#undef TOVEL_SCRIPT_OPERATOR_MEMBERS

#define TOVEL_SCRIPT_OPERATOR_MEMBERS TOVEL_WITH_INTS TOVEL_WITH_OBJECTS
TOVEL_SCRIPT_OPERATOR (LeftShiftOp, BinaryOperator, leftShift)
TOVEL_SCRIPT_OPERATOR (RightShiftOp, BinaryOperator, rightShift)
#undef TOVEL_SCRIPT_OPERATOR_MEMBERS

#define TOVEL_SCRIPT_OPERATOR_MEMBERS TOVEL_WITH_DOUBLES TOVEL_WITH_INTS
TOVEL_SCRIPT_OPERATOR (DivideOp, BinaryOperator, divide)
TOVEL_SCRIPT_OPERATOR (ModuloOp, BinaryOperator, modulo)
#undef TOVEL_SCRIPT_OPERATOR_MEMBERS

#define TOVEL_SCRIPT_OPERATOR_MEMBERS TOVEL_WITH_INTS
TOVEL_SCRIPT_OPERATOR (BitwiseAndOp, BinaryOperator, bitwiseAnd)
TOVEL_SCRIPT_OPERATOR (BitwiseOrOp, BinaryOperator, bitwiseOr)
TOVEL_SCRIPT_OPERATOR (BitwiseXorOp, BinaryOperator, bitwiseXor)
TOVEL_SCRIPT_OPERATOR (RightShiftUnsignedOp, BinaryOperator, rightShiftUnsigned)
#undef TOVEL_SCRIPT_OPERATOR_MEMBERS

#define TOVEL_SCRIPT_OPERATOR_MEMBERS TOVEL_WITH_UNDEFINED TOVEL_WITH_DOUBLES TOVEL_WITH_INTS TOVEL_WITH_OBJECTS TOVEL_WITH_STRINGS
TOVEL_SCRIPT_OPERATOR (EqualsOp, BinaryOperator, equals)
TOVEL_SCRIPT_OPERATOR (NotEqualsOp, BinaryOperator, notEquals)
#undef TOVEL_SCRIPT_OPERATOR_MEMBERS

#define TOVEL_SCRIPT_OPERATOR_MEMBERS TOVEL_WITH_DOUBLES TOVEL_WITH_INTS TOVEL_WITH_STRINGS
TOVEL_SCRIPT_OPERATOR (LessThanOp, BinaryOperator, lessThan)
TOVEL_SCRIPT_OPERATOR (LessThanOrEqualOp, BinaryOperator, lessThanOrEqual)
TOVEL_SCRIPT_OPERATOR (GreaterThanOp, BinaryOperator, greaterThan)
TOVEL_SCRIPT_OPERATOR (GreaterThanOrEqualOp, BinaryOperator, greaterThanOrEqual)
#undef TOVEL_SCRIPT_OPERATOR_MEMBERS

#define TOVEL_SCRIPT_OPERATOR_MEMBERS juce::var getResult (const EvaluationScope& s) const override;
TOVEL_SCRIPT_OPERATOR (LogicalAndOp, BinaryOperatorBase, logicalAnd)
TOVEL_SCRIPT_OPERATOR (LogicalOrOp, BinaryOperatorBase, logicalOr)
TOVEL_SCRIPT_OPERATOR (TypeEqualsOp, BinaryOperatorBase, typeEquals)
TOVEL_SCRIPT_OPERATOR (TypeNotEqualsOp, BinaryOperatorBase, typeNotEquals)
#undef TOVEL_SCRIPT_OPERATOR_MEMBERS

#undef TOVEL_WITH_UNDEFINED
#undef TOVEL_WITH_DOUBLES
#undef TOVEL_WITH_INTS
#undef TOVEL_WITH_OBJECTS
#undef TOVEL_WITH_STRINGS
#undef TOVEL_SCRIPT_OPERATOR

/** c ? a : b; only the chosen branch is evaluated, and an assignment goes to that branch. */
struct TovelJavascriptEngine::RootObject::ConditionalOp : public Expression
{
    ConditionalOp (const CodeLocation& l, ExpPtr c, ExpPtr t, ExpPtr f) noexcept
        : Expression (l), condition (std::move (c)), trueBranch (std::move (t)), falseBranch (std::move (f))
    {
    }

    juce::var getResult (const EvaluationScope& s) const override;
    void assign (const EvaluationScope& s, const juce::var& newValue) const override;

    ExpPtr condition, trueBranch, falseBranch;
};

/** isDefined (x): false for undefined and void. */
struct TovelJavascriptEngine::RootObject::IsDefinedTest : public Expression
{
    IsDefinedTest (const CodeLocation& l, ExpPtr e) noexcept : Expression (l), test (std::move (e)) {}

    juce::var getResult (const EvaluationScope& s) const override;

    ExpPtr test;
};

/** t = v: yields v. */
struct TovelJavascriptEngine::RootObject::Assignment : public Expression
{
    Assignment (const CodeLocation& l, ExpPtr dest, ExpPtr source) noexcept
        : Expression (l), target (std::move (dest)), newValue (std::move (source))
    {
    }

    juce::var getResult (const EvaluationScope& s) const override;

    /** As a statement the value is not needed after the assignment: the target takes it. */
    StatementResult perform (const EvaluationScope& s, juce::var*) const override;

    ExpPtr target, newValue;
};

/** t op= v, ++t and --t: the new value is an operator node whose left operand is the target
    itself, so the target is owned by that node and only referred to here. Yields the new value. */
struct TovelJavascriptEngine::RootObject::SelfAssignment : public Expression
{
    SelfAssignment (const CodeLocation& l, Expression* dest, ExpPtr source) noexcept
        : Expression (l), target (dest), newValue (std::move (source))
    {
    }

    juce::var getResult (const EvaluationScope& s) const override;

    /** As a statement the value is not needed after the assignment: the target takes it. */
    StatementResult perform (const EvaluationScope& s, juce::var*) const override;

    Expression* target;
    ExpPtr newValue;
};

/** t++ and t--: yields the value before the assignment. */
struct TovelJavascriptEngine::RootObject::PostAssignment : public SelfAssignment
{
    using SelfAssignment::SelfAssignment;

    juce::var getResult (const EvaluationScope& s) const override;

    /** As a statement (i++ in a loop) the value before is not needed: a target that only reads
        a variable is not read for it. */
    StatementResult perform (const EvaluationScope& s, juce::var*) const override;
};

/** p.c: "length" of arrays, buffers and strings, properties of objects, constants of native API
    objects; undefined for anything else. */
struct TovelJavascriptEngine::RootObject::DotOperator : public Expression
{
    DotOperator (const CodeLocation& l, ExpPtr p, const juce::Identifier& c) noexcept
        : Expression (l), parent (std::move (p)), child (c)
    {
    }

    ~DotOperator() override { destroyOperands(); }
    void releaseOperands (std::vector<ExpPtr>& list) override;

    juce::var getResult (const EvaluationScope& s) const override;
    void assign (const EvaluationScope& s, const juce::var& newValue) const override;

    /** In place for a property of a plain object held by a variable (undefined when it has no
        such property); null for anything else. */
    const juce::var* getValuePointer (const EvaluationScope& s) const override;

    /** The property's value in a plain object (the kind literals make), at the index found last
        time when it still holds the name; null when the object has no such property. */
    juce::var* findInPlainObject (juce::DynamicObject& o) const noexcept;

    ExpPtr parent;
    juce::Identifier child;
    mutable int cachedIndex = -1;
};

/** o[i] on buffers, arrays, assignable native objects and objects; the index of an assignable
    native object is cached once it is known. A buffer index outside the buffer raises
    "Buffer: Invalid sample index" and the index. */
struct TovelJavascriptEngine::RootObject::ArraySubscript : public Expression
{
    ArraySubscript (const CodeLocation& l, ExpPtr o, ExpPtr i) noexcept
        : Expression (l), object (std::move (o)), index (std::move (i))
    {
    }

    ~ArraySubscript() override { destroyOperands(); }
    void releaseOperands (std::vector<ExpPtr>& list) override;

    juce::var getResult (const EvaluationScope& s) const override;
    void assign (const EvaluationScope& s, const juce::var& newValue) const override;

    /** The object's index for this evaluation: a constant index expression is resolved once and
        kept (while it resolves to -1 it is tried again); any other is resolved every time. */
    int resolveIndex (const EvaluationScope& s, const AssignableObject& target) const;

    ExpPtr object, index;
    mutable int cachedIndex = -1;
};

/** [a, b, ...]: a new array of the values, evaluated in order. */
struct TovelJavascriptEngine::RootObject::ArrayDeclaration : public Expression
{
    using Expression::Expression;

    juce::var getResult (const EvaluationScope& s) const override;

    std::vector<ExpPtr> values;
};

/** { name: value, ... }: a new object; the values are evaluated and set in source order. */
struct TovelJavascriptEngine::RootObject::ObjectDeclaration : public Expression
{
    using Expression::Expression;

    juce::var getResult (const EvaluationScope& s) const override;

    juce::Array<juce::Identifier> names;
    std::vector<ExpPtr> initialisers;
};

/** A constant value: literals, true, false, null, function values. */
struct TovelJavascriptEngine::RootObject::LiteralValue : public Expression
{
    LiteralValue (const CodeLocation& l, const juce::var& v) noexcept : Expression (l), value (v) {}

    juce::var getResult (const EvaluationScope&) const override { return value; }
    const juce::var* getValuePointer (const EvaluationScope&) const override { return &value; }

    juce::var value;
};

} // namespace tovel
