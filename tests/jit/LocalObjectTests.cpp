#include "CompilerFixtures.h"
#include "jit/CallingConvention.h"
#include "jit/Compiler.h"
#include "jit/GlobalScope.h"
#include "jit/JitObject.h"
#include <gtest/gtest.h>

#include <climits>
#include <functional>

#if defined(__linux__)
#include <csignal>
#include <sys/mman.h>
#include <ucontext.h>
#endif

using namespace xova;
using namespace xova::jit;

namespace
{
using LocalCompile = velmora::test::CompiledObject;

/** A class compiled in the chosen calling convention. */
struct LocalConventionCompile
{
    LocalConventionCompile (const juce::String& code, CallingConvention convention)
    {
        front.getClassCompiler().callingConvention = convention;
        object = front.compileJitObject (code);
    }

    FunctionInfo function (const char* name) const { return object.findFunction (name); }
    juce::String error() { return front.getErrorMessage(); }
    juce::String listing() { return front.getClassCompiler().getAssembly(); }

    GlobalScope::Ptr global { new GlobalScope() };
    Compiler front { *global };
    JitObject object;
};

/** The listing lines of one compiled function, from its header to the next one. */
juce::StringArray localListingOf (const juce::String& listing, const juce::String& signatureStart)
{
    juce::StringArray lines, result;
    lines.addLines (listing);
    auto inside = false;

    for (auto& l : lines)
    {
        if (l.startsWith ("; function "))
            inside = l.contains (signatureStart);
        else if (inside)
            result.add (l.trim());
    }

    return result;
}

int localCount (const juce::StringArray& lines, const std::function<bool (const juce::String&)>& matches)
{
    int n = 0;

    for (auto& l : lines)
        n += matches (l) ? 1 : 0;

    return n;
}
} // namespace

TEST (JitLocalObjects, LocalObjectsHoldTheirValuesOnTheStack)
{
    struct Case
    {
        const char* body;
        int expected;
    };

    const Case cases[] = {
        // Initialiser lists, defaults and subscripts with constant and wrap indices.
        { "span<int, 4> s = { 1, 2, 3, 4 }; return s[0] + 10 * s[3];", 41 },
        { "span<int, 3> s; return s[0] + s[1] + s[2];", 0 },
        { "span<int, 5> s = { 7 }; return s[0] + s[4];", 14 },
        { "span<int, 4> s = { 1, 2, 3, 4 }; s[2] = 9; s[1] += 5; return s[1] * 100 + s[2];", 709 },
        { "span<int, 4> s = { 1, 2, 3, 4 }; wrap<4> i = 6; s[i] = 20; return s[2];", 20 },
        { "span<int, 5> s = { 0, 0, 0, 0, 0 }; wrap<5> i = -1; s[i] = 3; return s[4] * 10 + i;", 34 },
        { "wrap<8> a = 10; wrap<8> b = -1; wrap<5> c = 7; return a * 100 + b * 10 + c;", 272 },
        { "wrap<5> w; return w;", 0 },
        { "wrap<5> w = { 9 }; return w;", 4 },
        // Range loops, size(), loops writing through the element.
        { "span<int, 6> s = { 1, 2, 3, 4, 5, 6 }; int sum = 0; for (auto& x : s) sum += x; return sum * 10 + s.size();", 216 },
        { "span<int, 3> s = { 1, 2, 3 }; for (auto& x : s) x *= 2; return s[0] + s[1] * 10 + s[2] * 100;", 642 },
        // float4 and float spans.
        { "float4 v = { 1.0f, 2.0f, 3.0f, 4.0f }; v[1] = v[2] + v[3]; return (int)(v[0] + v[1] * 10.0f);", 71 },
        { "span<float, 8> s = { 0.5f }; float sum = 0.0f; for (auto& x : s) sum += x; return (int)sum;", 4 },
        // Structs: defaults, lists, nested members.
        { "P p; return p.a * 10 + p.b;", 12 },
        { "P p = { 5, 6 }; p.b += 1; return p.a * 10 + p.b;", 57 },
        { "Q q; q.inner.a = 8; return q.inner.a * 100 + q.inner.b * 10 + q.c;", 823 },
        // A dyn over a local span.
        { "span<int, 4> s = { 1, 2, 3, 4 }; dyn<int> d = s; int sum = 0; for (auto& x : d) sum += x; return sum * 10 + d.size();", 104 },
        // An object is written again each time its definition runs.
        { "span<int, 3> r = { 0, 1, 2 }; int sum = 0; for (auto& i : r) { span<int, 2> s = { 1, 1 }; s[0] += i; sum += s[0] + s[1]; } return sum;", 9 },
        // An inner object of the same name hides the outer one only inside its block.
        { "span<int, 2> s = { 1, 2 }; { span<int, 3> s = { 7, 8, 9 }; s[2] = 5; } return s[0] * 10 + s[1];", 12 },
        { "span<int, 4> s; return s.size();", 4 },
        { "span<int, 4> s; s[0] = 1; return s.size();", 4 },
        { "span<int, 4> s; int k = 0; for (auto& x : s) k += 1; return s.size();", 4 },
        // A copy of another object.
        { "span<int, 3> a = { 1, 2, 3 }; span<int, 3> b = a; b[0] = 9; return a[0] * 10 + b[0];", 19 },
    };

    for (auto& c : cases)
    {
        auto code = juce::String ("struct P { int a = 1; int b = 2; };\n"
                                  "struct Q { P inner; int c = 3; };\n"
                                  "int f(){ ") +
                    c.body + " }\n";
        LocalCompile compile (code);
        ASSERT_EQ (compile.error(), "") << c.body;
        ASSERT_TRUE (compile.function ("f").function != nullptr) << c.body << "\n"
                                                                 << compile.listing();
        EXPECT_EQ (compile.function ("f").call<int>(), c.expected) << c.body;
    }
}

