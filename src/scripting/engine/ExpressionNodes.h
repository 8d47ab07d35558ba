#pragma once

#include "scripting/api/AssignableObject.h"
#include "scripting/engine/ScriptStack.h"
#include "scripting/engine/ScriptTokens.h"
#include "scripting/engine/ScriptValues.h"
#include "scripting/engine/TovelJavascriptEngine.h"

#include <new>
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
    EvaluationScope (const EvaluationScope* parentScope, RootObject* rootObject, juce::DynamicObject* scopeObject, juce::var* frameSlots = nullptr) noexcept
        : parent (parentScope), root (rootObject), scope (scopeObject), frame (frameSlots), stackLimit (parentScope != nullptr ? parentScope->stackLimit : ScriptStack::getEntryLimit())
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

    /** The slots of a function body that runs without a scope object: "this", then the
        parameters (see FunctionObject::runsInFrame); null elsewhere. */
    juce::var* frame;

    /** Where checkStack looks further (a provisional limit until the thread is measured). */
    mutable const char* stackLimit;

private:
    /** Measures the thread once; raises the error when the position is past its real limit,
        else moves this scope's limit and its parents' there. */
    void reachStackLimit (const CodeLocation& where) const;
};

/** Room for the value of an expression that is no number: made only then, so that numbers pass
    from node to node without a juce::var being made and destroyed for each. */
class OtherValue
{
public:
    OtherValue() noexcept = default;

    ~OtherValue()
    {
        if (held)
            get().~var();
    }

    template <typename Value>
    void set (Value&& v)
    {
        if (held)
        {
            get() = std::forward<Value> (v);
            return;
        }

        new (storage) juce::var (std::forward<Value> (v));
        held = true;
    }

    /** The value set; only after set. */
    juce::var& get() noexcept
    {
        jassert (held);
        return *std::launder (reinterpret_cast<juce::var*> (storage));
    }

private:
    alignas (juce::var) unsigned char storage[sizeof (juce::var)];
    bool held = false;

    JUCE_DECLARE_NON_COPYABLE (OtherValue)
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

    /** Evaluates the node as getResult does. A value of a number kind goes into number, without
        a juce::var, and gives true; any other value goes into other and gives false. */
    virtual bool getNumber (const EvaluationScope& s, ScriptValues::Number& number, OtherValue& other) const;

    /** As assignMoved with the number as a value of its kind; a variable sets it in place. */
    virtual void assignNumber (const EvaluationScope& s, const ScriptValues::Number& number) const { assignMoved (s, number.toVar()); }

    /** The storage of the variable the node names, in the scope that has it, to read and set in
        place; null for a node that is no variable and for a name no scope has. */
    virtual juce::var* getVariable (const EvaluationScope&) const { return nullptr; }

    /** The value as a condition: ScriptValues::isTrue of what getResult gives. */
    bool getCondition (const EvaluationScope& s) const
    {
        ScriptValues::Number n;
        OtherValue other;

        if (getNumber (s, n, other))
            return n.isTrue();

        return ScriptValues::isTrue (other.get());
    }

    /** A stored value read as getNumber gives it: a number in number, else a copy in other. */
    static bool readStored (const juce::var& v, ScriptValues::Number& number, OtherValue& other)
    {
        if (ScriptValues::readNumber (v, number))
            return true;

        other.set (v);
        return false;
    }

    /** Stores a value in number when it is of a number kind, else in other. */
    static bool toNumberOrOther (juce::var&& v, ScriptValues::Number& number, OtherValue& other)
    {
        if (ScriptValues::readNumber (v, number))
            return true;

        other.set (std::move (v));
        return false;
    }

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
    /** An operand that is a number literal is kept as its number too. */
    BinaryOperatorBase (const CodeLocation& l, ExpPtr a, ExpPtr b, TokenType op) noexcept;

    ~BinaryOperatorBase() override { destroyOperands(); }
    void releaseOperands (std::vector<ExpPtr>& list) override;

