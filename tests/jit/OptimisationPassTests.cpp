/*
 * Compiles short scripts with chosen optimisation passes and checks the rewritten syntax tree, the
 * compile log and the values that the compiled code returns. A helper owns the scope, log,
 * compiler and compiled object, and prints a function's tree as compact text to compare with
 * expected strings. Several tests compile the same source again without passes and require equal
 * results, so a rewrite with the right shape but the wrong meaning still fails. Each source gets
 * its own helper, so passes and script globals do not leak from one case to the next.
 */
#include "CompilerFixtures.h"

#include "jit/BaseCompiler.h"
#include "jit/ClassCompiler.h"
#include "jit/Compiler.h"
#include "jit/GlobalScope.h"
#include "jit/JitObject.h"
#include "jit/Operations.h"
#include "jit/RootClassData.h"
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace xova;
using namespace xova::jit;

namespace
{
// Both the ids handed to the factory and the names the passes report. Tests that use the whole
// list register it in this order.
const juce::StringArray allPasses { "Inlining", "DeadCodeElimination", "BinaryOpOptimisation", "ConstantFolding" };

/** A class compiled with the given optimisations and its log. */
struct Optimised
{
    // An empty pass list gives the baseline build. A failed compile does not throw, so callers
    // look at error() before they call a function.
    Optimised (const juce::String& code, const juce::StringArray& passes)
    {
        // The passes go onto the scope before the compiler is created from it.
        for (auto& p : passes)
            global->addOptimization (p);

        front = std::make_unique<Compiler> (*global);
        // Attached before the compile in the next step, which is when the notes and warnings are
        // written; a later attachment would miss them.
        front->attachDebugHandler (&log);
        object = front->compileJitObject (code);
    }

    // The destructor body runs while the compiler and the log both still exist, so the compiler
    // lets go of the log's address before either is torn down.
    ~Optimised() { front->attachDebugHandler (nullptr); }

    juce::String error() { return front->getErrorMessage(); }
    FunctionInfo function (const char* name) const { return object.findFunction (name); }

    /** The body of the named function in a short form: operations in parentheses, the kinds
        of other nodes with their children in braces. */
    juce::String body (const juce::String& name)
    {
        auto* tree = front->getClassCompiler().getSyntaxTree();

        // A null tree makes the loop run zero times and so ends in "none". Just the direct
        // children of the root are searched, and the first function with this name and a body
        // wins.
        for (int i = 0; tree != nullptr && i < tree->getNumChildStatements(); ++i)
            if (auto* f = dynamic_cast<Operations::Function*> (tree->getChildStatement (i)); f != nullptr && f->data.id.getIdentifier().toString() == name && f->body != nullptr)
                return children (*f->body);

        return "none";
    }

    /** The else block of the first if of a function's body, or null. */
    const Operations::StatementBlock* elseBlockOfFirstIf (const juce::String& name)
    {
        auto* tree = front->getClassCompiler().getSyntaxTree();

        // Children of an if are its condition, its true branch and then the optional else, so more
        // than two children means that an else exists. An if without one is passed over, and the
        // search goes on to the next if among the direct statements of the body.
        for (int i = 0; tree != nullptr && i < tree->getNumChildStatements(); ++i)
            if (auto* f = dynamic_cast<Operations::Function*> (tree->getChildStatement (i)); f != nullptr && f->data.id.getIdentifier().toString() == name && f->body != nullptr)
                for (int j = 0; j < f->body->getNumChildStatements(); ++j)
                    if (auto* branch = dynamic_cast<Operations::IfStatement*> (f->body->getChildStatement (j)); branch != nullptr && branch->getNumChildStatements() > 2)
                        return dynamic_cast<const Operations::StatementBlock*> (branch->getChildStatement (2));

        return nullptr;
    }

    // A node without children gives an empty string, which is why an empty statement prints as
    // "Noop{}" and a call without arguments as "random()".
    static juce::String children (const Operations::Statement& s, int from = 0)
    {
        juce::StringArray parts;

        for (int i = from; i < s.getNumChildStatements(); ++i)
            parts.add (shape (s.getChildStatement (i)));

        return parts.joinIntoString ("; ");
    }