TEST (JitLocalObjects, ALocalReferenceReachesTheObjectItIsBoundTo)
{
    struct Case
    {
        const char* body;
        int expected;
    };

    // Each case writes or reads through the reference and checks the object itself.
    const Case cases[] = {
        { "A& r = a; r.calls = 5; return a.calls;", 5 },
        { "A& r = a; a.calls = 4; return r.calls;", 4 },
        { "A& r = h.inner; r.calls = 6; return h.inner.calls;", 6 },
        { "H& r = h; r.inner.calls = 9; r.n = 2; return h.inner.calls * 10 + h.n;", 92 },
        { "A& r = s[1]; r.calls = 7; return s[0].calls * 10 + s[1].calls;", 7 },
        { "A l; A& r = l; r.calls = 8; return l.calls;", 8 },
        { "A& r = a; bump(r); bump(r); return a.calls;", 20 },
        { "A& r = a; r.inc(); r.inc(); return a.calls;", 2 },
        { "span<int, 4>& r = si; r[2] = 3; return si[2];", 3 },
        { "int& r = x; r = 5; return x;", 5 },
        { "int y = 2; int& r = y; r = 7; return y;", 7 },
        { "viaReference(); return a.calls;", 3 },
        { "viaParameter(a); return a.calls;", 12 },
        { "A& r = a; A& q = r; q.calls = 11; return a.calls;", 11 },
        { "const A& r = a; a.calls = 13; return r.calls;", 13 },
        { "for (auto& e : s) { A& r = e; r.calls += 2; } return s[0].calls + s[2].calls;", 4 },
        // A reference takes no stack room for the object it names.
        { "span<int, 20000>& r = big; r[19999] = 4; return big[19999];", 4 },
    };

    for (auto inlining : { false, true })
    {
        for (auto& c : cases)
        {
            auto code = juce::String ("struct A { int calls = 0; void inc() { calls += 1; } };\n"
                                      "struct H { A inner; int n = 0; };\n"
                                      "A a; H h; span<A, 3> s; span<int, 4> si; int x = 1; span<int, 20000> big;\n"
                                      "void bump(A& t){ t.calls += 10; }\n"
                                      "void viaReference(){ A& r = a; r.calls = 3; }\n"
                                      "void viaParameter(A& p){ A& r = p; r.calls = 12; }\n"
                                      "int f(){ ") +
                        c.body + " }\n";
            GlobalScope::Ptr global (new GlobalScope());

            if (inlining)
                global->addOptimization ("Inlining");

            Compiler front (*global);
            auto object = front.compileJitObject (code);
            const auto what = juce::String (c.body) + (inlining ? " (inlining)" : "");
            ASSERT_EQ (front.getErrorMessage(), "") << what;
            ASSERT_TRUE (object.findFunction ("f").function != nullptr) << what;
            EXPECT_EQ (object.findFunction ("f").call<int>(), c.expected) << what;
        }
    }
}

