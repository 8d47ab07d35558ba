/*
 * Evaluates the expression nodes of a parsed script: operators, assignments, member and index
 * access, and literals of arrays and objects. An operator reads its operands as numbers where it
 * can and combines them directly; other kinds go through evaluateOperands to evaluate, which picks
 * a method by the kinds of both operands. Trees that do nothing but read numbers are recognised at
 * construction, and number assignments run them through readNumbers. When such a read fails it has
 * changed nothing, so the ordinary nodes can evaluate the same expression from the beginning. Some
 * nodes also keep an index found at run time to shorten later lookups.
 */
#include "scripting/engine/ExpressionNodes.h"

#include "scripting/api/ConstScriptingObject.h"
#include "scripting/api/DspInstance.h"
#include "scripting/engine/FunctionNodes.h"
#include "scripting/engine/ScriptValues.h"
#include "tools/FloatSanitizers.h"
#include "tools/IdentifierTables.h"
#include "tools/VariantBuffer.h"

#include <cstring>
#include <limits>
#include <typeinfo>

namespace tovel
{

using RootObject = TovelJavascriptEngine::RootObject;
using juce::int64;
using juce::var;
using juce::VariantBuffer;

namespace
{
// Integer arithmetic wraps around like the machine does instead of overflowing (undefined in C++).
int64 wrapAdd (int64 a, int64 b) noexcept { return static_cast<int64> (static_cast<juce::uint64> (a) + static_cast<juce::uint64> (b)); }
// The smallest int64 minus 1 gives the largest one.
int64 wrapSubtract (int64 a, int64 b) noexcept { return static_cast<int64> (static_cast<juce::uint64> (a) - static_cast<juce::uint64> (b)); }
int64 wrapMultiply (int64 a, int64 b) noexcept { return static_cast<int64> (static_cast<juce::uint64> (a) * static_cast<juce::uint64> (b)); }

// Keeps the low five bits, so the amount lies between 0 and 31 and a 32-bit shift stays defined:
// 33 shifts by 1 and -1 shifts by 31.
int shiftAmount (int64 b) noexcept { return static_cast<int> (b & 31); }
// Drops the upper 32 bits: 2^32 + 5 becomes 5. The shift operators therefore work on 32 bits,
// while the bitwise ones use all 64.
juce::uint32 asUnsigned32 (int64 a) noexcept { return static_cast<juce::uint32> (a); }

// The first channel is the one the operators work on.
float* samplesOf (VariantBuffer& b) noexcept { return b.buffer.getWritePointer (0); }

enum class BufferArithmetic
{
    add,
    subtract,
    multiply
};

/** a op= b in place over a buffer a; b a buffer at least as long, or a number. The size check
    comes before any sample changes, so a raised error leaves both buffers as they were. */
var applyToBuffer (const var& a, const var& b, BufferArithmetic op)
{
    auto* target = VariantBuffer::getBuffer (a);

    // The left side is what gets changed, so it has to be a buffer. A number times a buffer
    // arrives here too and gives void, as an array plus a number does.
    if (target == nullptr)
        return {};

    const auto numSamples = target->getNumSamples();
    auto* dest = samplesOf (*target);

    if (auto* source = VariantBuffer::getBuffer (b))
    {
        if (source->getNumSamples() < numSamples)
            throw juce::String ("second buffer too small: ") + juce::String (op == BufferArithmetic::multiply ? source->getNumSamples() : numSamples);

        const auto* src = samplesOf (*source);

        switch (op)
        {
            case BufferArithmetic::add:
                juce::FloatVectorOperations::add (dest, src, numSamples);
                break;
            case BufferArithmetic::subtract:
                juce::FloatVectorOperations::subtract (dest, src, numSamples);
                break;
            case BufferArithmetic::multiply:
                juce::FloatVectorOperations::multiply (dest, src, numSamples);
                break;
        }

        // The result is the left buffer itself, not a new one: the sum of b1 and b2 is written
        // into b1, and whoever keeps the result shares b1's samples.
        return a;
    }

    // One bad number would spread over the whole buffer, so it passes the sanitizer before it is
    // used. Subtraction then adds the negated number.
    const auto x = FloatSanitizers::sanitizeFloatNumber (static_cast<float> (b));

    if (op == BufferArithmetic::multiply)
        juce::FloatVectorOperations::multiply (dest, x, numSamples);
    else
        juce::FloatVectorOperations::add (dest, op == BufferArithmetic::add ? x : -x, numSamples);

    return a;
}

/** module << data and module >> data: the module processes a buffer or an array of buffers. */
bool processWithDspModule (const var& module, const var& data)
{
    auto* dsp = dynamic_cast<DspInstance*> (module.getObject());

    if (dsp == nullptr)
        return false;

    // Data of another kind is not processed, yet the function still returns true, so the
    // operator's result is the module and not void.
    if (VariantBuffer::isBuffer (data) || data.isArray())
        dsp->processBlock (data);

    return true;
}

bool isScriptFunction (const var& v) noexcept
{
    return dynamic_cast<RootObject::FunctionObject*> (v.getObject()) != nullptr;
}

/** The equality of two values, whose failure is a script error located here. */
bool equalsAt (const CodeLocation& location, const var& a, const var& b)
{
    try
    {
        return ScriptValues::equals (a, b);
    }
    catch (const juce::String& message)
    {
        throw RootObject::Error::fromLocation (location, message);
    }
}

/** Refuses, as a script error located here, a value that would nest the array or object it goes
    into deeper than a value may be. */
void checkStorableAt (const CodeLocation& location, const var& v)
{
    // Numbers and texts add no nesting, so they skip the check.
    if (! ScriptValues::isArrayOrObject (v))
        return;

    try
    {
        ScriptValues::checkStorable (v);
    }
    catch (const juce::String& message)
    {
        throw RootObject::Error::fromLocation (location, message);
    }
}

// Equality without conversion: the kinds must agree first, and a script function never equals an
// object that is no function. Two values of one kind that are undefined or void are equal without
// looking further.
bool typeEquals (const CodeLocation& location, const var& a, const var& b)
{
    if (ScriptValues::getKind (a) != ScriptValues::getKind (b) || isScriptFunction (a) != isScriptFunction (b))
        return false;

    return ScriptValues::isUndefinedOrVoid (a) || equalsAt (location, a, b);
}
} // namespace

//==============================================================================
void RootObject::Expression::releaseOperand (std::vector<ExpPtr>& list, ExpPtr& operand)
{
    // The list takes over ownership. If it cannot grow, the operand stays in its node, which is
    // what destroyOperands relies on when memory runs out.
    if (operand != nullptr)
        list.push_back (std::move (operand));
}

// Destroys a deep tree with a list instead of recursion. A sum of 100000 terms nests 100000
// levels, and letting each destructor run the next one could use up the stack.
void RootObject::Expression::destroyOperands() noexcept
{
    try
    {
        std::vector<ExpPtr> pending;
        releaseOperands (pending);

        while (! pending.empty())
        {
            auto e = std::move (pending.back());
            // The entry is removed before its operands are appended; afterwards pop_back would
            // remove one of those instead.
            pending.pop_back();

            // Its operands join the list, so its own destructor has nothing left to recurse into.
            e->releaseOperands (pending);
        }
    }
    catch (const std::bad_alloc&)
    {
        // Without room for the list the operands go the recursive way, as their members.
    }
}

// Sorts the operands once, so that a run need not ask for their type again. A literal that is no
// number, such as a text, leaves its constant flag false. The name pointers point into lhs and rhs
// and are valid as long as these own their nodes.
RootObject::BinaryOperatorBase::BinaryOperatorBase (const CodeLocation& l, ExpPtr a, ExpPtr b, TokenType op) noexcept
    : Expression (l), lhs (std::move (a)), rhs (std::move (b)), operation (op)
{
    // Literals never change once parsed.
    if (auto* literal = dynamic_cast<const LiteralValue*> (lhs.get()))
        lhsIsConstant = ScriptValues::readNumber (literal->value, lhsConstant);

    if (auto* literal = dynamic_cast<const LiteralValue*> (rhs.get()))
        rhsIsConstant = ScriptValues::readNumber (literal->value, rhsConstant);

    lhsName = dynamic_cast<const UnqualifiedName*> (lhs.get());
    rhsName = dynamic_cast<const UnqualifiedName*> (rhs.get());
}

namespace
{
/** An operand's value as getNumber gives it: a number literal and a name without a virtual call. */
template <bool left>
forcedinline bool readOperand (const RootObject::BinaryOperatorBase& op, const RootObject::EvaluationScope& s, ScriptValues::Number& number, OtherValue& other)
{
    if (left ? op.lhsIsConstant : op.rhsIsConstant)
    {
        number = left ? op.lhsConstant : op.rhsConstant;
        return true;
    }

    if (auto* name = left ? op.lhsName : op.rhsName)
        return name->readNumber (s, number, other);

    return (left ? op.lhs : op.rhs)->getNumber (s, number, other);
}
} // namespace

namespace
{
/** A reference the parser resolved, whose number is read where it lies: getNumber reads what
    getValuePointer gives, and changes nothing. */
bool isResolvedReference (const RootObject::Expression& e)
{
    // Compares exact types: a class derived from one of these does not match, since it might do
    // more than read in its getValuePointer.
    const auto& type = typeid (e);
    return type == typeid (RootObject::ConstReference) || type == typeid (RootObject::RegisterName) || type == typeid (RootObject::LocalReference) || type == typeid (RootObject::CallbackLocalReference) || type == typeid (RootObject::CallbackParameterReference) || type == typeid (RootObject::InlineFunction::ParameterReference);
}

/** The operator levels of an operand that only reads numbers: 0 for a leaf, -1 for an operand
    that may do more (an operator's dispatch of other kinds may change a buffer in place). */
int getOperandReadingDepth (const RootObject::Expression& e, bool isConstant, const RootObject::UnqualifiedName* name, const RootObject::BinaryOperator*& asOperator)
{
    if (isConstant || name != nullptr || isResolvedReference (e))
        return 0;

    // The child is reported only when it is itself a reading tree, so following these pointers
    // never leads to a node with side effects.
    if (auto* op = dynamic_cast<const RootObject::BinaryOperator*> (&e); op != nullptr && op->readingDepth > 0)
    {
        asOperator = op;
        return op->readingDepth;
    }

    // In x + f() the call may run script code, so the sum is not a reading tree, even though x
    // alone would be.
    return -1;
}

// Reads one operand of a reading tree, by constant, name, child operator or resolved reference.
// False means that the operand holds no number now; nothing has changed by then, so the caller may
// evaluate the whole expression again by the ordinary way.
template <bool left>
forcedinline bool readOperandNumber (const RootObject::BinaryOperator& op, const RootObject::EvaluationScope& s, ScriptValues::Number& number)
{
    if (left ? op.lhsIsConstant : op.rhsIsConstant)
    {
        number = left ? op.lhsConstant : op.rhsConstant;
        return true;
    }

    const juce::var* v;

    if (auto* name = left ? op.lhsName : op.rhsName)
        v = name->findInScopes (s);
    else if (auto* child = left ? op.lhsOperator : op.rhsOperator)
        return child->readNumbers (s, number);
    else
        v = (left ? op.lhs : op.rhs)->getValuePointer (s);

    return v != nullptr && ScriptValues::readNumber (*v, number);
}
} // namespace

// Prepares two shortcuts: the form of the common arithmetic and comparison operators, so they can
// be combined without a virtual call, and the reading depth, which is above 0 only when the whole
// tree below does nothing but read numbers.
RootObject::BinaryOperator::BinaryOperator (const CodeLocation& l, ExpPtr a, ExpPtr b, TokenType op) noexcept
    : BinaryOperatorBase (l, std::move (a), std::move (b), op)
{
    if (op == TokenTypes::plus)
        inlineForm = InlineForm::add;
    else if (op == TokenTypes::minus)
        inlineForm = InlineForm::subtract;
    else if (op == TokenTypes::times)
        inlineForm = InlineForm::multiply;
    else if (op == TokenTypes::lessThan)
        inlineForm = InlineForm::lessThan;
    else if (op == TokenTypes::lessThanOrEqual)
        inlineForm = InlineForm::lessThanOrEqual;
    else if (op == TokenTypes::greaterThan)
        inlineForm = InlineForm::greaterThan;
    else if (op == TokenTypes::greaterThanOrEqual)
        inlineForm = InlineForm::greaterThanOrEqual;

    // The depths below dereference both operands; with one missing the node stays an ordinary
    // operator.
    if (lhs == nullptr || rhs == nullptr)
        return;

    const auto left = getOperandReadingDepth (*lhs, lhsIsConstant, lhsName, lhsOperator);
    const auto right = getOperandReadingDepth (*rhs, rhsIsConstant, rhsName, rhsOperator);
    // For a + b both sides are 0 and the depth is 1; (a + b) * c has 1 on the left and 0 on the
    // right, so its depth is 2.
    const auto depth = 1 + std::max (left, right);

    // A tree past maxReadingDepth is refused as well, which bounds the recursion of readNumbers:
    // it makes no stack check of its own. Clearing both child pointers keeps the rule that a node
    // has them only when it is a reading tree.
    if (left >= 0 && right >= 0 && depth <= maxReadingDepth)
        readingDepth = depth;
    else
        lhsOperator = rhsOperator = nullptr;
}

const RootObject::BinaryOperator* RootObject::BinaryOperator::asReadingTree (const Expression* e) noexcept
{
    auto* op = dynamic_cast<const BinaryOperator*> (e);
    return op != nullptr && op->readingDepth > 0 ? op : nullptr;
}

// Stops at the first operand that is no number, or when the operator has no form for the two
// numbers. The result counts only when true is returned.
bool RootObject::BinaryOperator::readNumbers (const EvaluationScope& s, ScriptValues::Number& result) const
{
    ScriptValues::Number a, b;
    return readOperandNumber<true> (*this, s, a) && readOperandNumber<false> (*this, s, b) && combineInline (a, b, result);
}

// Works like the other overload and also hands out the variable slot of the leftmost name, so that
// x = x * 0.5 + y can store into the slot it has just read. The leftmost leaf must be a name,
// which callers make sure of with getFirstName.
bool RootObject::BinaryOperator::readNumbers (const EvaluationScope& s, ScriptValues::Number& result, juce::var*& firstNameSlot) const
{
    ScriptValues::Number a, b;

    if (lhsOperator != nullptr)
    {
        if (! lhsOperator->readNumbers (s, a, firstNameSlot))
            return false;
    }
    else
    {
        jassert (lhsName != nullptr);
        firstNameSlot = lhsName->findInScopes (s);

        if (firstNameSlot == nullptr || ! ScriptValues::readNumber (*firstNameSlot, a))
            return false;
    }

    return readOperandNumber<false> (*this, s, b) && combineInline (a, b, result);
}

// Follows the left operands down: a for (a + b) * c. Null when the leftmost leaf is a constant or
// a resolved reference instead of a name.
const RootObject::UnqualifiedName* RootObject::BinaryOperator::getFirstName() const noexcept
{
    return lhsOperator != nullptr ? lhsOperator->getFirstName() : lhsName;
}

void RootObject::BinaryOperatorBase::releaseOperands (std::vector<ExpPtr>& list)
{
    releaseOperand (list, lhs);
    releaseOperand (list, rhs);
}

void RootObject::DotOperator::releaseOperands (std::vector<ExpPtr>& list)
{
    releaseOperand (list, parent);
}

void RootObject::ArraySubscript::releaseOperands (std::vector<ExpPtr>& list)
{
    releaseOperand (list, object);
    releaseOperand (list, index);
}

//==============================================================================
void RootObject::EvaluationScope::reachStackLimit (const CodeLocation& where) const
{
    const auto* limit = ScriptStack::getThreadLimit();

    // The stack is taken to grow downwards, so a position below the limit means that too little
    // room is left.
    if (ScriptStack::getPosition() < limit)
        throw Error::fromLocation (where, ScriptStack::overflowMessage);

    // The limit is stored in this scope and all its parents, so that checks made after returning
    // to an outer scope find it there as well.
    for (auto* s = this; s != nullptr; s = s->parent)
        s->stackLimit = limit;
}

//==============================================================================
bool RootObject::Expression::getNumber (const EvaluationScope& s, ScriptValues::Number& number, OtherValue& other) const
{
    // Exactly one of the two outputs is filled: number when true is returned, other when false. A
    // value that can be read where it lies is tested without a copy; the rest is computed by
    // getResult.
    if (const auto* v = getValuePointer (s))
    {
        if (ScriptValues::readNumber (*v, number))
            return true;

        other.set (*v);
        return false;
    }

    return toNumberOrOther (getResult (s), number, other);
}

// Runs the operator through getNumber, so the result is the same whether the caller asks for a
// value or for a number.
var RootObject::BinaryOperator::getResult (const EvaluationScope& s) const
{
    ScriptValues::Number n;
    OtherValue other;

    if (getNumber (s, n, other))
        return n.toVar();

    return std::move (other.get());
}

bool RootObject::BinaryOperator::getNumber (const EvaluationScope& s, ScriptValues::Number& number, OtherValue& other) const
{
    // Operands can nest, and each level uses native stack, so the room is checked before going
    // deeper.
    s.checkStack (location);
    ScriptValues::Number a, b;
    OtherValue otherA, otherB;
    const auto aIsNumber = readOperand<true> (*this, s, a, otherA);
    const auto bIsNumber = readOperand<false> (*this, s, b, otherB);
    return evaluateOperands (a, aIsNumber, otherA, b, bIsNumber, otherB, number, other);
}

// Prepares the general dispatch. An operand read as a number has no value object yet and gets one
// here; one that is no number already lies in its OtherValue, and running it again would repeat
// its side effects.
bool RootObject::BinaryOperator::evaluateOperands (ScriptValues::Number& a, bool aIsNumber, OtherValue& otherA, ScriptValues::Number& b, bool bIsNumber, OtherValue& otherB, ScriptValues::Number& number, OtherValue& other) const
{
    if (aIsNumber)
        otherA.set (a.toVar());

    if (bIsNumber)
        otherB.set (b.toVar());

    // The dispatch may still yield a number, as a comparison of texts does; it goes back in number
    // form for the enclosing operator.
    return toNumberOrOther (evaluate (otherA.get(), otherB.get()), number, other);
}

namespace
{
using Number = ScriptValues::Number;

/** The number form of an operator: two operands that are numbers go to its integer or floating
    point form without a value made for either; anything else (and a double for an operator
    that only has an integer form) goes to the operator's dispatch. The left operand is read
    before the right one runs, as a copy. */
template <typename Forms>
bool evaluateNumbers (const RootObject::BinaryOperator& op, const RootObject::EvaluationScope& s, Number& number, OtherValue& other)
{
    s.checkStack (op.location);
    Number a, b;
    OtherValue otherA, otherB;
    const auto aIsNumber = readOperand<true> (op, s, a, otherA);
    const auto bIsNumber = readOperand<false> (op, s, b, otherB);

    if (aIsNumber && bIsNumber)
    {
        if (! a.isFloatingPoint() && ! b.isFloatingPoint())
        {
            number = Forms::ints (a.integer, b.integer);
            return true;
        }

        // A mixed pair such as 1 + 0.5 comes here and both sides are taken as doubles. Without a
        // floating point form the code goes on to the dispatch below.
        if constexpr (Forms::hasDoubles)
        {
            number = Forms::doubles (a.toDouble(), b.toDouble());
            return true;
        }
    }

    return op.evaluateOperands (a, aIsNumber, otherA, b, bIsNumber, otherB, number, other);
}

// Combines two numbers that have already been read. Unlike evaluateNumbers it has no dispatch to
// fall back on: false, as for a double with an integer-only operator, tells the caller to run the
// node in the ordinary way.
template <typename Forms>
bool combineNumbers (const Number& a, const Number& b, Number& result) noexcept
{
    if (! a.isFloatingPoint() && ! b.isFloatingPoint())
    {
        result = Forms::ints (a.integer, b.integer);
        return true;
    }

    if constexpr (Forms::hasDoubles)
    {
        result = Forms::doubles (a.toDouble(), b.toDouble());
        return true;
    }

    return false;
}

Number infinity() noexcept { return Number::ofDouble (std::numeric_limits<double>::infinity()); }

// This and the following structs each hold one operator's arithmetic, as a form for two integers
// and one for two doubles. The templates above and the value methods below share them, so both
// roads give the same result.
struct Add
{
    static constexpr bool hasDoubles = true;
    static Number ints (int64 a, int64 b) noexcept { return Number::ofInt64 (wrapAdd (a, b)); }
    static Number doubles (double a, double b) noexcept { return Number::ofDouble (a + b); }
};

struct Subtract
{
    static constexpr bool hasDoubles = true;
    static Number ints (int64 a, int64 b) noexcept { return Number::ofInt64 (wrapSubtract (a, b)); }
    static Number doubles (double a, double b) noexcept { return Number::ofDouble (a - b); }
};

struct Multiply
{
    static constexpr bool hasDoubles = true;
    static Number ints (int64 a, int64 b) noexcept { return Number::ofInt64 (wrapMultiply (a, b)); }
    static Number doubles (double a, double b) noexcept { return Number::ofDouble (a * b); }
};

/** The language gives +infinity for any zero divisor, whatever the sign of the dividend. */
struct Divide
{
    static constexpr bool hasDoubles = true;
    // Division of integers is not integer division: 7 / 2 gives 3.5, and 6 / 2 gives a floating
    // point 3.
    static Number ints (int64 a, int64 b) noexcept { return b == 0 ? infinity() : Number::ofDouble (static_cast<double> (a) / static_cast<double> (b)); }
    // The test also holds for -0.0, and 0 / 0 gives infinity here instead of NaN.
    static Number doubles (double a, double b) noexcept { return b == 0.0 ? infinity() : Number::ofDouble (a / b); }
};

struct Modulo
{
    static constexpr bool hasDoubles = true;

