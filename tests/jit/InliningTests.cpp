#include "jit/AsmCodeGenerator.h"
#include "jit/ClassCompiler.h"
#include "jit/Compiler.h"
#include "jit/GlobalScope.h"
#include "jit/JitObject.h"
#include "jit/Operations.h"
#include "jit/RootClassData.h"
#include <gtest/gtest.h>

using namespace xova;
using namespace xova::jit;

namespace
{
/** A class compiled from its text, with or without the "Inlining" optimisation. */
struct InlineCompile
{
    InlineCompile (const juce::String& code, bool inlining)
    {
        if (inlining)
            global->addOptimization ("Inlining");

        front = std::make_unique<Compiler> (*global);
        object = front->compileJitObject (code);
    }

    FunctionInfo function (const char* name) const { return object.findFunction (name); }
    juce::String error() { return front->getErrorMessage(); }

    Operations::Function* definition (const juce::String& name) const
    {
        auto* tree = front->getClassCompiler().getSyntaxTree();

        for (int i = 0; tree != nullptr && i < tree->getNumChildStatements(); ++i)
            if (auto* f = dynamic_cast<Operations::Function*> (tree->getChildStatement (i)); f != nullptr && f->data.id.getIdentifier().toString() == name)
                return f;

        return nullptr;
    }

    /** The inlined calls in the named function's body. */
    juce::Array<Operations::StatementBlock*> inlinedBlocks (const juce::String& name) const
    {
        juce::Array<Operations::StatementBlock*> blocks;

        if (auto* f = definition (name); f != nullptr && f->body != nullptr)
            f->body->forEachRecursive ([&blocks] (Operations::Statement* s) {
                if (auto* b = dynamic_cast<Operations::StatementBlock*> (s); b != nullptr && b->isInlinedFunction)
                    blocks.add (b);

                return false;
            });

        return blocks;
    }

    /** The native calls left in the named function's body. */
    int numCalls (const juce::String& name) const
    {
        auto calls = 0;

        if (auto* f = definition (name); f != nullptr && f->body != nullptr)
            f->body->forEachRecursive ([&calls] (Operations::Statement* s) {
                calls += dynamic_cast<Operations::FunctionCall*> (s) != nullptr ? 1 : 0;
                return false;
            });

        return calls;
    }

    template <typename T>
    T* data (const char* name)
    {
        return static_cast<T*> (object.getClass()->getRootData()->getDataPointer (NamespacedIdentifier (name)));
    }

    GlobalScope::Ptr global { new GlobalScope() };
    std::unique_ptr<Compiler> front;
    JitObject object;
};
} // namespace

TEST (JitInlining, ACallBecomesAnInlinedBlockOnItsLineOnlyWithInlining)
{
    const char* code = "int twice(int a)\n{\n return a * 2;\n}\nint f(int x)\n{\n int y = x + 1;\n return twice(y) + 1;\n}";

    for (auto inlining : { false, true })
    {
        InlineCompile c (code, inlining);
        ASSERT_EQ (c.error(), "") << inlining;
        EXPECT_EQ (c.function ("f").call<int> (4), 11) << inlining;

        auto blocks = c.inlinedBlocks ("f");

        if (! inlining)
        {
            // Off: every call stays a native call.
            EXPECT_TRUE (blocks.isEmpty());
            EXPECT_EQ (c.numCalls ("f"), 1);
            EXPECT_TRUE (c.front->getClassCompiler().getAssembly().contains ("call "));
            continue;
        }

        ASSERT_EQ (blocks.size(), 1);
        auto* block = blocks[0];
        EXPECT_EQ (block->getKindId().toString(), "InlinedFunction");
        EXPECT_EQ (block->getLine(), 8);
        EXPECT_EQ (c.numCalls ("f"), 0);

        // Caught up with the tree: the block has its scope, the argument leads, the return is
        // the block's value.
        EXPECT_NE (block->getRegisterScope(), nullptr);
        ASSERT_GE (block->getNumChildStatements(), 2);
        EXPECT_EQ (block->getChildStatement (0)->getKindId().toString(), "InlinedArgument");
        auto returns = 0;
        block->forEachRecursive ([&returns] (Operations::Statement* s) {
            returns += s->getKindId() == juce::Identifier ("InlinedReturnValue") ? 1 : 0;
            return false;
        });
        EXPECT_EQ (returns, 1);
    }
}

