/*
 * Compiles short script sources through the JIT front end, runs the machine code they give and
 * compares the results with values worked out in C++. FlowCompile owns one compile from source to
 * callable object, and the tests look at it from several sides: return values, class data in
 * memory, error and warning texts, syntax tree nodes and the assembly listing. Functions of one
 * compile share its class data, so within a test the order of the calls often decides the expected
 * numbers. Where loops alias each other's data, the same loop written in C++ over FlowThree runs
 * on a copy of the data and supplies the expected result.
 */
#include "CompilerFixtures.h"
#include "jit/Compiler.h"
#include "jit/Operations.h"
#include "jit/RootClassData.h"
#include "support/AllocationGuard.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

using namespace xova;
using namespace xova::jit;

namespace
{
/** One compile through the front end with its log, in the chosen calling convention. */
struct FlowCompile
{
    // Handler, convention and budget are set before compileJitObject() because they apply to that
    // one compile. A null stepBudget gives code without step checks. With a pointer, the code
    // works on the caller's int at run time, so the int must outlive every call.
    explicit FlowCompile (const juce::String& code, CallingConvention convention = hostCallingConvention(), int* stepBudget = nullptr)
    {
        front.attachDebugHandler (&log);
        front.getClassCompiler().callingConvention = convention;
        front.getClassCompiler().stepBudget = stepBudget;
        object = front.compileJitObject (code);
    }

    // The FunctionInfo is looked up by the plain name, without return type or arguments, unlike
    // section(), which matches the listing's text.
    FunctionInfo function (const char* name) const { return object.findFunction (name); }
    // An empty string means that the source compiled. Warnings are not part of it; they arrive in
    // log.
    juce::String error() { return front.getErrorMessage(); }
    juce::String listing() { return front.getClassCompiler().getAssembly(); }

    /** The listing of one function, from its header to the next. */
    juce::String section (const juce::String& name)
    {
        // The name is matched as text right after "; function ", so callers pass the return type
        // and the opening parenthesis, such as "int f(", to keep a longer name from matching. The
        // last function's section runs to the end of the listing, and a name that is not found
        // gives an empty string.
        return listing().fromFirstOccurrenceOf ("; function " + name, false, false).upToFirstOccurrenceOf ("; function", false, false);
    }

    // Points straight into the object's class data, so a test can set a variable before a call and
    // read it afterwards. T is not checked against the declared type: the caller must name one
    // with the same layout. The memory belongs to the object, and the pointer must not be used
    // after it.
    template <typename T>
    T* data (const char* name)
    {
        return static_cast<T*> (object.getClass()->getRootData()->getDataPointer (NamespacedIdentifier (name)));
    }

    /** The first node of the kind in the named function's body. */
    template <typename NodeType>
    NodeType* findNode (const juce::String& functionName)
    {
        // The tree is still held by the class compiler after the compile, so it shows the nodes as
        // the passes left them, with inserted casts and resolved types. The result is null when
        // there is no tree, no such function or no such node.
        auto* tree = front.getClassCompiler().getSyntaxTree();
        NodeType* found = nullptr;

        for (int i = 0; tree != nullptr && i < tree->getNumChildStatements(); ++i)
            if (auto* f = dynamic_cast<Operations::Function*> (tree->getChildStatement (i)); f != nullptr && f->data.id.toString() == functionName && f->body != nullptr)
                f->body->forEachRecursive ([&found] (Operations::Statement* s) {
                    // found is overwritten at each visited node, with null when the kind differs.
                    // The walk therefore has to end at the first match, or a later node would wipe
                    // it out.
                    found = dynamic_cast<NodeType*> (s);
                    return found != nullptr;
                });

        return found;
    }

    // The order of these members matters: front is built from *global, so global must come first.
    // Destruction runs the other way, so object goes before the front end and the scope it came
    // from.
    GlobalScope::Ptr global { new GlobalScope() };
    Compiler front { *global };
    velmora::test::CompileLog log;
    JitObject object;
};

/** Three elements to walk with C++'s own range loop, whose iterators are references. */
template <typename T>
struct FlowThree
{
    // Not owned, and the length is fixed by end(): the array behind it must hold at least three
    // elements.
    T* data;
    T* begin() const { return data; }
    T* end() const { return data + 3; }
};

// Lets the reference lambdas write flowThree (s) and have the element type deduced from the
// pointer.
template <typename T>
FlowThree<T> flowThree (T* data)
{
    return { data };
}

// Counts occurrences that do not overlap: after a hit the search goes on behind it, so "aa" is
// found once in "aaa". The tests use it to count instructions of one shape in a piece of the
// listing.
int flowCount (const juce::String& text, const juce::String& part)
{
    int n = 0;

    for (auto i = text.indexOf (part); i >= 0; i = text.indexOf (i + part.length(), part))
        ++n;

    return n;
}
} // namespace

