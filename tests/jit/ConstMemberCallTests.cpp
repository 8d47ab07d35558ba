/*
 * Checks that the compiler refuses programs that change a const object and accepts those that only
 * read it. Each case is a small program in source form with the error text expected for it,
 * compiled once with and once without inlining. Most programs are put together from a shared
 * prelude of types and a few lines of their own, so the line number in an expected error counts
 * the prelude's lines too. One test runs writable counterparts and compares their results, to show
 * that the rules don't reach too far.
 */
#include "CompilerFixtures.h"
#include "jit/Compiler.h"
#include "jit/GlobalScope.h"
#include "jit/XovaObjectDatabase.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>

namespace
{
using velmora::test::expectIntResults;

/** A program and its error; an empty error means it compiles. */
struct ConstCallCase
{
    // Not owned: the text has to stay alive until the case has been compiled.
    const char* code;
    const char* error;
};

/** Compiled with the built-in types registered and with and without inlining. */
void expectConstCallErrors (std::initializer_list<ConstCallCase> cases)
{
    // Inlining may replace a call by the function's body, so both settings must give the same
    // error at the same line.
    for (auto inlining : { false, true })
    {
        for (auto& c : cases)
        {
            // A new scope for each program, since the cases declare the same names again and
            // again.
            xova::jit::GlobalScope::Ptr global (new xova::jit::GlobalScope());

            if (inlining)
                global->addOptimization ("Inlining");

            auto front = std::make_unique<xova::jit::Compiler> (*global);
            // Has to come before compiling, because some programs use built-in types such as
            // sfloat and TovelEvent.
            xova::XovaObjectDatabase::registerObjects (*front);
            auto object = front->compileJitObject (c.code);
            EXPECT_EQ (front->getErrorMessage(), juce::String (c.error)) << c.code << (inlining ? "\n(inlining)" : "");
        }
    }
}

const char* const counter = "struct S { int x = 1; void set(int v){ x = v; } int get(){ return x; } void bump(){ x++; }\n"
                            "  void viaOwn(){ set(4); } void viaRef(int& a){ a = 2; } void passOn(){ viaRef(x); } int twice(){ return get() * 2; } };\n";
} // namespace

TEST (JitConst, AConstObjectRefusesOnlyTheMemberFunctionsThatWriteIt)
{
    const juce::String s (counter);

    expectConstCallErrors ({
        // A const class variable.
        { (s + "const S c;\nint f(){\n  c.set(5); return c.x; }").toRawUTF8(), "Line 5: Can't modify const object" },
        { (s + "const S c;\nint f(){\n  c.bump(); return c.x; }").toRawUTF8(), "Line 5: Can't modify const object" },
        { (s + "const S c;\nint f(){\n  c.viaOwn(); return c.x; }").toRawUTF8(), "Line 5: Can't modify const object" },
        { (s + "const S c;\nint f(){\n  c.passOn(); return c.x; }").toRawUTF8(), "Line 5: Can't modify const object" },
        { (s + "const S c;\nint f(){ return c.get() + c.twice(); }").toRawUTF8(), "" },
        // A const reference parameter.
        { (s + "S t;\nint g(const S& c){\n  c.set(5); return c.x; }\nint f(){ return g(t); }").toRawUTF8(), "Line 5: Can't modify const object" },
        { (s + "S t;\nint g(const S& c){ return c.twice(); }\nint f(){ return g(t); }").toRawUTF8(), "" },
        // A struct member reached through a const object, and a function that writes one.
        { (s + "struct Q { S inner; void reset(){ inner.set(1); } int read(){ return inner.get(); } };\nconst Q q;\nint f(){\n  q.inner.set(4); return 1; }").toRawUTF8(), "Line 6: Can't modify const object" },
        { (s + "struct Q { S inner; void reset(){ inner.set(1); } int read(){ return inner.get(); } };\nconst Q q;\nint f(){\n  q.reset(); return 1; }").toRawUTF8(), "Line 6: Can't modify const object" },
        { (s + "struct Q { S inner; void reset(){ inner.set(1); } int read(){ return inner.get(); } };\nconst Q q;\nint f(){ return q.inner.get() + q.read(); }").toRawUTF8(), "" },
        { (s + "const span<S, 2> cs;\nint f(){\n  cs[1].bump(); return cs[1].get(); }").toRawUTF8(), "Line 5: Can't modify const object" },
        // A function that writes another object or a class variable leaves its own alone.
        { (s + "int total = 0;\nstruct R { int y = 3; void copyTo(S& o){ o.set(y); } void count(){ total += y; } };\nS t;\nconst R r;\nint f(){ r.copyTo(t); r.count(); return t.x; }").toRawUTF8(), "" },
        // The built-in smoothed value: get reads, the others write.
        { "const sfloat v;\nfloat f(){ return v.get(); }", "" },
        { "const sfloat v;\nfloat f(){\n  v.set(1.0f); return v.get(); }", "Line 3: Can't modify const object" },
        { "const sfloat v;\nfloat f(){\n  return v.advance(); }", "Line 3: Can't modify const object" },
        { "const sfloat v;\nvoid f(){\n  v.reset(); }", "Line 3: Can't modify const object" },
        { "const sfloat v;\nvoid f(){\n  v.prepare(44100.0, 20.0); }", "Line 3: Can't modify const object" },
        // The event: its getters read, its setters write.
        { "const TovelEvent e;\nint f(){ return e.getNoteNumber() + e.getVelocity(); }", "" },
        { "const TovelEvent e;\nvoid f(){\n  e.setVelocity(3); }", "Line 3: Can't modify const object" },
    });
}

