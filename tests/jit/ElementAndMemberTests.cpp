/*
 * Compiles small programs from string literals, calls their f() and compares the int it returns,
 * or compares the compile error where a program must be refused. The programs read and write
 * elements and members of spans, structs, vectors, wraps, dyns and blocks. Tests about writes go
 * through expectTwoCalls, which relies on a program's globals living on between two calls of the
 * same compiled object. An empty error string stands for a successful compile, so it is checked
 * before f is looked up and called.
 */
#include "CompilerFixtures.h"
#include "jit/FunctionInfo.h"
#include "jit/TypedValue.h"

#include <gtest/gtest.h>

#include <array>

namespace
{
using Compiled = velmora::test::CompiledObject;

// One program with the results of its first and second call, in that order.
struct Case
{
    const char* code;
    int expected;
    // Differs from expected in every row, because a write that got lost would just repeat the
    // first result.
    int second;
};

/** Each program's f() is called twice: writes must reach memory, so the second call sees them. */
void expectTwoCalls (std::initializer_list<Case> cases)
{
    for (auto& c : cases)
    {
        // Compiled anew for each row, so the globals start from their initial values and no row
        // depends on another.
        Compiled compile (c.code);
        // A failed ASSERT leaves only this helper: the remaining rows are skipped, but the calling
        // test carries on after it.
        ASSERT_EQ (compile.error(), "") << c.code;
        auto f = compile.function ("f");
        ASSERT_NE (f.function, nullptr) << c.code;
        // The order of the two calls matters, since the first one changes the state that the
        // second one reads.
        EXPECT_EQ (f.call<int>(), c.expected) << c.code;
        EXPECT_EQ (f.call<int>(), c.second) << c.code;
    }
}
} // namespace

TEST (JitElements, ElementsOfStructsSpansAndVectorsAreReadAndWritten)
{
    // Many results pair the written element with an untouched neighbour, so a write to the wrong
    // place shows too. In the first program s[1].x goes from 3 to 4 while s[2].x stays 3, giving 4
    // * 10 + 3 = 43, then 53. Float elements are compared inside the program, as f returns an int.
    expectTwoCalls (
        {
            { "struct P { int x = 3; float y = 1.0f; };\nspan<P, 4> s;\nint f(){ s[1].x += 1; return s[1].x * 10 + s[2].x; }", 43, 53 },
            { "struct P { float y = 1.0f; int x = 3; };\nspan<P, 4> s;\nwrap<4> w = 3;\nint f(){ s[w].x = s[w].x + 1; return s[w].x + s[0].x * 10; }", 34, 35 },
            { "struct Q { span<int, 3> d = {1, 2, 3}; };\nstruct P { int x = 0; Q q; };\nspan<P, 2> s;\nint f(){ s[1].q.d[2] += 1; return s[1].q.d[2] * 10 + s[0].q.d[2]; }", 43, 53 },
            { "span<span<int, 3>, 2> t = {{1, 2, 3}, {4, 5, 6}};\nint f(){ t[1][2] += 1; return t[1][2] * 10 + t[0][2]; }", 73, 83 },
            { "span<span<int, 3>, 2> t = {{1, 2, 3}, {4, 5, 6}};\nwrap<2> i = 1;\nwrap<3> j = 2;\nint f(){ t[i][j] = t[i][j] + 1; return t[i][j] * 10 + t[0][j]; }", 73, 83 },
            { "float4 v = {1.0f, 2.0f, 3.0f, 4.0f};\nint f(){ v[2] += 1.0f; return v[2] == 4.0f ? 4 : (v[2] == 5.0f ? 5 : 0); }", 4, 5 },
            { "span<float4, 2> q = {{1.0f, 2.0f, 3.0f, 4.0f}, {5.0f, 6.0f, 7.0f, 8.0f}};\nint f(){ q[1][3] += 1.0f; return q[1][3] == 9.0f ? 9 : (q[1][3] == 10.0f ? 10 : 0); }", 9, 10 },
            { "struct P { int a = 0; float4 v = {1.0f, 2.0f, 3.0f, 4.0f}; };\nspan<P, 2> s;\nint f(){ s[1].v[0] += 1.0f; return s[1].v[0] == 2.0f ? 2 : (s[1].v[0] == 3.0f ? 3 : 0); }", 2, 3 },
        });
}

TEST (JitElements, BlockElementsAreFloatReferencesOnBothSides)
{
    Compiled c ("int f(block b, int i){ b[1] = 2.0f; b[i] = b[1] * 3.0f + b[0]; b[0] += 0.5f; return i; }\n");
    ASSERT_EQ (c.error(), "");
    auto f = c.function ("f");
    ASSERT_NE (f.function, nullptr);

    std::array<float, 5> samples { 1.0f, 0.0f, 0.0f, 0.0f, 9.0f };
    auto block = xova::TypedValue::makeBlock (samples.data(), (int) samples.size());
    // With i = 3, b[1] becomes 2, b[3] becomes 2 * 3 + 1 = 7 and b[0] ends at 1.5; b[0] is raised
    // last, so the product still adds the old 1.
    EXPECT_EQ (f.call<int> (block.getDataPointer(), 3), 3);
    // The writes must arrive in the caller's array, and samples 2 and 4 must keep their values.
    EXPECT_EQ (samples, (std::array<float, 5> { 1.5f, 2.0f, 0.0f, 7.0f, 9.0f }));
}