TEST (JitLocalObjects, InitialValuesAreWrittenAsOneImage)
{
    LocalCompile c ("struct P12 { int a = 1; float b = 2.0f; int c = 3; };\n"
                    "float vec(){ float4 v = { 1.0f, 2.0f, 3.0f, 4.0f }; return v[0] + v[1] + v[2] + v[3]; }\n"
                    "int three(){ P12 p; return p.a + p.c; }\n");
    ASSERT_EQ (c.error(), "");
    EXPECT_EQ (c.function ("vec").call<float>(), 10.0f);
    EXPECT_EQ (c.function ("three").call<int>(), 4);

    // The float4: one aligned load from the constant pool and one aligned store to its slot.
    auto vec = localListingOf (c.listing(), "vec");
    auto isMovaps = [] (const juce::String& l) { return l.startsWith ("movaps"); };
    EXPECT_EQ (localCount (vec, [&] (const juce::String& l) { return isMovaps (l) && l.contains ("[L") && l.indexOf ("[L") > l.indexOf (","); }), 1) << vec.joinIntoString ("\n");
    EXPECT_EQ (localCount (vec, [&] (const juce::String& l) { return isMovaps (l) && l.contains ("[rsp") && l.indexOf ("[rsp") < l.indexOf (","); }), 1) << vec.joinIntoString ("\n");

    // The 12-byte struct: three dword stores of its defaults.
    auto three = localListingOf (c.listing(), "three");
    auto stores = localCount (three, [] (const juce::String& l) { return l.startsWith ("mov dword ptr [rsp"); });
    EXPECT_EQ (stores, 3) << three.joinIntoString ("\n");
    EXPECT_EQ (localCount (three, [] (const juce::String& l) { return l.startsWith ("mov dword ptr [rsp") && l.endsWith (", 1073741824"); }), 1) << three.joinIntoString ("\n");
}

TEST (JitLocalObjects, LocalObjectsArePassedByReferenceAndByValue)
{
    LocalCompile c ("struct P { int a = 1; int b = 2; };\n"
                    "void fill(span<int, 4>& s, int v){ for (auto& x : s) x = v; }\n"
                    "int sumCopy(span<int, 4> s){ int sum = 0; for (auto& x : s) { sum += x; x = 0; } return sum; }\n"
                    "void setP(P& p){ p.b = 40; }\n"
                    "int readP(P p){ p.a = 99; return p.a + p.b; }\n"
                    "int f(){ span<int, 4> s = { 1, 2, 3, 4 }; int before = sumCopy(s); fill(s, 5); P p; setP(p); int copy = readP(p);\n"
                    " return before * 1000000 + sumCopy(s) * 10000 + s[3] * 1000 + copy * 10 + p.a; }\n");
    ASSERT_EQ (c.error(), "");
    // 10 before, 20 after the fill, s[3] still 5 after the by-value call, 139 and p.a still 1.
    EXPECT_EQ (c.function ("f").call<int>(), 10 * 1000000 + 20 * 10000 + 5 * 1000 + 139 * 10 + 1);
}