    // Recurses through children() and tries the node kinds in turn. For x / 4.0 after the rewrite,
    // the return statement prints its child, the operation prints both operands, and the result is
    // "return (x * 0.25)".
    static juce::String shape (const Operations::Statement* s)
    {
        using namespace Operations;

        if (s == nullptr)
            return "null";

        // The literal's text shows its type too: a float two prints as "2.f" and a double twelve
        // as "12.", so an expected string also pins the type a constant was folded in.
        if (auto* i = dynamic_cast<const Immediate*> (s))
            return i->value.toString();

        if (auto* v = dynamic_cast<const VariableReference*> (s))
            return v->id.id.getIdentifier().toString();

        if (auto* b = dynamic_cast<const BinaryOp*> (s))
            return "(" + shape (b->getChildStatement (0)) + " " + b->op + " " + shape (b->getChildStatement (1)) + ")";

        if (auto* c = dynamic_cast<const Compare*> (s))
            return "(" + shape (c->getChildStatement (0)) + " " + c->op + " " + shape (c->getChildStatement (1)) + ")";

        // An assignment keeps its value as child 0 and its target as child 1, so they are printed
        // in reverse to read like source code.
        if (auto* a = dynamic_cast<const Assignment*> (s))
        {
            // A plain assignment has the type "="; a compound one has the bare operator, so "*" is
            // printed as "*=".
            juce::String op (a->assignmentType);
            return shape (a->getChildStatement (1)) + (op == "=" ? " = " : " " + op + "= ") + shape (a->getChildStatement (0));
        }

        // Prints the function's last name alone, so Math.random() shows up without its "Math."
        // prefix.
        if (auto* call = dynamic_cast<const FunctionCall*> (s))
            return call->function.id.getIdentifier().toString() + "(" + children (*call) + ")";

        if (auto* r = dynamic_cast<const ReturnStatement*> (s))
            return "return " + children (*r);

        // Any kind without a branch above prints its own kind id, as in "Cast{k}" or
        // "StatementBlock{return 1}", so an unexpected node is visible in the comparison.
        return s->getKindId().toString() + "{" + children (*s) + "}";
    }

    // Members are destroyed in reverse order: the object, then the compiler, then the log, and the
    // scope last. The compiler refers to both the scope and the log, so they have to stay declared
    // above it.
    GlobalScope::Ptr global { new GlobalScope() };
    velmora::test::CompileLog log;
    // A pointer, because the compiler can be made only after the constructor body has registered
    // the passes.
    std::unique_ptr<Compiler> front;
    JitObject object;
};
} // namespace

TEST (JitOptimisationPasses, TheFactoryMakesTheFourPassesInOrder)
{
    for (auto& id : allPasses)
    {
        // The unique_ptr takes ownership of the new pass and deletes it at the end of each round.
        std::unique_ptr<BaseCompiler::OptimizationPassBase> pass (OptimisationPassFactory::create (id));
        ASSERT_NE (pass, nullptr) << id;
        EXPECT_EQ (pass->getName().toString(), id);
    }

    // An id the factory does not know gives null instead of some default pass.
    EXPECT_EQ (OptimisationPassFactory::create ("Unrolling"), nullptr);
}