TEST (JitMembers, MembersOfWrapDynAndVectorTypesAreReadAndWrittenAtTheirOffsets)
{
    // Wrap values fold into their range: 7 in a wrap<4> is 3, and 2 - 3 in a wrap<5> is 4. The dyn
    // refers to the elements of e: the first call sums 15 and adds the size 3, and its increments
    // through x make the second sum 18, hence 21.
    expectTwoCalls (
        {
            { "struct P { int a = 1; wrap<4> w = 7; };\nP p;\nint f(){ int old = p.w; p.w = p.w + 1; return old; }", 3, 0 },
            { "struct P { float a = 1.0f; wrap<5> w = 2; };\nP p;\nint f(){ int old = p.w; p.w = old - 3; return old; }", 2, 4 },
            { "struct P { int a = 1; float4 v = {1.0f, 2.0f, 3.0f, 4.0f}; int b = 5; };\nP p;\nint f(){ p.v[3] += 1.0f; return p.v[3] == 5.0f ? p.b : 0; }", 5, 0 },
            { "struct P { int a = 1; dyn<int> d; };\nP p;\nspan<int, 3> e = {4, 5, 6};\nint f(){ p.d = e; int sum = 0; for (auto& x : p.d) { sum += x; x += 1; } return sum + p.d.size(); }", 18, 21 },
            { "struct P { int a = 1; wrap<4> w; void set(int v){ w = v; } int get(){ return w; } };\nP p;\nint f(){ int old = p.get(); p.set(old + 5); return old; }", 0, 1 },
        });
}

TEST (JitElements, ConstantsAfterAnElementReadTheirOwnValue)
{
    // A register record handed on from an element read kept its memory, so a constant placed
    // in it later read that memory instead of its value.
    struct IntCase
    {
        const char* code;
        int expected;
    };

    // In the first program n[2] is 3, so the constant 0 is chosen; no element holds 0, so a result
    // taken from the span's memory would be noticed. One call is enough, as nothing is written.
    for (auto c : { IntCase { "span<int, 3> n = {1, 2, 3};\nint f(){ return n[2] ? 0 : n[1]; }", 0 },
                    IntCase { "span<int, 3> n = {0, 2, 3};\nint f(){ return n[0] ? n[1] : (n[2] && n[1]); }", 1 },
                    IntCase { "struct P { int k = 1; };\nspan<P, 3> ps;\nint f(){ return ps[2].k ? 0 : (ps[2].k && ps[1].k); }", 0 },
                    IntCase { "struct P { int k = 0; };\nspan<P, 3> ps;\nint f(){ return ps[2].k ? 5 : (ps[1].k + 7); }", 7 } })
    {
        Compiled compile (c.code);
        ASSERT_EQ (compile.error(), "") << c.code;
        auto f = compile.function ("f");
        ASSERT_NE (f.function, nullptr) << c.code;
        EXPECT_EQ (f.call<int>(), c.expected) << c.code;
    }
}

TEST (JitElements, WrapElementsKeepTheirRangeWhenWritten)
{
    // An element read as an index goes unchecked: a stored 7 would read past a span of four.
    expectTwoCalls ({
        { "span<wrap<4>, 2> ws;\nint f(){ int old = ws[1]; ws[1] = old + 7; return old; }", 0, 3 },
        { "span<wrap<5>, 2> ws;\nwrap<2> i = 1;\nint f(){ int old = ws[i]; ws[i] = old - 6; return old; }", 0, 4 },
    });

    Compiled c ("span<wrap<4>, 2> ws;\nint f(){\n ws[0] += 1; return ws[0]; }");
    EXPECT_EQ (c.error(), "Line 3: Can't cast const int to wrap<4>");
}

TEST (JitElements, PartsOfAConstObjectCannotBeWritten)
{
    // An element of a const span, or a member of one, is as const as the span itself.
    struct ErrorCase
    {
        const char* code;
        const char* error;
    };

    for (auto c : { ErrorCase { "const span<int, 2> s = {1, 2};\nint f(){\n s[1] = 5; return s[1]; }", "Line 3: Can't modify const object" },
                    ErrorCase { "const span<int, 2> s = {1, 2};\nint f(){\n s[1] += 5; return s[1]; }", "Line 3: Can't modify const object" },
                    ErrorCase { "const span<span<int, 2>, 2> t;\nint f(){\n t[1][1] = 3; return 1; }", "Line 3: Can't modify const object" },
                    ErrorCase { "const float4 v = {1.0f, 2.0f, 3.0f, 4.0f};\nint f(){\n v[1] = 3.0f; return 1; }", "Line 3: Can't modify const object" },
                    ErrorCase { "const span<wrap<4>, 2> ws;\nint f(){\n ws[1] = 3; return 1; }", "Line 3: Can't modify const object" },
                    ErrorCase { "struct P { int x = 1; };\nconst span<P, 2> ps;\nint f(){\n ps[1].x = 2; return 1; }", "Line 4: Can't modify const object" },
                    ErrorCase { "struct P { span<int, 2> d; };\nconst P p;\nint f(){\n p.d[1] = 2; return 1; }", "Line 4: Can't modify const object" },
                    ErrorCase { "struct P { int x = 1; };\nspan<P, 2> ps;\nint f(){\n ps[1].x = 2; return ps[1].x; }", "" },
                    ErrorCase { "const span<int, 2> s = {1, 2};\nint f(){\n return s[1] + s[0]; }", "" } })
    {
        Compiled compile (c.code);
        EXPECT_EQ (compile.error(), c.error) << c.code;
    }
}