// Runs the six operators over every pair of the sample values in float and double, and over the
// pairs without NaN in int, and compares with what C++ gives. The result must be exactly 0 or 1,
// not just non-zero.
TEST (ControlFlow, ComparisonsGiveZeroOrOneInEveryType)
{
    const char* ops[] = { ">", "<", ">=", "<=", "==", "!=" };
    auto nan = std::numeric_limits<double>::quiet_NaN();
    // The list holds equal pairs, both signs and a NaN. As int, 0.5 becomes 0, so the pair 0.0 and
    // 0.5 is unequal in the floating types but equal in int.
    const double values[] = { -2.0, 0.0, 0.5, 3.0, nan };

    // One reference serves all three types: int and float values widen to double without loss, so
    // their order stays the same. With a NaN on either side only != gives true.
    auto expected = [] (const juce::String& op, double a, double b) {
        if (op == ">")
            return a > b;
        if (op == "<")
            return a < b;
        if (op == ">=")
            return a >= b;
        if (op == "<=")
            return a <= b;
        if (op == "==")
            return a == b;
        return a != b;
    };

    // Builds one function for each operator and type, named by the type and the operator's index.
    // Index 0 with float gives "int float0(float a, float b){ return a > b; }".
    juce::String source;

    for (int i = 0; i < 6; ++i)
        for (auto* type : { "int", "float", "double" })
            source << "int " << type << i << "(" << type << " a, " << type << " b){ return a " << ops[i] << " b; }\n";

    FlowCompile c (source);
    ASSERT_EQ (c.error(), "");

    for (int i = 0; i < 6; ++i)
    {
        for (auto a : values)
        {
            for (auto b : values)
            {
                auto name = juce::String (i);
                auto f = c.function (("float" + name).toRawUTF8()).call<int> ((float) a, (float) b);
                auto d = c.function (("double" + name).toRawUTF8()).call<int> (a, b);
                EXPECT_EQ (f, expected (ops[i], (float) a, (float) b) ? 1 : 0) << "float " << a << ops[i] << b;
                EXPECT_EQ (d, expected (ops[i], a, b) ? 1 : 0) << "double " << a << ops[i] << b;

                // Converting a NaN to int is undefined in C++, so these pairs are left out for the
                // int functions.
                if (! std::isnan (a) && ! std::isnan (b))
                {
                    EXPECT_EQ (c.function (("int" + name).toRawUTF8()).call<int> ((int) a, (int) b), expected (ops[i], (int) a, (int) b) ? 1 : 0) << "int " << a << ops[i] << b;
                }
            }
        }
    }

    // Index 0 is the > operator. Integers are compared with signed flags, and setg writes just one
    // byte of its register.
    auto intGreater = c.section ("int int0(");
    EXPECT_TRUE (intGreater.contains ("cmp ") && intGreater.contains ("setg ") && intGreater.contains ("and ")) << intGreater;
    // ucomiss sets the carry flag when an operand is NaN, and "above" needs carry and zero both
    // clear. So cmova does not take the true value for a NaN, which gives the 0 that the table
    // above asks for.
    auto floatGreater = c.section ("int float0(");
    EXPECT_TRUE (floatGreater.contains ("ucomiss ") && floatGreater.contains ("cmova ")) << floatGreater;

    // Operands of two types: the right one is cast to the left one's type, with one warning.
    FlowCompile mixed ("int intLeft(int a, double b){ return a > b; }\nint doubleLeft(double a, int b){ return a > b; }");
    ASSERT_EQ (mixed.error(), "");
    EXPECT_EQ (mixed.function ("intLeft").call<int> (2, 2.5), 0) << "2.5 became 2";
    EXPECT_EQ (mixed.function ("doubleLeft").call<int> (2.5, 2), 1);
    EXPECT_EQ (mixed.log.lines, juce::StringArray ({ "WARNING: Line 1: Implicit cast to int for comparison\n", "WARNING: Line 2: Implicit cast to int for comparison\n" }));

    // The tree shows the conversion itself: child 1 of the comparison is the right operand, and it
    // must have been wrapped in a Cast to the left operand's type, to int for intLeft and to
    // double for doubleLeft.
    for (auto [name, target] : { std::pair<const char*, Types::ID> { "intLeft", Types::Integer }, { "doubleLeft", Types::Double } })
    {
        auto* compare = mixed.findNode<Operations::Compare> (name);
        ASSERT_NE (compare, nullptr);
        auto* cast = dynamic_cast<Operations::Cast*> (compare->getChildStatement (1));
        ASSERT_NE (cast, nullptr) << name;
        EXPECT_EQ (cast->targetType.getType(), target) << name;
    }
}

// Checks that && and || skip the right operand when the left one decides, that logic gives 0 or 1,
// and that the operands' registers are not changed on the way. The ternary's result type is
// checked at the end.
TEST (ControlFlow, LogicShortCircuitsAndLeavesItsOperandsAlone)
{
    FlowCompile c ("int calls = 0;\n"
                   "int touch(){ calls += 1; return 1; }\n"
                   "int andOf(int a){ return a && touch(); }\n"
                   "int orOf(int a){ return a || touch(); }\n"
                   "int notOf(int a){ int n = !a; return a * 10 + n; }\n"
                   "int both(int a, int b){ int r = a && b; int s = a || b; return a * 1000 + b * 100 + r * 10 + s; }");
    ASSERT_EQ (c.error(), "");
    // touch() raises this counter, so it tells whether the right operand was evaluated, which the
    // return value alone cannot: orOf gives 1 either way.
    auto* calls = c.data<int> ("calls");

    struct Case
    {
        const char* function;
        int a, result, calls;
    };

    // For andOf, 0 decides at once and touch() is not called, while 3 calls it once; orOf is the
    // mirror case. notOf returns a * 10 + n, so a changed operand would show: 2 gives 20 + 0, and
    // 0 gives 0 + 1.
    for (auto t : { Case { "andOf", 0, 0, 0 }, { "andOf", 3, 1, 1 }, { "orOf", 1, 1, 0 }, { "orOf", 0, 1, 1 }, { "notOf", 0, 1, 0 }, { "notOf", 2, 20, 0 }, { "notOf", 1, 10, 0 } })
    {
        *calls = 0;
        EXPECT_EQ (c.function (t.function).call<int> (t.a), t.result) << t.function << " " << t.a;
        EXPECT_EQ (*calls, t.calls) << t.function << " " << t.a;
    }

    // Values other than 0 and 1 count as true, and the operands keep their values.
    EXPECT_EQ (c.function ("both").call<int> (2, 3), 2311);
    // The decimal places hold a, b, a && b and a || b. For 2 and 3 this is 2000 + 300 + 10 + 1 =
    // 2311; for 0 and 5 it is 0 + 500 + 0 + 1 = 501.
    EXPECT_EQ (c.function ("both").call<int> (0, 5), 501);
    EXPECT_EQ (c.function ("both").call<int> (0, 0), 0);

    EXPECT_EQ (FlowCompile ("int f(float x){\n return !x; }").error(), "Line 2: Wrong type for logic operation");

    // The ternary's type is the false value's; the other value is converted to it.
    FlowCompile t ("float toFloat(int c, int i, float f){ return c ? i : f; }\nint toInt(int c, float f, int i){ return c ? f : i; }");
    ASSERT_EQ (t.error(), "");
    ASSERT_NE (t.findNode<Operations::TernaryOp> ("toFloat"), nullptr);
    EXPECT_EQ (t.findNode<Operations::TernaryOp> ("toFloat")->getType(), Types::Float);
    EXPECT_EQ (t.findNode<Operations::TernaryOp> ("toInt")->getType(), Types::Integer);
    EXPECT_EQ (t.function ("toFloat").call<float> (1, 3, 0.5f), 3.0f);
    EXPECT_EQ (t.function ("toFloat").call<float> (0, 3, 0.5f), 0.5f);
    // The selected float is converted to the int type of the false value, which cuts 2.75 down to
    // 2.
    EXPECT_EQ (t.function ("toInt").call<int> (1, 2.75f, 9), 2);
    EXPECT_EQ (t.function ("toInt").call<int> (0, 2.75f, 9), 9);
}

