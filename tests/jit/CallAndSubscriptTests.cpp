#include "CompilerFixtures.h"
#include "jit/AsmCodeGenerator.h"
#include "jit/ClassCompiler.h"
#include "jit/Compiler.h"
#include "jit/GlobalScope.h"
#include "jit/JitObject.h"
#include "jit/RootClassData.h"
#include "jit/SpanType.h"
#include "support/TimeBounds.h"
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

using namespace xova;
using namespace xova::jit;

namespace
{
using CallCompile = velmora::test::CompiledObject;

struct CallErrorCase
{
    const char* code;
    const char* error;
};

void expectCallErrors (std::initializer_list<CallErrorCase> cases)
{
    for (auto c : cases)
    {
        CallCompile compile (c.code);
        EXPECT_EQ (compile.error(), c.error) << c.code;
    }
}
} // namespace

TEST (JitCalls, ArgumentsChooseTheFirstFittingFunction)
{
    expectCallErrors ({ { "int g(int a){ return a; }\nint f(){\n return g(2.5f); }", "Line 3: Wrong argument types for function call" },
                        { "int g(int a, int b){ return a; }\nint f(){\n return g(1); }", "Line 3: Wrong argument types for function call" },
                        { "void g(int& a){ a = 3; }\nvoid f(){\n g(2); }", "Line 3: Can't use rvalues for reference parameters" },
                        { "void g(int& a){ a = 3; }\nvoid f(int x){\n g(x + 1); }", "Line 3: Can't use rvalues for reference parameters" },
                        // A name the function class lacks is no fit either (it compiled, without code).
                        { "float f(float x){\n return Math.nothing(x); }", "Line 2: Wrong argument types for function call" },
                        { "void f(){\n Console.nothing(1); }", "Line 2: Wrong argument types for function call" },
                        // A class name called as a function: no class or global function has it (it
                        // compiled, without code).
                        { "double f(double input){\n return Math(input); }", "Line 2: Fuuck" },
                        { "double f(double input){\n return Console(input) + 1.0; }", "Line 2: Fuuck" },
                        { "double f(double input){\n return unknown(input); }", "Line 2: unknown can't be resolved" } });

    CallCompile c ("int g(int a){ return 1; }\nint g(float a){ return 2; }\nint g(double a){ return 3; }\n"
                   "int viaInt(){ return g(7); }\nint viaFloat(){ return g(7.0f); }\nint viaDouble(){ return g(7.0); }\n"
                   "int smaller(){ return Math.min(3, 5); }\n"
                   "int fib(int n){ return n < 2 ? n : fib(n - 1) + fib(n - 2); }");
    ASSERT_EQ (c.error(), "");
    EXPECT_EQ (c.function ("viaInt").call<int>(), 1);
    EXPECT_EQ (c.function ("viaFloat").call<int>(), 2);
    EXPECT_EQ (c.function ("viaDouble").call<int>(), 3);
    EXPECT_EQ (c.function ("smaller").call<int>(), 3);
    EXPECT_EQ (c.function ("fib").call<int> (10), 55);

    // Math.min(3, 5) calls the int overload: no conversion to a float anywhere in its body.
    auto listing = c.listing();
    auto start = listing.indexOf ("; function int smaller()");
    ASSERT_GE (start, 0) << listing;
    auto body = listing.substring (start, listing.indexOf (start + 1, "; function "));
    EXPECT_FALSE (body.contains ("cvt")) << body;
}

TEST (JitCalls, RecursionStopsWithinTheStackOfItsOwnThread)
{
    // down(n) makes n calls into itself and gives 100 + n; cut off, it gives the depth reached.
    CallCompile r ("int down(int n){ return n <= 0 ? 100 : down(n - 1) + 1; }\n"
                   "float forever(float x){ return forever(x + 1.0f) + 1.0f; }");
    ASSERT_EQ (r.error(), "");
    auto down = r.function ("down");
    EXPECT_EQ (down.call<int> (300), 400);

    // Runaway recursion is cut at the stack limit, the call beyond it giving 0; nothing is left
    // over, so the next call goes as deep again.
    const int huge = 100000000;
    const auto reached = down.call<int> (huge);
    EXPECT_GT (reached, 300);
    EXPECT_LE (reached, AsmCodeGenerator::selfCallStackBytes / 16 + 1); // a frame takes 16 bytes at least
    EXPECT_EQ (down.call<int> (huge), reached);

    // The limit belongs to the calling thread: two threads recursing at once each reach the same
    // depth as one alone, and a thread with a small stack (as audio threads have) survives.
    std::atomic<int> wrong { 0 };
    auto recurse = [&] {
        for (int i = 0; i < 200; ++i)
            if (down.call<int> (huge) != reached)
                ++wrong;
    };

    std::thread first (recurse), second (recurse);
    first.join();
    second.join();
    EXPECT_EQ (wrong.load(), 0);

    struct SmallStack : juce::Thread
    {
        explicit SmallStack (FunctionInfo f) : juce::Thread ("small stack", 256 * 1024), forever (f) {}
        void run() override { result = forever.call<float> (0.0f); }
        FunctionInfo forever;
        std::atomic<float> result { -1.0f };
    } smallStack (r.function ("forever"));

    smallStack.startThread();
    ASSERT_TRUE (smallStack.waitForThreadToExit ((int) (20000 * velmora::test::timeBoundScale)));
    EXPECT_GT (smallStack.result.load(), 1.0f);
}