// Rows with a null note show where a rewrite must hold back. Dividing by 4.0 becomes multiplying
// by the exact 0.25, but a third has no exact binary value and an int division truncates, so those
// two stay. 2 * x may swap its operands while 2 - x may not.
TEST (JitOptimisationPasses, RewritesShowInTheTreeAndTheLog)
{
    struct Case
    {
        const char* code;
        const char* body;
        // Null means that no log line is checked for this row, not that the log has to be empty.
        const char* note;
    };

    // Every function sits on line 1, so every note does.
    const Case cases[] = {
        { "double f(double x) { return x / 4.0; }", "return (x * 0.25)", "Replace division" },
        { "float f(float x) { return x / 0.5f; }", "return (x * 2.f)", "Replace division" },
        { "int f(int x) { return x / 4; }", "return (x / 4)", nullptr },
        { "double f(double x) { return x / 3.0; }", "return (x / 3.)", nullptr },
        { "double f(double x) { return x - 2.0; }", "return (x + -2.)", "Replace minus" },
        { "int f(int x) { return x - 3; }", "return (x + -3)", "Replace minus" },
        { "double f(double x) { return 3.0 * 4.0; }", "return 12.", "Folded binary op" },
        { "int f(int x) { return 1 < 2; }", "return 1", "Folded comparison" },
        { "int f(int x) { return 2 * x; }", "return (x * 2)", "Wrong order, swap them" },
        { "int f(int x) { return 2 - x; }", "return (2 - x)", nullptr },
        { "double f(double x) { return 2.0 / x; }", "return (2. / x)", nullptr },
        { "int f(int x, int y) { return x * y; }", "return (x * y)", nullptr },
        { "int f(int x, int y) { x = x + y; return x; }", "x += y; return x", "Replace + with self assignment" },
        { "int f(int x, int y) { x = x * 2; return x; }", "x *= 2; return x", "Replace * with self assignment" },
        { "int f(int x) { x = (x + 1) * 2; return x; }", "x = ((x + 1) * 2); return x", nullptr },
        { "int f(int x) { x -= 2; return x; }", "x += -2; return x", "Replace minus" },
        { "double f(double x) { x /= 4.0; return x; }", "x *= 0.25; return x", "Replace division" },
        { "double f(double x) { return Math.sin(0.0); }", "return 0.", "Remove const Math function call" },
        { "int f(int x) { return Math.max(3, 9); }", "return 9", "Remove const Math function call" },
        { "double f(double x) { return Math.PI; }", "return 3.141592653589793", "Remove const dot operator" },
        { "int f(int x) { if (1) return 4; else return 5; }", "return 4", "Remove dead branch" },
        { "int f(int x) { if (0) x = 4; return x; }", "Noop{}; return x", "Remove dead branch" },
        { "int f(int x) { return 0 && x; }", "return 0", "short-circuit constant && op" },
        { "int f(int x) { return 1 || x; }", "return 1", "short-circuit constant || op" },
        { "int f(int x) { return 2 || x; }", "return 1", "short-circuit constant || op" },
        { "int f(int x) { return 1 && (x > 2); }", "return (x > 2)", "removed constant condition in logic op" },
        { "int f(int x) { return 0 || (x > 2); }", "return (x > 2)", "removed constant condition in logic op" },
        { "int f(int x) { return (x > 2) && 0; }", "return 0", "short-circuit constant && op" },
        // A value that is no 0 or 1 is not the operation's value.
        { "int f(int x) { return 1 && x; }", "return (1 && x)", nullptr },
    };

    for (auto& c : cases)
    {
        Optimised o (c.code, allPasses);
        // An assertion rather than an expectation, so the first source that fails to compile ends
        // the test.
        ASSERT_EQ (o.error(), "") << c.code;
        EXPECT_EQ (o.body ("f"), c.body) << c.code;

        if (c.note != nullptr)
        {
            // Compares whole log lines, including the trailing newline, so a note that merely
            // contains the expected words does not count.
            EXPECT_TRUE (o.log.lines.contains ("-- Line 1: " + juce::String (c.note) + "\n")) << c.code << "\n"
                                                                                              << o.log.lines.joinIntoString ("");
        }

        // Every rewrite keeps the results (Math.PI compiles only folded).
        Optimised plain (c.code, {});

        // A failing baseline is accepted just for sources that name Math.PI. The round then ends,
        // as there is no baseline function to compare with.
        if (plain.error().isNotEmpty())
        {
            EXPECT_TRUE (juce::String (c.code).contains ("Math.PI")) << plain.error();
            continue;
        }

        // The inputs cover a negative value, zero and both sides of x > 2. For 2.0 / x at zero
        // both builds give infinity, which compares equal; a NaN would not.
        for (auto x : { -5, 0, 3, 7 })
        {
            // The call type is taken from the first word of the source, so a row has to start with
            // f's return type. A row that opened with anything else would land in the int branch.
            // The second argument is there for the functions that also take y.
            if (juce::String (c.code).startsWith ("double"))
                EXPECT_EQ (o.function ("f").call<double> ((double) x, (double) x), plain.function ("f").call<double> ((double) x, (double) x)) << c.code;
            else if (juce::String (c.code).startsWith ("float"))
                EXPECT_EQ (o.function ("f").call<float> ((float) x), plain.function ("f").call<float> ((float) x)) << c.code;
            else
                EXPECT_EQ (o.function ("f").call<int> (x, 2), plain.function ("f").call<int> (x, 2)) << c.code;
        }
    }
}