    ExpPtr lhs, rhs;
    TokenType operation;
    bool lhsIsConstant = false, rhsIsConstant = false;
    ScriptValues::Number lhsConstant, rhsConstant;

    /** The operand when it is a name looked up as the script runs: read without a virtual call. */
    const UnqualifiedName* lhsName = nullptr;
    const UnqualifiedName* rhsName = nullptr;
};

/** An operator that dispatches on the kinds of its operands: two numbers (or undefined) go to
    withDoubles when either is a double, else to withInts; two undefined-or-void operands to
    withUndefinedOperands; an array or object on the left (or a number against a buffer) to
    withArrayOrObject; anything else to withStrings, as the language's texts. A kind an operator
    does not support gives void and raises nothing. */
struct TovelJavascriptEngine::RootObject::BinaryOperator : public BinaryOperatorBase
{
    /** Tells whether the operands only read numbers (see readsOnly). */
    BinaryOperator (const CodeLocation& l, ExpPtr a, ExpPtr b, TokenType op) noexcept;

    /** The most operators nested in a tree that readNumbers takes. */
    static constexpr int maxReadingDepth = 3;

    /** The operators of this tree, from this node down, when every operand is a number literal,
        a name, a reference the parser resolved, or such an operator (at most maxReadingDepth
        levels); 0 otherwise. Reading such a tree runs nothing and changes nothing. */
    int readingDepth = 0;

    /** An operand that is such an operator, read without a virtual call. */
    const BinaryOperator* lhsOperator = nullptr;
    const BinaryOperator* rhsOperator = nullptr;

    /** For a tree with a readingDepth: its value when every value read is a number and every
        operator has a number form for what it gets, as getNumber gives it; false otherwise, and
        nothing done (the tree then runs as nodes). */
    bool readNumbers (const EvaluationScope& s, ScriptValues::Number& result) const;

    /** readNumbers, giving also the slot of the name that is the tree's first operand (its
        leftmost leaf, which must be a name). The slot holds while nothing else runs. */
    bool readNumbers (const EvaluationScope& s, ScriptValues::Number& result, juce::var*& firstNameSlot) const;

    /** The name that is the tree's leftmost leaf, or null. */
    const UnqualifiedName* getFirstName() const noexcept;

    /** The node when it is such a tree, else null. */
    static const BinaryOperator* asReadingTree (const Expression* e) noexcept;

    /** [scripting or audio thread] Allocates only for texts, and whatever the operands do. */
    juce::var getResult (const EvaluationScope& s) const override;

    /** Every operator takes two numbers without making a value of either; the dispatch below
        gets what is left. */
    bool getNumber (const EvaluationScope& s, ScriptValues::Number& number, OtherValue& other) const override;

    /** The operator's form for two numbers; false when it has none for them (a double for an
        operator with only an integer form). */
    virtual bool combine (const ScriptValues::Number&, const ScriptValues::Number&, ScriptValues::Number&) const { return false; }

    /** The operators whose number form the reading paths compute in place: in a loop round the
        virtual call of combine cost as much as the operation. */
    enum class InlineForm : unsigned char
    {
        none,
        add,
        subtract,
        multiply,
        lessThan,
        lessThanOrEqual,
        greaterThan,
        greaterThanOrEqual
    };

    InlineForm inlineForm = InlineForm::none;