TEST (JitCalls, RecursionThroughOtherFunctionsSharesOneStackLimit)
{
    // Each f<k> recurses to the limit and only there calls g<k>, which calls the recursive
    // f<k-1>: were the limit taken afresh at every entry, twelve of them would need twelve times
    // the stack the limit allows, more than a 256 KB audio thread has.
    const int count = 12;
    juce::String code ("int f0(int n){ return 1; }\n");

    for (int k = 1; k <= count; ++k)
        code << "int g" << k << "(int n){ return f" << (k - 1) << "(n) + 1; }\n"
             << "int f" << k << "(int n){ int r = f" << k << "(n + 1); return r == 0 ? g" << k << "(0) + 1 : r + 1; }\n";

    CallCompile c (code);
    ASSERT_EQ (c.error(), "");

    struct SmallStack : juce::Thread
    {
        explicit SmallStack (FunctionInfo f) : juce::Thread ("small stack", 256 * 1024), outer (f) {}
        void run() override { result = outer.call<int> (0); }
        FunctionInfo outer;
        std::atomic<int> result { -1 };
    } smallStack (c.function (("f" + juce::String (count)).toRawUTF8()));

    smallStack.startThread();
    ASSERT_TRUE (smallStack.waitForThreadToExit ((int) (20000 * velmora::test::timeBoundScale)));
    EXPECT_GT (smallStack.result.load(), 300);
    EXPECT_LE (smallStack.result.load(), AsmCodeGenerator::selfCallStackBytes / 16 + 2 * count + 1);
}

TEST (JitCalls, RunawayRecursionThatBranchesEnds)
{
    // Two calls of itself per level never return within the stack limit alone: 2 to the power
    // of the depth calls. One entry makes a bounded number of calls; the rest give 0.
    CallCompile c ("int both(int n){ return both(n) + both(n) + 1; }");
    ASSERT_EQ (c.error(), "");

    struct Runner : juce::Thread
    {
        explicit Runner (FunctionInfo f) : juce::Thread ("runaway"), both (f) {}
        void run() override { result = both.call<int> (0); }
        FunctionInfo both;
        std::atomic<int> result { -1 };
    };

    auto* runner = new Runner (c.function ("both"));
    runner->startThread();

    if (! runner->waitForThreadToExit ((int) (60000 * velmora::test::timeBoundScale)))
        FAIL() << "the recursion did not end"; // the thread is left running: it can't be stopped

    EXPECT_GE (runner->result.load(), 1);
    EXPECT_LE (runner->result.load(), AsmCodeGenerator::selfCallBudget + 1); // each call made adds 1, so does the first
    delete runner;
}

TEST (JitCalls, ReferencesAndClassVariablesReachTheCallee)
{
    CallCompile c ("int c = 0;\n"
                   "void setTo(int& x, int v){ x = v; }\n"
                   "void scale(float& x){ x = x * 4.0f; }\n"
                   "int readC(){ return c; }\n"
                   "int local(int a){ int x = a; setTo(x, a * 3); return x + 1; }\n"
                   "float localFloat(float a){ float y = a; scale(y); return y; }\n"
                   "int inBranch(int a){ int x = 5; if (a > 0) { setTo(x, a); } return x; }\n"
                   "int classVariable(int a){ setTo(c, a); return c; }\n"
                   "int seenByCallee(int a){ c = a; return readC(); }");
    ASSERT_EQ (c.error(), "");
    EXPECT_EQ (c.function ("local").call<int> (2), 7);
    EXPECT_EQ (c.function ("localFloat").call<float> (1.5f), 6.0f);
    EXPECT_EQ (c.function ("inBranch").call<int> (9), 9);
    EXPECT_EQ (c.function ("inBranch").call<int> (-1), 5);
    EXPECT_EQ (c.function ("classVariable").call<int> (11), 11);
    EXPECT_EQ (c.function ("seenByCallee").call<int> (42), 42);
    EXPECT_TRUE (c.listing().contains ("arg reference -> stack")) << c.listing();
}

