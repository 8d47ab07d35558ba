/*
 * Compiles small programs written in the JIT's language and checks either the int that their f()
 * returns or the exact text of the compile error. The accepted programs go through
 * expectIntResults, the refused ones through expectErrors, and several tests use both so that a
 * rule is pinned from its two sides. Programs build their result so that each part lands in its
 * own decimal place, which lets a wrong number point at the step that failed. Error texts include
 * the line, so the line breaks inside the program strings are part of the expectation.
 */
#include "CompilerFixtures.h"
#include "jit/FunctionInfo.h"

#include <gtest/gtest.h>

namespace
{
using Compiled = velmora::test::CompiledObject;
using velmora::test::expectIntResults;

struct ErrorCase
{
    const char* code;
    const char* error;
};

// Compiles each case in a fresh Compiled object, so no symbol or error carries over to the next.
// The comparison is an EXPECT, so one mismatch does not hide the later cases, and the program is
// printed with it.
void expectErrors (std::initializer_list<ErrorCase> cases)
{
    for (auto& c : cases)
    {
        Compiled compile (c.code);
        EXPECT_EQ (compile.error(), c.error) << c.code;
    }
}
} // namespace

TEST (JitBodies, AVoidFunctionMayEndInAnIfWithoutElse)
{
    // In the first program g(1) stores 1 and g(5) returns before the store, so x stays 1. In the
    // third, 3 and 4 are added and 1 is skipped, which gives 7.
    expectIntResults ({
        { "int x = 0;\nvoid g(int v){ if (v > 2) return; x = v; }\nint f(){ g(1); g(5); return x; }", 1 },
        { "int x = 0;\nvoid g(int v){ x = 1; if (v > 2) { x = v; return; } }\nint f(){ g(7); return x; }", 7 },
        { "int x = 0;\nvoid g(int v){ if (v > 2) { x += v; } }\nint f(){ g(3); g(1); g(4); return x; }", 7 },
    });

    // A function with a value still needs every path to return one.
    expectErrors ({
        { "int f(){\n  if (true) return 1;\n}", "Line 2: Not all paths return a value" },
    });
}

// While a class variable is bound to a reference, its name and the reference must stay one value
// in both directions. In the third program before is 1, cv becomes 5 and a must read 5, so 5 * 10
// + 1 = 51; a value kept from the start of the call would give 11. The last program also fixes the
// order of evaluation: g raises cv to 2 before cv * 10 is read, so 2 + 20 = 22.
TEST (JitCalls, AReferenceToAClassVariableSeesTheCalleesWritesByName)
{
    expectIntResults ({
        { "int cv = 1;\nint g(const int& a, const int& b){ cv = 7; return a + b; }\nint f(){ return g(cv, cv); }", 14 },
        { "int cv = 1;\nint g(int& a){ cv = 5; return a; }\nint f(){ return g(cv); }", 5 },
        { "int cv = 1;\nint g(const int& a){ int before = a; cv += 4; return a * 10 + before; }\nint f(){ return g(cv); }", 51 },
        { "int cv = 1;\nvoid h(){ cv = 9; }\nint g(int& a){ int before = a; h(); return a * 10 + before; }\nint f(){ return g(cv); }", 91 },
        { "float cv = 1.0f;\nint g(float& a){ cv = 3.0f; return a == 3.0f ? 1 : 0; }\nint f(){ return g(cv); }", 1 },
        { "int cv = 1;\nint g(int& a){ int before = cv; a = 4; return cv * 10 + before; }\nint f(){ return g(cv); }", 41 },
        // A class variable of another type cannot be the referenced one.
        { "int cv = 1;\nfloat other = 0.0f;\nint g(int& a){ other = 2.0f; a += 1; return a; }\nint f(){ return g(cv) + cv * 10; }", 22 },
    });
}

TEST (JitMembers, AMemberFunctionCallsAnotherOfItsStruct)
{
    // In the third program x is 1 before set(7) is called on the same object, and the return must
    // read x again after the call: 7 * 10 + 7 = 77. A value held over the call would give 17.
    expectIntResults ({
        { "struct P { int x = 2; int twice(){ return x * 2; } int four(){ return twice() * 2; } };\nP p;\nint f(){ return p.four(); }", 8 },
        { "struct P { int x = 2; void set(int v){ x = v; } void reset(){ set(5); } };\nP p;\nint f(){ p.reset(); return p.x; }", 5 },
        { "struct P { int x = 2; void set(int v){ x = v; } int change(){ x = 1; set(x + 6); return x; } };\nP p;\nint f(){ return p.change() * 10 + p.x; }", 77 },
        { "struct P { int x = 1; int get(){ return x; } };\nspan<P, 2> s;\nstruct Q { P inner; int viaInner(){ return inner.get() + 10; } };\nQ q;\nint f(){ return q.viaInner(); }", 11 },
    });
}

