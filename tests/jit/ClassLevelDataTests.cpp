/*
 * Compiles short snippets whose class-level definitions carry initialisers and checks what ends up
 * in the data. The passing tables pair a snippet with the int its f() must return, so floats,
 * wraps and spans are folded into one number. The failing table compares the whole error text
 * instead.
 */
#include "CompilerFixtures.h"
#include "jit/FunctionInfo.h"

#include <gtest/gtest.h>

namespace
{
using Compiled = velmora::test::CompiledObject;
using velmora::test::expectIntResults;
} // namespace

TEST (JitClassLevelData, ConstantsAndInitialiserExpressionsReachTheClassData)
{
    // 7 in a wrap<4> reads back as 7 - 4 = 3, and -1 in a wrap<5> as 4, so negative values wrap
    // upwards.
    expectIntResults ({
        { "const int k = 3;\nint f(){ return k; }", 3 },
        { "const int k = -7;\nint x = 2;\nint f(){ return k * x; }", -14 },
        { "const float k = 2.5f;\nconst double d = 0.25;\nint f(){ return k * 4.0f == 10.0f && d * 8.0 == 2.0 ? 1 : 0; }", 1 },
        { "wrap<4> w = 7;\nint f(){ return w; }", 3 },
        { "wrap<5> w = -1;\nint f(){ return w; }", 4 },
        { "wrap<8> a = 10;\nwrap<8> b = 3;\nint f(){ return a * 10 + b; }", 23 },
        { "span<int, 4> s = {1, 2, 3, 4};\nint f(){ return s[0] + s[1] * 10 + s[2] * 100 + s[3] * 1000; }", 4321 },
        { "struct P { int a = 1; float b = 2.0f; };\nP p = {5, 6.0f};\nint f(){ return p.b == 6.0f ? p.a : -1; }", 5 },
        { "span<float, 8> s = {1.0f};\ndyn<float> d = s;\nint f(){ return d.size(); }", 8 },
        { "span<int, 3> s = {4, 5, 6};\ndyn<int> d = s;\nint f(){ int sum = 0; for (auto& x : d) sum += x; return sum; }", 15 },
    });
}

TEST (JitClassLevelData, SpanDefaultsInsideAStructApplyToEveryObject)
{
    // Writing b.inner.d[3] must leave the default 8 of a alone: 8 * 10 + 1 = 81. A list of one
    // value fills the whole span, which index 63 of 64 checks.
    expectIntResults ({
        { "struct P { span<int, 4> d = {5, 6, 7, 8}; int x = 2; };\nP p;\nint f(){ return p.d[1] * 10 + p.x; }", 62 },
        { "struct P { int x = 2; span<int, 4> d = {5, 6, 7, 8}; };\nstruct Q { float y = 1.0f; P inner; };\nQ a, b;\nint f(){ b.inner.d[3] = 1; return a.inner.d[3] * 10 + b.inner.d[3]; }", 81 },
        { "struct P { span<float, 64> data = { 5.0f }; };\nP p;\nint f(){ return p.data[0] == 5.0f && p.data[63] == 5.0f ? 1 : 0; }", 1 },
        { "struct P { wrap<4> w = 7; };\nP p;\nint f(){ return 1; }", 1 },
    });
}

TEST (JitClassLevelData, InitialisersThatCannotFillTheDataAreErrors)
{
    struct Case
    {
        const char* code;
        const char* error;
    };

    for (auto c : { Case { "int x = 2;\nwrap<4> w = x;\nint f(){ return w; }", "Line 2: Can't initialise class data with a non-constant value" },
                    Case { "span<int, 3> s = {1, 2, 3};\ndyn<float> d = s;\nint f(){ return 1; }", "Line 2: Can't assignspan<int, 3> to dyn<float>" },
                    Case { "int x = 2;\ndyn<int> d = x;\nint f(){ return 1; }", "Line 2: Can't assignint to dyn<int>" } })
    {
        Compiled compile (c.code);
        EXPECT_EQ (compile.error(), c.error) << c.code;
    }
}