TEST (JitInlining, InlinedCallsGiveTheNativeResults)
{
    struct Case
    {
        const char* code;
        int argument, expected, leftInC;
    };

    // Each f, compiled with and without inlining; "c" is the class variable it also leaves.
    const Case cases[] = {
        // A parameter used twice runs its argument (with a side effect) once.
        { "int c = 0;\nint next(){ c = c + 1; return c; }\nint twice(int a){ return a + a; }\n"
          "int f(int x){ c = x; return twice(next()) * 100 + c; }",
          3, 804, 4 },
        // An object by value is a copy: the caller's object keeps its member.
        { "struct P { int a = 1; int b = 2; };\nP obj;\nint c = 0;\nint take(P q){ q.a = 7; return q.a + q.b; }\n"
          "int f(int x){ obj.a = x; int r = take(obj); c = obj.a; return r; }",
          5, 9, 5 },
        // By reference it is the caller's own object.
        { "struct P { int a = 1; int b = 2; };\nP obj;\nint c = 0;\nvoid set(P& q, int v){ q.a = v; }\n"
          "int f(int x){ set(obj, x); c = obj.a; return obj.b; }",
          6, 2, 6 },
        // References write the caller's local and class variables.
        { "int c = 1;\nvoid bump(int& r, int v){ r = r + v; }\n"
          "int f(int x){ int y = x; bump(y, 3); bump(y, 4); bump(c, y); return y; }",
          2, 9, 10 },
        { "int c = 0;\nvoid scale(float& r, float v){ r = r * v; }\n"
          "int f(int x){ float y = 1.5f; scale(y, 4.0f); c = 1; return (int) y; }",
          0, 6, 1 },
        // Returns in branches, a void function's early return, nested and repeated calls.
        { "int c = 0;\nint sign(int a){ if (a < 0) return -1; return 1; }\n"
          "int f(int x){ c = sign(x - 10); return sign(x) * 10 + sign(-x); }",
          4, 9, -1 },
        { "int c = 0;\nvoid setC(int v){ if (v > 3) { c = 3; return; } c = v; }\nint f(int x){ setC(x); return c * 2; }", 7, 6, 3 },
        { "int c = 0;\nint sq(int a){ return a * a; }\nint f(int x){ c = sq(2) + sq(3); return sq(sq(x) + 1); }", 2, 25, 13 },
        { "int c = 0;\ndouble half(double d){ return d * 0.5; }\nint f(int x){ c = (int) half(9.0); return (int) half((double) x); }", 8, 4, 4 },
        // The class variable written before the call is what the inlined code reads.
        { "int c = 0;\nint readC(){ return c; }\nint f(int x){ c = x; return readC(); }", 12, 12, 12 },
        // An argument reading the class variable on one path of a short circuit only, in a loop
        // that holds it in a register: the inlined write after the join finds it on both paths.
        { "span<int, 3> n = { 0, 0, 0 };\nint c = 2;\nvoid mul(int& r, int v){ r = r * v; }\n"
          "int f(int x){ for (auto& k : n) { mul(c, (x && c)); } return c + 1; }",
          0, 1, 0 },
        // Struct members and elements as arguments, written inside the body and read by the
        // caller before and after it: the caller sees the body's writes.
        { "struct Pt { int k = 1; float v = 0.5f; float4 q = { 1.0f, 2.0f, 3.0f, 4.0f }; };\nspan<Pt, 3> ps;\nint c = 0;\nint h(int p, int q){ return p * 2 - q; }\n"
          "int f(int x){ ps[1].k = x; c = h(ps[1].k, ps[0].k); ps[1].k = h(c, ps[1].k); return ps[1].k; }",
          3, 7, 5 },
        { "struct Pt { int k = 1; float v = 0.5f; float4 q = { 1.0f, 2.0f, 3.0f, 4.0f }; };\nspan<Pt, 3> ps;\nwrap<3> wi = 5;\nint c = 0;\nvoid setK(int v){ ps[wi].k = v; c = v; }\n"
          "int f(int x){ int t = ps[2].k; setK(x); return ps[2].k * 10 + t + ps[wi].k; }",
          3, 34, 3 },
        { "float4 w4 = { 0.5f, 1.0f, 1.5f, 2.0f };\nint c = 0;\nfloat g(float p, float q){ return p * 0.5f + q; }\nvoid setW(float v){ w4[2] = v; }\n"
          "int f(int x){ float a = w4[2]; setW((float) x); c = (int) g(w4[2], a); return (int) (w4[2] + a * 2.0f); }",
          4, 7, 3 },
        { "struct Pt { int k = 1; float v = 0.5f; float4 q = { 1.0f, 2.0f, 3.0f, 4.0f }; };\nspan<Pt, 3> ps;\nint c = 0;\nvoid scaleBy(float& r, float v){ r = r * v; }\nvoid setQ(float v){ ps[2].q[1] = v; ps[0].v = v; }\n"
          "int f(int x){ float a = ps[2].q[1]; setQ((float) x); float b = ps[0].v; scaleBy(b, a); c = (int) b; return (int) (ps[2].q[1] + ps[0].v + ps[1].q[1]); }",
          3, 8, 6 },
    };

    for (auto& t : cases)
    {
        for (auto inlining : { false, true })
        {
            InlineCompile c (t.code, inlining);
            ASSERT_EQ (c.error(), "") << t.code;
            EXPECT_EQ (c.function ("f").call<int> (t.argument), t.expected) << t.code << " inlining " << inlining;
            EXPECT_EQ (*c.data<int> ("c"), t.leftInC) << t.code << " inlining " << inlining;
            EXPECT_EQ (c.inlinedBlocks ("f").isEmpty(), ! inlining) << t.code;

            if (inlining)
            {
                EXPECT_EQ (c.numCalls ("f"), 0) << t.code;
            }
        }
    }
}