TEST (JitSubscripts, IndexesAreCheckedWhenTheTypesAre)
{
    // Span elements are read without a run-time test, so only indexes known to fit pass.
    expectCallErrors ({
        { "span<float, 4> s = { 1.0f, 2.0f, 3.0f, 4.0f };\nfloat f(){\n return s[3]; }", "" },
        { "span<float, 4> s = { 1.0f, 2.0f, 3.0f, 4.0f };\nfloat f(){\n return s[4]; }", "Line 3: constant index out of bounds" },
        { "span<float, 4> s = { 1.0f, 2.0f, 3.0f, 4.0f };\nfloat f(){\n return s[-1]; }", "Line 3: constant index out of bounds" },
        { "span<float, 4> s = { 1.0f, 2.0f, 3.0f, 4.0f };\nfloat f(int i){\n return s[i]; }", "Line 3: Can't use non-constant or non-wrapped index" },
        { "span<float, 4> s = { 1.0f, 2.0f, 3.0f, 4.0f };\nwrap<4> w = 0;\nfloat f(){\n return s[w]; }", "" },
        { "span<float, 4> s = { 1.0f, 2.0f, 3.0f, 4.0f };\nwrap<5> w = 0;\nfloat f(){\n return s[w]; }", "Line 4: wrap limit exceeds span size" },
        { "span<float, 4> s = { 1.0f, 2.0f, 3.0f, 4.0f };\nfloat f(){\n return s[2.0]; }", "Line 3: index must be an integer value" },
        { "int x = 1;\nint f(){\n return x[0]; }", "Line 3: Can't use []-operator" },
        { "float f(block b, int i){\n return b[i] + b[100000]; }", "" },
        { "float f(block b){\n return b[1.5f]; }", "Line 2: index must be an integer value" },
    });
}

TEST (JitSubscripts, SimdViewsAndMemberCallsNeedTheirTypes)
{
    expectCallErrors ({
        { "span<float, 8> s = { 0.0f };\nvoid f(){\n s.toSimd(); }", "" },
        { "span<float, 6> s = { 0.0f };\nvoid f(){\n s.toSimd(); }", "Line 3: Span needs to be multiple of 4 to be convertible to SIMD" },
        { "span<int, 8> s = { 0 };\nvoid f(){\n s.toSimd(); }", "Line 3: Can't convert non-float to SIMD" },
        { "int x = 0;\nvoid f(){\n x.toSimd(); }", "Line 3: Can't convert non-span to SIMD span" },
        // A loop over a view: the view replaces the call while the loop processes it.
        { "span<float, 8> s = { 0.0f };\nvoid f(){\n int n = 0; for (auto& x : s.toSimd()) { n += 1; } }", "" },
        { "span<float, 8> s = { 0.0f };\nvoid f(){\n for (float& x : s.toSimd()) { x = 1.0f; } }", "Line 3: iterator type mismatch: float& expected: float4" },
        { "struct P { int a = 1; span<float, 8> v; };\nspan<P, 2> ps;\nvoid f(){\n int n = 0; for (auto& x : ps[1].v.toSimd()) { n += 1; } }", "" },
        { "float x = 0.0f;\nvoid f(){\n x.reset(); }", "Line 3: Can't call non-object" },
        // A member call that fits none of its type's functions is an error, not a function
        // silently left without code.
        { "span<float, 8> s = { 0.0f };\nint f(){\n return s.size(3); }", "Line 3: Wrong argument types for function call" },
        { "span<float, 8> s = { 0.0f };\nint f(){\n return s.nothing(); }", "Line 3: Wrong argument types for function call" },
        { "dyn<float> d;\nint f(){\n return d.size(1.0f); }", "Line 3: Wrong argument types for function call" },
    });

    // The view of eight floats is a span of two float4, registered once however often it is made.
    CallCompile c ("span<float, 8> s = { 0.0f };\nvoid f(){ s.toSimd(); }\nvoid g(){ s.toSimd(); }");
    ASSERT_EQ (c.error(), "");
    auto& names = c.front.getNamespaceHandler();
    auto float4 = names.complexTypeNamed (NamespacedIdentifier ("float4"));
    ASSERT_NE (float4, nullptr);
    ComplexType::Ptr expected (new SpanType (TypeDescriptor (float4.get(), false, true), 2));
    auto registered = names.registerComplexType (expected.get());
    EXPECT_NE (registered.get(), expected.get()) << "the view's type was not registered";
}