TEST (JitConst, AConstObjectCannotBePassedToAWritableReference)
{
    // The error belongs to the line of the call, where the const object meets the writable
    // parameter, not to the line that declares g or writes through it.
    expectErrors ({
        { "struct P { int x = 1; };\nconst P p;\nvoid g(P& q){ q.x = 5; }\nint f(){\n  g(p);\n  return p.x; }", "Line 5: Can't modify const object" },
        { "const span<int, 2> s = {1, 2};\nvoid g(span<int, 2>& t){ t[0] = 5; }\nint f(){\n  g(s);\n  return s[0]; }", "Line 4: Can't modify const object" },
    });
}

TEST (JitDyn, AClassLevelDynRefusesAValue)
{
    // The reported line is that of the dyn declaration, so it moves from 2 to 1 when nothing
    // stands before it.
    expectErrors ({
        { "int a = 0;\ndyn<int> d = 5;\nint f(){ return d.size(); }", "Line 2: Can't assignconst int to dyn<int>" },
        { "dyn<float> d = 2.0f;\nint f(){ return d.size(); }", "Line 1: Can't assignconst float to dyn<float>" },
    });
}

TEST (JitMembers, AStructsOwnFunctionRefusesALiteralForAReference)
{
    expectErrors ({
        { "struct P { int x = 1; void set(int& v){ v = 3; } void run(){\n  set(5); } };\nP p;\nint f(){ p.run(); return p.x; }", "Line 2: Can't use rvalues for reference parameters" },
        { "struct P { int x = 1; void set(int& v){ v = 3; } void run(){\n  set(x + 1); } };\nP p;\nint f(){ p.run(); return p.x; }", "Line 2: Can't use rvalues for reference parameters" },
    });

    // A member passed by reference is written back.
    expectIntResults ({
        { "struct P { int x = 1; void set(int& v){ v = 3; } void run(){ set(x); } };\nP p;\nint f(){ p.run(); return p.x; }", 3 },
    });
}

TEST (JitBodies, AVoidFunctionEndsInAnElseIfChainOrLoop)
{
    // Each branch adds to its own digit: 1, then 20, then 300, and g(4) matches nothing, so 321
    // shows that every branch ran exactly once. In the second program only g(2) reaches the
    // addition.
    expectIntResults ({
        { "int x = 0;\nvoid g(int v){ if (v == 1) x += 1; else if (v == 2) { x += 20; return; } else if (v == 3) x += 300; }\nint f(){ g(1); g(2); g(3); g(4); return x; }", 321 },
        { "int x = 0;\nvoid g(int v){ if (v > 0) { if (v > 5) return; x += v; } }\nint f(){ g(2); g(9); g(-1); return x; }", 2 },
    });

    // The chain has no final else, so a v of 3 would run off the end. The error is placed on the
    // line where the if starts.
    expectErrors ({
        { "int f(int v){\n  if (v == 1) return 1; else if (v == 2) return 2;\n}\nint g(){ return f(1); }", "Line 2: Not all paths return a value" },
    });
}

TEST (JitDyn, AClassLevelDynRefusesAnInitialiserList)
{
    // A list gets a different message from the single value tested above, so the two refusals are
    // told apart by their text.
    Compiled compile ("dyn<int> d = {1, 2};\nint f(){ return d.size(); }");
    EXPECT_EQ (compile.error(), "Line 1: Can't assign an initialiser list to dyn<int>");
}

TEST (JitCalls, AReferenceToAClassVariableStaysFreshInLoopsAndNestedCalls)
{
    // The write to cv happens two calls below g, in h through k, and a must still read 6. The
    // second program goes the other way: two additions through a must both be visible in cv, 1 + 1
    // + 1 = 3.
    expectIntResults ({
        { "int cv = 1;\nvoid h(){ cv = 6; }\nvoid k(){ h(); }\nint g(const int& a){ k(); return a; }\nint f(){ return g(cv); }", 6 },
        { "double cv = 1.0;\nint g(double& a){ a += 1.0; a += 1.0; return cv == 3.0 ? 1 : 0; }\nint f(){ return g(cv); }", 1 },
    });
}