TEST (JitInlining, ARecursiveFunctionIsNeverInlinedIntoItself)
{
    // Inlined into its own body, fib would hold its call again in every copy, without end.
    InlineCompile c ("int fib(int n){ return n < 2 ? n : fib(n - 1) + fib(n - 2); }\n"
                     "int down(int n){ return n <= 0 ? 100 : down(n - 1) + 1; }\n"
                     "int f(int x){ return fib(x); }\nint g(int x){ return down(x); }",
                     true);
    ASSERT_EQ (c.error(), "");
    EXPECT_TRUE (c.inlinedBlocks ("fib").isEmpty());
    EXPECT_EQ (c.numCalls ("fib"), 2);
    EXPECT_EQ (c.function ("fib").call<int> (10), 55);

    // Inlined once into a caller, the copy still calls the function natively.
    ASSERT_EQ (c.inlinedBlocks ("f").size(), 1);
    EXPECT_EQ (c.numCalls ("f"), 2);
    EXPECT_EQ (c.function ("f").call<int> (10), 55);

    // The recursion guard holds through the inlined copy: runaway depth is cut, and the next
    // call goes as deep again.
    auto g = c.function ("g");
    EXPECT_EQ (g.call<int> (300), 400);
    const int huge = 100000000;
    const auto reached = g.call<int> (huge);
    EXPECT_GT (reached, 300);
    EXPECT_LE (reached, AsmCodeGenerator::selfCallStackBytes / 16 + 2);
    EXPECT_EQ (g.call<int> (huge), reached);
}