TEST (JitLocalObjects, BigWin64FramesTouchEveryPageFromTheTop)
{
    struct Case
    {
        int numFloats;
        int expectedProbes;
    };

    // 1 KB needs none; 16 KB and 60 KB of objects one read per page of the frame.
    for (auto c : { Case { 256, 0 }, Case { 4096, 5 }, Case { 15360, 16 } })
    {
        for (auto convention : { CallingConvention::SystemV, CallingConvention::Win64 })
        {
            auto code = "int f(int k){ span<float, " + juce::String (c.numFloats) + "> s; s[0] = 1.0f; int sum = 0; for (auto& x : s) sum += (int)x;\n"
                                                                                    " span<int, 4> t = { 1, 2, 3, 4 }; return sum + t[3] + k; }\n";
            LocalConventionCompile compile (code, convention);
            ASSERT_EQ (compile.error(), "") << code;
            auto lines = localListingOf (compile.listing(), "f");
            auto probes = localCount (lines, [] (const juce::String& l) { return l.startsWith ("test dword ptr [rsp"); });
            const auto win64 = convention == CallingConvention::Win64;
            EXPECT_EQ (probes, win64 ? c.expectedProbes : 0) << c.numFloats << " win64=" << win64 << "\n"
                                                             << lines.joinIntoString ("\n");

            if (win64 && c.expectedProbes > 0)
            {
                // The reads run from the top of the frame down, one page apart, right after the
                // stack adjustment and before anything else touches the frame.
                int adjustment = -1, previous = INT_MAX;

                for (int i = 0; i < lines.size(); ++i)
                {
                    if (lines[i].startsWith ("sub rsp, "))
                    {
                        adjustment = lines[i].fromFirstOccurrenceOf ("sub rsp, ", false, false).getIntValue();
                        EXPECT_TRUE (lines[i + 1] == "stack probe") << lines[i + 1];
                    }

                    if (lines[i].startsWith ("test dword ptr [rsp"))
                    {
                        auto offset = lines[i].contains ("+") ? lines[i].fromFirstOccurrenceOf ("+", false, false).getIntValue() : 0;
                        EXPECT_LT (offset, previous);
                        EXPECT_TRUE (previous == INT_MAX ? offset == adjustment - 4096 : previous - offset == 4096 || offset == 0);
                        previous = offset;
                    }
                }

                EXPECT_EQ (previous, 0);
                EXPECT_GE (adjustment, c.numFloats * 4);
                EXPECT_EQ (reinterpret_cast<int (__attribute__ ((ms_abi))*) (int)> (compile.function ("f").function) (2), 7);
            }
            else if (! win64)
            {
                EXPECT_EQ (compile.function ("f").call<int> (2), 7);
            }
        }
    }
}

TEST (JitLocalObjects, AnIntConstantAfterAnElementReadIsTheConstant)
{
    // The record that held s[w] is handed to the 4 of size(): it read the element's memory.
    LocalCompile c ("span<int, 4> g = { 9, 9, 9, 9 };\n"
                    "void addTo(span<int, 4>& r, int v){ for (auto& x : r) x += v; }\n"
                    "int local(){ span<int, 4> s = { 5, 6, 7, 8 }; wrap<4> w = 1; addTo(s, s[w]); return s.size(); }\n"
                    "int global(){ wrap<4> w = 2; addTo(g, g[w]); return g.size(); }\n");
    ASSERT_EQ (c.error(), "");
    EXPECT_EQ (c.function ("local").call<int>(), 4);
    EXPECT_EQ (c.function ("global").call<int>(), 4);
}

TEST (JitLocalObjects, LocalDynsAndStructFunctionsWorkOnTheStackObject)
{
    LocalCompile c ("struct C { int v = 1; void set (int x) { v = x; } int get () { return v; } };\n"
                    "int viewLater(){ span<int, 3> s = { 1, 2, 3 }; dyn<int> d; int before = d.size(); d = s; for (auto& x : d) x *= 10; return before * 1000 + d.size() * 100 + s[2]; }\n"
                    "int members(){ C a; C b = { 4 }; a.set (6); return a.get() * 10 + b.get(); }\n");
    ASSERT_EQ (c.error(), "");
    EXPECT_EQ (c.function ("viewLater").call<int>(), 330);
    EXPECT_EQ (c.function ("members").call<int>(), 64);
}