// A const object may be read through an alias but not written. Among the accepted programs, the
// one giving 101 adds 20 + 9 + 2 + 2 = 33 for each of three elements and then cs[0].a, which must
// still be 2 although h wrote 9 into its copy. The nested one adds 1 to 4 once plainly and once
// times ten: 10 + 100 = 110.
TEST (JitConst, AWritableAliasOfAConstObjectIsRefused)
{
    // Where the refusal falls depends on how the alias is declared. An explicit int& is refused at
    // its own declaration or loop header, before any write. An auto& loop variable is accepted at
    // the header and refused where the body assigns to it, increments it, passes it to a writable
    // reference or writes a member.
    expectErrors ({
        { "int f(){\n  const int k = 1;\n  int& r = k;\n  r = 2;\n  return k; }", "Line 3: Can't modify const object" },
        { "const int k = 1;\nint f(){\n  int& r = k;\n  r = 2;\n  return k; }", "Line 3: Can't modify const object" },
        { "struct P { int x = 1; };\nconst P p;\nint f(){\n  int& r = p.x;\n  r = 2;\n  return p.x; }", "Line 4: Can't modify const object" },
        { "const span<int, 2> s = {1, 2};\nint f(){\n  int& r = s[0];\n  r = 2;\n  return s[0]; }", "Line 3: Can't modify const object" },
        { "const span<int, 2> s = {1, 2};\nint f(){\n  for (auto& e : s)\n    e = 5;\n  return s[0]; }", "Line 4: Can't change constant variable" },
        { "const span<int, 2> s = {1, 2};\nint f(){\n  for (int& e : s)\n    e += 5;\n  return s[0]; }", "Line 3: Can't modify const object" },
        { "const span<int, 2> s = {1, 2};\nint f(){\n  for (auto& e : s)\n    e += 5;\n  return s[0]; }", "Line 4: Can't change constant variable" },
        { "const span<int, 2> s = {1, 2};\nint f(){\n  for (auto& e : s)\n    e++;\n  return s[0]; }", "Line 4: Can't change constant variable" },
        { "const span<int, 2> s = {1, 2};\nvoid g(int& v){ v = 3; }\nint f(){\n  for (auto& e : s)\n    g(e);\n  return s[0]; }", "Line 5: Can't modify const object" },
        { "struct P { int x = 1; };\nconst span<P, 2> s;\nint f(){\n  for (auto& e : s)\n    e.x = 4;\n  return s[0].x; }", "Line 5: Can't modify const object" },
    });

    // Reading through a const alias, or a writable one of a variable, stays allowed.
    expectIntResults ({
        { "int f(){\n  const int k = 3;\n  const int& r = k;\n  return r + k; }", 6 },
        { "const int k = 4;\nint f(){ const int& r = k; return r; }", 4 },
        { "int v = 1;\nint f(){ int& r = v; r = 7; return v; }", 7 },
        { "const span<int, 3> s = {1, 2, 3};\nint f(){ int sum = 0; for (auto& e : s) sum += e; return sum; }", 6 },
        { "const span<int, 3> s = {1, 2, 3};\nint f(){ int sum = 0; for (const int& e : s) sum += e * 2; return sum; }", 12 },
        { "span<int, 2> s = {1, 2};\nint f(){ for (auto& e : s) e = 5; return s[0] + s[1]; }", 10 },
        { "span<int, 2> s = {1, 2};\nint f(){ for (auto e : s) e = 5; return s[0] + s[1]; }", 10 },
        // Elements of a const object passed on to const references and copies, and nested loops.
        { "struct S { int a = 2; int get() { return a; } };\nconst span<S, 3> cs;\nint g(const S& s){ return s.a * 10; }\nint h(S s){ s.a = 9; return s.a; }\n"
          "int f(){ int t = 0; for (auto& e : cs) t += g(e) + h(e) + e.get() + e.a; return t + cs[0].a; }",
          101 },
        { "const span<int, 3> cs = {1, 2, 3};\nint g(const int& v){ return v * 2; }\nint k(int v){ v = v + 1; return v; }\nint f(){ int t = 0; for (auto& e : cs) t += g(e) + k(e); return t; }", 21 },
        { "const span<span<int, 2>, 2> cs = { {1, 2}, {3, 4} };\nint f(){ int t = 0; for (auto& row : cs) { for (const int& e : row) t += e; for (auto e : row) t += e * 10; } return t; }", 110 },
        { "struct S { int a = 2; };\nconst span<S, 2> cs;\nint f(){ int t = 0; for (const auto& e : cs) t += e.a; for (auto e : cs) t += e.a * 10; return t; }", 44 },
        { "const int k = 3;\nint f(){ int m = k; int& r = m; r = r * 2; return r + k; }", 9 },
    });
}