TEST (JitCalls, LocalObjectsOfAFunctionStayWithinTheStackLimit)
{
    // 16384 floats are exactly 64 KB; one more float, a second object or a huge span is too much.
    expectCallErrors ({
        { "void f(){\n span<float, 16384> s; }", "" },
        { "void f(){\n span<float, 16385> s; }", "Line 2: local objects exceed 65536 bytes" },
        { "void f(){\n span<float, 16384> a;\n span<float, 1> b; }", "Line 3: local objects exceed 65536 bytes" },
        { "void f(){\n span<span<float, 1000000>, 1000000> s; }", "Line 2: local objects exceed 65536 bytes" },
        { "void f(){ span<float, 16000> a; }\nvoid g(){ span<float, 16000> b; }", "" },
    });
}

TEST (JitWrap, AssignmentKeepsTheValueWithinItsRange)
{
    // A power of two masks, any other size takes the remainder made positive: a subscript
    // through the wrap is not checked, so a negative remainder would address before the span.
    CallCompile c ("wrap<8> eight = 0;\nwrap<5> five = 0;\n"
                   "int setEight(int v){ eight = v; return eight; }\nint getEight(){ return eight; }\n"
                   "int setFive(int v){ five = v; return five; }\nint getFive(){ return five; }");
    ASSERT_EQ (c.error(), "");

    struct Case
    {
        const char* set;
        const char* get;
        int value, stored;
    };

    for (auto w : { Case { "setEight", "getEight", 10, 2 }, Case { "setEight", "getEight", -1, 7 }, Case { "setEight", "getEight", 8, 0 },
                    Case { "setFive", "getFive", 7, 2 }, Case { "setFive", "getFive", -1, 4 }, Case { "setFive", "getFive", -6, 4 },
                    Case { "setFive", "getFive", 12, 2 }, Case { "setFive", "getFive", -2147483647 - 1, 2 } })
    {
        EXPECT_EQ (c.function (w.set).call<int> (w.value), w.stored) << w.set << " " << w.value;
        EXPECT_EQ (c.function (w.get).call<int>(), w.stored) << w.get << " after " << w.value;
    }

    EXPECT_TRUE (c.listing().contains ("and ")) << "a power of two is reduced with a mask";
}

TEST (JitSpanAndDyn, SizesAndViewsOfSpans)
{
    // A span's size is its N where it is called: no code reads the span.
    CallCompile sized ("span<float, 4> s = { 1.0f, 2.0f, 3.0f, 4.0f };\nint f(){ return s.size(); }");
    ASSERT_EQ (sized.error(), "");
    EXPECT_EQ (sized.function ("f").call<int>(), 4);
    EXPECT_FALSE (sized.listing().contains ("ptr")) << sized.listing();

    // A dyn assigned a span views its elements: its size and a loop over it see the span's.
    CallCompile viewed ("span<float, 8> s = { 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f };\ndyn<float> d;\n"
                        "int view(){ d = s; return d.size(); }\n"
                        "float sum(){ float t = 0.0f; for (auto& x : d) t += x; return t; }");
    ASSERT_EQ (viewed.error(), "");
    EXPECT_EQ (viewed.function ("sum").call<float>(), 0.0f) << "an unassigned dyn has no elements";
    EXPECT_EQ (viewed.function ("view").call<int>(), 8);
    EXPECT_EQ (viewed.function ("sum").call<float>(), 36.0f);

    expectCallErrors ({ { "dyn<float> d;\nfloat x = 1.0f;\nvoid f(){\n d = x; }", "Line 4: Can't assignfloat to dyn<float>" },
                        { "dyn<float> d;\nvoid f(){\n d = 2; }", "Line 3: Can't assignconst int to dyn<float>" } });

    // A view of other elements would address them with the dyn's element size: eight bytes a
    // float would reach past the span into the variables after it.
    expectCallErrors ({ { "span<float, 3> s = { 0.0f };\ndyn<double> d;\nvoid f(){\n d = s; }", "Line 4: Can't assignspan<float, 3> to dyn<double>" },
                        { "span<int, 4> s = { 0 };\ndyn<float> d;\nvoid f(){\n d = s; }", "Line 4: Can't assignspan<int, 4> to dyn<float>" },
                        { "span<span<float, 2>, 3> s = { { 0.0f } };\ndyn<float> d;\nvoid f(){\n d = s; }",
                          "Line 4: Can't assignspan<span<float, 2>, 3> to dyn<float>" },
                        { "span<float, 8> s = { 0.0f };\ndyn<float4> d;\nvoid f(){\n d = s; }", "Line 4: Can't assignspan<float, 8> to dyn<float4>" } });
}