// Checks the errors for conditions, returns, break and continue, then the order of the blocks an
// if produces, and last that a return writes a changed class variable back to memory.
TEST (ControlFlow, IfAndReturnChecksAndLayout)
{
    struct Case
    {
        const char* code;
        const char* error;
    };

    for (auto t : { Case { "int f(float x){\n if (x) { return 1; } return 0; }", "Line 2: Condition must be boolean expression" },
                    { "int f(){\n return; }", "Line 2: function must return a value" },
                    { "int f(int x){ if (x) { x = 1; } else {\n return 2; } }", "Line 1: function must return a value" },
                    { "void f(){\n return 1; }", "Line 2: Can't return a value from a void function." },
                    { "void f(){\n break; }", "Line 2: a break may only be used within a loop or switch" },
                    { "void f(){ if (1) {\n continue; } return; }", "Line 2: a continue may only be used within a loop or switch" } })
    {
        EXPECT_EQ (FlowCompile (t.code).error(), t.error) << t.code;
    }

    // The false branch is laid out behind the test, the true branch after it; a constant
    // condition is still tested.
    FlowCompile c ("int c = 0;\n"
                   "int pick(int a){ if (a > 2) { return 10; } else { return 20; } }\n"
                   "int constant(){ if (1) { return 3; } return 4; }\n"
                   "int member(){ c = c + 5; return c; }");
    ASSERT_EQ (c.error(), "");
    EXPECT_EQ (c.function ("pick").call<int> (3), 10);
    EXPECT_EQ (c.function ("pick").call<int> (2), 20);
    EXPECT_EQ (c.function ("constant").call<int>(), 3);

    // indexOf() gives -1 for a label that is not there. Checking test for that is enough, since
    // the chain of < then requires the other two to lie behind it.
    auto pick = c.section ("int pick(");
    auto test = pick.indexOf ("Branch test");
    auto falseBranch = pick.indexOf ("false branch");
    auto trueBranch = pick.indexOf ("true branch");
    EXPECT_TRUE (test >= 0 && test < falseBranch && falseBranch < trueBranch) << pick;
    // The jump on a non-zero condition comes directly after the test. It has to skip the false
    // branch, which follows it; when it is not taken, execution runs on into that branch.
    EXPECT_TRUE (pick.fromFirstOccurrenceOf ("Branch test", false, false).trimStart().startsWith ("jnz ")) << pick;

    auto constant = c.section ("int constant(");
    EXPECT_TRUE (constant.contains ("cmp ") && constant.contains ("jnz ")) << constant;

    // Returning a class variable stores its changed register before the return.
    auto* data = c.data<int> ("c");
    EXPECT_EQ (c.function ("member").call<int>(), 5);
    // The second call starts from the 5 the first one left in memory, so 10 shows that the value
    // was stored and not just returned from a register.
    EXPECT_EQ (c.function ("member").call<int>(), 10);
    EXPECT_EQ (*data, 10);
    auto member = c.section ("int member(");
    auto write = member.indexOf ("Write class variable ");
    EXPECT_TRUE (write >= 0 && write < member.lastIndexOf ("ret")) << member;
}