    /** combine, computed here for the operators of an inline form (the same results). */
    forcedinline bool combineInline (const ScriptValues::Number& a, const ScriptValues::Number& b, ScriptValues::Number& result) const
    {
        using Number = ScriptValues::Number;

        if (a.isFloatingPoint() || b.isFloatingPoint())
        {
            const auto x = a.toDouble(), y = b.toDouble();

            switch (inlineForm)
            {
                case InlineForm::add: result = Number::ofDouble (x + y); return true;
                case InlineForm::subtract: result = Number::ofDouble (x - y); return true;
                case InlineForm::multiply: result = Number::ofDouble (x * y); return true;
                case InlineForm::lessThan: result = Number::ofBool (x < y); return true;
                case InlineForm::lessThanOrEqual: result = Number::ofBool (x <= y); return true;
                case InlineForm::greaterThan: result = Number::ofBool (x > y); return true;
                case InlineForm::greaterThanOrEqual: result = Number::ofBool (x >= y); return true;
                case InlineForm::none: break;
            }
        }
        else
        {
            // Integers wrap as the operators' own forms do.
            const auto x = static_cast<juce::uint64> (a.integer), y = static_cast<juce::uint64> (b.integer);

            switch (inlineForm)
            {
                case InlineForm::add: result = Number::ofInt64 (static_cast<juce::int64> (x + y)); return true;
                case InlineForm::subtract: result = Number::ofInt64 (static_cast<juce::int64> (x - y)); return true;
                case InlineForm::multiply: result = Number::ofInt64 (static_cast<juce::int64> (x * y)); return true;
                case InlineForm::lessThan: result = Number::ofBool (a.integer < b.integer); return true;
                case InlineForm::lessThanOrEqual: result = Number::ofBool (a.integer <= b.integer); return true;
                case InlineForm::greaterThan: result = Number::ofBool (a.integer > b.integer); return true;
                case InlineForm::greaterThanOrEqual: result = Number::ofBool (a.integer >= b.integer); return true;
                case InlineForm::none: break;
            }
        }

        return combine (a, b, result);
    }

    /** The dispatch of two operand values. */
    juce::var evaluate (const juce::var& a, const juce::var& b) const;