// The rows sit at the edges of the number types: int overflow, the lowest int divided by minus one
// (which a bare x86 idiv answers with a fault), infinity and NaN cast to int, and mixed int and
// double operands. No result is written down; the unfolded build supplies it.
TEST (JitOptimisationPasses, ConstantsFoldInTheTypeTheCodeComputesIn)
{
    // The folded function returns a constant, and what the unfolded code computes.
    const char* cases[] = {
        "int f() { return 2147483647 + 1; }",
        "int f() { return (0 - 2147483647 - 1) / (0 - 1); }",
        "int f() { return (0 - 2147483647 - 1) % (0 - 1); }",
        "int f() { return 7 / 2; }",
        "int f() { return 0 - 7 % 3; }",
        "int f() { return 1.5 + 2; }",
        "double f() { return 1 + 2.5; }",
        "float f() { return 0.1f * 3.0f; }",
        "int f() { return 2.5 < 3; }",
        "int f() { return 3 == 3.5; }",
        "int f() { return (int)(1e308 * 10.0); }",
        "int f() { return (int)((1e308 * 10.0) - (1e308 * 10.0)); }",
        "int f() { return (int)(0.0 - 1e308 * 10.0); }",
        "int f() { return (int)(-2.75); }",
        "double f() { return (1e308 * 10.0) - (1e308 * 10.0); }",
        "int f() { return 2 || 0; }",
        "int f() { return 3 && 4; }",
        "float f() { return (2.0f - (2.0f + 3.0f)) * 0.0f; }",
        "double f() { return (2.0 - 5.0) * 0.0; }",
        "double f() { return 0.1 + 0.2; }",
        "float f() { return 0.1f + 0.2f; }",
    };

    for (auto code : cases)
    {
        Optimised folded (code, allPasses);
        Optimised plain (code, {});
        ASSERT_EQ (folded.error(), "") << code;
        ASSERT_EQ (plain.error(), "") << code;
        // Operations, comparisons and calls print with a round bracket while casts use braces, so
        // a body without "(" has no arithmetic left in it.
        EXPECT_FALSE (folded.body ("f").containsAnyOf ("(")) << code << ": " << folded.body ("f");

        if (juce::String (code).startsWith ("int"))
            EXPECT_EQ (folded.function ("f").call<int>(), plain.function ("f").call<int>()) << code;
        else if (juce::String (code).startsWith ("float"))
        {
            // Bit for bit, so the sign of a zero counts.
            auto a = folded.function ("f").call<float>();
            auto b = plain.function ("f").call<float>();
            // Comparing with == would accept 0.0 for -0.0. For (2.0f - 5.0f) * 0.0f the result is
            // -0.0f, and a fold that dropped the sign differs in one bit.
            EXPECT_TRUE (std::memcmp (&a, &b, sizeof (a)) == 0) << code << ": " << a << " " << b;
        }
        else
        {
            auto a = folded.function ("f").call<double>();
            auto b = plain.function ("f").call<double>();
            // Two NaNs may differ in sign or payload, so any pair of them passes; infinity minus
            // infinity is the row that needs this.
            EXPECT_TRUE (std::memcmp (&a, &b, sizeof (a)) == 0 || (std::isnan (a) && std::isnan (b))) << code << ": " << a << " " << b;
        }
    }

    // A folded -0 keeps its sign where it meets a variable (folding alone leaves it on the left).
    for (auto code : { "float f(float x) { return ((2.0f - (2.0f + 3.0f)) * 0.0f) * x; }", "double f(double x) { return ((0.0 - 3.0) * 0.0) + x; }",
                       "float f(float x) { float y = 2.0f; y *= ((0.0f - 3.0f) * 0.0f) * x; return y; }" })
    {
        // Folding runs alone here, so no other pass moves the constant to the right-hand side.
        Optimised folded (code, { "ConstantFolding" });
        Optimised plain (code, {});
        ASSERT_EQ (folded.error(), "") << code;

        // Each input exposes a lost sign in a different row. With x = 1.0 the product -0.0f * x is
        // -0.0f, and with x = -0.0 the sum -0.0 + x is -0.0, where a folded +0.0 would give +0.0.
        for (double x : { 1.0, -0.0 })
        {
            if (juce::String (code).startsWith ("float"))
            {
                auto a = folded.function ("f").call<float> ((float) x);
                auto b = plain.function ("f").call<float> ((float) x);
                EXPECT_TRUE (std::memcmp (&a, &b, sizeof (a)) == 0) << code << " x=" << x << ": " << a << " " << b;
            }
            else
            {
                auto a = folded.function ("f").call<double> (x);
                auto b = plain.function ("f").call<double> (x);
                EXPECT_TRUE (std::memcmp (&a, &b, sizeof (a)) == 0) << code << " x=" << x << ": " << a << " " << b;
            }
        }
    }

    // A constant division by zero is an error where the code would trap or give infinity.
    for (auto code : { "int f() { return 5 / 0; }", "int f() { return 5 % (1 - 1); }", "double f(double x) { return x / 0.0; }", "double f(double x) { x /= 0.0; return x; }" })
    {
        Optimised o (code, allPasses);
        // Just the end of the message is compared, which leaves any text in front of it free. In 5
        // % (1 - 1) the divisor is not a literal zero; it becomes zero once the bracket is folded.
        EXPECT_TRUE (o.error().endsWith ("Division by zero")) << code << ": " << o.error();
    }
}

