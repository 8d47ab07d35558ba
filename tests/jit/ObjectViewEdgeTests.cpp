/*
 * Compiles small script programs that take float4 views of float spans, pass vectors and spans as
 * arguments, and loop over struct elements, then checks the int that each one returns. A table of
 * sources goes to a driver that runs every source four times, under both calling conventions and
 * with the Inlining pass off and on, so one expected number must hold for all four runs. Each run
 * builds its own scope and compiler, so script globals start afresh. A compile error, a missing
 * function and a wrong value come back as text; an empty string means success.
 */
#include "CompilerFixtures.h"
#include "jit/CallingConvention.h"
#include "jit/Compiler.h"
#include "jit/GlobalScope.h"
#include "jit/JitObject.h"
#include <gtest/gtest.h>

using namespace xova;
using namespace xova::jit;

namespace
{
struct EdgeCase
{
    // The source must define f with no parameters and an int result, because the runner calls its
    // entry point through exactly that signature.
    const char* code;
    // Scripts pack several values into decimal places of this one int. An expected 41, for
    // example, is 4 * 10 + 1, so a wrong digit tells which part went wrong.
    int expected;
};

/** Compiles int f() and runs it; empty when it gives the expected value, else what went wrong. */
juce::String runCase (const char* code, CallingConvention convention, bool inlining, int expected)
{
    // Declared before the compiler and the object, so it is destroyed after both; the compiler is
    // built on a reference to it.
    GlobalScope::Ptr global { new GlobalScope() };

    if (inlining)
        global->addOptimization ("Inlining");

    Compiler front { *global };
    // Set before compiling, because the generated code has to match the function pointer type
    // chosen for the call below.
    front.getClassCompiler().callingConvention = convention;
    auto object = front.compileJitObject (code);

    // Checked before the lookup, so a source that does not compile reports the compiler's message
    // instead of "no code".
    if (front.getErrorMessage().isNotEmpty())
        return "error: " + front.getErrorMessage();

    auto* entry = object.findFunction ("f").function;

    if (entry == nullptr)
        return "no code";

    // The generated code may follow another convention than the host's. The ms_abi attribute makes
    // the C++ caller reserve shadow space and rely on the registers that Win64 code has to
    // preserve. The plain cast uses the host's default, so this runner expects a System V host
    // such as Linux. Both branches call while object, front and global are still alive.
    const auto value = convention == CallingConvention::Win64 ? reinterpret_cast<int (__attribute__ ((ms_abi))*)()> (entry)()
                                                              : reinterpret_cast<int (*)()> (entry)();
    return value == expected ? juce::String() : "got " + juce::String (value);
}

void expectEachEdgeCaseRuns (const EdgeCase* cases, size_t numCases)
{
    // EXPECT_EQ does not stop the loop, so one run lists all failing combinations, and the
    // streamed text names the source and the two switches.
    for (size_t i = 0; i < numCases; ++i)
        for (auto convention : { CallingConvention::SystemV, CallingConvention::Win64 })
            for (auto inlining : { false, true })
                EXPECT_EQ (runCase (cases[i].code, convention, inlining, cases[i].expected), "")
                    << cases[i].code << " win64=" << (convention == CallingConvention::Win64) << " inlining=" << inlining;
}
} // namespace