    /** The dispatch of operands one of which (or an operator that lacks a form for them) the
        number path could not take. */
    bool evaluateOperands (ScriptValues::Number& a, bool aIsNumber, OtherValue& otherA, ScriptValues::Number& b, bool bIsNumber, OtherValue& otherB, ScriptValues::Number& number, OtherValue& other) const;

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

#define TOVEL_WITH_NUMBERS                                                                                     \
    bool getNumber (const EvaluationScope& s, ScriptValues::Number& number, OtherValue& other) const override; \
    bool combine (const ScriptValues::Number& a, const ScriptValues::Number& b, ScriptValues::Number& result) const override;
#define TOVEL_WITH_UNDEFINED juce::var withUndefinedOperands() const override;
#define TOVEL_WITH_DOUBLES juce::var withDoubles (double a, double b) const override;
#define TOVEL_WITH_INTS juce::var withInts (juce::int64 a, juce::int64 b) const override;
#define TOVEL_WITH_OBJECTS juce::var withArrayOrObject (const juce::var& a, const juce::var& b) const override;
#define TOVEL_WITH_STRINGS juce::var withStrings (const juce::String& a, const juce::String& b) const override;

#define TOVEL_SCRIPT_OPERATOR_MEMBERS TOVEL_WITH_NUMBERS TOVEL_WITH_DOUBLES TOVEL_WITH_INTS TOVEL_WITH_OBJECTS TOVEL_WITH_STRINGS
TOVEL_SCRIPT_OPERATOR (AdditionOp, BinaryOperator, plus)
#undef TOVEL_SCRIPT_OPERATOR_MEMBERS

#define TOVEL_SCRIPT_OPERATOR_MEMBERS TOVEL_WITH_NUMBERS TOVEL_WITH_DOUBLES TOVEL_WITH_INTS TOVEL_WITH_OBJECTS
TOVEL_SCRIPT_OPERATOR (SubtractionOp, BinaryOperator, minus)
TOVEL_SCRIPT_OPERATOR (MultiplyOp, BinaryOperator, times)
#undef TOVEL_SCRIPT_OPERATOR_MEMBERS

#define TOVEL_SCRIPT_OPERATOR_MEMBERS TOVEL_WITH_NUMBERS TOVEL_WITH_INTS TOVEL_WITH_OBJECTS
TOVEL_SCRIPT_OPERATOR (LeftShiftOp, BinaryOperator, leftShift)
TOVEL_SCRIPT_OPERATOR (RightShiftOp, BinaryOperator, rightShift)
#undef TOVEL_SCRIPT_OPERATOR_MEMBERS

#define TOVEL_SCRIPT_OPERATOR_MEMBERS TOVEL_WITH_NUMBERS TOVEL_WITH_DOUBLES TOVEL_WITH_INTS
TOVEL_SCRIPT_OPERATOR (DivideOp, BinaryOperator, divide)
TOVEL_SCRIPT_OPERATOR (ModuloOp, BinaryOperator, modulo)
#undef TOVEL_SCRIPT_OPERATOR_MEMBERS

#define TOVEL_SCRIPT_OPERATOR_MEMBERS TOVEL_WITH_NUMBERS TOVEL_WITH_INTS
TOVEL_SCRIPT_OPERATOR (BitwiseAndOp, BinaryOperator, bitwiseAnd)
TOVEL_SCRIPT_OPERATOR (BitwiseOrOp, BinaryOperator, bitwiseOr)
TOVEL_SCRIPT_OPERATOR (BitwiseXorOp, BinaryOperator, bitwiseXor)
TOVEL_SCRIPT_OPERATOR (RightShiftUnsignedOp, BinaryOperator, rightShiftUnsigned)
#undef TOVEL_SCRIPT_OPERATOR_MEMBERS

#define TOVEL_SCRIPT_OPERATOR_MEMBERS TOVEL_WITH_NUMBERS TOVEL_WITH_UNDEFINED TOVEL_WITH_DOUBLES TOVEL_WITH_INTS TOVEL_WITH_OBJECTS TOVEL_WITH_STRINGS
TOVEL_SCRIPT_OPERATOR (EqualsOp, BinaryOperator, equals)
TOVEL_SCRIPT_OPERATOR (NotEqualsOp, BinaryOperator, notEquals)
#undef TOVEL_SCRIPT_OPERATOR_MEMBERS

#define TOVEL_SCRIPT_OPERATOR_MEMBERS TOVEL_WITH_NUMBERS TOVEL_WITH_DOUBLES TOVEL_WITH_INTS TOVEL_WITH_STRINGS
TOVEL_SCRIPT_OPERATOR (LessThanOp, BinaryOperator, lessThan)
TOVEL_SCRIPT_OPERATOR (LessThanOrEqualOp, BinaryOperator, lessThanOrEqual)
TOVEL_SCRIPT_OPERATOR (GreaterThanOp, BinaryOperator, greaterThan)
TOVEL_SCRIPT_OPERATOR (GreaterThanOrEqualOp, BinaryOperator, greaterThanOrEqual)
#undef TOVEL_SCRIPT_OPERATOR_MEMBERS

#define TOVEL_SCRIPT_OPERATOR_MEMBERS                              \
    juce::var getResult (const EvaluationScope& s) const override; \
    bool getNumber (const EvaluationScope& s, ScriptValues::Number& number, OtherValue& other) const override;
TOVEL_SCRIPT_OPERATOR (LogicalAndOp, BinaryOperatorBase, logicalAnd)
TOVEL_SCRIPT_OPERATOR (LogicalOrOp, BinaryOperatorBase, logicalOr)
#undef TOVEL_SCRIPT_OPERATOR_MEMBERS

#define TOVEL_SCRIPT_OPERATOR_MEMBERS juce::var getResult (const EvaluationScope& s) const override;
TOVEL_SCRIPT_OPERATOR (TypeEqualsOp, BinaryOperatorBase, typeEquals)
TOVEL_SCRIPT_OPERATOR (TypeNotEqualsOp, BinaryOperatorBase, typeNotEquals)
#undef TOVEL_SCRIPT_OPERATOR_MEMBERS

#undef TOVEL_WITH_NUMBERS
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
    Assignment (const CodeLocation& l, ExpPtr dest, ExpPtr source) noexcept;

    juce::var getResult (const EvaluationScope& s) const override;

    /** As a statement the value is not needed after the assignment: the target takes it. */
    StatementResult perform (const EvaluationScope& s, juce::var*) const override;

    ExpPtr target, newValue;