TEST (JitOptimisationPasses, UnusedLocalsGoWithAWarningAndKeepWhatTheirValueDoes)
{
    const char* code = "int c = 0;\nint bump() { c = c + 1; return c; }\n"
                       "float f(float p)\n{\nfloat x = 2.0f;\nint unused = bump();\nint k = 3;\np = 1.0f;\nc = 7;\nreturn p + (float)k;\n}";

    // Inlining is left out so that bump() can still be recognised as a call in the tree.
    Optimised o (code, { "DeadCodeElimination", "BinaryOpOptimisation", "ConstantFolding" });
    ASSERT_EQ (o.error(), "");
    EXPECT_TRUE (o.log.lines.contains ("WARNING: Unused variable float x\n")) << o.log.lines.joinIntoString ("");
    EXPECT_TRUE (o.log.lines.contains ("WARNING: Unused variable int unused\n"));
    // The count shows that neither k nor the overwritten parameter is reported as unused.
    EXPECT_EQ (o.log.linesStartingWith ("WARNING: Unused variable").size(), 2);

    // The store of x is gone, the call stays as a statement, the parameter and the class
    // variable keep theirs.
    EXPECT_EQ (o.body ("f"), "Noop{}; bump(); k = 3; p = 1.f; c = 7; return (p + Cast{k})");
    // The argument 5 is overwritten by 1, so the result is 1 + 3 = 4 on each call, whatever is
    // passed in.
    EXPECT_EQ (o.function ("f").call<float> (5.0f), 4.0f);
    EXPECT_EQ (o.function ("f").call<float> (5.0f), 4.0f);
    // Reads the class variable straight from the object's data. Had the store c = 7 been dropped,
    // the two calls of bump() would have left 2 here.
    EXPECT_EQ (*static_cast<int*> (o.object.getClass()->getRootData()->getDataPointer (NamespacedIdentifier ("c"))), 7);

    // k is written once and never changed: it could be const.
    EXPECT_FALSE (o.log.linesStartingWith ("WARNING: Line 7: const value is declared as non-const").isEmpty()) << o.log.lines.joinIntoString ("");
    EXPECT_TRUE (o.log.linesStartingWith ("WARNING: Line 8: const value").isEmpty());
}

TEST (JitOptimisationPasses, ACallThatGivesAnotherValueEachTimeIsNeverFolded)
{
    Optimised o ("float f() { return Math.random(); }", allPasses);
    ASSERT_EQ (o.error(), "");
    // A folded call would show a number in place of the name.
    EXPECT_EQ (o.body ("f"), "return random()");
}