TEST (JitSubscripts, SpanElementsAreReadAndWritten)
{
    CallCompile c ("span<float, 4> f4 = { 1.0f, 2.0f, 3.0f, 4.0f };\nspan<double, 3> d3 = { 0.5 };\n"
                   "int before = 0;\nspan<int, 5> s = { 0 };\nwrap<5> w = 0;\n"
                   "float lastFloat(){ return f4[3]; }\n"
                   "double doubles(){ d3[2] = 2.0; d3[1] *= 3.0; return d3[0] + d3[1] + d3[2]; }\n"
                   "int write(int i, int v){ w = i; s[w] = v; s[0] += 1; return s[w]; }\n"
                   "int element(int i){ w = i; return s[w]; }\nint guard(){ return before; }");
    ASSERT_EQ (c.error(), "");
    EXPECT_EQ (c.function ("lastFloat").call<float>(), 4.0f);
    EXPECT_EQ (c.function ("doubles").call<double>(), 0.5 + 1.5 + 2.0);

    // A wrap index reaches the element it holds; -1 is the last element, never the int before s.
    EXPECT_EQ (c.function ("write").call<int> (2, 7), 7);
    EXPECT_EQ (c.function ("write").call<int> (-1, 9), 9);
    EXPECT_EQ (c.function ("write").call<int> (6, 3), 3);

    struct Element
    {
        int index, value;
    };

    for (auto e : { Element { 0, 3 }, Element { 1, 3 }, Element { 2, 7 }, Element { 3, 0 }, Element { 4, 9 } })
        EXPECT_EQ (c.function ("element").call<int> (e.index), e.value) << "s[" << e.index << "]";

    EXPECT_EQ (c.function ("guard").call<int>(), 0);
}

TEST (JitCalls, CallsOfItselfPassEveryArgumentInBothConventions)
{
    // Past four arguments Win64 passes on the stack, past six SystemV does: a call of itself
    // must still hand every argument, and any reference, to the next level.
    for (auto convention : { CallingConvention::SystemV, CallingConvention::Win64 })
    {
        GlobalScope::Ptr global (new GlobalScope());
        Compiler front (*global);
        front.getClassCompiler().callingConvention = convention;
        auto object = front.compileJitObject ("int r6(int a, int b, int c, int d, int e, int f){ return a <= 0 ? b + c * 10 + d * 100 + e * 1000 + f * 10000 : r6(a - 1, b + 1, c, d, e, f); }\n"
                                              "double fib(double n){ return n < 2.0 ? n : fib(n - 1.0) + fib(n - 2.0); }\n"
                                              "void count(int& k, int n){ if (n > 0) { k = k + 1; count(k, n - 1); } return; }\n"
                                              "int counted(int n){ int k = 100; count(k, n); return k; }");
        const auto win64 = convention == CallingConvention::Win64;
        ASSERT_EQ (front.getErrorMessage(), "") << win64;

        auto r6 = object.findFunction ("r6").function;
        auto fib = object.findFunction ("fib").function;
        auto counted = object.findFunction ("counted").function;
        ASSERT_TRUE (r6 != nullptr && fib != nullptr && counted != nullptr) << win64;

        if (win64)
        {
            EXPECT_EQ (reinterpret_cast<int (__attribute__ ((ms_abi))*) (int, int, int, int, int, int)> (r6) (5, 1, 2, 3, 4, 5), 54326);
            EXPECT_EQ (reinterpret_cast<double (__attribute__ ((ms_abi))*) (double)> (fib) (10.0), 55.0);
            EXPECT_EQ (reinterpret_cast<int (__attribute__ ((ms_abi))*) (int)> (counted) (7), 107);
        }
        else
        {
            EXPECT_EQ (reinterpret_cast<int (*) (int, int, int, int, int, int)> (r6) (5, 1, 2, 3, 4, 5), 54326);
            EXPECT_EQ (reinterpret_cast<double (*) (double)> (fib) (10.0), 55.0);
            EXPECT_EQ (reinterpret_cast<int (*) (int)> (counted) (7), 107);
        }
    }
}