TEST (JitInlining, AnIfThatReturnsTakesTheStatementsAfterItAsItsElseBranch)
{
    const char* code = "int c = 0;\nint f(int x)\n{\n if (x > 2) { return 1; }\n int y = x * 3;\n return y;\n}\n"
                       "void last(int x)\n{\n c = 0;\n {\n c = 2;\n if (x > 2) { c = 1; return; }\n }\n c = c + 10;\n}\n"
                       "int onePath(int x)\n{\n c = 0;\n if (x > 0) { if (x > 5) { return 1; } c = 2; }\n c = c + 10;\n return c;\n}";

    for (auto inlining : { false, true })
    {
        InlineCompile c (code, inlining);
        ASSERT_EQ (c.error(), "");
        EXPECT_EQ (c.function ("f").call<int> (5), 1);
        EXPECT_EQ (c.function ("f").call<int> (1), 3);
        c.function ("last").call<void> (4);
        EXPECT_EQ (*c.data<int> ("c"), 1);
        c.function ("last").call<void> (1);
        EXPECT_EQ (*c.data<int> ("c"), 12);

        // A return on one path of the branch only: what follows stays where it is, for the
        // other paths.
        EXPECT_EQ (c.function ("onePath").call<int> (3), 12);
        EXPECT_EQ (c.function ("onePath").call<int> (7), 1);
        EXPECT_EQ (c.definition ("onePath")->body->getChildStatement (1)->getNumChildStatements(), 2);

        auto* body = c.definition ("f")->body.get();
        auto* branch = dynamic_cast<Operations::IfStatement*> (body->getChildStatement (0));
        ASSERT_NE (branch, nullptr);
        ASSERT_EQ (body->getNumChildStatements(), 3);

        if (! inlining)
        {
            EXPECT_EQ (branch->getNumChildStatements(), 2);
            continue;
        }

        // The assignment and the return moved into a block of their own, on the first one's line.
        ASSERT_EQ (branch->getNumChildStatements(), 3);
        auto* rest = dynamic_cast<Operations::StatementBlock*> (branch->getChildStatement (2));
        ASSERT_NE (rest, nullptr);
        EXPECT_EQ (rest->getNumChildStatements(), 2);
        EXPECT_EQ (rest->getLine(), 5);
        EXPECT_EQ (rest->scopeId.getIdentifier().toString(), "AnonymousScopeLine5");

        for (int i = 1; i < 3; ++i)
            EXPECT_EQ (body->getChildStatement (i)->getKindId().toString(), "Noop");

        // An if that ends its block has nothing to take.
        auto* inner = c.definition ("last")->body->getChildStatement (1);
        auto* lastBranch = inner->getChildStatement (inner->getNumChildStatements() - 1);
        ASSERT_NE (dynamic_cast<Operations::IfStatement*> (lastBranch), nullptr);
        EXPECT_EQ (lastBranch->getNumChildStatements(), 2);
    }
}

TEST (JitInlining, CopiesThatGrowWithEveryLevelStayBounded)
{
    // Each level calls the one below twice: copied all the way down, level 20 would hold a
    // million copies of the bottom and the compile would never end. Past a size, calls stay calls.
    const int depth = 20;
    juce::String code = "int f0(int x){ return x + 1; }\n";

    for (int k = 1; k <= depth; ++k)
        code << "int f" << k << "(int x){ return f" << (k - 1) << "(x) + f" << (k - 1) << "(x + 1); }\n";

    code << "int f(int x){ return f" << depth << "(x); }\n";
    InlineCompile c (code, true);
    ASSERT_EQ (c.error(), "");
    EXPECT_EQ (c.function ("f").call<int> (1), (2 << depth) + depth * (1 << (depth - 1)));

    auto nodes = 0;
    c.definition ("f")->body->forEachRecursive ([&nodes] (Operations::Statement*) {
        ++nodes;
        return false;
    });
    EXPECT_LT (nodes, 5000);

    // A small function is still inlined at every one of many calls.
    InlineCompile many ("int g(int x){ return x * 2; }\nint f(int x){ return g(x) + g(x + 1) + g(x + 2) + g(x + 3); }", true);
    ASSERT_EQ (many.error(), "");
    EXPECT_EQ (many.inlinedBlocks ("f").size(), 4);
    EXPECT_EQ (many.numCalls ("f"), 0);
}