// Checks which element types a loop accepts, when it may skip reading the element, and where class
// variables used in the body are loaded and stored.
TEST (ControlFlow, LoopIteratorTypesAndLoads)
{
    struct Case
    {
        const char* code;
        const char* error;
    };

    for (auto t : { Case { "span<float, 4> s;\nvoid f(){ for (double x : s)\n { x = 1.0; } }", "Line 2: iterator type mismatch: double expected: float" },
                    { "void f(block b){\n for (int x : b) { x = 1; } }", "Line 2: Illegal iterator type" },
                    { "dyn<int> d;\nvoid f(){\n for (float x : d) { x = 1.0f; } }", "Line 3: iterator type mismatch: float expected: int" } })
    {
        EXPECT_EQ (FlowCompile (t.code).error(), t.error) << t.code;
    }

    FlowCompile c ("span<float, 8> s = { 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f };\n"
                   "void overwrite(){ for (auto& x : s) { x = 0.5f; } }\n"
                   "void twice(){ for (auto& x : s) { x = x * 2.0f; } }\n"
                   "void some(int c){ for (auto& x : s) { if (c > 0) { x = 9.0f; } } }\n"
                   "void blockLoop(block b){ for (auto& x : b) { x = 1.0f; } }");
    ASSERT_EQ (c.error(), "");

    // The body opens by assigning x a value that does not depend on x, so the old element is never
    // needed and loadIterator is false. In twice the right side reads x, so the element must be
    // loaded first. auto& takes the element type, float for the span as well as for the block.
    auto* overwrite = c.findNode<Operations::Loop> ("overwrite");
    ASSERT_NE (overwrite, nullptr);
    EXPECT_EQ (overwrite->iterator.typeInfo.getType(), Types::Float);
    EXPECT_EQ (overwrite->loopKind, Operations::Loop::Span);
    EXPECT_FALSE (overwrite->loadIterator);
    EXPECT_TRUE (c.findNode<Operations::Loop> ("twice")->loadIterator);
    EXPECT_EQ (c.findNode<Operations::Loop> ("blockLoop")->iterator.typeInfo.getType(), Types::Float);
    EXPECT_EQ (c.findNode<Operations::Loop> ("blockLoop")->loopKind, Operations::Loop::Block);

    // An overwrite that does not open the body may not run on every pass: the element is read.
    EXPECT_TRUE (c.findNode<Operations::Loop> ("some")->loadIterator);

    // An element load reads through the element pointer, constants come from the pool.
    auto loads = [&c] (const char* name) {
        // Keeps only the text between the loop's markers. The pattern is a memory operand behind a
        // comma, which makes it a source; a store has its memory operand in front of the comma and
        // does not match.
        auto body = c.section (name).fromFirstOccurrenceOf ("loop_span {", false, false).upToFirstOccurrenceOf ("loop_span }", false, false);
        return body.contains (", dword ptr [r");
    };

    EXPECT_FALSE (loads ("void overwrite(")) << c.section ("void overwrite(");
    EXPECT_TRUE (loads ("void twice(")) << c.section ("void twice(");

    // The calls below build on each other: twice turns 1 to 8 into 2 to 16, some first leaves them
    // alone and then sets them to 9, and overwrite ends with 0.5 everywhere.
    auto* s = c.data<float> ("s");
    c.function ("twice").call<void>();
    EXPECT_EQ (s[0], 2.0f);
    EXPECT_EQ (s[7], 16.0f);
    // With 0 the assignment is skipped on every pass. Element 3 must then still hold 8, its
    // starting 4 doubled by the call before.
    c.function ("some").call<void> (0);
    EXPECT_EQ (s[3], 8.0f) << "the element was stored without being read";
    c.function ("some").call<void> (1);
    EXPECT_EQ (s[3], 9.0f);
    c.function ("overwrite").call<void>();

    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (s[i], 0.5f);

    // A class variable the body uses is read once before the loop and stays in its register;
    // what the body changes is stored on every path, a break's too.
    FlowCompile state ("span<float, 4> s = { 1.0f, 2.0f, 3.0f, 4.0f };\nfloat z = 0.0f;\nint hits = 0;\n"
                       "void smooth(){ for (auto& x : s) { z = z + 0.5f * (x - z); x = z; } }\n"
                       "void stopAt(float limit){ for (auto& x : s) { hits += 1; if (x > limit) { break; } } }");
    ASSERT_EQ (state.error(), "");
    auto smooth = state.section ("void smooth(");
    auto loopStart = smooth.indexOf ("loop_span {");
    // A second load in this pattern would mean that z is fetched from memory again within the loop
    // instead of staying in its register.
    EXPECT_EQ (flowCount (smooth.substring (loopStart), ", dword ptr [r"), 1) << "only the element is read inside" << smooth;
    state.function ("smooth").call<void>();
    auto* z = state.data<float> ("z");
    auto* smoothed = state.data<float> ("s");
    // Follows the script's formula step by step, with z carried from one element to the next: the
    // second step is 0.5 + 0.5 * (2 - 0.5) = 1.25. The values are exact in binary, so they can be
    // compared without a tolerance.
    float expectedZ = 0.0f, expectedElements[4];

    for (int i = 0; i < 4; ++i)
        expectedElements[i] = expectedZ = expectedZ + 0.5f * ((float) (i + 1) - expectedZ);

    EXPECT_EQ (*z, expectedZ);
    EXPECT_EQ (std::vector<float> (smoothed, smoothed + 4), std::vector<float> (expectedElements, expectedElements + 4));

    // The elements are now 0.5, 1.25, 2.125, 3.0625: the first call stops at the third.
    auto* hits = state.data<int> ("hits");
    state.function ("stopAt").call<void> (1.5f);
    EXPECT_EQ (*hits, 3);
    // No element exceeds 10, so this call makes four passes and adds them to the 3 that the break
    // path stored.
    state.function ("stopAt").call<void> (10.0f);
    EXPECT_EQ (*hits, 7);
}