    static Number ints (int64 a, int64 b) noexcept
    {
        if (b == 0)
            return infinity();

        // The smallest int64 by -1 would trap; every remainder by -1 is 0.
        if (b == -1)
            return Number::ofInt64 (0);

        // The remainder takes the sign of the dividend: -7 % 3 is -1.
        return Number::ofInt64 (a % b);
    }

    static Number doubles (double a, double b) noexcept
    {
        if (b == 0.0)
            return infinity();

        // Both sides are rounded to whole numbers first, so 7.9 % 3.1 is computed as 8 % 3 and
        // gives 2. A remainder of fractions is not available.
        const auto dividend = ScriptValues::roundToInt32 (a);
        const auto divisor = ScriptValues::roundToInt32 (b);

        // A divisor that rounds to 0 counts as the zero divisor; the smallest int by -1 would trap.
        if (divisor == 0)
            return infinity();

        if (divisor == -1)
            return Number::ofInt (0);

        return Number::ofInt (dividend % divisor);
    }
};

// Base of the operators that work on integers alone. With hasDoubles false the templates leave out
// the floating point branch, so a double operand goes to the dispatch.
struct IntegerForm
{
    static constexpr bool hasDoubles = false;
    static Number doubles (double, double) noexcept { return Number::ofInt (0); }
};

struct BitwiseAnd : IntegerForm
{
    static Number ints (int64 a, int64 b) noexcept { return Number::ofInt64 (a & b); }
};

struct BitwiseOr : IntegerForm
{
    static Number ints (int64 a, int64 b) noexcept { return Number::ofInt64 (a | b); }
};

struct BitwiseXor : IntegerForm
{
    static Number ints (int64 a, int64 b) noexcept { return Number::ofInt64 (a ^ b); }
};

struct LeftShift : IntegerForm
{
    // Shifts as unsigned, because moving a bit into the sign of an int is not defined in older
    // C++. 1 << 31 gives -2147483648, and 1 << 33 gives 2 as the amount wraps to 1.
    static Number ints (int64 a, int64 b) noexcept { return Number::ofInt (static_cast<int> (asUnsigned32 (a) << shiftAmount (b))); }
};

struct RightShift : IntegerForm
{
    // The sign is kept: -8 >> 1 gives -4. The left operand is cut to 32 bits first.
    static Number ints (int64 a, int64 b) noexcept { return Number::ofInt (static_cast<int> (a) >> shiftAmount (b)); }
};

struct RightShiftUnsigned : IntegerForm
{
    // Zeros come in from the left: -1 >>> 28 gives 15. With an amount of 0 the top bit stays set,
    // and the int result is negative again.
    static Number ints (int64 a, int64 b) noexcept { return Number::ofInt (static_cast<int> (asUnsigned32 (a) >> shiftAmount (b))); }
};

// Both forms give a bool. Two integers are compared exactly, and a mixed pair as doubles. With NaN
// on either side each comparison is false, except != which is true.
#define TOVEL_COMPARISON(name, op)                                                              \
    struct name                                                                                 \
    {                                                                                           \
        static constexpr bool hasDoubles = true;                                                \
        static Number ints (int64 a, int64 b) noexcept { return Number::ofBool (a op b); }      \
        static Number doubles (double a, double b) noexcept { return Number::ofBool (a op b); } \
    };

TOVEL_COMPARISON (Equals, ==)
TOVEL_COMPARISON (NotEquals, !=)
TOVEL_COMPARISON (LessThan, <)
TOVEL_COMPARISON (LessThanOrEqual, <=)
TOVEL_COMPARISON (GreaterThan, >)
TOVEL_COMPARISON (GreaterThanOrEqual, >=)
#undef TOVEL_COMPARISON
} // namespace

// The value forms of the dispatch are the number forms.
#define TOVEL_NUMBER_FORMS(className, forms)                                                                                                                               \
    bool RootObject::className::getNumber (const EvaluationScope& s, Number& number, OtherValue& other) const { return evaluateNumbers<forms> (*this, s, number, other); } \
    bool RootObject::className::combine (const Number& a, const Number& b, Number& result) const { return combineNumbers<forms> (a, b, result); }                          \
    var RootObject::className::withInts (int64 a, int64 b) const { return forms::ints (a, b).toVar(); }

// Kept apart from the macro above because the bitwise and shift operators have no floating point
// form to give.
#define TOVEL_DOUBLE_FORM(className, forms) \
    var RootObject::className::withDoubles (double a, double b) const { return forms::doubles (a, b).toVar(); }

TOVEL_NUMBER_FORMS (AdditionOp, Add)
TOVEL_DOUBLE_FORM (AdditionOp, Add)
TOVEL_NUMBER_FORMS (SubtractionOp, Subtract)
TOVEL_DOUBLE_FORM (SubtractionOp, Subtract)
TOVEL_NUMBER_FORMS (MultiplyOp, Multiply)
TOVEL_DOUBLE_FORM (MultiplyOp, Multiply)
TOVEL_NUMBER_FORMS (DivideOp, Divide)
TOVEL_DOUBLE_FORM (DivideOp, Divide)
TOVEL_NUMBER_FORMS (ModuloOp, Modulo)
TOVEL_DOUBLE_FORM (ModuloOp, Modulo)
TOVEL_NUMBER_FORMS (BitwiseAndOp, BitwiseAnd)
TOVEL_NUMBER_FORMS (BitwiseOrOp, BitwiseOr)
TOVEL_NUMBER_FORMS (BitwiseXorOp, BitwiseXor)
TOVEL_NUMBER_FORMS (LeftShiftOp, LeftShift)
TOVEL_NUMBER_FORMS (RightShiftOp, RightShift)
TOVEL_NUMBER_FORMS (RightShiftUnsignedOp, RightShiftUnsigned)
TOVEL_NUMBER_FORMS (EqualsOp, Equals)
TOVEL_DOUBLE_FORM (EqualsOp, Equals)
TOVEL_NUMBER_FORMS (NotEqualsOp, NotEquals)
TOVEL_DOUBLE_FORM (NotEqualsOp, NotEquals)
TOVEL_NUMBER_FORMS (LessThanOp, LessThan)
TOVEL_DOUBLE_FORM (LessThanOp, LessThan)
TOVEL_NUMBER_FORMS (LessThanOrEqualOp, LessThanOrEqual)
TOVEL_DOUBLE_FORM (LessThanOrEqualOp, LessThanOrEqual)
TOVEL_NUMBER_FORMS (GreaterThanOp, GreaterThan)
TOVEL_DOUBLE_FORM (GreaterThanOp, GreaterThan)
TOVEL_NUMBER_FORMS (GreaterThanOrEqualOp, GreaterThanOrEqual)
TOVEL_DOUBLE_FORM (GreaterThanOrEqualOp, GreaterThanOrEqual)
#undef TOVEL_NUMBER_FORMS
#undef TOVEL_DOUBLE_FORM

namespace
{
enum class NumberKind
{
    none,
    integer,
    floating
};

/** How the operators take a value as a number: int, int64, bool and undefined as integers,
    double as floating point; the commonest kinds are tested first (each test is a call into the
    toolkit). */
NumberKind getNumberKind (const var& v) noexcept
{
    if (v.isInt64() || v.isInt())
        return NumberKind::integer;

    if (v.isDouble())
        return NumberKind::floating;

    return v.isBool() || v.isUndefined() ? NumberKind::integer : NumberKind::none;
}
} // namespace

// The general dispatch, tested in a fixed order: two numbers, two missing values, an array or
// object (or a number with a buffer), and text for what is left. A number and a text therefore
// meet as texts: 1 + "a" gives 1a.
var RootObject::BinaryOperator::evaluate (const var& a, const var& b) const
{
    const auto kindA = getNumberKind (a);

    if (kindA != NumberKind::none)
    {
        const auto kindB = getNumberKind (b);

        if (kindB != NumberKind::none)
        {
            // One floating point operand is enough to make the operation a floating point one.
            if (kindA == NumberKind::floating || kindB == NumberKind::floating)
                return withDoubles (static_cast<double> (a), static_cast<double> (b));

            return withInts (static_cast<int64> (a), static_cast<int64> (b));
        }
    }

    // Two undefined values have already been taken as integers above, so at least one of the two
    // is void here.
    if (ScriptValues::isUndefinedOrVoid (a) && ScriptValues::isUndefinedOrVoid (b))
        return withUndefinedOperands();

    // An array or object on the left is enough, whatever is on the right. A number on the left
    // comes here only with a buffer on the right, which is what lets 0.5 >> buffer fill the
    // buffer.
    if (ScriptValues::isArrayOrObject (a) || (ScriptValues::isNumericOrUndefined (a) && VariantBuffer::isBuffer (b)))
        return withArrayOrObject (a, b);

    return withStrings (ScriptValues::toText (a), ScriptValues::toText (b));
}

//==============================================================================
var RootObject::AdditionOp::withArrayOrObject (const var& a, const var& b) const { return applyToBuffer (a, b, BufferArithmetic::add); }
var RootObject::AdditionOp::withStrings (const juce::String& a, const juce::String& b) const
{
    // The text is held as UTF-8: the C library's strlen counts its bytes many times faster than
    // the toolkit's count, which walks the text one character at a time.
    const auto numBytes = static_cast<int64> (std::strlen (a.toRawUTF8())) + static_cast<int64> (std::strlen (b.toRawUTF8()));

    // The length is tested before the texts are joined, so a refused text costs no memory. This
    // bounds a loop that keeps doubling a text.
    if (numBytes > EngineCapacities::maxScriptStringBytes)
        throw Error::fromLocation (location, "A text of " + juce::String (numBytes) + " bytes is past the longest text (" + juce::String (EngineCapacities::maxScriptStringBytes) + " bytes)");

    return a + b;
}

var RootObject::SubtractionOp::withArrayOrObject (const var& a, const var& b) const { return applyToBuffer (a, b, BufferArithmetic::subtract); }

var RootObject::MultiplyOp::withArrayOrObject (const var& a, const var& b) const { return applyToBuffer (a, b, BufferArithmetic::multiply); }

// Moves data into the left side: a number fills a buffer, a buffer is copied into it, and a module
// processes what stands on the right. The left side is the result, so such operations can be
// chained.
var RootObject::LeftShiftOp::withArrayOrObject (const var& a, const var& b) const
{
    if (auto* target = VariantBuffer::getBuffer (a))
    {
        const auto numSamples = target->getNumSamples();
        auto* dest = samplesOf (*target);

        if (ScriptValues::isNumericOrUndefined (b))
        {
            juce::FloatVectorOperations::fill (dest, FloatSanitizers::sanitizeFloatNumber (static_cast<float> (b)), numSamples);
        }
        else if (auto* source = VariantBuffer::getBuffer (b))
        {
            // The check comes before the copy, so a refused operation leaves the target as it was.
            if (source->getNumSamples() < numSamples)
                throw juce::String ("second buffer too small: ") + juce::String (numSamples);

            juce::FloatVectorOperations::copy (dest, samplesOf (*source), numSamples);
            FloatSanitizers::sanitizeArray (dest, numSamples);
        }

        // A right side that is neither number nor buffer leaves the samples alone and still gives
        // the left buffer.
        return a;
    }

    return processWithDspModule (a, b) ? a : var();
}

// The mirror of the left shift: the data moves into the right side, while the result is still the
// left one.
var RootObject::RightShiftOp::withArrayOrObject (const var& a, const var& b) const
{
    if (auto* destination = VariantBuffer::getBuffer (b))
    {
        const auto numDestination = destination->getNumSamples();
        auto* dest = samplesOf (*destination);

        if (ScriptValues::isNumericOrUndefined (a))
        {
            juce::FloatVectorOperations::fill (dest, static_cast<float> (a), numDestination);
            return a;
        }

        if (auto* source = VariantBuffer::getBuffer (a))
        {
            const auto numSamples = source->getNumSamples();

            if (numDestination < numSamples)
                throw juce::String ("destination buffer too small: ") + juce::String (numSamples);

            // Copies as many samples as the source has. With 256 samples going into a buffer of
            // 512, the last 256 of the destination keep their values.
            juce::FloatVectorOperations::copy (dest, samplesOf (*source), numSamples);
            FloatSanitizers::sanitizeArray (dest, numSamples);
            return a;
        }
    }

    // A module on the left gets here even when the right side is a buffer, because neither test
    // above returned; the module then processes that buffer.
    return processWithDspModule (a, b) ? a : var();
}

var RootObject::EqualsOp::withUndefinedOperands() const { return true; }
var RootObject::EqualsOp::withArrayOrObject (const var& a, const var& b) const { return equalsAt (location, a, b); }
var RootObject::EqualsOp::withStrings (const juce::String& a, const juce::String& b) const { return a == b; }

var RootObject::NotEqualsOp::withUndefinedOperands() const { return false; }
var RootObject::NotEqualsOp::withArrayOrObject (const var& a, const var& b) const { return ! equalsAt (location, a, b); }
var RootObject::NotEqualsOp::withStrings (const juce::String& a, const juce::String& b) const { return a != b; }

// Two texts are ordered by their characters and not as numbers: "10" < "9" is true.
var RootObject::LessThanOp::withStrings (const juce::String& a, const juce::String& b) const { return a.compare (b) < 0; }

var RootObject::LessThanOrEqualOp::withStrings (const juce::String& a, const juce::String& b) const { return a.compare (b) <= 0; }

var RootObject::GreaterThanOp::withStrings (const juce::String& a, const juce::String& b) const { return a.compare (b) > 0; }

var RootObject::GreaterThanOrEqualOp::withStrings (const juce::String& a, const juce::String& b) const { return a.compare (b) >= 0; }

//==============================================================================
var RootObject::LogicalAndOp::getResult (const EvaluationScope& s) const
{
    s.checkStack (location);
    // The right side runs only when the left one holds. The result is a bool and not one of the
    // operands: 5 && 3 gives true.
    return lhs->getCondition (s) && rhs->getCondition (s);
}

// A logical result is a bool in every case, so this reports a number each time and leaves the
// other output unset.
bool RootObject::LogicalAndOp::getNumber (const EvaluationScope& s, Number& number, OtherValue&) const
{
    s.checkStack (location);
    number = Number::ofBool (lhs->getCondition (s) && rhs->getCondition (s));
    return true;
}

var RootObject::LogicalOrOp::getResult (const EvaluationScope& s) const
{
    s.checkStack (location);
    // The right side runs only when the left one does not hold.
    return lhs->getCondition (s) || rhs->getCondition (s);
}

bool RootObject::LogicalOrOp::getNumber (const EvaluationScope& s, Number& number, OtherValue&) const
{
    s.checkStack (location);
    number = Number::ofBool (lhs->getCondition (s) || rhs->getCondition (s));
    return true;
}

var RootObject::TypeEqualsOp::getResult (const EvaluationScope& s) const
{
    s.checkStack (location);
    // The right operand runs before the left one, unlike in the arithmetic operators. In f() ===
    // g() the call of g comes first, which shows when both have side effects.
    const auto b = rhs->getResult (s);
    return typeEquals (location, lhs->getResult (s), b);
}

var RootObject::TypeNotEqualsOp::getResult (const EvaluationScope& s) const
{
    s.checkStack (location);
    const auto b = rhs->getResult (s);
    return ! typeEquals (location, lhs->getResult (s), b);
}

var RootObject::ConditionalOp::getResult (const EvaluationScope& s) const
{
    s.checkStack (location);
    // Only the chosen branch is evaluated.
    return (static_cast<bool> (condition->getResult (s)) ? trueBranch : falseBranch)->getResult (s);
}

// Allows (c ? a : b) = v: the condition picks the target and the other branch is not touched.
void RootObject::ConditionalOp::assign (const EvaluationScope& s, const var& newValue) const
{
    (static_cast<bool> (condition->getResult (s)) ? trueBranch : falseBranch)->assign (s, newValue);
}

var RootObject::IsDefinedTest::getResult (const EvaluationScope& s) const
{
    return ! ScriptValues::isUndefinedOrVoid (test->getResult (s));
}

//==============================================================================
var RootObject::Assignment::getResult (const EvaluationScope& s) const
{
    // The new value is computed before the target's own expressions run: in list[i()] = f() the
    // call of f comes first. The value is also the result, which makes a = b = 3 work.
    auto value = newValue->getResult (s);
    target->assign (s, value);
    return value;
}

namespace
{
/** The value into the target, as a number without a value made for it when it is one; a target
    that is a name is set without a virtual call. */
void assignValue (const RootObject::Expression& target, const RootObject::UnqualifiedName* targetName, const RootObject::Expression& newValue, const RootObject::EvaluationScope& s)
{
    Number n;
    OtherValue other;

    if (! newValue.getNumber (s, n, other))
        target.assignMoved (s, std::move (other.get()));
    else if (targetName != nullptr)
        targetName->storeNumber (s, n);
    else
        target.assignNumber (s, n);
}

/** A new value that only reads numbers, read without a node run for each operator and set in
    the target; false when reading fails (it changed nothing), for the nodes to run. */
forcedinline bool assignReadNumbers (const RootObject::Expression& target, const RootObject::UnqualifiedName* targetName, const RootObject::BinaryOperator& readingValue, const RootObject::EvaluationScope& s)
{
    Number n;

    if (! readingValue.readNumbers (s, n))
        return false;

    if (targetName != nullptr)
        targetName->storeNumber (s, n);
    else
        target.assignNumber (s, n);

    return true;
}
} // namespace

// Members are initialised in the order of their declaration, so target must stay declared before
// targetName, which reads it. targetName is null when the target is anything but a plain name.
RootObject::Assignment::Assignment (const CodeLocation& l, ExpPtr dest, ExpPtr source) noexcept
    : Expression (l), target (std::move (dest)), newValue (std::move (source)), targetName (dynamic_cast<const UnqualifiedName*> (target.get()))
{
}

// The target is a plain pointer, not an owner. For i += 2 it is the left operand inside newValue,
// i + 2, so it lives as long as newValue does.
RootObject::SelfAssignment::SelfAssignment (const CodeLocation& l, Expression* dest, ExpPtr source) noexcept
    : Expression (l), target (dest), newValue (std::move (source)), targetName (dynamic_cast<const UnqualifiedName*> (dest))
{
    // Recognises a step by a constant: the target itself on the left and a number literal on the
    // right. i += 2 qualifies, i += j does not.
    if (auto* op = dynamic_cast<const BinaryOperator*> (newValue.get()); op != nullptr && op->lhs.get() == target && op->rhsIsConstant)
        constantStep = op;
}

// Used where the assignment is a statement and nobody wants its result, which saves the copy that
// getResult hands back.
RootObject::StatementResult RootObject::Assignment::perform (const EvaluationScope& s, var*) const
{
    assignValue (*target, targetName, *newValue, s);
    return StatementResult::Normal;
}

// Changes the variable where it lies, with one lookup for reading and writing. With i at 4, i += 2
// reads 4, combines it with 2 and stores 6 in the same slot. Null means that nothing was changed
// and the caller has to run the full assignment.
juce::var* RootObject::SelfAssignment::stepInPlace (const EvaluationScope& s) const
{
    if (constantStep == nullptr)
        return nullptr;

    auto* v = targetName != nullptr ? targetName->findInScopes (s) : target->getVariable (s);
    Number before, after;

    // Gives up when the variable is not found, when it holds no number (a text, for example) or
    // when the operator has no direct form for the two numbers.
    if (v == nullptr || ! ScriptValues::readNumber (*v, before) || ! constantStep->combineInline (before, constantStep->rhsConstant, after))
        return nullptr;

    ScriptValues::storeNumber (*v, after);
    return v;
}

RootObject::StatementResult RootObject::SelfAssignment::perform (const EvaluationScope& s, var*) const
{
    if (stepInPlace (s))
        return StatementResult::Normal;

    assignValue (*target, targetName, *newValue, s);
    return StatementResult::Normal;
}

RootObject::NumberAssignment::NumberAssignment (const CodeLocation& l, ExpPtr dest, ExpPtr source) noexcept
    : Assignment (l, std::move (dest), std::move (source)), readingValue (BinaryOperator::asReadingTree (newValue.get()))
{
    // The source must be a reading tree, so whoever builds this node has to test that first: the
    // next line uses the pointer without a check.
    jassert (readingValue != nullptr);
    const auto* first = readingValue->getFirstName();
    // True for x = x * 0.5 + y, where the leftmost name read is also the target. The two are
    // separate nodes, so their names are compared and not their addresses.
    readsTargetFirst = targetName != nullptr && first != nullptr && first->name == targetName->name;
}

// Adds one operand to the chain, or returns false when the chain cannot hold it; the chain is
// unusable then. A name used twice takes one entry, so x * x + y needs two.
bool RootObject::DoubleChainAssignment::Chain::addOperand (Link& link, bool isConstant, const Number& constant, const UnqualifiedName* name)
{
    if (isConstant)
    {
        link.isConstant = true;
        link.constant = constant.floatingPoint;
        // The chain computes in doubles alone, so an integer constant refuses it and the statement
        // keeps its integer arithmetic.
        return constant.isFloatingPoint();
    }

    if (name == nullptr)
        return false;

    // The names of one statement lie in one function body, whose frame (bound once the body is
    // read) gives every name of one parameter the same slot.
    for (int i = 0; i < numNames; ++i)
    {
        if (names[i]->name == name->name)
        {
            link.nameIndex = static_cast<unsigned char> (i);
            return true;
        }
    }

    // More distinct names than the fixed arrays of perform can hold.
    if (numNames == maxNames)
        return false;

    link.nameIndex = static_cast<unsigned char> (numNames);
    names[numNames++] = name;
    return true;
}

// Flattens a tree that leans to the left into a start value and a row of links. For a * b + c the
// walk finds + and then *, and the chain becomes start a, times b, plus c. a + b * c is refused,
// because its right operand is an operator.
bool RootObject::DoubleChainAssignment::Chain::build (const BinaryOperator& tree)
{
    const BinaryOperator* operators[BinaryOperator::maxReadingDepth];
    int numOperators = 0;

    // From the last operator to the first: each takes the one before as its left operand.
    for (auto* op = &tree; op != nullptr; op = op->lhsOperator)
    {
        const auto form = op->inlineForm;

        // The room in the array is tested first, so the store below stays inside it.
        if (numOperators == BinaryOperator::maxReadingDepth || op->rhsOperator != nullptr || (form != BinaryOperator::InlineForm::add && form != BinaryOperator::InlineForm::subtract && form != BinaryOperator::InlineForm::multiply))
            return false;

        operators[numOperators++] = op;
    }

    const auto& first = *operators[numOperators - 1];

    if (! addOperand (start, first.lhsIsConstant, first.lhsConstant, first.lhsName))
        return false;

    // The operators were collected from the outermost inwards; going backwards puts them in the
    // order in which they are computed.
    for (int i = numOperators; --i >= 0;)
    {
        auto& link = links[numLinks++];
        link.form = operators[i]->inlineForm;

        if (! addOperand (link, operators[i]->rhsIsConstant, operators[i]->rhsConstant, operators[i]->rhsName))
            return false;
    }

    return true;
}

RootObject::DoubleChainAssignment::DoubleChainAssignment (const CodeLocation& l, ExpPtr dest, ExpPtr source, const Chain& c) noexcept
    : NumberAssignment (l, std::move (dest), std::move (source)), chain (c)
{
    // When the target is also read by the chain, its index is kept, so perform can write to the
    // slot it has already found.
    for (int i = 0; i < chain.numNames && targetName != nullptr; ++i)
        if (chain.names[i]->name == targetName->name)
            targetIndex = i;
}

// Reads all the names first and computes afterwards. Until the last name has been read nothing is
// written, so falling back to the general number assignment at any point is possible.
RootObject::StatementResult RootObject::DoubleChainAssignment::perform (const EvaluationScope& s, var* returnedValue) const
{
    const auto& kinds = ScriptValues::InPlaceKinds::get();
    var* slots[Chain::maxNames];
    double values[Chain::maxNames];

    // Where values are not read in place no kind matches.
    for (int i = 0; i < chain.numNames; ++i)
    {
        auto* v = chain.names[i]->findInScopes (s);

        // One variable that holds an int instead of a double sends the whole statement the general
        // way, where each operator chooses its own form.
        if (v == nullptr || ! kinds.available || ScriptValues::InPlaceKinds::kindOf (*v) != kinds.doubleKind)
            return NumberAssignment::perform (s, returnedValue);

        slots[i] = v;
        values[i] = ScriptValues::InPlaceKinds::read<double> (*v);
    }

    // Runs strictly from left to right; precedence is already settled by the shape of the tree.
    // With a = 2, b = 3 and c = 1, a * b + c goes from 2 to 6 to 7.
    auto x = chain.start.isConstant ? chain.start.constant : values[chain.start.nameIndex];

    for (int i = 0; i < chain.numLinks; ++i)
    {
        const auto& link = chain.links[i];
        const auto y = link.isConstant ? link.constant : values[link.nameIndex];

        if (link.form == BinaryOperator::InlineForm::add)
            x = x + y;
        else if (link.form == BinaryOperator::InlineForm::subtract)
            x = x - y;
        else
            x = x * y;
    }

    // Reading ran nothing that could add a variable, so a slot read is still its name's; it
    // holds a double, so it is set in place.
    if (targetIndex >= 0)
        ScriptValues::InPlaceKinds::write (*slots[targetIndex], kinds.doubleKind, x);
    else if (targetName != nullptr)
        targetName->storeNumber (s, Number::ofDouble (x));
    else
        target->assignNumber (s, Number::ofDouble (x));

    return StatementResult::Normal;
}

RootObject::StatementResult RootObject::NumberAssignment::perform (const EvaluationScope& s, var*) const
{
    if (readsTargetFirst)
    {
        // Reading ran nothing that could add a variable, so the slot read is still the target's.
        Number n;
        var* slot = nullptr;

        if (readingValue->readNumbers (s, n, slot))
        {
            ScriptValues::storeNumber (*slot, n);
            return StatementResult::Normal;
        }

        // Reached when an operand is no number, for example when x holds a text; the ordinary
        // nodes then evaluate the expression from its start.
        assignValue (*target, targetName, *newValue, s);
        return StatementResult::Normal;
    }

    if (! assignReadNumbers (*target, targetName, *readingValue, s))
        assignValue (*target, targetName, *newValue, s);

    return StatementResult::Normal;
}

RootObject::NumberSelfAssignment::NumberSelfAssignment (const CodeLocation& l, Expression* dest, ExpPtr source) noexcept
    : SelfAssignment (l, dest, std::move (source)), readingValue (BinaryOperator::asReadingTree (newValue.get()))
{
    jassert (readingValue != nullptr);
}

RootObject::StatementResult RootObject::NumberSelfAssignment::perform (const EvaluationScope& s, var*) const
{
    // Tries the cheapest way first: a constant step in place, then reading the tree. Each leaves
    // everything unchanged when it fails, so the next may start over. x += y * 2 has no constant
    // step and takes the second way.
    if (stepInPlace (s) != nullptr || assignReadNumbers (*target, targetName, *readingValue, s))
        return StatementResult::Normal;

    assignValue (*target, targetName, *newValue, s);
    return StatementResult::Normal;
}

// As an expression, a compound assignment gives the new value; PostAssignment below gives the old
// one.
var RootObject::SelfAssignment::getResult (const EvaluationScope& s) const
{
    auto value = newValue->getResult (s);
    target->assign (s, value);
    return value;
}

RootObject::StatementResult RootObject::PostAssignment::perform (const EvaluationScope& s, var*) const
{
    if (stepInPlace (s))
        return StatementResult::Normal;

    // A target whose value cannot be read in place takes the base class's general form.
    if (target->getValuePointer (s) == nullptr)
        return Expression::perform (s, nullptr);

    assignValue (*target, targetName, *newValue, s);
    return StatementResult::Normal;
}

var RootObject::PostAssignment::getResult (const EvaluationScope& s) const
{
    // The old value is copied before the target changes: with i at 4, i++ gives 4 and leaves 5 in
    // i.
    auto oldValue = target->getResult (s);
    target->assign (s, newValue->getResult (s));
    return oldValue;
}

//==============================================================================
namespace
{
/** The object when it is a plain juce::DynamicObject (what object literals make), whose property
    calls nothing overrides: a test of its exact class, where getDynamicObject is a dynamic_cast. */
const var undefinedProperty = var::undefined();

// Null for a value that is no object and for a class derived from DynamicObject, since that may
// override the property calls which the callers bypass.
juce::DynamicObject* asPlainObject (const var& v) noexcept
{
    auto* o = v.getObject();
    return o != nullptr && typeid (*o) == typeid (juce::DynamicObject) ? static_cast<juce::DynamicObject*> (o) : nullptr;
}
} // namespace

// Finds the property by position. The position found in an earlier run is tried first and counts
// only if the name there matches, so the same node can meet objects with different layouts. The
// pointer holds until a property is added to the object or removed from it.
var* RootObject::DotOperator::findInPlainObject (juce::DynamicObject& o) const noexcept
{
    auto& properties = o.getProperties();
    auto* entries = properties.begin();
    const auto size = static_cast<int> (properties.end() - entries); // size() is a call into the toolkit

    if (! juce::isPositiveAndBelow (cachedIndex, size) || entries[cachedIndex].name != child)
    {
        // The position is forgotten before the search, so that a property which is not found
        // leaves no stale one behind.
        cachedIndex = -1;

        for (int i = 0; i < size && cachedIndex < 0; ++i)
            if (entries[i].name == child)
                cachedIndex = i;

        if (cachedIndex < 0)
            return nullptr;
    }

    // The set hands out its entries as const; the cast lets assign write to the value through the
    // same search.
    return const_cast<var*> (&entries[cachedIndex].value);
}

const var* RootObject::DotOperator::getValuePointer (const EvaluationScope& s) const
{
    // A chain of thousands of links reads one level per link.
    s.checkStack (location);

    // Asks the parent in the same way, so a.b.c is followed through plain objects without copying
    // any of them.
    if (const auto* held = parent->getValuePointer (s))
    {
        if (auto* o = asPlainObject (*held))
        {
            // Its property as hasProperty and getProperty give it: methods are not properties.
            const auto* v = findInPlainObject (*o);
            // A missing property gives a pointer to a shared undefined value. Null is thus kept
            // for one meaning: the parent is no plain object that can be read in place, and
            // getResult has to do the work.
            return v != nullptr && ! v->isMethod() ? v : &undefinedProperty;
        }
    }

    return nullptr;
}

var RootObject::DotOperator::getResult (const EvaluationScope& s) const
{
    // A variable holding a plain object is read in place: no copy of the object reference.
    if (const auto* v = getValuePointer (s))
        return *v;

    const auto p = parent->getResult (s);

    // The length of an array, buffer or text is answered first. Other objects go on, so one with a
    // property of that name gives its property.
    if (child == lengthId)
    {
        if (auto* array = p.getArray())
            return array->size();

        if (auto* buffer = VariantBuffer::getBuffer (p))
            return buffer->getNumSamples();

        if (p.isString())
            return p.toString().length();
    }

    if (auto* o = p.getDynamicObject(); o != nullptr && o->hasProperty (child))
        return o->getProperty (child);

    // Native API objects offer their constants as members; an unknown name ends as undefined and
    // not as an error.
    if (auto* api = dynamic_cast<ConstScriptingObject*> (p.getObject()))
    {
        const auto index = api->getConstantIndex (child);

        if (index >= 0)
            return api->getConstantValue (index);
    }

    return var::undefined();
}

void RootObject::DotOperator::assign (const EvaluationScope& s, const var& newValue) const
{
    if (const auto* held = parent->getValuePointer (s))
    {
        if (auto* o = asPlainObject (*held))
        {
            checkStorableAt (location, newValue);

            // An existing property is overwritten where it lies, and its position stays known for
            // the next run. Only a new one goes through setProperty.
            if (auto* v = findInPlainObject (*o))
                *v = newValue;
            else
                o->setProperty (child, newValue);

            return;
        }
    }

    // When the parent is no object with properties, the assignment has no effect and raises no
    // error.
    if (auto* o = parent->getResult (s).getDynamicObject())
    {
        checkStorableAt (location, newValue);
        o->setProperty (child, newValue);
    }
}

//==============================================================================
int RootObject::ArraySubscript::resolveIndex (const EvaluationScope& s, const AssignableObject& target) const
{
    // -1 stands for not resolved yet, so an index that resolves to -1 is looked up again in the
    // next run.
    if (cachedIndex != -1)
        return cachedIndex;

    const auto* e = index.get();

    // The index can be kept here because neither a literal nor a const reference changes between
    // runs.
    if (dynamic_cast<const LiteralValue*> (e) != nullptr || dynamic_cast<const ConstReference*> (e) != nullptr)
    {
        cachedIndex = target.getCachedIndex (e->getResult (s));
        return cachedIndex;
    }

    // C.name with C a const holding a native API object: its int constant of that name.
    if (auto* dot = dynamic_cast<const DotOperator*> (e); dot != nullptr && dynamic_cast<const ConstReference*> (dot->parent.get()) != nullptr)
    {
        if (auto* api = dynamic_cast<ApiClass*> (dot->parent->getResult (s).getObject()))
        {
            const auto constant = api->getConstantValue (api->getConstantIndex (dot->child));

            // A constant of another type, or a name the object does not have, leaves the index
            // unresolved.
            if (constant.isInt() || constant.isInt64())
                cachedIndex = ScriptValues::toInt (constant);
        }

        return cachedIndex;
    }

    // Any other index (a variable, list[i]) may change between runs: resolved now, never kept.
    return target.getCachedIndex (e->getResult (s));
}

// Tells the kinds of container apart and evaluates the index by each kind's rule: a position for
// arrays and buffers, a resolved slot for assignable objects, a text key for other objects.
var RootObject::ArraySubscript::getResult (const EvaluationScope& s) const
{
    s.checkStack (location);
    const auto o = object->getResult (s);

    // Arrays first: telling one needs no type search, while the buffer and object tests below
    // each make one that fails for an array (channels[c] paid two per sample access).
    if (const auto* array = o.isArray() ? o.getArray() : nullptr)
    {
        const auto i = ScriptValues::toInt (index->getResult (s));
        // An index below 0 or past the end reads as void.
        return juce::isPositiveAndBelow (i, array->size()) ? array->getReference (i) : var();
    }

    if (auto* buffer = VariantBuffer::getBuffer (o))
    {
        return static_cast<double> (buffer->getSampleReference (ScriptValues::toInt (index->getResult (s))));
    }

    if (auto* target = dynamic_cast<AssignableObject*> (o.getObject()))
    {
        return target->getAssignedValue (resolveIndex (s, *target));
    }

    if (auto* dynamicObject = o.getDynamicObject())
    {
        const auto key = ScriptValues::toText (index->getResult (s));
        // The key is the index as text, so 3 looks up the property named 3. An empty key gives
        // undefined without a lookup.
        return key.isEmpty() ? var::undefined() : dynamicObject->getProperty (key);
    }

    return var::undefined();
}

void RootObject::ArraySubscript::assign (const EvaluationScope& s, const var& newValue) const
{
    s.checkStack (location);
    // This copies the reference and not the content: an array or buffer changed through o is the
    // one the script holds.
    const auto o = object->getResult (s);

    if (auto* buffer = VariantBuffer::getBuffer (o))
    {
        buffer->setSampleChecked (ScriptValues::toInt (index->getResult (s)), static_cast<float> (newValue));
        return;
    }

    if (auto* array = o.getArray())
    {
        const auto i = ScriptValues::toInt (index->getResult (s));

        // A write to a negative index is ignored; the index expression has run by then.
        if (i < 0)
            return;

        // Padding up to a far index is bounded as Array.reserve is: a huge index would take the
        // machine's memory, and hold the thread far past its deadline (or crash it at 2^31 - 1).
        if (i > array->size() && i >= EngineCapacities::maxScriptArrayReserve)
            throw Error::fromLocation (location, "Array index " + juce::String (i) + " is past the largest array (" + juce::String (EngineCapacities::maxScriptArrayReserve) + " elements)");

        checkStorableAt (location, newValue);

        // Fills the gap with undefined. Writing index 5 of an array with 2 elements adds undefined
        // at 2, 3 and 4, and the value then lands at 5.
        while (array->size() < i)
            array->add (var::undefined());

        if (i == array->size())
            array->add (newValue);
        else
            array->set (i, newValue);

        return;
    }

    if (auto* target = dynamic_cast<AssignableObject*> (o.getObject()))
    {
        target->assign (resolveIndex (s, *target), newValue);
        return;
    }

    if (auto* dynamicObject = o.getDynamicObject())
    {
        const auto key = ScriptValues::toText (index->getResult (s));

        // An empty key is ignored, which matches reading, where it gives undefined.
        if (key.isNotEmpty())
        {
            checkStorableAt (location, newValue);
            dynamicObject->setProperty (key, newValue);
        }
    }
}

//==============================================================================
var RootObject::ArrayDeclaration::getResult (const EvaluationScope& s) const
{
    juce::Array<var> elements;
    // Room for all elements is taken at once, so the list does not grow while they are added.
    elements.ensureStorageAllocated (static_cast<int> (values.size()));

    for (const auto& v : values)
    {
        auto element = v->getResult (s);
        // Each element is checked before it is added, so an array that nests too deeply is refused
        // before it exists as a value.
        checkStorableAt (location, element);
        elements.add (std::move (element));
    }

    return elements;
}

var RootObject::ObjectDeclaration::getResult (const EvaluationScope& s) const
{
    juce::DynamicObject::Ptr o (new juce::DynamicObject());

    for (size_t i = 0; i < initialisers.size(); ++i)
    {
        // Each key is looked up among those set before it: a literal of thousands of keys takes
        // far longer than a callback may, so it is held to the deadline as a loop is.
        if ((i + 1) % 64 == 0)
            s.root->checkTimeOut (location);

        // Values are computed in the order they are written, and names and initialisers are
        // matched by position.
        auto value = initialisers[i]->getResult (s);
        checkStorableAt (location, value);
        // A key written twice keeps the later value: { a: 1, a: 2 } gives an object whose a is 2.
        o->setProperty (names[static_cast<int> (i)], std::move (value));
    }

    // The returned value takes its own reference before the local pointer lets go, so the object
    // outlives this call.
    return o.get();
}

} // namespace tovel