TEST (JitLocalObjects, CopiesPassedByValueCountAsLocalObjects)
{
    struct Case
    {
        const char* code;
        const char* error;
    };

    // Each by-value argument is a copy on the caller's stack, as a local object is. A copy
    // lives until its call returns: the calls one after another share theirs.
    for (auto c : { Case { "span<float, 8192> g;\nfloat take (span<float, 8192> s) { return s[0]; }\nfloat f(){\n return take (g); }", "" },
                    Case { "span<float, 8192> g;\nfloat take (span<float, 8192> s) { return s[0]; }\nfloat f(){\n float t = take (g) + take (g);\n return t + take (g); }", "" },
                    Case { "span<float, 8192> g;\nfloat take (span<float, 8192> a, span<float, 8192> b, span<float, 8192> c) { return a[0] + b[1] + c[2]; }\nfloat f(){\n float t = take (g, g, g);\n return t; }", "Line 4: local objects exceed 65536 bytes" },
                    Case { "span<float, 8192> g;\nfloat take (span<float, 8192> s) { return s[0]; }\nfloat f(){\n span<float, 8192> s;\n return take (s); }", "" },
                    Case { "span<float, 8192> g;\nfloat take (span<float, 8192> s) { return s[0]; }\nfloat f(){\n span<float, 8192> s;\n span<float, 8192> t;\n return take (s); }", "Line 6: local objects exceed 65536 bytes" } })
    {
        LocalCompile compile (c.code);
        EXPECT_EQ (compile.error(), c.error) << c.code;
    }
}

TEST (JitLocalObjects, RecursiveWin64FunctionsProbeEachFrame)
{
    // Each level of the recursion lowers the stack by a frame of two pages: every entry of the
    // body reads them, the calls of itself as well as the first.
    LocalConventionCompile c ("int down (int n) { span<int, 1100> s; s[1099] = n; if (n <= 0) { return 0; } return down (n - 1) + s[1099]; }\n", CallingConvention::Win64);
    ASSERT_EQ (c.error(), "");
    auto lines = localListingOf (c.listing(), "down");
    EXPECT_EQ (localCount (lines, [] (const juce::String& l) { return l == "stack probe"; }), 1) << lines.joinIntoString ("\n");
    EXPECT_EQ (reinterpret_cast<int (__attribute__ ((ms_abi))*) (int)> (c.function ("down").function) (4), 10);
}

TEST (JitLocalObjects, BadInitialisersAreLocatedErrors)
{
    struct Case
    {
        const char* body;
        const char* error;
    };

    // A struct takes the values its members have room for, as at class level.
    for (auto c : { Case { "dyn<int> d = 5;", "Line 3: Can't assignconst int to dyn<int>" },
                    Case { "span<int, 4> s = 3;", "Line 3: Can't assign const int to span<int, 4>" },
                    Case { "span<int, 4> a; span<int, 3> s = a;", "Line 3: Can't assign span<int, 4> to span<int, 3>" },
                    Case { "wrap<4> w = 1.5f;", "Line 3: Can't assign const float to wrap<4>" },
                    Case { "P p = { 1, 2, 3, 4, 5 };", "" },
                    Case { "float4 v = { 1.0f, 2.0f };", "Line 3: initialiser list size mismatch. Expected: 4, Actual: 2" },
                    Case { "span<int, 2> s = { 1.0f, 2 };", "Line 3: type mismatch at index 0: float" },
                    // A reference needs an object of its own type to stand for.
                    Case { "P& r;", "Line 3: Can't bind a reference to nothing" },
                    Case { "P& r = { 1, 2 };", "Line 3: Can't bind a reference to a list of values" },
                    Case { "span<int, 4> a; span<int, 3>& s = a;", "Line 3: Can't bind span<int, 3>& to span<int, 4>" },
                    Case { "P& r = r;", "Line 3: Can't initialise r with itself" },
                    Case { "const P& r = p; r.a = 2;", "Line 3: Can't modify const object" },
                    Case { "P& r = k;", "Line 3: Can't bind P& to const P" } })
    {
        LocalCompile compile (juce::String ("struct P { int a = 1; int b = 2; };\nP p; const P k;\nint f(){ ") + c.body + "\n return 0; }\n");
        EXPECT_EQ (compile.error(), c.error) << c.body;
    }
}