// Checks the number of passes and the elements touched for spans, blocks and dyns, including empty
// ranges, and what break, continue and return do to an element that was just changed.
TEST (ControlFlow, LoopsWalkTheirRangeAndNothingBeyond)
{
    FlowCompile c ("span<int, 4> s = { 1, 2, 3, 4 };\n"
                   "span<float, 4> f = { 1.0f, 2.0f, 3.0f, 4.0f };\n"
                   "span<double, 8> values = { 1.0, 2.0, 4.0, 8.0, 16.0, 32.0, 64.0, 128.0 };\n"
                   "dyn<double> d;\n"
                   "int runs = 0;\n"
                   "void doubleAll(){ for (auto& x : s) { x = x * 2; } }\n"
                   "int sum(){ int t = 0; for (auto x : s) { t += x; } return t; }\n"
                   "void count(block b){ for (auto& x : b) { runs += 1; x = x + 1.0f; } }\n"
                   "double dynSum(){ double t = 0.0; for (auto& x : d) { runs += 1; t += x; } return t; }\n"
                   "void breakAt(){ for (auto& x : f) { x = x + 10.0f; if (x > 12.0f) { break; } } }\n"
                   "void continueAt(){ for (auto& x : f) { x = x + 10.0f; if (x > 11.0f) { continue; } x = 0.0f; } }\n"
                   "int firstAfter(){ for (auto& x : s) { x = x + 1; } int first = 0; int seen = 0; for (auto x : s) { if (seen == 0) { first = x; } seen = 1; } return first; }\n"
                   "int returnInside(){ for (auto& x : s) { x = 7; return 1; } return 0; }");
    ASSERT_EQ (c.error(), "");
    // These pointers stay in use while the functions change the data in turn. doubleAll leaves s
    // at 2, 4, 6, 8, sum relies on that for its 20, and firstAfter and returnInside at the end of
    // the test go on from the same values.
    auto* s = c.data<int> ("s");
    auto* f = c.data<float> ("f");
    auto* runs = c.data<int> ("runs");

    // Every element written is stored, a loop that only reads stores nothing.
    c.function ("doubleAll").call<void>();
    EXPECT_EQ (std::vector<int> (s, s + 4), std::vector<int> ({ 2, 4, 6, 8 }));
    EXPECT_EQ (c.function ("sum").call<int>(), 20);
    // A closing bracket followed by a comma marks a memory operand in first place, the
    // destination. The listing is static text, so one match in doubleAll stands for the single
    // store that runs on all four passes.
    auto stores = [] (const juce::String& text) { return flowCount (text, "], "); };
    EXPECT_EQ (stores (c.section ("int sum(").fromFirstOccurrenceOf ("loop_span {", false, false).upToFirstOccurrenceOf ("loop_span }", false, false)), 0) << c.section ("int sum(");
    EXPECT_EQ (stores (c.section ("void doubleAll(").fromFirstOccurrenceOf ("loop_span {", false, false).upToFirstOccurrenceOf ("loop_span }", false, false)), 1) << c.section ("void doubleAll(");

    // A block runs over the low 28 bits of its count; none at all without elements.
    std::vector<float> samples (512, 0.0f);

    struct BlockCase
    {
        // The raw word as it lies in the block, so a case can set bits above the count.
        juce::uint32 countWord;
        float* data;
        int runs;
    };

    // The second word has its top four bits set and still gives 512 passes. 0x10000000 has its low
    // 28 bits clear, so nothing runs and the null pointer is not read. The last case covers a
    // single element at the very end of the data.
    for (auto t : { BlockCase { 512, samples.data(), 512 }, { 0xF0000000u | 512u, samples.data(), 512 }, { 0x10000000u, nullptr, 0 }, { 0, nullptr, 0 }, { 1, samples.data() + 511, 1 } })
    {
        auto block = TypedValue::makeBlock (t.data, 0);
        // The block is made with count 0 and then gets the full word copied to byte offset 4,
        // where its count lies. The object has to stay alive over the call, as the function gets
        // the address of its data.
        std::memcpy (static_cast<char*> (block.getDataPointer()) + 4, &t.countWord, 4);
        *runs = 0;
        c.function ("count").call<void> (block.getDataPointer());
        EXPECT_EQ (*runs, t.runs) << std::hex << t.countWord;
    }

    // The two cases with 512 elements add 1 to each sample. The last case starts at sample 511 and
    // raises just that one again, so it ends at 3.
    EXPECT_EQ (samples[0], 2.0f);
    EXPECT_EQ (samples[511], 3.0f);

    // A dyn over the span of 8 doubles steps 8 bytes; empty, null or negative it runs nothing.
    struct DynRecord
    {
        // Laid directly over the dyn's memory in the class data, so the field order and sizes must
        // match it: an int, the element count at offset 4, then the pointer.
        int zero, count;
        void* data;
    };

    auto* dyn = c.data<DynRecord> ("d");
    auto* values = c.data<double> ("values");

    for (auto t : { DynRecord { 0, 8, values }, { 0, 0, nullptr }, { 0, -3, values }, { 0, 3, values + 5 } })
    {
        *dyn = t;
        *runs = 0;
        // The C++ loop does not run for a count of 0 or -3, so the null pointer is not read and
        // the expected sum stays 0. Three elements from index 5 give 32 + 64 + 128 = 224, which
        // also needs the right step of 8 bytes.
        auto expected = 0.0;

        for (int i = 0; i < t.count; ++i)
            expected += static_cast<double*> (t.data)[i];

        EXPECT_EQ (c.function ("dynSum").call<double>(), expected) << t.count;
        EXPECT_EQ (*runs, juce::jmax (0, t.count));
    }

    // break leaves without storing the element it changed, continue stores it.
    c.function ("breakAt").call<void>();
    // The first two elements become 11 and 12, neither above 12, and are stored. The third becomes
    // 13 in its register and breaks, so memory keeps 3, and the fourth is not reached.
    EXPECT_EQ (std::vector<float> (f, f + 4), std::vector<float> ({ 11.0f, 12.0f, 3.0f, 4.0f }));
    // breakAt changed the first two elements, so the starting values are put back before the next
    // function runs.
    std::vector<float> start { 1.0f, 2.0f, 3.0f, 4.0f };
    std::copy (start.begin(), start.end(), f);
    c.function ("continueAt").call<void>();
    // 1 becomes 11, which is not above 11, so the pass goes on and sets it to 0. The other three
    // take the continue, and their raised values must reach memory.
    EXPECT_EQ (std::vector<float> (f, f + 4), std::vector<float> ({ 0.0f, 12.0f, 13.0f, 14.0f }));

    // Spans and dyns passed by reference are walked through the address they arrive as.
    FlowCompile arguments ("float spanSum(span<float, 8>& a){ float t = 0.0f; for (auto& x : a) { t += x; x = 0.0f; } return t; }\n"
                           "float dynSum(dyn<float>& d){ float t = 0.0f; for (auto x : d) { t += x; } return t; }");
    ASSERT_EQ (arguments.error(), "");
    float eight[8] = { 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f };
    DynRecord view { 0, 3, eight + 5 };
    // Runs before spanSum, which clears the array. The view covers the last three elements: 6 + 7
    // + 8 = 21.
    EXPECT_EQ (arguments.function ("dynSum").call<float> ((void*) &view), 21.0f);
    EXPECT_EQ (arguments.function ("spanSum").call<float> ((void*) eight), 36.0f);
    EXPECT_EQ (std::vector<float> (eight, eight + 8), std::vector<float> (8, 0.0f));

    // The loop walks a pointer of its own: the next loop over the same span starts at element
    // 0; a return inside a loop stores the element it changed.
    EXPECT_EQ (c.function ("firstAfter").call<int>(), 3);
    // firstAfter left s at 3, 5, 7, 9. The return ends the very first pass, so element 0 becomes 7
    // and element 1 keeps its 5.
    EXPECT_EQ (c.function ("returnInside").call<int>(), 1);
    EXPECT_EQ (s[0], 7);
    EXPECT_EQ (s[1], 5);
}