TEST (JitConst, AWritableObjectStillTakesItsWritingFunctions)
{
    const juce::String s (counter);
    // Unlike the joined temporaries in the other tests, these strings are named and live until the
    // test ends.
    const juce::String programs[] = {
        s + "S c;\nint f(){ c.set(5); c.bump(); return c.x; }",
        s + "S c;\nint f(){ c.viaOwn(); c.passOn(); return c.x * 10 + c.twice(); }",
        s + "S t;\nint g(S& c){ c.set(7); return c.get(); }\nint f(){ return g(t) + t.x; }",
    };

    // First: set to 5, then bumped to 6. Second: viaOwn stores 4, passOn replaces it by 2, and 2 *
    // 10 + 2 * 2 is 24. Third: g returns 7 and t.x is 7 as well, because the reference wrote the
    // class variable itself, which makes 14.
    expectIntResults ({ { programs[0].toRawUTF8(), 6 }, { programs[1].toRawUTF8(), 24 }, { programs[2].toRawUTF8(), 14 } });
}

TEST (JitConst, IncrementingAConstValueIsRefused)
{
    const juce::String s (counter);

    // The text depends on what is changed: a const variable or reference of plain type is called a
    // constant variable, while a member or element reached through a const object gets the
    // object's text. The last program does the same to writable targets and must compile.
    expectConstCallErrors ({
        { "const int k = 1;\nint f(){\n  k++; return k; }", "Line 3: Can't change constant variable" },
        { "const int k = 1;\nint f(){\n  --k; return k; }", "Line 3: Can't change constant variable" },
        { "int f(){ const int k = 1;\n  k--; return k; }", "Line 2: Can't change constant variable" },
        { "int g(const int& k){\n  ++k; return k; }\nint f(){ int a = 1; return g(a); }", "Line 2: Can't change constant variable" },
        { (s + "const S c;\nint f(){\n  c.x++; return c.x; }").toRawUTF8(), "Line 5: Can't modify const object" },
        { (s + "const span<int, 2> cs = { 1, 2 };\nint f(){\n  cs[1]++; return cs[1]; }").toRawUTF8(), "Line 5: Can't modify const object" },
        { (s + "const span<S, 2> cs;\nint f(){\n  cs[1].x--; return cs[1].x; }").toRawUTF8(), "Line 5: Can't modify const object" },
        { (s + "S c;\nspan<int, 2> w = { 1, 2 };\nint f(){ int k = 1; k++; c.x++; w[1]--; return k + c.x + w[1]; }").toRawUTF8(), "" },
    });
}

TEST (JitConst, AMemberCallRefusesAConstArgumentForAWritingReference)
{
    const juce::String p = juce::String (counter) + "struct P { int q = 0; int g(int& a){ a = 9; return a; } int h(const int& a){ return a; } int v(int a){ return a; } };\nP p;\n";

    expectConstCallErrors ({
        { (p + "const int k = 1;\nint f(){\n  return p.g(k); }").toRawUTF8(), "Line 7: Can't modify const object" },
        { (p + "int f(){ const int k = 1;\n  return p.g(k); }").toRawUTF8(), "Line 6: Can't modify const object" },
        { (p + "const S c;\nint f(){\n  return p.g(c.x); }").toRawUTF8(), "Line 7: Can't modify const object" },
        { (p + "const int k = 1;\nint f(){ return p.h(k) + p.v(k); }").toRawUTF8(), "" },
    });
}

TEST (JitConst, AConstChainRefusesTheCallsThatWriteItsChildren)
{
    // The two children write in different functions: A in reset, B in prepare, and each has an
    // empty body for the other. One writing child is therefore enough to make the chain's call a
    // write. Neither writes in processSingle.
    const juce::String children = "struct A { int n = 0; void reset(){ n = 1; } void prepare(PrepareSpecs ps){} void processSingle(span<float, 2>& d){} };\n"
                                  "struct B { int m = 0; void reset(){} void prepare(PrepareSpecs ps){ m = ps.blockSize; } void processSingle(span<float, 2>& d){} };\n"
                                  "using C = container::chain<A, B>;\nPrepareSpecs ps = { 2, 512, 44100.0 };\n";

    // The prelude has four lines. In the nested chain only the B of the inner chain writes in
    // prepare, so the check has to look through both levels. processSingle is accepted on a const
    // chain although it takes its data by writable reference, since that data is not part of the
    // chain.
    expectConstCallErrors ({
        { (children + "const C c;\nvoid f(){\n  c.reset(); }").toRawUTF8(), "Line 7: Can't modify const object" },
        { (children + "const C c;\nvoid f(){\n  c.prepare(ps); }").toRawUTF8(), "Line 7: Can't modify const object" },
        { (children + "struct Q { C inner; };\nconst Q q;\nvoid f(){\n  q.inner.reset(); }").toRawUTF8(), "Line 8: Can't modify const object" },
        { (children + "using N = container::chain<A, container::chain<B>>;\nconst N c;\nvoid f(){\n  c.prepare(ps); }").toRawUTF8(), "Line 8: Can't modify const object" },
        { (children + "const C c;\nvoid f(){ span<float, 2> d = { 0.0f, 0.0f }; c.processSingle(d); }").toRawUTF8(), "" },
        // A child reached with get<N>() is part of the chain.
        { (children + "const C c;\nvoid f(){\n  c.get<0>().reset(); }").toRawUTF8(), "Line 7: Can't modify const object" },
        { (children + "const C c;\nvoid f(){\n  c.get<1>().m = 2; }").toRawUTF8(), "Line 7: Can't modify const object" },
        { (children + "C c;\nvoid f(){ c.reset(); c.prepare(ps); c.get<0>().reset(); c.get<1>().m = 2; }").toRawUTF8(), "" },
    });
}