TEST (JitCalls, ConstArgumentsToReferencesAndSecondDefinitionsAreRefused)
{
    expectCallErrors ({ { "void g(int& a){ a = 5; }\nint f(){ const int k = 3;\n g(k); return k; }", "Line 3: Can't modify const object" },
                        { "void g(float& a){ a = 5.0f; }\nfloat f(const float k){\n g(k); return k; }", "Line 3: Can't modify const object" },
                        { "int g(int a){ return 1; }\nint h(){ return 0; }\nint g(int b){ return 2; }\nint f(){ return g(0); }",
                          "Line 3: int g(int b) already exists" },
                        { "int g(float a){ return 1; }\nint g(const float a){ return 2; }", "Line 2: int g(const float a) already exists" } });

    // A const reference may take a const variable, and overloads of other types stay apart.
    CallCompile c ("int g(const int& a){ return a + 1; }\nint h(int a){ return 1; }\nint h(float a){ return 2; }\nint h(int& a){ return 3; }\n"
                   "int f(){ const int k = 3; return g(k) * 10 + h(1.0f); }");
    ASSERT_EQ (c.error(), "");
    EXPECT_EQ (c.function ("f").call<int>(), 42);
}

TEST (JitCalls, FunctionsDefinedLaterAreCalledAndTheirRecursionIsGuarded)
{
    CallCompile c ("int f(int a){ return later(a) + 1; }\n"
                   "float g(float x){ return twice(x) + 0.5f; }\n"
                   "int later(int a){ return a * 2; }\n"
                   "float twice(float x){ return x * 2.0f; }\n"
                   "int even(int n){ return n == 0 ? 1 : odd(n - 1); }\n"
                   "int odd(int n){ return n == 0 ? 0 : even(n - 1); }\n"
                   "int ping(int n){ return pong(n + 1) + 1; }\n"
                   "int pong(int n){ return ping(n + 1) + 1; }");
    ASSERT_EQ (c.error(), "");
    EXPECT_EQ (c.function ("f").call<int> (5), 11);
    EXPECT_FLOAT_EQ (c.function ("g").call<float> (1.5f), 3.5f);
    EXPECT_EQ (c.function ("even").call<int> (10), 1);
    EXPECT_EQ (c.function ("even").call<int> (7), 0);
    EXPECT_EQ (c.function ("odd").call<int> (7), 1);

    // Recursion through a call of a later function is cut off like any other: the call beyond
    // the limit gives 0, and the depth reached is the same each time.
    const auto reached = c.function ("ping").call<int> (0);
    EXPECT_GT (reached, 100);
    EXPECT_EQ (c.function ("ping").call<int> (0), reached);
    EXPECT_EQ (c.function ("pong").call<int> (0), reached);
}

TEST (JitCalls, OneVariablePassedToTwoReferencesIsOnePlace)
{
    CallCompile c ("int cv = 0;\n"
                   "void g(int& a, int& b){ b = 7; a = a + b; }\n"
                   "float gf(float& a, float& b){ a += 1.0f; b *= 2.0f; return a + b; }\n"
                   "void steps(int& a, int& b){ a++; ++b; b = b + a; }\n"
                   "void passOn(int& a, int& b){ g(a, b); a = a + 1; }\n"
                   "int twice(){ int x = 0; g(x, x); return x; }\n"
                   "int apart(){ int x = 1; int y = 2; g(x, y); return x * 100 + y; }\n"
                   "float twiceFloat(){ float x = 1.0f; float r = gf(x, x); return x * 10.0f + r; }\n"
                   "int classTwice(){ cv = 1; g(cv, cv); return cv; }\n"
                   "int stepsTwice(){ int x = 0; steps(x, x); return x; }\n"
                   "int passedOn(){ int x = 0; passOn(x, x); return x; }\n"
                   "int inBranch(int c){ int x = 2; if (c > 0) { g(x, x); } else { x = x + 1; } return x; }");
    ASSERT_EQ (c.error(), "");

    // What C++ gives for the same code.
    EXPECT_EQ (c.function ("twice").call<int>(), 14);
    EXPECT_EQ (c.function ("apart").call<int>(), 807);
    EXPECT_FLOAT_EQ (c.function ("twiceFloat").call<float>(), 48.0f);
    EXPECT_EQ (c.function ("classTwice").call<int>(), 14);
    EXPECT_EQ (c.function ("stepsTwice").call<int>(), 4);
    EXPECT_EQ (c.function ("passedOn").call<int>(), 15);
    EXPECT_EQ (c.function ("inBranch").call<int> (1), 14);
    EXPECT_EQ (c.function ("inBranch").call<int> (0), 3);
}