// Two loops over the same data must not hold stale copies of an element in registers. Each script
// function is compared with the same nested loop in C++, where the iterators are real references.
TEST (ControlFlow, NestedLoopsOverOneSpanSeeEachOthersWrites)
{
    // Each iterator is a reference to its element: a loop inside another over the same data
    // sees what the outer one wrote, and the outer one sees what the inner one wrote, whatever
    // path the outer body takes afterwards.
    FlowCompile c ("span<float, 3> s = { 1.0f, 2.0f, 3.0f };\nspan<int, 3> n = { 1, 2, 3 };\nspan<float, 3> t = { 1.0f, 2.0f, 3.0f };\n"
                   "float afterInner(int c){ for (auto& a : s) { for (auto& b : s) { b = b + 10.0f; } a = a + 1.0f; } return 0.0f; }\n"
                   "float returnInside(int c){ for (auto& a : s) { for (auto& b : s) { b = b * 2.0f; } if (c > 0) { return a; } else { a = 0.5f; } } return -1.0f; }\n"
                   "float writtenBefore(int c){ float sum = 0.0f; for (auto& a : s) { a = a * 3.0f; for (auto& b : s) { sum += b; } } return sum; }\n"
                   "float readInside(int c){ float sum = 0.0f; for (auto& a : s) { for (auto& b : s) { b = b + 1.0f; sum += a; } } return sum; }\n"
                   "float countUp(int c){ for (auto& a : n) { for (auto& b : n) { b += a; ++a; } } return 0.0f; }\n"
                   "float breakAfter(int c){ for (auto& a : n) { a = a + 5; for (auto& b : n) { b = b * 2; } if (c > 0) { break; } } return 0.0f; }\n"
                   "float apart(int c){ for (auto& a : s) { for (auto& b : t) { b = b + a; } a = a + 1.0f; } return 0.0f; }\n"
                   "void viaArgument(span<float, 3>& r){ for (auto& a : r) { for (auto& b : s) { b = b + 10.0f; } a = a + 1.0f; } }\n"
                   "void viaBlock(block x){ for (auto& a : x) { for (auto& b : x) { b = b + 10.0f; } a = a + 1.0f; } }");
    ASSERT_EQ (c.error(), "");
    auto* s = c.data<float> ("s");
    auto* n = c.data<int> ("n");
    auto* t = c.data<float> ("t");

    struct Case
    {
        const char* name;
        int argument;
        // One signature for every case: the three arrays the scripts use and the int argument. The
        // script functions return a float even where it carries nothing, so a single call form
        // fits them all.
        std::function<float (float*, int*, float*, int)> reference;
    };

    // readInside shows the effect best. Its second outer pass starts with a at 3; the inner loop
    // raises that same element to 4 at its second step, so the pass adds 3 + 4 + 4. A copy of a
    // kept in a register would add 3 three times.
    const Case cases[] = {
        { "afterInner", 0, [] (float* s, int*, float*, int) { for (auto& a : flowThree (s)) { for (auto& b : flowThree (s)) b = b + 10.0f; a = a + 1.0f; } return 0.0f; } },
        { "returnInside", 1, [] (float* s, int*, float*, int c) { for (auto& a : flowThree (s)) { for (auto& b : flowThree (s)) b = b * 2.0f; if (c > 0) return a; a = 0.5f; } return -1.0f; } },
        { "returnInside", 0, [] (float* s, int*, float*, int c) { for (auto& a : flowThree (s)) { for (auto& b : flowThree (s)) b = b * 2.0f; if (c > 0) return a; a = 0.5f; } return -1.0f; } },
        { "writtenBefore", 0, [] (float* s, int*, float*, int) { float sum = 0.0f; for (auto& a : flowThree (s)) { a = a * 3.0f; for (auto& b : flowThree (s)) sum += b; } return sum; } },
        { "readInside", 0, [] (float* s, int*, float*, int) { float sum = 0.0f; for (auto& a : flowThree (s)) for (auto& b : flowThree (s)) { b = b + 1.0f; sum += a; } return sum; } },
        { "countUp", 0, [] (float*, int* n, float*, int) { for (auto& a : flowThree (n)) for (auto& b : flowThree (n)) { b += a; ++a; } return 0.0f; } },
        { "breakAfter", 0, [] (float*, int* n, float*, int c) { for (auto& a : flowThree (n)) { a = a + 5; for (auto& b : flowThree (n)) b = b * 2; if (c > 0) break; } return 0.0f; } },
        { "breakAfter", 1, [] (float*, int* n, float*, int c) { for (auto& a : flowThree (n)) { a = a + 5; for (auto& b : flowThree (n)) b = b * 2; if (c > 0) break; } return 0.0f; } },
        { "apart", 0, [] (float* s, int*, float* t, int) { for (auto& a : flowThree (s)) { for (auto& b : flowThree (t)) b = b + a; a = a + 1.0f; } return 0.0f; } },
    };

    // Gives the class data and the C++ copies the same 1, 2, 3. It has to run before each case,
    // since the cases change the arrays in place.
    auto reset = [] (float* fs, int* is, float* ts) {
        const float start[] = { 1.0f, 2.0f, 3.0f };
        std::copy (start, start + 3, fs);
        std::copy (start, start + 3, ts);
        is[0] = 1;
        is[1] = 2;
        is[2] = 3;
    };

    for (auto& k : cases)
    {
        // The reference works on these local arrays while the compiled function works on the class
        // data, so neither run can affect the other.
        float es[3], et[3];
        int en[3];
        reset (es, en, et);
        reset (s, n, t);
        auto want = k.reference (es, en, et, k.argument);
        EXPECT_EQ (c.function (k.name).call<float> (k.argument), want) << k.name << " " << k.argument;
        // All three arrays are compared for every case, so a write that lands in an array the
        // function does not use is noticed too.
        EXPECT_EQ (std::vector<float> (s, s + 3), std::vector<float> (es, es + 3)) << k.name << " " << k.argument;
        EXPECT_EQ (std::vector<int> (n, n + 3), std::vector<int> (en, en + 3)) << k.name << " " << k.argument;
        EXPECT_EQ (std::vector<float> (t, t + 3), std::vector<float> (et, et + 3)) << k.name << " " << k.argument;
    }

    // A span argument or a block may hold the data another loop walks.
    reset (s, n, t);
    // The argument is the span that the inner loop walks by name. The passes give 12, 12, 13, then
    // 22, 23, 23, and then 32, 33, 34: each adds 10 to everything and 1 to the outer element.
    c.function ("viaArgument").call<void> ((void*) s);
    EXPECT_EQ (std::vector<float> (s, s + 3), std::vector<float> ({ 32.0f, 33.0f, 34.0f }));
    std::vector<float> samples { 1.0f, 2.0f, 3.0f };
    // The block refers to the vector's own memory, so the results are read back from samples
    // directly.
    auto block = TypedValue::makeBlock (samples.data(), 3);
    c.function ("viaBlock").call<void> (block.getDataPointer());
    EXPECT_EQ (samples, std::vector<float> ({ 32.0f, 33.0f, 34.0f }));

    // Loops over data apart keep each element in a register for the whole pass: the inner
    // body reads only its own element.
    auto inner = c.section ("float apart(").fromLastOccurrenceOf ("loop_span {", false, false).upToFirstOccurrenceOf ("loop_span }", false, false);
    EXPECT_EQ (flowCount (inner, ", dword ptr [r"), 1) << c.section ("float apart(");
}

