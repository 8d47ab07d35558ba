/*
 * Rewrites the syntax tree one node at a time in three optimisation passes: constant folding,
 * removal of unused code, and reshaping of arithmetic into cheaper forms. Each
 * processStatementInternal first checks the compiler's current pass, then tries the patterns for
 * its node type, and returns true only when it changed the tree. Constants are Immediate nodes;
 * the folding helpers return a void TypedValue to mean "not foldable", and the caller then leaves
 * the node alone. An Assignment keeps its value in child 0 and its target in child 1, and the
 * helpers depend on that order.
 */
#include "jit/Optimizations.h"

#include "jit/BaseScope.h"
#include "jit/MathFunctions.h"
#include "jit/Operations.h"
#include "tools/IdentifierTables.h"

#include <climits>
#include <cmath>

namespace xova::jit
{

namespace
{
using namespace Operations;

// A null argument gives null, so callers can pass a child that may be missing without testing it
// first.
Immediate* immediateAt (Statement* s)
{
    return dynamic_cast<Immediate*> (s);
}

// The types the folding code can compute in; a constant of another type leaves its node as it is.
bool isNumber (Types::ID t)
{
    return t == Types::Integer || t == Types::Float || t == Types::Double;
}

/** The conversion the type check gives a constant operand. */
TypedValue converted (const TypedValue& v, Types::ID type)
{
    // Going through double loses nothing on the way in, since a double holds every 32-bit int and
    // every float exactly.
    return v.getType() == type ? v : TypedValue::fromVar (v.toDouble(), type);
}

/** A cast's conversion as the processor does it: a double out of the int range or NaN gives
    INT_MIN, a double to int truncates. */
TypedValue castValue (const TypedValue& v, Types::ID type)
{
    if (type == Types::Integer && v.getType() != Types::Integer)
    {
        const auto d = v.toDouble();

        // NaN needs its own test because both comparisons are false for it. The upper bound is
        // exclusive: 2147483647.9 still truncates to 2147483647, while 2147483648.0 gives INT_MIN.
        // Without this test the C++ cast below would be undefined for such values.
        if (std::isnan (d) || d >= 2147483648.0 || d < -2147483648.0)
            return TypedValue ((int) INT_MIN);

        return TypedValue ((int) d);
    }

    if (type == Types::Float)
        return TypedValue (v.getType() == Types::Integer ? (float) v.toInt() : v.toFloat());

    if (type == Types::Double)
        return TypedValue (v.getType() == Types::Integer ? (double) v.toInt() : v.toDouble());

    // Reached for int to int, where there is nothing to convert, and for a target that is not a
    // number.
    return v;
}

/** True when evaluating the node may call, write or increment anything. */
bool hasSideEffects (Statement* s)
{
    // The node itself is tested as well as its children, and returning true from the lambda is
    // what makes the whole walk report true.
    return s->forEachRecursive ([] (Statement* n) {
        return dynamic_cast<FunctionCall*> (n) != nullptr || dynamic_cast<Assignment*> (n) != nullptr || dynamic_cast<Increment*> (n) != nullptr;
    });
}

/** The value of left op right in the type, int wrapping at 32 bits; void when the operator is
    not folded. Raises "Division by zero" at the right operand for an int division by 0. */
TypedValue foldArithmetic (const juce::String& op, const TypedValue& a, const TypedValue& b, Types::ID type, Statement& right)
{
    if (type == Types::Integer)
    {
        // Widening to 64 bits keeps every intermediate result in range. 2147483647 + 1 becomes
        // 2147483648 here and wraps to -2147483648 in the final cast; INT_MIN / -1 also gives
        // 2147483648 and wraps back to INT_MIN, where a 32-bit division would overflow.
        const auto x = (juce::int64) a.toInt();
        const auto y = (juce::int64) b.toInt();
        juce::int64 r = 0;

        if (op == "+")
            r = x + y;
        else if (op == "-")
            r = x - y;
        else if (op == "*")
            r = x * y;
        else if (op == "/" || op == "%")
        {
            // Must come before the division below, which is undefined for a zero divisor even in
            // 64 bits. The error is raised on the operand so that it points at the zero and not at
            // the operator.
            if (y == 0)
                right.throwError ("Division by zero");

            r = op == "/" ? x / y : x % y;
        }
        else
            return {};

        return TypedValue ((int) (juce::uint32) (juce::uint64) r);
    }

    // Instantiated once for float and once for double, so a float operation is rounded as float
    // and not computed in double first. There is no case for %, which therefore returns void and
    // stays unfolded for these types.
    auto compute = [&] (auto x, auto y) -> TypedValue {
        if (op == "+")
            return x + y;
        if (op == "-")
            return x - y;
        if (op == "*")
            return x * y;
        if (op == "/")
            return x / y;
        return {};
    };

    if (type == Types::Float)
        return compute (a.toFloat(), b.toFloat());

    if (type == Types::Double)
        return compute (a.toDouble(), b.toDouble());

    return {};
}

// The result is an Integer 0 or 1 whatever the operand types are, or void for an unknown operator
// or a left operand that is not a number. The left operand sets the type here, while arithmetic
// folding takes it from the right one.
TypedValue foldComparison (const juce::String& op, const TypedValue& a, const TypedValue& b)
{
    auto compare = [&] (auto x, auto y) -> TypedValue {
        if (op == "<")
            return (int) (x < y);
        if (op == "<=")
            return (int) (x <= y);
        if (op == ">")
            return (int) (x > y);
        if (op == ">=")
            return (int) (x >= y);
        if (op == "==")
            return (int) (x == y);
        if (op == "!=")
            return (int) (x != y);
        return {};
    };

    // The right operand is cast to the left one's type, as the code does.
    switch (a.getType())
    {
        case Types::Integer: return compare (a.toInt(), converted (b, Types::Integer).toInt());
        case Types::Float: return compare (a.toFloat(), converted (b, Types::Float).toFloat());
        case Types::Double: return compare (a.toDouble(), converted (b, Types::Double).toDouble());
        default: return {};
    }
}

/** A node whose value is always 0 or 1. */
bool isBooleanValued (Statement* s)
{
    if (dynamic_cast<Compare*> (s) != nullptr || dynamic_cast<LogicalNot*> (s) != nullptr)
        return true;

    if (auto* b = dynamic_cast<BinaryOp*> (s))
        return juce::String (b->op) == "&&" || juce::String (b->op) == "||";

    // A constant counts only when it is an Integer 0 or 1; a 7 is true as a condition but is not
    // the value a logic operation yields.
    if (auto* i = immediateAt (s))
        return i->value.getType() == Types::Integer && (i->value.toInt() == 0 || i->value.toInt() == 1);

    return false;
}

/** Exchanges the first two children; in steps, as a child put in twice would lose its parent. */
void swapOperands (Statement& s)
{
    Statement::Ptr left (s.getChildStatement (0));
    Statement::Ptr right (s.getChildStatement (1));
    // The Noop holds the first slot while the left operand moves, so neither operand is ever in
    // two slots. Both operands are held by the pointers above while they are out of the tree.
    s.replaceChildStatement (0, new Noop (left->location));
    s.replaceChildStatement (1, left);
    s.replaceChildStatement (0, right);
}

void replaceWith (Statement& s, Statement::Ptr replacement)
{
    // Taking the node out of its parent may drop the last other reference to it, so this one keeps
    // it alive until the replacement is done.
    Statement::Ptr held (&s);
    s.replaceInParent (replacement);
}

/** The result of a Math call of constants of one type, or void. */
TypedValue evaluateMathCall (FunctionCall& call, MathFunctions::Ptr& mathClass)
{
    // Calls on an object and functions outside Math are not handled. Names containing "rand" are
    // left out because folding would freeze one result into the code instead of giving a new one
    // at each call.
    if (call.objectExpression != nullptr || call.function.id.getParent() != NamespacedIdentifier ("Math") || call.function.id.toString().contains ("rand"))
        return {};

    const int n = call.getNumChildStatements();
    juce::Array<TypedValue> values;

    for (int i = 0; i < n; ++i)
    {
        auto* c = immediateAt (call.getChildStatement (i));

        if (c == nullptr)
            return {};

        values.add (c->value);
    }

    // Rules out an empty list before values[0] is read, and keeps to the argument counts that
    // callWith has a function type for.
    if (n < 1 || n > 3)
        return {};

    const auto type = values[0].getType();

    for (auto& v : values)
        if (v.getType() != type || ! isNumber (type))
            return {};

    // Passed in by reference, so the table built here stays with the evaluator and is reused by
    // later calls.
    if (mathClass == nullptr)
        mathClass = new MathFunctions();

    for (int i = 0; i < mathClass->getNumFunctions(); ++i)
    {
        auto* f = mathClass->getFunction (i);

        // Overloads share an id, so the search goes on until count, return type and argument types
        // all match. The match must be exact, because callWith casts the raw function pointer on
        // the strength of it.
        if (f->id != call.function.id || f->args.size() != n || f->returnType.isComplexType() || f->returnType.getType() != type || f->function == nullptr)
            continue;

        auto matches = true;

        // A reference parameter does not fit the by-value signature used in callWith, so such an
        // overload is refused.
        for (auto& a : f->args)
            matches = matches && ! a.typeInfo.isComplexType() && a.typeInfo.getType() == type && ! a.typeInfo.isRef;

        if (! matches)
            continue;

        // The value of zero is unused; its type alone selects T, and with it the signature the
        // stored pointer is called through. The checks above have made sure that T is both the
        // return type and the type of each argument.
        auto callWith = [&] (auto zero) -> TypedValue {
            using T = decltype (zero);
            auto arg = [&] (int k) { return (T) (type == Types::Integer ? (T) values[k].toInt() : type == Types::Float ? (T) values[k].toFloat()
                                                                                                                       : (T) values[k].toDouble()); };

            switch (n)
            {
                case 1: return reinterpret_cast<T (*) (T)> (f->function) (arg (0));
                case 2: return reinterpret_cast<T (*) (T, T)> (f->function) (arg (0), arg (1));
                default: return reinterpret_cast<T (*) (T, T, T)> (f->function) (arg (0), arg (1), arg (2));
            }
        };

        if (type == Types::Integer)
            return callWith (0);
        if (type == Types::Float)
            return callWith (0.0f);

        return callWith (0.0);
    }

    return {};
}

/** The variable an assignment writes directly, or null. */
VariableReference* plainTarget (Assignment& a)
{
    return dynamic_cast<VariableReference*> (a.getChildStatement (1));
}

// A reference without a scope is treated as not local, so the passes leave it alone. Parameters
// carry an index of 0 or more and are excluded as well.
bool isLocal (VariableReference& v)
{
    auto* scope = v.variableScope.get();
    return scope != nullptr && scope->getScopeType() >= BaseScope::Function && v.parameterIndex < 0;
}

// The climb starts at the node itself and goes up to the root, so an enclosing reference is found
// at any depth.
bool insideMemoryReference (Statement* s)
{
    for (auto* p = s; p != nullptr; p = p->getParent())
        if (dynamic_cast<MemoryReference*> (p) != nullptr)
            return true;

    return false;
}

/** The references to the variable in the node's whole tree, or below the node only. */
int countReferences (Statement& from, const NamespacedIdentifier& id, bool writesOnly, bool wholeTree = true)
{
    int count = 0;
    (wholeTree ? from.getRoot() : &from)->forEachRecursive ([&] (Statement* n) {
        auto* v = dynamic_cast<VariableReference*> (n);

        if (v == nullptr || v->id.id != id)
            return false;

        // A write is being the target in child 1 of an assignment, or being the direct operand of
        // an increment. A variable in the value of an assignment is a read and is not counted in
        // this mode.
        if (writesOnly)
        {
            auto* p = v->getParent();
            auto isTarget = dynamic_cast<Assignment*> (p) != nullptr && p->getChildStatement (1) == v;
            count += isTarget || dynamic_cast<Increment*> (p) != nullptr ? 1 : 0;
        }
        else
            ++count;

        // Returning true would end the walk early and give a count that is too low.
        return false;
    });
    return count;
}

// Directly in a block or at the root of the tree, nothing takes the value of the node, so dropping
// that value changes no other expression.
bool standsAsStatement (Statement& s)
{
    auto* p = s.getParent();
    return dynamic_cast<StatementBlock*> (p) != nullptr || dynamic_cast<SyntaxTree*> (p) != nullptr;
}
} // namespace

//==============================================================================
juce::Identifier ConstExprEvaluator::getName() const
{
    return tovel::JitOptimizationIds::ConstantFolding;
}

void ConstExprEvaluator::reset (Operations::Statement*)
{
    // The entries are bare addresses used only for comparison. Clearing them stops a new statement
    // that lands on an old address from being taken for one already warned about.
    warned.clear();
}

bool ConstExprEvaluator::processStatementInternal (BaseCompiler* compiler, BaseScope*, Operations::Statement::Ptr statement)
{
    auto pass = compiler->getCurrentPass();

    // The same folding runs in both stages, so constants that only appear after the first one are
    // still caught in the second.
    if (pass != BaseCompiler::PreSymbolOptimization && pass != BaseCompiler::PostSymbolOptimization)
        return false;

    auto& s = *statement;

    if (auto* call = dynamic_cast<FunctionCall*> (&s))
    {
        auto value = evaluateMathCall (*call, mathClass);

        if (value.isVoid())
            return false;

        s.logOptimisationMessage ("Remove const Math function call");
        replaceWith (s, new Immediate (s.location, value));
        return true;
    }

    if (auto* dot = dynamic_cast<DotOperator*> (&s))
    {
        // A Math constant appears as a dot operator with a plain variable reference on each side,
        // the left one named Math.
        auto* owner = dynamic_cast<VariableReference*> (dot->getChildStatement (0));
        auto* member = dynamic_cast<VariableReference*> (dot->getChildStatement (1));
        const NamespacedIdentifier mathId ("Math");

        if (owner == nullptr || member == nullptr || owner->id.id != mathId)
            return false;

        if (mathClass == nullptr)
            mathClass = new MathFunctions();

        auto value = mathClass->constantValue (mathId.getChildId (member->id.id.getIdentifier()));

        if (value.isVoid())
            return false;

        s.logOptimisationMessage ("Remove const dot operator");
        replaceWith (s, new Immediate (s.location, value));
        return true;
    }

    if (dynamic_cast<IfStatement*> (&s) != nullptr || dynamic_cast<TernaryOp*> (&s) != nullptr)
    {
        auto* condition = immediateAt (s.getChildStatement (0));

        // Only an Integer constant decides a branch; a condition of another type is left in place.
        if (condition == nullptr || condition->value.getType() != Types::Integer)
            return false;

        // Before the type check a ternary's type still comes from both values.
        if (dynamic_cast<TernaryOp*> (&s) != nullptr && pass == BaseCompiler::PreSymbolOptimization)
        {
            auto t1 = s.getChildStatement (1)->getTypeDescriptor();
            auto t2 = s.getChildStatement (2)->getTypeDescriptor();

            if (t1.isComplexType() || t2.isComplexType() || t1.getType() != t2.getType() || ! isNumber (t1.getType()))
                return false;
        }

        s.logOptimisationMessage ("Remove dead branch");
        // Child 1 is the true branch and child 2 the false one. An if without an else whose
        // condition is 0 has no child to put in its place, so a Noop fills the slot. The pointer
        // keeps the chosen branch alive while its old parent is replaced.
        Statement::Ptr chosen (s.getChildStatement (condition->value.toInt() != 0 ? 1 : 2));
        replaceWith (s, chosen != nullptr ? chosen : Statement::Ptr (new Noop (s.location)));
        return true;
    }

    if (auto* cast = dynamic_cast<Cast*> (&s))
    {
        auto* source = immediateAt (s.getChildStatement (0));
        auto target = cast->targetType.getType();

        if (source == nullptr || cast->targetType.isComplexType() || ! isNumber (target) || ! isNumber (source->value.getType()))
            return false;

        replaceWith (s, new Immediate (source->location, castValue (source->value, target)));
        return true;
    }

    if (auto* a = dynamic_cast<Assignment*> (&s))
    {

        // Assignments are only examined for a warning. They return false throughout, since the
        // tree does not change.
        if (immediateAt (s.getChildStatement (0)) == nullptr)
            return false;

        auto* target = plainTarget (*a);

        // Only a declaration: a parameter has none and may be written once.
        if (target != nullptr && a->isFirst && ! target->id.typeInfo.isConst && isLocal (*target) && ! warned.contains (&s) && countReferences (s, target->id.id, true) == 1)
        {
            // The count of 1 is the declaration's own write: "int x = 5;" alone warns, while a
            // later "x = 6" or "x++" makes it 2 and keeps it quiet. Remembering the statement
            // avoids repeating the warning when it is visited again.
            warned.add (&s);
            s.logWarning ("const value is declared as non-const");
        }

        return false;
    }

    if (auto* c = dynamic_cast<Compare*> (&s))
    {
        auto* l = immediateAt (s.getChildStatement (0));
        auto* r = immediateAt (s.getChildStatement (1));

        if (l == nullptr || r == nullptr)
            return false;

        auto value = foldComparison (c->op, l->value, r->value);

        if (value.isVoid())
            return false;

        s.logOptimisationMessage ("Folded comparison");
        replaceWith (s, new Immediate (l->location, value));
        return true;
    }

    if (auto* b = dynamic_cast<BinaryOp*> (&s))
    {
        // Held as pointers because an operand may outlive this node when it is put in its place
        // further down.
        Statement::Ptr left (s.getChildStatement (0));
        Statement::Ptr right (s.getChildStatement (1));
        auto* l = immediateAt (left.get());
        auto* r = immediateAt (right.get());
        const juce::String op (b->op);
        const auto isLogic = op == "&&" || op == "||";

        if (l != nullptr && r != nullptr)
        {
            TypedValue value;

            if (isLogic)
            {
                auto x = converted (l->value, Types::Integer).toInt() != 0;
                auto y = converted (r->value, Types::Integer).toInt() != 0;
                value = TypedValue ((int) (op == "&&" ? (x && y) : (x || y)));
            }
            else
            {
                // The right-most operand decides the type the code computes in.
                auto type = r->value.getType();

                if (! isNumber (type) || ! isNumber (l->value.getType()))
                    return false;

                // With 7 / 2.0 the right operand makes the type Double, so 7 is converted and the
                // result is 3.5; 7 / 2 stays Integer and gives 3.
                value = foldArithmetic (op, converted (l->value, type), r->value, type, *r);
            }

            if (value.isVoid())
                return false;

            s.logOptimisationMessage ("Folded binary op");
            replaceWith (s, new Immediate (l->location, value));
            return true;
        }

        if (! isLogic)
            return false;

        // A constant goes left, unless the left operand does something the short circuit
        // would then skip.
        if (r != nullptr && l == nullptr)
        {
            // In "f() && 0" the call must still run. Moved to the right of the 0 it would be
            // skipped, so the order stays as written.
            if (hasSideEffects (left.get()))
                return false;

            // No folding happens in this step. "x && 0" becomes "0 && x" and counts as a change; a
            // further visit finds the constant on the left and folds it to 0. The swap cannot
            // repeat, as the left operand is now a constant.
            swapOperands (s);
            return true;
        }

        if (l == nullptr)
            return false;

        // From here on the left operand is a constant and the right one is not. A deciding
        // constant (0 for &&, non-zero for ||) replaces the whole operation, and the right operand
        // can go even if it has side effects, because the short circuit never evaluates it.
        auto v = converted (l->value, Types::Integer).toInt() != 0;

        if (op == "&&" && ! v)
        {
            s.logOptimisationMessage ("short-circuit constant && op");
            replaceWith (s, new Immediate (s.location, TypedValue (0)));
            return true;
        }

        if (op == "||" && v)
        {
            s.logOptimisationMessage ("short-circuit constant || op");
            replaceWith (s, new Immediate (s.location, TypedValue (1)));
            return true;
        }

        // The operation's value is 0 or 1: only an operand that is one already may stand for it.
        if (! isBooleanValued (right.get()))
            return false;

        // "1 && (a < b)" becomes "a < b", whereas "1 && n" stays, because n could be 7 where the
        // operation yields 1.
        s.logOptimisationMessage ("removed constant condition in logic op");
        replaceWith (s, right);
        return true;
    }

    return false;
}

//==============================================================================
juce::Identifier DeadcodeEliminator::getName() const
{
    return tovel::JitOptimizationIds::DeadCodeElimination;
}

bool DeadcodeEliminator::processStatementInternal (BaseCompiler* compiler, BaseScope*, Operations::Statement::Ptr statement)
{
    if (compiler->getCurrentPass() != BaseCompiler::PostSymbolOptimization)
        return false;

    auto& s = *statement;

    // A constant is replaced by a Noop only where nothing uses it; as an operand or an argument it
    // is left alone.
    if (immediateAt (&s) != nullptr && standsAsStatement (s))
    {
        replaceWith (s, new Noop (s.location));
        return true;
    }

    auto* a = dynamic_cast<Assignment*> (&s);

    if (a == nullptr || ! standsAsStatement (s))
        return false;

    // The reference count below covers reads and writes, so the 1 it asks for is the declaration's
    // own target, and a later "x = 3" is enough to keep the declaration. Reference types and
    // overloaded operators are excluded because their store can have an effect beyond the variable
    // itself.
    auto* target = plainTarget (*a);

    // Only a declaration that nothing reads: a parameter has no declaration in the body.
    if (target == nullptr || ! a->isFirst || ! isLocal (*target) || target->id.typeInfo.isComplexType() || target->id.typeInfo.isRef || a->overloadedOperator.function != nullptr || a->overloadedOperator.inliner != nullptr || insideMemoryReference (target) || countReferences (s, target->id.id, false) != 1)
        return false;

    compiler->logMessage (BaseCompiler::Warning, "Unused variable " + target->id.typeInfo.toString() + " " + target->id.id.getIdentifier().toString());

    // A value that does something stays as a statement of its own.
    Statement::Ptr value (s.getChildStatement (0));
    // "int x = f();" shrinks to "f();", while "int x = a + b;" becomes a Noop. The value was taken
    // out as a held pointer first, so it survives the removal of the assignment.
    replaceWith (s, value != nullptr && hasSideEffects (value.get()) ? value : Statement::Ptr (new Noop (s.location)));
    return true;
}

//==============================================================================
namespace
{
/** x - c becomes x + -c, x / c (not int) x * (1 / c) when that is exact; "Division by zero"
    for c = 0. True when the operator and the value changed. */
bool simplifyOperand (Statement& node, TokenType& op, int valueIndex)
{
    // The index depends on the node: 1 for the right operand of a binary operation, 0 for the
    // value of an assignment. The op argument refers to the node's own field, so operator and
    // value have to change together.
    auto* c = immediateAt (node.getChildStatement (valueIndex));

    if (c == nullptr || ! isNumber (c->value.getType()))
        return false;

    const juce::String text (op);
    const auto type = c->value.getType();

    if (text == "-")
    {
        node.logOptimisationMessage ("Replace minus");
        TypedValue negated;

        // Negating as unsigned avoids signed overflow. INT_MIN stays INT_MIN, which is still
        // right: subtracting it and adding it give the same 32-bit result.
        if (type == Types::Integer)
            negated = TypedValue ((int) (0u - (juce::uint32) c->value.toInt()));
        else if (type == Types::Float)
            negated = TypedValue (-c->value.toFloat());
        else
            negated = TypedValue (-c->value.toDouble());

        node.replaceChildStatement (valueIndex, new Immediate (c->location, negated));
        op = JitTokens::plus;
        return true;
    }

    // An int divisor is excluded since its reciprocal would truncate to 0, as 1 / 4 does.
    if (text == "/" && type != Types::Integer)
    {
        const auto d = c->value.toDouble();

        if (d == 0.0)
            c->throwError ("Division by zero");

        // Only a power of two has a reciprocal that multiplies to the same results.
        int exponent = 0;
        // The mantissa of a power of two is exactly 0.5 or -0.5. For 4.0 it is 0.5 and the
        // division becomes * 0.25; for 3.0 it is 0.75 and the division stays, because 1 / 3 has to
        // be rounded.
        const auto mantissa = std::frexp (d, &exponent);
        const auto reciprocal = 1.0 / d;

        // The reciprocal is tested in the type it will be stored in. A float divisor of 2^127
        // gives 2^-127, which is normal as a double but subnormal as a float, so that division is
        // kept.
        if (! std::isfinite (d) || std::abs (mantissa) != 0.5 || ! std::isnormal (type == Types::Float ? (double) (float) reciprocal : reciprocal))
            return false;

        node.logOptimisationMessage ("Replace division");
        auto value = type == Types::Float ? TypedValue ((float) reciprocal) : TypedValue (reciprocal);
        node.replaceChildStatement (valueIndex, new Immediate (c->location, value));
        op = JitTokens::times;
        return true;
    }

    return false;
}

/** A constant left operand of + or * goes right, when both operands have one type. */
bool swapIfBetter (BinaryOp& b)
{
    const juce::String op (b.op);
    auto* left = b.getChildStatement (0);
    auto* right = b.getChildStatement (1);

    // A pair of constants is left for constant folding. Only + and * are swapped here and only &&
    // and || in ConstExprEvaluator, where constants go left, so the two passes do not undo each
    // other's work.
    if ((op != "+" && op != "*") || immediateAt (left) == nullptr || immediateAt (right) != nullptr)
        return false;

    // The right-most operand decides the type: only an operand of the same type may go there.
    auto lt = left->getTypeDescriptor();
    // With an int constant on the left and a double on the right, a swap would make the int decide
    // the type and change the result.
    auto rt = right->getTypeDescriptor();

    if (rt.isComplexType() || lt.getType() != rt.getType() || ! isNumber (rt.getType()))
        return false;

    b.logOptimisationMessage ("Wrong order, swap them");
    // "2 + x" becomes "x + 2", which leaves the constant where simplifyOperand and the self
    // assignment check look for it.
    swapOperands (b);
    return true;
}
} // namespace

juce::Identifier BinaryOpOptimizer::getName() const
{
    return tovel::JitOptimizationIds::BinaryOpOptimisation;
}

bool BinaryOpOptimizer::processStatementInternal (BaseCompiler* compiler, BaseScope*, Operations::Statement::Ptr statement)
{
    auto pass = compiler->getCurrentPass();

    if (pass != BaseCompiler::PreSymbolOptimization && pass != BaseCompiler::PostSymbolOptimization)
        return false;

    auto& s = *statement;

    // "x = x - 3" is kept intact here so that the assignment case below can recognise it. That
    // case turns it into "x -= 3", and another visit to the assignment makes that "x += -3".
    if (auto* b = dynamic_cast<BinaryOp*> (&s))
    {
        // Inside the value of a self assignment the order stays as it is written.
        if (auto* a = dynamic_cast<Assignment*> (s.getParent()); a != nullptr && a->getChildStatement (0) == &s && juce::String (a->assignmentType) == "=")
            if (auto* t = plainTarget (*a); t != nullptr && dynamic_cast<VariableReference*> (s.getChildStatement (0)) != nullptr && static_cast<VariableReference*> (s.getChildStatement (0))->id.id == t->id.id)
                return false;

        if (pass == BaseCompiler::PreSymbolOptimization && simplifyOperand (s, b->op, 1))
            return true;

        return swapIfBetter (*b);
    }

    auto* a = dynamic_cast<Assignment*> (&s);

    // An overloaded operator runs code of its own, so its operator and value must not be exchanged
    // for others.
    if (a == nullptr || pass != BaseCompiler::PostSymbolOptimization || a->overloadedOperator.function != nullptr || a->overloadedOperator.inliner != nullptr)
        return false;

    auto* target = plainTarget (*a);

    if (target == nullptr || target->id.typeInfo.isComplexType() || ! isNumber (target->id.typeInfo.getType()))
        return false;

    // Handles the compound forms, whose assignmentType is the bare operator: "x /= 4.0" becomes "x
    // *= 0.25". A plain "=" matches neither case in simplifyOperand and falls through.
    if (simplifyOperand (s, a->assignmentType, 0))
        return true;

    auto* value = dynamic_cast<BinaryOp*> (s.getChildStatement (0));

    // A declaration has no earlier value that a compound form could combine with, so it keeps its
    // plain assignment.
    if (value == nullptr || juce::String (a->assignmentType) != "=" || a->isFirst)
        return false;

    // The target has to be the left operand, as in "x = x - y"; "x = y - x" does not match, since
    // the compound form would compute x - y.
    const juce::String op (value->op);
    auto* left = dynamic_cast<VariableReference*> (value->getChildStatement (0));
    auto* right = value->getChildStatement (1);

    // The right operand must neither read nor change the target: the compound form reads it
    // after the right operand.
    if ((op != "+" && op != "-" && op != "*" && op != "/" && op != "%") || left == nullptr || left->id.id != target->id.id || left->getTypeDescriptor().getType() != target->id.typeInfo.getType() || hasSideEffects (right) || countReferences (*right, target->id.id, false, false) > 0)
        return false;

    s.logOptimisationMessage ("Replace " + op + " with self assignment");
    // The right operand belongs to the binary operation that is about to be replaced, so it is
    // held here to outlive it.
    Statement::Ptr rightHeld (right);
    // Has to be copied before the next line, which may release the binary operation that value
    // points to.
    a->assignmentType = value->op;
    s.replaceChildStatement (0, rightHeld);
    return true;
}

} // namespace xova::jit