TEST (JitOptimisationPasses, ParsedConstantsFold)
{
    // No pass is registered, so these constants have to work without any. k is 2 * 3 + 1 = 7 and d
    // holds 3 and 7, so g gives 3 * 10 + 7 = 37.
    Optimised o ("static const int k = 2 * 3 + 1;\nspan<int, 2> d = { 1 + 2, k };\nint f() { return k; }\nint g() { return d[0] * 10 + d[1]; }", {});
    ASSERT_EQ (o.error(), "");
    EXPECT_EQ (o.function ("f").call<int>(), 7);
    EXPECT_EQ (o.function ("g").call<int>(), 37);
}

TEST (JitOptimisationPasses, AnIfThatReturnsTakesTheRestAndEveryRestartIsLogged)
{
    Optimised o ("int f(int x)\n{\nif (x > 2) { return 1; }\nint y = x * 3;\nreturn y;\n}", allPasses);
    ASSERT_EQ (o.error(), "");
    // The statements after the if move into a new else block, and each leaves an empty statement
    // in its old place, hence the two trailing "Noop{}".
    EXPECT_EQ (o.body ("f"), "IfStatement{(x > 2); StatementBlock{return 1}; StatementBlock{y = (x * 3); return y}}; Noop{}; Noop{}");
    EXPECT_TRUE (o.log.lines.contains ("-- Repeat optimizations\n"));

    // The taken rest is a scope of its own, named after the line it starts on.
    auto* rest = o.elseBlockOfFirstIf ("f");
    // Has to be an assertion, because the next check dereferences the pointer.
    ASSERT_NE (rest, nullptr);
    EXPECT_EQ (rest->scopeId.getIdentifier().toString(), "AnonymousScopeLine4") << rest->scopeId.toString();
    // For 1 the condition fails and the moved block gives 1 * 3; for 5 the first return gives 1.
    EXPECT_EQ (o.function ("f").call<int> (1), 3);
    EXPECT_EQ (o.function ("f").call<int> (5), 1);
}

TEST (JitOptimisationPasses, EachPassKeepsTheOrderOfAReadBeforeACallThatWritesIt)
{
    // The left operand is read before the call on the right changes it: 2 + 1, not x + 1, also
    // when the call is inlined.
    const char* cases[] = {
        "float g = 1.0f; float w(float v) { g = v; return 1.0f; } float f(float x) { g = 2.0f; g = g + w(x); return g; }",
        "float g = 1.0f; float w(float v) { g = v; return 1.0f; } float f(float x) { g = 2.0f; return g + w(x); }",
        "float g = 1.0f; float w(float v) { g = v; return 1.0f; } float f(float x) { g = 2.0f; return (g > w(x)) ? 3.0f : 4.0f; }",
    };

    for (auto code : cases)
    {
        Optimised plain (code, {});
        ASSERT_EQ (plain.error(), "") << code;
        // In the comparison row g is 2 when it is read, w returns 1, and 2 > 1 gives 3. Reading g
        // after the call would compare 0.5 with 1 and give 4. In the sums the late read would give
        // 1.5 instead of 3.
        const auto want = plain.function ("f").call<float> (0.5f);

        // One pass at a time, so a failure names the pass that moved the read.
        for (auto& pass : allPasses)
        {
            Optimised o (code, { pass });
            ASSERT_EQ (o.error(), "") << code;
            EXPECT_EQ (o.function ("f").call<float> (0.5f), want) << pass << ": " << code;
        }
    }
}

TEST (JitOptimisationPasses, AMathConstantIsItsValueWithoutFolding)
{
    // The same two results are required with no pass at all and with the full list.
    for (const juce::StringArray& passes : { juce::StringArray(), allPasses })
    {
        Optimised o ("double f(double x) { return Math.PI + x; }\nfloat g() { return (float) Math.E; }", passes);
        ASSERT_EQ (o.error(), "") << passes.joinIntoString (",");
        // Exact equality holds because both sides add 1.0 to the same double.
        EXPECT_EQ (o.function ("f").call<double> (1.0), juce::MathConstants<double>::pi + 1.0);
        // The expected value is the double constant rounded to float, just as the script's cast
        // does it.
        EXPECT_EQ (o.function ("g").call<float>(), (float) juce::MathConstants<double>::euler);
    }
}