TEST (JitCalls, AnOperandBeforeACallIsReadBeforeTheCallChangesIt)
{
    // Operands are taken left to right for locals and class variables alike: a variable left of
    // a call that changes it gives its value from before the call, one right of it the new one.
    CallCompile c ("int cv = 1;\nfloat cf = 1.0f;\n"
                   "int setClass(){ cv = 10; cf = 10.0f; return 1; }\n"
                   "int setRef(int& r){ r = 10; return 1; }\n"
                   "float setFloatRef(float& r){ r = 10.0f; return 1.0f; }\n"
                   "int classLeft(){ cv = 1; return cv + setClass(); }\n"
                   "int classRight(){ cv = 1; return setClass() + cv; }\n"
                   "int classTimes(){ cv = 2; return cv * setClass() - cv; }\n"
                   "float classFloat(){ cf = 1.0f; return cf + (float)setClass() + cf; }\n"
                   "int localLeft(){ int x = 1; return x + setRef(x); }\n"
                   "int localRight(){ int x = 1; return setRef(x) + x; }\n"
                   "int localTimes(){ int x = 2; return x * setRef(x) - x; }\n"
                   "float localFloat(){ float x = 1.0f; return x + setFloatRef(x) + x; }\n"
                   "int argumentLeft(int a){ return a + setRef(a); }\n"
                   "int classCompare(){ cv = 1; return cv == setClass() ? 5 : 6; }\n"
                   "int localCompare(){ int x = 1; return x == setRef(x) ? 5 : 6; }");
    ASSERT_EQ (c.error(), "");

    struct Case
    {
        const char* function;
        float expected;
    };

    for (auto t : { Case { "classLeft", 2 }, Case { "classRight", 11 }, Case { "classTimes", -8 }, Case { "localLeft", 2 }, Case { "localRight", 11 },
                    Case { "localTimes", -8 }, Case { "classCompare", 5 }, Case { "localCompare", 5 } })
        EXPECT_EQ (c.function (t.function).call<int>(), (int) t.expected) << t.function;

    EXPECT_FLOAT_EQ (c.function ("classFloat").call<float>(), 12.0f);
    EXPECT_FLOAT_EQ (c.function ("localFloat").call<float>(), 12.0f);
    EXPECT_EQ (c.function ("argumentLeft").call<int> (1), 2);
}

TEST (JitCalls, CallsOfLaterFunctionsAndSharedReferencesInBothConventions)
{
    // Six arguments go partly on the stack in both conventions; the later function is called
    // through its entry read at run time, in a cycle of two functions.
    for (auto convention : { CallingConvention::SystemV, CallingConvention::Win64 })
    {
        GlobalScope::Ptr global (new GlobalScope());
        Compiler front (*global);
        front.getClassCompiler().callingConvention = convention;
        auto object = front.compileJitObject ("int first(int a, int b, int c, int d, int e, int f){ return a <= 0 ? b + c * 10 + d * 100 + e * 1000 + f * 10000 : second(a - 1, b + 1, c, d, e, f); }\n"
                                              "int second(int a, int b, int c, int d, int e, int f){ return first(a, b, c, d, e, f); }\n"
                                              "float mixed(float x){ int x2 = 1; two(x2, x2); return later(x, x2, 3.0); }\n"
                                              "float later(float x, int i, double d){ return x + (float) i + (float) d; }\n"
                                              "void two(int& a, int& b){ b = 7; a = a + b; }");
        const auto win64 = convention == CallingConvention::Win64;
        ASSERT_EQ (front.getErrorMessage(), "") << win64;

        auto first = object.findFunction ("first").function;
        auto mixed = object.findFunction ("mixed").function;
        ASSERT_TRUE (first != nullptr && mixed != nullptr) << win64;

        if (win64)
        {
            EXPECT_EQ (reinterpret_cast<int (__attribute__ ((ms_abi))*) (int, int, int, int, int, int)> (first) (5, 1, 2, 3, 4, 5), 54326);
            EXPECT_FLOAT_EQ (reinterpret_cast<float (__attribute__ ((ms_abi))*) (float)> (mixed) (1.0f), 18.0f);
        }
        else
        {
            EXPECT_EQ (reinterpret_cast<int (*) (int, int, int, int, int, int)> (first) (5, 1, 2, 3, 4, 5), 54326);
            EXPECT_FLOAT_EQ (reinterpret_cast<float (*) (float)> (mixed) (1.0f), 18.0f);
        }
    }
}