TEST (JitLocalObjects, StructMembersOfObjectTypesKeepTheListsOfTheirDeclaration)
{
    struct Case
    {
        const char* code;
        int expected;
    };

    // The members' lists are the struct's defaults, for class variables and local objects alike.
    const Case cases[] = {
        { "S g;\nint f(){ return (int)(g.v[1] * 10.0f + g.v[3]) + g.s[2] * 100; }", 2400 + 24 },
        { "int f(){ S l; return (int)(l.v[1] * 10.0f + l.v[3]) + l.s[2] * 100 + l.a * 10000; }", 10000 + 2400 + 24 },
        { "int f(){ S l; l.v[1] += 1.0f; return (int)(l.v[1]); }", 3 },
        { "int f(){ T t; return (int)(t.inner.v[0]) + t.inner.s[0] * 10 + t.b * 100; }", 100 + 70 + 1 },
    };

    for (auto& c : cases)
    {
        auto code = juce::String ("struct S { int a = 1; float4 v = { 1.0f, 2.0f, 3.0f, 4.0f }; span<int, 3> s = { 7, 8, 24 }; };\n"
                                  "struct T { S inner; int b = 1; };\n") +
                    c.code + "\n";
        LocalCompile compile (code);
        ASSERT_EQ (compile.error(), "") << c.code;
        ASSERT_TRUE (compile.function ("f").function != nullptr) << c.code;
        EXPECT_EQ (compile.function ("f").call<int>(), c.expected) << c.code;
    }
}

TEST (JitLocalObjects, AnObjectInitialisedFromItselfIsAnError)
{
    // The name in the initialiser is the new object's, also where it hides an outer one: it
    // read its own slot before anything was written there.
    for (auto* code : { "int f(){ span<int, 2> s = { 1, 2 }; {\n span<int, 2> s = s; s[1] += 10; return s[0] * 10 + s[1]; } }",
                        "span<int, 2> s = { 1, 12 };\nint f(){ span<int, 2> s = s; return s[0] * 10 + s[1]; }",
                        "int f(){ span<int, 2> s = { 1, 2 }; {\n dyn<int> s = s; return s.size(); } }" })
    {
        LocalCompile compile (code);
        EXPECT_EQ (compile.error(), "Line 2: Can't initialise s with itself") << code;
    }
}

TEST (JitLocalObjects, ALocalObjectGivenToADynThatOutlivesTheCallIsAnError)
{
    struct Case
    {
        const char* body;
        const char* error;
    };

    // g kept the address of the finished frame, and a later call wrote through it into the
    // stack of whatever ran there then (its return address, in the first case's smash()).
    const auto escape = "Line 3: Can't assign a local object to a dyn that outlives it";

    for (auto c : { Case { "span<int, 64> s; g = s;", escape },
                    Case { "P p; g = p.s;", escape },
                    Case { "span<int, 64> s; dyn<int> d; d = s; return d.size();", "" },
                    Case { "g = cs; return g.size();", "" } })
    {
        LocalCompile compile (juce::String ("struct P { span<int, 4> s = { 1, 2, 3, 4 }; };\n"
                                            "dyn<int> g; span<int, 8> cs;\nint keep(){ ") +
                              c.body + " return 0; }\nvoid helper(){ for (auto& x : g) x = 12345; }\nvoid smash(){ helper(); }\n");
        EXPECT_EQ (compile.error(), c.error) << c.body;

        if (juce::String (c.error).isEmpty())
        {
            EXPECT_GT (compile.function ("keep").call<int>(), 0) << c.body;
            compile.function ("smash").call<void>();
        }
    }
}