// Here the loop's data is changed behind the iterator, by calls, references, struct functions and
// subscripts. Each case runs in code for both calling conventions, because a call preserves
// different registers in each.
TEST (ControlFlow, LoopsOverASpanSeeWritesOfCallsAndSubscriptsInBothConventions)
{
    // A call that writes the span, by its name, through a reference or from a struct's function,
    // and a subscript of the span inside a loop over it: the iterator is a reference to its
    // element, so neither undoes the other's write, and a break keeps what was written before it.
    const juce::String code ("span<float, 3> s = { 1.0f, 2.0f, 3.0f };\nspan<int, 3> n = { 1, 2, 3 };\nspan<float, 3> t = { 1.0f, 2.0f, 3.0f };\n"
                             "void bumpAll(float d){ s[0] = s[0] + d; s[1] = s[1] + d; s[2] = s[2] + d; }\n"
                             "void viaRef(span<float, 3>& r, float d){ r[1] = r[1] + d; }\n"
                             "float first(){ return s[0]; }\n"
                             "float callAfter(int c){ for (auto& a : s) { a = a + 1.0f; bumpAll(10.0f); } return 0.0f; }\n"
                             "float calleeReads(int c){ float sum = 0.0f; for (auto& a : s) { a = a * 2.0f; sum += first(); } return sum; }\n"
                             "float readAfterCall(int c){ float sum = 0.0f; for (auto& a : s) { bumpAll(1.0f); sum += a; } return sum; }\n"
                             "float refArgument(int c){ for (auto& a : s) { a = a + 1.0f; viaRef(s, 5.0f); } return 0.0f; }\n"
                             "float indexWrite(int c){ for (auto& a : s) { a = a + 1.0f; s[1] = s[1] * 3.0f; } return 0.0f; }\n"
                             "float indexRead(int c){ float sum = 0.0f; for (auto& a : s) { a = a * 2.0f; sum += s[1]; } return sum; }\n"
                             "float intIndex(int c){ for (auto& k : n) { k = k + 1; n[2] = n[2] * 2; } return 0.0f; }\n"
                             "float breakAfterCall(int c){ for (auto& a : s) { a = a + 1.0f; bumpAll(0.5f); if (c > 0) { break; } } return 0.0f; }\n"
                             "float apart(int c){ for (auto& a : s) { a = Math.abs(a) + 1.0f; t[1] = a; } return 0.0f; }\n"
                             "struct Bumper { float k = 0.0f; void bumpS(float d){ s[1] = s[1] + d; } };\nBumper bumper;\nspan<Bumper, 2> bumpers;\n"
                             "float memberCall(int c){ for (auto& a : s) { a = a + 1.0f; bumper.bumpS(5.0f); } return 0.0f; }\n"
                             "float elementMemberCall(int c){ float sum = 0.0f; for (auto& a : s) { bumpers[1].bumpS(5.0f); a = a * 2.0f; sum += a; } return sum; }");

    struct Case
    {
        const char* name;
        int argument;
        std::function<float (float*, int*, float*, int)> reference;
    };

    // The C++ counterpart of the script's bumpAll(), with the span passed in, as the reference
    // runs on its own array. The cases that need it capture a copy.
    auto bumpAll = [] (float* s, float d) {
        for (int i = 0; i < 3; ++i)
            s[i] = s[i] + d;
    };

    // In callAfter the first pass raises element 0 to 2 and the call makes the span 12, 12, 13;
    // writing the 2 back later would lose the call's work. In elementMemberCall the second pass
    // raises s[1] from 7 to 12 before it is doubled to 24, so the element must be read after the
    // call. breakAfterCall with 1 must leave 2.5 in element 0.
    const Case cases[] = {
        { "callAfter", 0, [bumpAll] (float* s, int*, float*, int) { for (auto& a : flowThree (s)) { a = a + 1.0f; bumpAll (s, 10.0f); } return 0.0f; } },
        { "calleeReads", 0, [] (float* s, int*, float*, int) { float sum = 0.0f; for (auto& a : flowThree (s)) { a = a * 2.0f; sum += s[0]; } return sum; } },
        { "readAfterCall", 0, [bumpAll] (float* s, int*, float*, int) { float sum = 0.0f; for (auto& a : flowThree (s)) { bumpAll (s, 1.0f); sum += a; } return sum; } },
        { "refArgument", 0, [] (float* s, int*, float*, int) { for (auto& a : flowThree (s)) { a = a + 1.0f; s[1] = s[1] + 5.0f; } return 0.0f; } },
        { "indexWrite", 0, [] (float* s, int*, float*, int) { for (auto& a : flowThree (s)) { a = a + 1.0f; s[1] = s[1] * 3.0f; } return 0.0f; } },
        { "indexRead", 0, [] (float* s, int*, float*, int) { float sum = 0.0f; for (auto& a : flowThree (s)) { a = a * 2.0f; sum += s[1]; } return sum; } },
        { "intIndex", 0, [] (float*, int* n, float*, int) { for (auto& k : flowThree (n)) { k = k + 1; n[2] = n[2] * 2; } return 0.0f; } },
        { "breakAfterCall", 0, [bumpAll] (float* s, int*, float*, int c) { for (auto& a : flowThree (s)) { a = a + 1.0f; bumpAll (s, 0.5f); if (c > 0) break; } return 0.0f; } },
        { "breakAfterCall", 1, [bumpAll] (float* s, int*, float*, int c) { for (auto& a : flowThree (s)) { a = a + 1.0f; bumpAll (s, 0.5f); if (c > 0) break; } return 0.0f; } },
        { "memberCall", 0, [] (float* s, int*, float*, int) { for (auto& a : flowThree (s)) { a = a + 1.0f; s[1] = s[1] + 5.0f; } return 0.0f; } },
        { "elementMemberCall", 0, [] (float* s, int*, float*, int) { float sum = 0.0f; for (auto& a : flowThree (s)) { s[1] = s[1] + 5.0f; a = a * 2.0f; sum += a; } return sum; } },
        { "apart", 0, [] (float* s, int*, float* t, int) { for (auto& a : flowThree (s)) { a = std::abs (a) + 1.0f; t[1] = a; } return 0.0f; } },
    };

    auto reset = [] (float* fs, int* is, float* ts) {
        const float start[] = { 1.0f, 2.0f, 3.0f };
        std::copy (start, start + 3, fs);
        std::copy (start, start + 3, ts);
        is[0] = 1;
        is[1] = 2;
        is[2] = 3;
    };

    for (auto convention : { CallingConvention::SystemV, CallingConvention::Win64 })
    {
        // Each convention gets a compile of its own, with its own class data, so the data pointers
        // are fetched again as well.
        FlowCompile c (code, convention);
        ASSERT_EQ (c.error(), "");
        auto* s = c.data<float> ("s");
        auto* n = c.data<int> ("n");
        auto* t = c.data<float> ("t");

        for (auto& k : cases)
        {
            float es[3], et[3];
            int en[3];
            reset (es, en, et);
            reset (s, n, t);
            auto want = k.reference (es, en, et, k.argument);
            // The raw entry is cast by hand because the caller must use the convention the code
            // was compiled for. The int arrives in edi under System V and in ecx under Win64, and
            // ms_abi makes the C++ compiler call it the second way; the plain cast uses the
            // build's default.
            auto* entry = c.function (k.name).function;
            ASSERT_NE (entry, nullptr) << k.name;
            auto got = convention == CallingConvention::Win64 ? reinterpret_cast<float (__attribute__ ((ms_abi))*) (int)> (entry) (k.argument)
                                                              : reinterpret_cast<float (*) (int)> (entry) (k.argument);
            auto where = juce::String (k.name) + " " + juce::String (k.argument) + " win64=" + juce::String ((int) (convention == CallingConvention::Win64));
            EXPECT_EQ (got, want) << where;
            EXPECT_EQ (std::vector<float> (s, s + 3), std::vector<float> (es, es + 3)) << where;
            EXPECT_EQ (std::vector<int> (n, n + 3), std::vector<int> (en, en + 3)) << where;
            EXPECT_EQ (std::vector<float> (t, t + 3), std::vector<float> (et, et + 3)) << where;
        }

        // A Math call and a write to a span of its own leave the element in its register for
        // the whole pass: it is read once.
        auto body = c.section ("float apart(").fromLastOccurrenceOf ("loop_span {", false, false).upToFirstOccurrenceOf ("loop_span }", false, false);
        EXPECT_EQ (flowCount (body, ", dword ptr [r"), 1) << c.section ("float apart(");
    }
}