TEST (JitCalls, AConstantWrittenThroughASharedReferenceIsTheConstant)
{
    // A register that last read a shared reference's variable is taken again for the constant:
    // the constant must be stored, not the value read before.
    CallCompile c ("void early(int& a, int& b){ if (a > 0) { b = 9; return; } a = 4; }\n"
                   "int afterRead(int& a, int& b){ int t = a + 1; b = 9; return t; }\n"
                   "int apart(){ int x = 1; int y = 0; early(x, y); return x * 10 + y; }\n"
                   "int twice(){ int x = 1; early(x, x); return x; }\n"
                   "int notTaken(){ int x = 0; int y = 0; early(x, y); return x * 10 + y; }\n"
                   "int read(){ int x = 1; int y = 0; int t = afterRead(x, y); return t * 100 + x * 10 + y; }");
    ASSERT_EQ (c.error(), "");

    struct Case
    {
        const char* function;
        int expected;
    };

    for (auto t : { Case { "apart", 19 }, Case { "twice", 9 }, Case { "notTaken", 40 }, Case { "read", 219 } })
        EXPECT_EQ (c.function (t.function).call<int>(), t.expected) << t.function;
}

TEST (JitCalls, ArgumentsAreTakenLeftToRightAroundACall)
{
    // As for operands: an argument left of one that calls code changing its variable gives the
    // value from before that call, for locals as for class variables.
    CallCompile c ("int cv = 1;\nfloat cf = 1.0f;\n"
                   "int setClass(){ cv = 10; cf = 10.0f; return 1; }\n"
                   "int setRef(int& r){ r = 10; return 1; }\n"
                   "float setFloatRef(float& r){ r = 10.0f; return 1.0f; }\n"
                   "int add(int a, int b){ return a * 100 + b; }\n"
                   "float addf(float a, float b){ return a * 100.0f + b; }\n"
                   "int classLeft(){ cv = 1; return add(cv, setClass()); }\n"
                   "int localLeft(){ int x = 1; return add(x, setRef(x)); }\n"
                   "int localRight(){ int x = 1; return add(setRef(x), x); }\n"
                   "int argumentLeft(int a){ return add(a, setRef(a)); }\n"
                   "int nested(){ int x = 1; return add(x, add(setRef(x), x)); }\n"
                   "float localFloat(){ float x = 1.0f; return addf(x, setFloatRef(x)); }");
    ASSERT_EQ (c.error(), "");

    struct Case
    {
        const char* function;
        int expected;
    };

    for (auto t : { Case { "classLeft", 101 }, Case { "localLeft", 101 }, Case { "localRight", 110 }, Case { "nested", 100 + 110 } })
        EXPECT_EQ (c.function (t.function).call<int>(), t.expected) << t.function;

    EXPECT_EQ (c.function ("argumentLeft").call<int> (1), 101);
    EXPECT_FLOAT_EQ (c.function ("localFloat").call<float>(), 101.0f);
}

TEST (JitSpanAndDyn, AViewOfASpanWritesZeroTheSizeAndTheAddress)
{
    CallCompile c ("span<float, 8> s = { 1.0f };\ndyn<float> d;\nvoid view(){ d = s; }");
    ASSERT_EQ (c.error(), "");
    auto* data = c.object.getClass()->getRootData();
    auto* span = data->getDataPointer (NamespacedIdentifier ("s"));
    auto* dyn = static_cast<char*> (data->getDataPointer (NamespacedIdentifier ("d")));
    ASSERT_NE (span, nullptr);
    ASSERT_NE (dyn, nullptr);

    // Marks in every field, so a field the view leaves alone shows.
    const int mark = 0x55555555;
    std::memcpy (dyn, &mark, sizeof (mark));
    std::memcpy (dyn + 4, &mark, sizeof (mark));
    std::memset (dyn + 8, 0x55, sizeof (void*));
    c.function ("view").call<void>();

    int first = -1, size = -1;
    void* address = nullptr;
    std::memcpy (&first, dyn, sizeof (first));
    std::memcpy (&size, dyn + 4, sizeof (size));
    std::memcpy (&address, dyn + 8, sizeof (address));
    EXPECT_EQ (first, 0);
    EXPECT_EQ (size, 8);
    EXPECT_EQ (address, span);
}