    /** The target when it is a name looked up as the script runs. */
    const UnqualifiedName* targetName = nullptr;
};

/** t = v with v an operator tree that only reads numbers (see BinaryOperator::readingDepth):
    as a statement the tree is read without a node run for each operator while its values are
    numbers. */
struct TovelJavascriptEngine::RootObject::NumberAssignment : public Assignment
{
    NumberAssignment (const CodeLocation& l, ExpPtr dest, ExpPtr source) noexcept;

    StatementResult perform (const EvaluationScope& s, juce::var*) const override;

    const BinaryOperator* readingValue;

    /** x = x op ...: the tree reads the target's name first, so the slot it read is the one set. */
    bool readsTargetFirst = false;
};

/** t = v with v names and double literals joined by +, - and * one after another
    (x * 0.999 + 0.5): while every name holds a double, v is those doubles combined in the same
    order, as the operators would combine them, with no dispatch per operator; else it runs as
    NumberAssignment. */
struct TovelJavascriptEngine::RootObject::DoubleChainAssignment : public NumberAssignment
{
    /** The operands and operators of a chain, first to last. */
    struct Chain
    {
        struct Link
        {
            BinaryOperator::InlineForm form = BinaryOperator::InlineForm::none;
            bool isConstant = false;
            unsigned char nameIndex = 0;
            double constant = 0.0;
        };

        static constexpr int maxNames = BinaryOperator::maxReadingDepth + 1;

        /** Reads the tree; false when it is no such chain. */
        bool build (const BinaryOperator& tree);

        /** The first operand (its form unused), then the operators with their right operands. */
        Link start;
        Link links[BinaryOperator::maxReadingDepth];
        int numLinks = 0;

        /** The distinct names: one name in one statement finds one variable. */
        const UnqualifiedName* names[maxNames] = {};
        int numNames = 0;

    private:
        bool addOperand (Link& link, bool isConstant, const ScriptValues::Number& constant, const UnqualifiedName* name);
    };

    DoubleChainAssignment (const CodeLocation& l, ExpPtr dest, ExpPtr source, const Chain& c) noexcept;

    StatementResult perform (const EvaluationScope& s, juce::var*) const override;

    Chain chain;

    /** The index of the target in the chain's names, or -1 (then it is set as a target is). */
    int targetIndex = -1;
};

/** t op= v, ++t and --t: the new value is an operator node whose left operand is the target
    itself, so the target is owned by that node and only referred to here. Yields the new value. */
struct TovelJavascriptEngine::RootObject::SelfAssignment : public Expression
{
    SelfAssignment (const CodeLocation& l, Expression* dest, ExpPtr source) noexcept;

    juce::var getResult (const EvaluationScope& s) const override;

    /** As a statement the value is not needed after the assignment: the target takes it. */
    StatementResult perform (const EvaluationScope& s, juce::var*) const override;

    /** i++, i += 2 and the like on a variable holding a number: the number is read, stepped
        and set where it lies, the variable found once. Gives that variable, or null (and
        nothing done) otherwise. */
    juce::var* stepInPlace (const EvaluationScope& s) const;

    Expression* target;
    ExpPtr newValue;

    /** The operator when its right operand is a number literal. */
    const BinaryOperator* constantStep = nullptr;

    /** The target when it is a name looked up as the script runs. */
    const UnqualifiedName* targetName = nullptr;
};

/** t op= v whose new value only reads numbers, as NumberAssignment. */
struct TovelJavascriptEngine::RootObject::NumberSelfAssignment : public SelfAssignment
{
    NumberSelfAssignment (const CodeLocation& l, Expression* dest, ExpPtr source) noexcept;

    StatementResult perform (const EvaluationScope& s, juce::var*) const override;

    const BinaryOperator* readingValue;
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

    bool getNumber (const EvaluationScope&, ScriptValues::Number& number, OtherValue& other) const override
    {
        if (ScriptValues::readNumber (value, number))
            return true;

        other.set (value);
        return false;
    }

    juce::var value;
};

} // namespace tovel