// Checks how a budget stops running code: without steps at its entry a function returns zero at
// once, while a loop that runs out is left and the function carries on behind it.
TEST (ControlFlow, AStepBudgetEndsLoopsAndReturnsZeroAtTheEntry)
{
    // Each function entry and each loop back-edge takes one step.
    int steps = 0;
    // The compile is given the address of steps. The test can therefore set a new budget before
    // each call without compiling again, and read what is left afterwards.
    FlowCompile c ("span<int, 8> s = { 1, 2, 3, 4, 5, 6, 7, 8 };\nint runs = 0;\n"
                   "int spin(){ for (auto x : s) { runs += 1; } return 7; }\n"
                   "float half(float x){ return x * 0.5f; }",
                   hostCallingConvention(), &steps);
    ASSERT_EQ (c.error(), "");
    auto* runs = c.data<int> ("runs");

    struct Case
    {
        // left is the value of steps after the call. It stops at 0 and does not go negative.
        int budget, runs, result, left;
    };

    // The step at the last back-edge is taken before the end is tested.
    for (auto t : { Case { 100, 8, 7, 91 }, { 3, 3, 7, 0 }, { 1, 1, 7, 0 }, { 0, 0, 0, 0 } })
    {
        // With 100, the entry and eight back-edges take nine steps and leave 91. With 3, the entry
        // takes one and the first two back-edges the others; the third pass still counts its run,
        // then finds no step left and leaves the loop, and spin returns 7. With 0 the entry itself
        // fails, so nothing runs and the result is 0.
        steps = t.budget;
        *runs = 0;
        EXPECT_EQ (c.function ("spin").call<int>(), t.result) << t.budget;
        EXPECT_EQ (*runs, t.runs) << t.budget;
        EXPECT_EQ (steps, t.left) << t.budget;
    }

    steps = 0;
    // The zero must come back in the function's own return type, here a float. One step is enough
    // for the next call, as half has no loop.
    EXPECT_EQ (c.function ("half").call<float> (3.0f), 0.0f);
    steps = 1;
    EXPECT_EQ (c.function ("half").call<float> (3.0f), 1.5f);

    // Without a budget the code has no step checks.
    FlowCompile plain ("int f(){ return 1; }");
    // f has no loop or condition of its own, so a jle in its section could come only from a step
    // check.
    EXPECT_FALSE (plain.section ("int f(").contains ("jle")) << plain.listing();
}

// Covers a loop target that is a call replaced during compilation, once as the outermost loop and
// once nested in a loop over the same span.
TEST (ControlFlow, ALoopOverACallThatReplacesItselfCompiles)
{
    // toSimd() is replaced in the pass that types the loop's target: the loop must type the
    // replacement, not the call it freed; the class's other functions still work.
    const char* loops[] = {
        "for (auto& v : s.toSimd()) { v = v + v; }",
        "for (auto& a : s) { a = a + 1.0f; for (auto& v : s.toSimd()) { v = v + v; } }",
    };

    for (auto* loop : loops)
    {
        // g and f are compiled together as one class, so trouble while compiling f would show in
        // the error text or in g.
        FlowCompile c (juce::String ("span<float, 4> s = { 1.0f, 2.0f, 3.0f, 4.0f };\nint g(int c){ return c + 1; }\nfloat f(int c){ ") + loop + " return 0.0f; }");
        ASSERT_EQ (c.error(), "") << loop;
        auto* g = c.function ("g").function;
        ASSERT_NE (g, nullptr) << loop;
        // f is only compiled here; g is called to show that the object is usable. The plain cast
        // fits, because this compile uses the host's calling convention by default.
        EXPECT_EQ (reinterpret_cast<int (*) (int)> (g) (4), 5) << loop;
    }
}
