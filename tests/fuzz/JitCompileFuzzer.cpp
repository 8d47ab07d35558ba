// Program texts of the JIT language through the whole compile driver, as the playground and the
// script modules compile what users type, with the built-in object types registered as the
// playground registers them: any input gives a compiled object and either no
// error or one located error, logged once; no exception leaves the compile. Then every function
// that got code runs (after an error too: what was compiled before it is complete), with a few
// argument sets. A read outside the text, an overflow, a leak, an escaped exception, or compiled
// code that traps or crashes is the finding.
#include "FuzzSupport.h"
#include "jit/Compiler.h"
#include "jit/XovaObjectDatabase.h"

#include <climits>

using namespace xova;
using namespace xova::jit;

namespace
{
/** Texts are at most this long: parsing reads each token once, so longer texts find nothing
    new. */
constexpr size_t maxTextSize = 64 * 1024;

std::vector<juce::MemoryBlock> makeSeeds()
{
    const char* texts[] = {
        "",
        "{ }",
        "}\nfloat x = 1.0f;",
        "{\n}\n}",
        "span<float, 4> data = { 1.0f, 2.0f };\nint process (int input) { return input * 2; }",
        "span<float, 4> s = { 1.0f, 2.0f };\nspan<int, 3> n = { 1 };\nfloat process (int input) { float t = 0.0f; for (auto& a : s) { "
        "for (auto& b : s) { b = b + a; t += a; if (input > 2) { break; } } a = a * t; for (auto& k : n) { k += input; } } return t; }",
        "namespace n { static const int size = 0x1F; }\n/* open",
        "\"unterminated\n@",
        "int c = -1;\nint process (int input) { int x = input + 1; x %= c; return x / c + 7 % input; }",
        "double k = 2.0;\nfloat f (float a, int b, double d) { return (float)((double)a * d / k) - (float)(b / 3); }",
        "int c = 0;\nvoid set (int& x, int v) { x = v; }\nint fib (int n) { return n < 2 ? n : fib (n - 1) + fib (n - 2); }\n"
        "int process (int input) { int y = 1; set (y, input); set (c, y); return fib (y & 7) + Math.min (c, 5); }",
        "struct P { int x = 1; float y = 2.0f; };\nP p;\nspan<float, 8> s = { 0.0f };\nwrap<8> w = 10;\n"
        "float process (int input) { s.toSimd(); return s[w] + s[7] + p.y; }",
        "span<float, 4> s = { 1.0f };\nfloat f (block b, int i) { return b[i] + s[4] + s[-1] + s[i] + s[2.0]; }",
        "wrap<5> w = 0;\nwrap<8> e = 3;\nint down (int n) { return n <= 0 ? 0 : down (n - 1) + 1; }\n"
        "int process (int input) { w = input; e = w; w += 1; return w + e + down (input); }",
        "span<float, 8> s = { 1.0f };\ndyn<float> d;\nfloat x = 0.0f;\n"
        "float process (int input) { d = s; d = x; float t = 0.0f; for (auto& v : d) t += v; return t + (float) (d.size() + s.size()); }",
        "int before = 0;\nspan<int, 5> s = { 0 };\nwrap<5> w = 0;\nspan<double, 3> d = { 0.5 };\n"
        "int process (int input) { w = input; s[w] = input * 2; s[0] += 1; d[2] *= 3.0; return s[w] + s[4] + before + (int) d[2]; }",
        "span<int, 4> n = { 1, 2, 3, 4 };\nint c = 0;\nvoid inc (int& a) { a = a + 1; }\nvoid two (int& a, int& b) { b = 7; a = a + b; }\n"
        "int process (int input) { int x = input; for (auto& k : n) { inc (k); if (k > 2) { inc (x); } } two (x, x); two (c, x); return x + c; }",
        "span<float, 3> s = { 1.0f };\nint after = 7;\ndyn<double> d;\ndyn<float> e;\n"
        "int process (int input) { d = s; e = s; for (auto& x : e) { x = 0.0f; } return after + e.size() + s.size (1); }",
        "struct I { int x = 1; float y = 2.0f; int get () { return x; } void set (int v) { x = v; y += 1.0f; } };\n"
        "struct O { float a = 0.5f; I inner; span<float, 12> d; };\nO o;\nconst I k;\n"
        "int take (O q) { q.inner.x = 3; q.d[11] = 1.0f; return q.inner.get (); }\n"
        "int process (int input) { o.inner.set (input); o.a += o.inner.y; k.x = 2; input.x = 1; return take (o) + o.inner.x + o.nope; }",
        "struct P { int a = 1; float b = 2.0f; int c = 3; int get () { return a + c; } };\nvoid fill (span<int, 4>& r, int v) { for (auto& x : r) x = v; }\n"
        "int sum (span<int, 4> r) { int t = 0; for (auto& x : r) { t += x; x = 0; } return t; }\n"
        "int process (int input) { span<int, 4> s = { 1, 2, 3, 4 }; float4 v = { 1.0f, 2.0f, 3.0f, 4.0f }; P p; wrap<4> w = input; dyn<int> d = s;\n"
        "span<float, 15000> big; big[14999] = v[w]; fill (s, input); { span<int, 4> s = { 9 }; s[w] += 1; } P q = { 5, 1.0f, 6 };\n"
        "for (auto& x : d) x += p.get (); return sum (s) + s[w] + q.get () + s.size () + (int) big[14999]; }",
        "struct P { int a = 1; int b = 2; };\nP p;\nint c = 0;\nint next () { c = c + 1; return c; }\nint twice (int a) { return a + a; }\n"
        "int sign (int a) { if (a < 0) { return -1; } return 1; }\nvoid mul (int& r, int v) { r = r * v; }\nint take (P q) { q.a = 7; return q.a + q.b; }\n"
        "int fib (int n) { return n < 2 ? n : fib (n - 1) + fib (n - 2); }\n"
        "int process (int input) { mul (c, (input && c)); return twice (next ()) + sign (input) + take (p) + p.a + fib (input & 7) + twice (sign (twice (input))); }",
        "struct Q { span<int, 3> d = { 1, 2, 3 }; wrap<4> w = 7; };\nstruct P { int k = 1; float4 v = { 1.0f, 2.0f, 3.0f, 4.0f }; Q q; };\n"
        "span<P, 3> ps;\nspan<span<int, 3>, 2> t = { { 1, 2, 3 }, { 4, 5, 6 } };\nspan<float4, 2> f4;\nwrap<3> i = 5;\n"
        "int process (int input) { ps[i].k += input; ps[1].v[3] = (float) input; ps[2].q.w = input; t[1][i] = ps[i].q.d[2];\n"
        "f4[1][2] += ps[0].v[i]; return ps[i].k ? ps[2].q.w : (t[0][2] && ps[1].k); }",
        "struct P { int k = 1; span<int, 2> d; };\nspan<P, 3> ps;\nint process (int input) { return ps[3].k + ps[input].k + ps[1].d[2] + ps[1].x; }",
        "const int k = 3;\nconst float c = 0.5f;\nwrap<4> w = 7;\nspan<int, 4> s = { 1, 2, 3, 4 };\ndyn<int> d = s;\n"
        "int process (int input) { int sum = k + w + d.size(); for (auto& a : d) sum += a; return sum + (int) c; }",
        "struct P { int a = 1; span<float, 8> v; };\nspan<P, 2> ps;\nspan<float, 8> s = { 1.0f };\n"
        "int process (int input) { int n = 0; for (auto& x : s.toSimd()) { n += 1; } for (float& y : ps[1].v.toSimd()) { y = 1.0f; } return n; }",
        "span<int, 4> s = { 1 };\ndyn<float> e = s;\nint x = 2;\nwrap<5> v = x;\nint process (int input) { int sum = k + w + d.size(); for (auto& a : d) sum += a; return sum; }",
        "int c = 1;\nint process (int input) { int x = input; Console.stop (x); return ping (x) + x * later (x) + x + bump (x, x); }\n"
        "int ping (int n) { return n > 0 ? pong (n - 1) : c; }\nint pong (int n) { return ping (n) + 1; }\n"
        "int later (int& a) { a = a + c; return a; }\nint bump (int& a, int& b) { a++; b = b + a; return a + b; }\n"
        "void hold (const int& a, int& b) { b = a; }\nint bump (int& p, int& q) { return 0; }\n"
        "int k (const int z) { hold (z, c); later (z); return z; }",
        "int pad = 1;\nspan<float, 8> s = { 1.0f };\nstruct P { int x = 1; float4 v; dyn<float> d; };\nspan<P, 3> ps;\nspan<float4, 2> vs;\n"
        "void twice (span<float4, 2>& v) { for (auto& x : v) x[1] *= 2.0f; }\nfloat lanes (float4 x) { x[0] = 1.0f; return x[0] + x[3]; }\n"
        "float sum4 (span<float, 4> a, span<float, 4>& b) { b[0] = a[1]; return a[0]; }\n"
        "int process (int input) { twice (s.toSimd()); span<float, 4> l; float4 m; for (auto& p : ps) { p.x += input; p.v[2] = s[1]; p.d = s; }\n"
        "for (auto& v : vs) v[3] += lanes (v); for (auto& v : s.toSimd()) v[0] = sum4 (l, m); return ps[2].x + (int) s.toSimd()[1][0]; }",
        // Edge values the folder computes: only the optimised compile folds them, and the
        // branch that would divide at run time is never taken.
        "int c = 0;\nint f (int x) { c = c + x; return c; }\n"
        "int process (int input) { if (input == 12345) { return (0 - 2147483647 - 1) / (0 - 1) + (0 - 2147483647 - 1) % (0 - 1); }\n"
        "double n = (1e308 * 10.0) - (1e308 * 10.0); double i = 0.0 - 1e308 * 10.0; int unused = f (input);\n"
        "int m = (int) n + (int) i + (int) (1e308 * 10.0) + (n == n) + (n < 1.0) + (i < 0.0) + (2147483647 + 1);\n"
        "float q = (float) (1e308 * 10.0) * 0.0f; return m + (int) q + (2 || f (1)) + (0 && f (2)) + (1 && (input > 0)) + (int) Math.sin (0.0); }",
        // The inlined Math functions on class data, constants, nested calls and huge quotients.
        "double k = 1e300;\nfloat g = -0.0f;\n"
        "double h (double x, double y) { return Math.fmod (k, y) + Math.fmod (x, 1e-300) + Math.map (x, y, Math.range (x, y, k)); }\n"
        "float j (float x) { g = Math.max (g, Math.min (x, Math.abs (g))); return Math.sign (x) * Math.fmod (1e30f, x) + Math.map (g, x, 2.0f); }\n"
        "int process (int input) { return Math.min (input, 3) + Math.max (Math.min (input, 0 - 7), 2) + (int) h ((double) input, 3.0) + (int) j ((float) input); }",
        // The built-in types, inlined and called: a step count of 0, NaN or beyond int, event
        // bytes from arguments and constants at 0x80 and above.
        "sfloat g;\nsdouble h;\nTovelEvent e;\nPrepareSpecs ps;\nstruct V { sfloat s; int k = 1; };\nV v;\n"
        "float process (int input) { g.prepare (ps.sampleRate, (double) input); h.prepare (1000.0, 4.0); g.set ((float) input); h.set (0.5);\n"
        "v.s.prepare (0.0, 1.0); v.s.set (2.0f); e.setNoteNumber (input); e.setVelocity (300); e.setChannel (e.getNoteNumber () + 200);\n"
        "ps.blockSize = e.getVelocity (); span<float, 4> b; float t = 0.0f; for (auto& x : b) { x = g.advance (); t += x; } h.reset ();\n"
        "return t + g.get () + (float) h.advance () + v.s.advance () + (float) (e.getChannel () + e.dword1 + ps.numChannels); }",
        // The serial container: every method at both levels, nested chains, get<N> in reads,
        // writes and loops, a child method calling another chain, and bad template arguments.
        "struct A { int calls = 0; double rate = 0.0; float l = 0.0f; span<float, 2> d = { 1.0f, 2.0f };\n"
        "void prepare (PrepareSpecs p) { rate = p.sampleRate; calls = p.blockSize; } void processSingle (span<float, 2>& f) { l = f[0]; f[1] += l; }\n"
        "void reset() { calls = calls + 1; } };\nstruct B { int x = 0; void prepare (PrepareSpecs p) { x = p.numChannels; } void prepare (int v) { x = v; }\n"
        "void processSingle (span<float, 2>& f) { x += 1; } void reset() { x = 0; } };\nusing In = container::chain<B>;\nIn inner;\n"
        "struct R { int n = 0; void prepare (PrepareSpecs p) { inner.prepare (p); } void processSingle (span<float, 2>& f) { inner.processSingle (f); } void reset() { n += 1; } };\n"
        "using C = container::chain<A, container::chain<B, R>, A >;\nC c;\nPrepareSpecs ps = { 2, 512, 44100.0 };\nspan<float, 2> frame = { 0.5f, -0.5f };\n"
        "int process (int input) { c.prepare (ps); c.processSingle (frame); c.reset(); c.get<0>().calls = input; c.get<1>().get<0>().x += 2;\n"
        "float s = 0.0f; for (auto& v : c.get<2>().d) { c.reset(); s += v; } return c.get<0>().calls + c.get<1>().get<1>().n + (int) s + c.get<2>().calls; }\n"
        "int bad() { return c.get<3>().calls + c.get<float>().calls + c.get<1, 2>().calls + c.get<-1>().calls; }",
        "struct E { int x = 0; };\nusing C = container::chain<E>;\nC c;\nusing Z = container::chain<>;\nZ z;\nvoid f() { c.reset(); }",
        // Chains of user structs, of built-in types and nested: each method called on every
        // child, get<N> as an address.
        "struct A { sfloat s; TovelEvent e; void prepare (PrepareSpecs p) { s.prepare (p.sampleRate, 4.0); } void processSingle (span<float, 2>& d) { d[0] = s.advance (); }\n"
        "void reset () { e.setNoteNumber (200); } };\nusing C = container::chain<A, container::chain<A, A>>;\nusing R = container::chain<sdouble, sfloat>;\nC c;\nR r;\n"
        "PrepareSpecs ps = { 2, 512, 1000.0 };\nspan<float, 2> frame;\nfloat process (int input) { c.prepare (ps); c.reset (); c.get<0>().s.set ((float) input); r.get<0>().set (1.5);\n"
        "r.reset (); c.processSingle (frame); return frame[0] + (float) r.get<0>().get () + (float) c.get<0>().e.getNoteNumber (); }",
        // Chains: children of different sizes, a nested chain, a child without some of the
        // methods, get<N> in and out of range, loops over a child's members, a smoothed child.
        "struct A { double r = 0.0; int n = 0; void prepare (PrepareSpecs p) { r = p.sampleRate; } void processSingle (span<float, 2>& d) { d[0] = d[1]; } void reset () { n += 1; } };\n"
        "struct B { span<float, 3> d = { 1.0f }; int k = 0; void reset () { for (auto& x : d) { x = 0.0f; } k = 2; } void processSingle (span<float, 2>& f) { f[1] *= 0.5f; } void prepare (PrepareSpecs p) { k = p.blockSize; } };\n"
        "struct E { };\nusing C = container::chain<A, container::chain<B, A>, B>;\nC c;\nPrepareSpecs ps = { 2, 512, 44100.0 };\nspan<float, 2> frame = { 0.25f, -0.5f };\n"
        "int process (int input) { ps.blockSize = input; c.prepare (ps); c.processSingle (frame); c.reset (); c.get<1>().get<0>().reset ();\n"
        "float t = 0.0f; for (auto& x : c.get<2>().d) { t += x; c.reset (); } return c.get<0>().n + c.get<1>().get<1>().n + c.get<2>().k + (int) t + (int) frame[1]; }",
        "struct S { sfloat s; void prepare (PrepareSpecs p) { s.prepare (p.sampleRate, 20.0); } void reset () { s.reset (); } void processSingle (span<float, 2>& d) { s.set (d[0]); d[1] = s.advance (); } };\n"
        "struct M { TovelEvent e; int x = 0; void reset () { e.setNoteNumber (x); x = e.getNoteNumber () + 129; } };\n"
        "using C = container::chain<S, M, S>;\nC c;\nusing D = container::chain<M>;\nD d;\nPrepareSpecs ps;\nspan<float, 2> fr;\n"
        "float process (int input) { c.prepare (ps); fr[0] = (float) input; c.processSingle (fr); c.reset (); d.reset (); return fr[1] + (float) c.get<1>().x + c.get<3>().x + c.get<0>().s.get () + (float) d.get<0>().x; }",
        "struct A { int a = 1; };\nusing C = container::chain<A, A>;\nusing D = container::chain<C, container::chain<C>>;\nD d;\nC c;\n"
        "int process (int input) { c.reset (); c.prepare (input); c.processSingle (input); return c.get<0>().a + d.get<1>().get<0>().get<1>().a + c.get<-1>().a + c.get<input>().a; }",
        "struct R { int x = 0; void reset (int v) { x = v; } };\nusing C = container::chain<R, int, container::chain<>>;\nC c;\nusing X = container::chain<X>;\n"
        "struct P { C c; span<C, 2> cs; };\nP p;\nint process (int input) { p.c.reset (); p.cs[1].get<0>().x = input; for (auto& q : p.cs) { q.reset (); } return p.cs[input].get<0>().x; }",
        // Math calls inside Math calls, with ints, floats and doubles mixed.
        "double process (double x) { return Math.max (Math.min (Math.fmod (x, Math.abs (Math.sin (x)) + 1e-9), Math.pow (2.0, Math.floor (x))), "
        "Math.map (Math.sign (x), Math.range (x, -1.0, 1.0), Math.sqrt (Math.abs (x)))) + (double) Math.min (Math.max ((int) x, -3), Math.abs (-7)); }",
    };

    std::vector<juce::MemoryBlock> seeds;

    for (auto* t : texts)
        seeds.emplace_back (t, std::strlen (t));

    return seeds;
}

struct CountingLog : public DebugHandler
{
    void logMessage (const juce::String& text) override
    {
        if (text.startsWith ("ERROR: "))
            ++errors;
    }