// Many sources check aliasing as well as values. In the nested loop over one span, each round of
// the outer loop sees what the inner loop wrote: the sums are 6, 109 and 212, together 327, and
// the first and last elements end at 104 each, which gives 327208.
TEST (JitObjectViewEdges, ViewsObjectArgumentsAndElementLoopsAgreeWithAndWithoutInlining)
{
    // In the first loop over 16 floats, i runs from 0 to 3, so s[12] is 3 while s[15] and s[3] are
    // 1: 3 * 10 + 1 + 1 = 32. The mix rows separate copies from references. Inside the call 1 +
    // 100 + 2 + 6 + 3 + 7 = 119, and afterwards p[1] and q[0] still hold 2 and 5 while r[0] has
    // become 7, so the tail is 14 and the result 119014.
    const EdgeCase cases[] = {
        // Float4 views of spans of 4 to 1024 floats, of a struct member, and passed down a recursion.
        { "span<float, 4> s = { 1.0f, 2.0f, 3.0f, 4.0f };\nint f(){ return (int)(s.toSimd()[0][3] * 10.0f + s.toSimd()[0][0]); }\n", 41 },
        { "span<float, 16> s;\nint f(){ int i = 0; for (auto& v : s.toSimd()) { v[0] = (float)i; v[3] = 1.0f; i += 1; } return (int)(s[12] * 10.0f + s[15] + s[3]); }\n", 32 },
        { "span<float, 1024> s;\nint f(){ float k = 0.0f; for (auto& v : s.toSimd()) { v[2] = k; k += 1.0f; } return (int)s[1022]; }\n", 255 },
        { "int x = 1;\nspan<float, 16> s;\nint f(){ float k = 1.0f; for (auto& v : s.toSimd()) { v[1] = k; k += 1.0f; } return (int)(s[13] * 10.0f) + x; }\n", 41 },
        { "struct S { int pad = 2; span<float, 8> d = { 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f }; };\nS st;\nint f(){ st.d.toSimd()[1][1] = 60.0f; float sum = 0.0f; for (auto& v : st.d.toSimd()) sum += v[1]; return (int)sum + st.pad; }\n", 64 },
        { "void rec(span<float4, 2>& v, int n){ if (n == 0) return; v[1][0] += 1.0f; rec(v, n - 1); }\nspan<float, 8> s;\nint f(){ rec(s.toSimd(), 5); return (int)s[4]; }\n", 5 },
        { "void rec(span<float4, 2>& v, int n){ if (n == 0) return; v[1][0] += 1.0f; rec(v, n - 1); }\nint f(){ int k = 3; span<float, 8> s; rec(s.toSimd(), 5); return (int)s[4] + k; }\n", 8 },
        { "int f(){ int k = 3; span<float, 16> s; float j = 0.0f; for (auto& v : s.toSimd()) { v[3] = j; j += 2.0f; } return (int)s[15] + k; }\n", 9 },
        // float4 and float span arguments: copies by value, the object itself by reference, mixed with scalars.
        { "float4 v = { 1.0f, 2.0f, 3.0f, 4.0f };\nvoid z(float4 x){ x[0] = 9.0f; x[1] = 9.0f; }\nint f(){ z(v); return (int)(v[0] + v[1]); }\n", 3 },
        { "float4 v = { 1.0f, 2.0f, 3.0f, 4.0f };\nvoid z(float4& x){ x[0] = 9.0f; }\nint f(){ z(v); return (int)v[0]; }\n", 9 },
        { "float mix(int a, float4 x, float b, span<float, 4> y, int c, float4& z){ z[0] = 7.0f; y[0] = 100.0f; x[1] = 100.0f; return (float)a + x[1] + b + y[1] + (float)c + z[0]; }\n"
          "float4 p = { 1.0f, 2.0f, 3.0f, 4.0f };\nspan<float, 4> q = { 5.0f, 6.0f, 7.0f, 8.0f };\nfloat4 r;\n"
          "int f(){ float m = mix(1, p, 2.0f, q, 3, r); return (int)m * 1000 + (int)(p[1] + q[0] + r[0]); }\n",
          119014 },
        { "float mix(int a, float4 x, float b, span<float, 4> y, int c, float4& z){ z[0] = 7.0f; y[0] = 100.0f; x[1] = 100.0f; return (float)a + x[1] + b + y[1] + (float)c + z[0]; }\n"
          "int f(){ int k = 0; float4 p = { 1.0f, 2.0f, 3.0f, 4.0f }; span<float, 4> q = { 5.0f, 6.0f, 7.0f, 8.0f }; float4 r; float m = mix(1, p, 2.0f, q, 3, r); return (int)m * 1000 + (int)(p[1] + q[0] + r[0]) + k; }\n",
          119014 },
        { "float sumDown(float4 x, int n){ if (n == 0) return x[0]; x[0] += 1.0f; return sumDown(x, n - 1) + x[0]; }\nfloat4 v;\nint f(){ return (int)sumDown(v, 3) * 10 + (int)v[0]; }\n", 90 },
        // Loops over struct elements: break, continue, return, nested loops over one span, a call writing the span.
        { "struct P { int x = 1; };\nspan<P, 4> ps;\nint f(){ int n = 0; for (auto& p : ps) { n += 1; if (n == 2) continue; if (n == 4) break; p.x += 10; } return ps[0].x * 1000 + ps[1].x * 100 + ps[2].x * 10 + ps[3].x; }\n", 11211 },
        { "struct P { int x = 1; };\nspan<P, 4> ps;\nint find(){ int i = 0; for (auto& p : ps) { if (p.x == 5) return i; i += 1; } return -1; }\nint f(){ ps[2].x = 5; return find(); }\n", 2 },
        { "struct P { int x = 1; };\nspan<P, 3> ps;\nint f(){ int sum = 0; for (auto& a : ps) { for (auto& b : ps) { b.x += 1; sum += b.x; } a.x += 100; } return sum * 1000 + ps[0].x + ps[2].x; }\n", 327208 },
        { "struct P { int x = 1; };\nspan<P, 3> ps;\nvoid bump(){ ps[2].x += 10; }\nint f(){ int sum = 0; for (auto& p : ps) { bump(); sum += p.x; } return sum; }\n", 33 },
        { "struct P { int x = 1; float y = 0.5f; };\nint f(){ int k = 1; span<P, 3> ps; for (auto& p : ps) { p.x += k; k += 1; if (k == 3) break; } return ps[0].x * 100 + ps[1].x * 10 + ps[2].x; }\n", 231 },
        { "struct P { int x = 1; };\nint g(span<P, 3>& ps){ for (auto& p : ps) { if (p.x > 1) return p.x; p.x += 1; } return 0; }\nint f(){ span<P, 3> ps; ps[1].x = 4; return g(ps) * 100 + ps[0].x * 10 + ps[2].x; }\n", 421 },
        { "struct P { float4 v; int n = 0; };\nspan<P, 2> ps;\nint f(){ for (auto& p : ps) { p.v[2] = 3.0f; p.n = 2; } return (int)ps[1].v[2] * 10 + ps[1].n; }\n", 32 },
        // Views and float4 arguments inside a struct's own functions; a view passed by value; a view of 12 floats.
        { "struct S { span<float, 8> d; float lane() { d.toSimd()[1][2] = 4.0f; float sum = 0.0f; for (auto& v : d.toSimd()) sum += v[2]; return sum; } };\nS st;\nint f(){ return (int)st.lane() + (int)st.d[6]; }\n", 8 },
        { "struct S { int pad = 1; float4 v; float take(float4 x) { x[0] = 50.0f; return x[0] + v[0]; } };\nS st;\nint f(){ st.v[0] = 2.0f; return (int)st.take(st.v) * 10 + (int)st.v[0]; }\n", 522 },
        { "void setAll(float4& x, int n){ if (n == 0) return; x[0] += 1.0f; x[3] = x[0] * 2.0f; setAll(x, n - 1); }\nint f(){ int k = 0; float4 v; setAll(v, 4); return (int)(v[0] * 100.0f + v[3]) + k; }\n", 408 },
        { "float g(span<float4, 1> v){ v[0][0] = 9.0f; return v[0][0]; }\nspan<float, 4> s;\nint f(){ return (int)g(s.toSimd()) * 10 + (int)s[0]; }\n", 90 },
        { "int f(){ span<float, 8> s; float4 c = s.toSimd()[1]; c[0] = 3.0f; return (int)(c[0] + s[4]); }\n", 3 },
        { "span<float, 12> s;\nint f(){ float k = 1.0f; for (auto& v : s.toSimd()) { v[1] = k; k += 1.0f; } return (int)(s[9] * 10.0f + s[5]); }\n", 32 },
        { "span<float, 8> s = { 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f };\nint f(){ float sum = 0.0f; for (auto& a : s.toSimd()) for (auto& b : s.toSimd()) { b[0] += 1.0f; sum += a[0] * b[0]; } return (int)sum * 100 + (int)(s[0] + s[4]); }\n", 8310 },
        { "struct P { int x = 1; void bump() { x += 5; } };\nspan<P, 3> ps;\nint f(){ for (auto& p : ps) p.bump(); return ps[0].x + ps[2].x; }\n", 12 },
        { "struct P { int n = 0; span<int, 3> a = { 1, 2, 3 }; };\nspan<P, 2> ps;\nint f(){ for (auto& p : ps) for (auto& x : p.a) { x *= 2; p.n += x; } return ps[1].n * 10 + ps[0].a[2]; }\n", 126 },
        { "struct P { int x = 1; };\nstruct Q { span<P, 3> ps; int total() { int t = 0; for (auto& p : ps) { p.x += 1; t += p.x; } return t; } };\nQ q;\nint f(){ return q.total() * 10 + q.total(); }\n", 69 },
        { "struct P { int n = 1; float4 v; };\nspan<P, 3> ps;\nint f(){ float k = 1.0f; for (auto& p : ps) { p.v[1] = k; k += 1.0f; float4 c = p.v; p.n = (int)c[1]; } return ps[2].n * 100 + (int)ps[1].v[1] * 10 + ps[0].n; }\n", 321 },
        { "struct P { int x = 1; };\nint sum(span<P, 3> ps){ int t = 0; for (auto& p : ps) { p.x = 9; t += p.x; } return t; }\nspan<P, 3> g;\nint f(){ return sum(g) * 10 + g[1].x; }\n", 271 },
        { "struct P { int x = 1; };\nspan<P, 3> ps;\nint f(){ dyn<P> d; d = ps; int t = 0; for (auto& p : d) { p.x += 2; t += p.x; } return t * 10 + ps[2].x; }\n", 93 },
    };

    // The table is a true array here, so std::size gives its number of rows; the driver sees just
    // a pointer and needs that count passed along.
    expectEachEdgeCaseRuns (cases, std::size (cases));
}