#if defined(__linux__)
namespace
{
/** A stack that commits its pages the way Win64 does: only a touch of the guard page, the one
    right below the committed ones, commits it and moves the guard down. A touch further down
    is what faults on Windows: it is counted, and the pages are committed so the run goes on. */
struct GuardPageStack
{
    static constexpr size_t pageSize = 4096, numPages = 40;

    GuardPageStack()
    {
        base = static_cast<char*> (mmap (nullptr, pageSize * numPages, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        // The top page for the entry function; the guard below it.
        committedFrom = base + pageSize * (numPages - 1);
        mprotect (committedFrom, pageSize, PROT_READ | PROT_WRITE);
        current = this;
    }

    ~GuardPageStack()
    {
        munmap (base, pageSize * numPages);
        current = nullptr;
    }

    static void onFault (int, siginfo_t* info, void*)
    {
        auto* self = current;
        auto* address = static_cast<char*> (info->si_addr);

        if (self == nullptr || address < self->base || address >= self->committedFrom)
            std::abort();

        auto* page = self->base + ((size_t) (address - self->base) / pageSize) * pageSize;

        if (page != self->committedFrom - pageSize)
            ++self->skips;

        mprotect (page, (size_t) (self->committedFrom - page), PROT_READ | PROT_WRITE);
        self->committedFrom = page;
    }

    char* base = nullptr;
    char* committedFrom = nullptr;
    int skips = 0;
    static inline GuardPageStack* current = nullptr;
};

struct GuardPageRun
{
    using Win64Function = int (__attribute__ ((ms_abi)) *) (int);
    static inline Win64Function function = nullptr;
    static inline int result = 0;
    static inline ucontext_t caller, callee;

    static void entry() { result = function (3); }

    static int run (Win64Function f, GuardPageStack& stack)
    {
        function = f;
        getcontext (&callee);
        callee.uc_stack.ss_sp = stack.base;
        callee.uc_stack.ss_size = GuardPageStack::pageSize * GuardPageStack::numPages;
        callee.uc_link = &caller;
        makecontext (&callee, entry, 0);
        swapcontext (&caller, &callee);
        return result;
    }
};
} // namespace

TEST (JitLocalObjects, Win64FramesCommitTheirPagesInOrderOnAGuardPageStack)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the thread sanitizer defers signals, and this handler must run at the fault";
#endif
    // The handler runs on a stack of its own: the faulting one has no room.
    std::vector<char> handlerStack (64 * 1024);
    stack_t alternate {};
    alternate.ss_sp = handlerStack.data();
    alternate.ss_size = handlerStack.size();
    stack_t previousAlternate {};
    ASSERT_EQ (sigaltstack (&alternate, &previousAlternate), 0);
    struct sigaction action
    {
    }, previous {};
    action.sa_sigaction = GuardPageStack::onFault;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset (&action.sa_mask);
    ASSERT_EQ (sigaction (SIGSEGV, &action, &previous), 0);

    // Frames just below, at and just above one page, two pages, and the whole limit; the
    // zeroing of the span writes its lowest address first.
    for (int numInts : { 1020, 1024, 1025, 2048, 2300, 16384 })
    {
        auto code = "int f(int k){ span<int, " + juce::String (numInts) + "> s; s[0] = k; s[" + juce::String (numInts - 1) + "] = k; return s[0] + s[" + juce::String (numInts - 1) + "]; }\n";
        LocalConventionCompile compile (code, CallingConvention::Win64);
        ASSERT_EQ (compile.error(), "") << numInts;
        GuardPageStack stack;
        EXPECT_EQ (GuardPageRun::run (reinterpret_cast<GuardPageRun::Win64Function> (compile.function ("f").function), stack), 6) << numInts;
        EXPECT_EQ (stack.skips, 0) << numInts << "\n"
                                   << localListingOf (compile.listing(), "f").joinIntoString ("\n");
    }

    sigaction (SIGSEGV, &previous, nullptr);
    sigaltstack (&previousAlternate, nullptr);
}
#endif