    int errors = 0;
};

/** Calls compiled code of any signature of at most six integer and eight floating-point
    arguments: in the System V convention each kind fills its own registers in order, so one
    pointer type with every slot reaches them all (a float argument reads the low half of its
    register). The result is not looked at. */
using AnySignature = void (*) (long, long, long, long, long, long, double, double, double, double, double, double, double, double);

void runCompiledFunctions (const JitObject& object)
{
    auto* root = object.getClass() != nullptr ? object.getClass()->getRootData() : nullptr;

    if (root == nullptr)
        return;

    for (int i = 0; i < root->getNumFunctions(); ++i)
    {
        auto* f = root->getFunction (i);

        if (f->function == nullptr || f->objectPtr != nullptr)
            continue;

        // Only values: an address made up here would be the fuzzer's fault, not the code's.
        int integers = 0, floats = 0, others = 0;

        for (auto& a : f->args)
        {
            auto t = a.typeInfo.getType();

            if (a.typeInfo.isComplexType() || a.typeInfo.isRef)
                ++others;
            else if (t == Types::Float || t == Types::Double)
                ++floats;
            else if (t == Types::Integer)
                ++integers;
            else
                ++others;
        }

        if (others > 0 || integers > 6 || floats > 8)
            continue;

        auto call = reinterpret_cast<AnySignature> (f->function);

        // Zero, -1 and the smallest int reach every division and modulo edge.
        for (long v : { 0L, 1L, -1L, (long) INT_MIN, 7L })
            call (v, v, v, -1L, 0L, (long) INT_MIN, (double) v, (double) v, 0.5, -2.5, 1.0e30, 0.0, -1.0, 3.0);
    }
}

GlobalScope& getGlobalScope()
{
    static GlobalScope::Ptr scope (new GlobalScope());
    return *scope;
}

/** Every text is compiled a second time with the four optimisations (the class's own calls
    inlined, constants folded). */
GlobalScope& getInliningScope()
{
    static GlobalScope::Ptr scope = [] {
        GlobalScope::Ptr s (new GlobalScope());

        for (auto* id : { "Inlining", "DeadCodeElimination", "BinaryOpOptimisation", "ConstantFolding" })
            s->addOptimization (id);

        return s;
    }();

    return *scope;
}

void compileAndRun (const juce::String& code, GlobalScope& scope)
{
    // One log for every input, as one console serves every compile of a module.
    static CountingLog log;
    log.errors = 0;

    Compiler compiler (scope);
    compiler.attachDebugHandler (&log);
    XovaObjectDatabase::registerObjects (compiler);

    JitObject object;

    try
    {
        object = compiler.compileJitObject (code);
    }
    catch (...)
    {
        abort();
    }

    auto error = compiler.getErrorMessage();
    auto numLines = code.retainCharacters ("\n").length() + 1;
    auto line = error.fromFirstOccurrenceOf ("Line ", false, false).getIntValue();

    if (! object || log.errors != (error.isEmpty() ? 0 : 1))
        abort();

    if (error.isNotEmpty() && (! error.startsWith ("Line ") || line < 1 || line > numLines))
        abort();

    runCompiledFunctions (object);
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    velmora::fuzz::getEnvironment();
    velmora::fuzz::writeSeedsIfAsked (makeSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > maxTextSize)
        return 0;

    // Users type the texts: malformed UTF-8 and null bytes reach the compiler as they are.
    const auto code = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) size);

    for (auto* scope : { &getGlobalScope(), &getInliningScope() })
        compileAndRun (code, *scope);

    return 0;
}
