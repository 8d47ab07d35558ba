/*
 * Runs compiled programs that view, pass, loop over and bind spans, float4 values and structs,
 * each under both the System V and the Win64 calling convention. A test lists programs with their
 * results, and expectEachCaseRuns compiles each with ViewCompile, looks up f and calls it through
 * a pointer type of the matching convention. One test goes further and reads the generated
 * assembly to see how by-value objects are copied. Code must be called in the convention it was
 * compiled for, so the same value goes to the constructor and to callF.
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
/** A class compiled in the chosen calling convention, with its warnings kept. */
struct ViewCompile
{
    // The convention has to be set before compileJitObject, because the code is generated during
    // that call.
    ViewCompile (const juce::String& code, CallingConvention convention)
    {
        front.getClassCompiler().callingConvention = convention;
        object = front.compileJitObject (code);
    }

    /** Calls int f() in the convention the code was compiled for. */
    int callF (CallingConvention convention) const
    {
        auto* entry = object.findFunction ("f").function;

        // The pointer type makes the C++ compiler follow Win64 rules at this call, such as the
        // shadow space on the stack and a different set of preserved registers. With the plain
        // type, generated code that relies on them could overwrite the caller's stack.
        if (convention == CallingConvention::Win64)
            return reinterpret_cast<int (__attribute__ ((ms_abi))*)()> (entry)();

        // This is the host's own convention, so the SystemV cases rely on a host that uses System
        // V.
        return reinterpret_cast<int (*)()> (entry)();
    }

    // Members are built in this order, and front takes *global, so global has to stay declared
    // before it. Destruction runs the other way, with object first and global last.
    GlobalScope::Ptr global { new GlobalScope() };
    Compiler front { *global };
    JitObject object;
};

struct ViewCase
{
    const char* code;
    int expected;
};

/** Every case compiles without error and runs to its value in both calling conventions. */
void expectEachCaseRuns (const ViewCase* cases, size_t numCases)
{
    for (size_t i = 0; i < numCases; ++i)
    {
        for (auto convention : { CallingConvention::SystemV, CallingConvention::Win64 })
        {
            const auto win64 = convention == CallingConvention::Win64;
            ViewCompile c (cases[i].code, convention);
            // A failed ASSERT leaves this function, so the remaining cases of the list are not
            // run.
            ASSERT_EQ (c.front.getErrorMessage(), "") << cases[i].code << " win64=" << win64;
            // Keeps callF from jumping to a null address, and prints the assembly when f is
            // missing.
            ASSERT_TRUE (c.object.findFunction ("f").function != nullptr) << cases[i].code << " win64=" << win64 << "\n"
                                                                          << c.front.getClassCompiler().getAssembly();
            EXPECT_EQ (c.callF (convention), cases[i].expected) << cases[i].code << " win64=" << win64;
        }
    }
}
} // namespace

TEST (JitSimdViews, AFloatSpanSeenAsFloat4IsTheSameMemory)
{
    // Lane j of element i in the view is float 4 * i + j of the span, so toSimd()[1][2] is s[6]
    // and the first program gives 7 * 10 + 1 = 71. Writes must show in both directions: the second
    // program sets s[7] to 20 and s[1] to 7 through the view, then reads them from the span as
    // 207. In the local program the sum is 1 + 9 = 10, and s[4] holds the 9, which gives 109.
    const ViewCase cases[] = {
        // Class level: reads, writes through a lane, loops and a by-reference parameter.
        { "span<float, 8> s = { 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f };\n"
          "int f(){ return (int)(s.toSimd()[1][2] * 10.0f + s.toSimd()[0][0]); }\n",
          71 },
        { "span<float, 8> s = { 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f };\n"
          "int f(){ s.toSimd()[1][3] = 20.0f; s.toSimd()[0][1] += 5.0f; return (int)(s[7] * 10.0f + s[1]); }\n",
          207 },
        { "span<float, 8> s = { 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f };\n"
          "int f(){ float sum = 0.0f; for (auto& v : s.toSimd()) { sum += v[3]; v[0] = 0.0f; } return (int)(sum * 10.0f + s[0] + s[4]); }\n",
          120 },
        { "span<float, 8> s = { 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f };\n"
          "void twice(span<float4, 2>& v){ for (auto& x : v) x[1] *= 2.0f; }\n"
          "int f(){ twice(s.toSimd()); return (int)(s[1] * 100.0f + s[5]); }\n",
          412 },
        // A span at offset 4 of the class data: its float4 are not 16-byte aligned.
        { "int x = 3;\nspan<float, 4> s = { 1.0f, 2.0f, 3.0f, 4.0f };\n"
          "void bump(span<float4, 1>& v){ v[0][2] += 1.0f; }\n"
          "int f(){ bump(s.toSimd()); float4 copy = s.toSimd()[0]; return (int)(copy[2] * 10.0f + s.toSimd()[0][3]) + x; }\n",
          47 },
        // Local spans, with one behind an int on the stack.
        { "int f(){ span<float, 8> s = { 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f }; s.toSimd()[1][0] = 9.0f; float sum = 0.0f;\n"
          " for (auto& v : s.toSimd()) sum += v[0]; return (int)(sum * 10.0f + s[4]); }\n",
          109 },
        { "void twice(span<float4, 2>& v){ for (auto& x : v) x[3] *= 2.0f; }\n"
          "int f(){ int k = 1; span<float, 8> s = { 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f }; twice(s.toSimd()); return (int)(s[3] * 10.0f + s[7]) + k; }\n",
          97 },
    };

    expectEachCaseRuns (cases, std::size (cases));
}

TEST (JitObjectArguments, FloatSpansAndFloat4PassByReferenceAndByValue)
{
    // Each result mixes what the callee computed with what the caller's object holds afterwards,
    // so it shows whether a copy was made. In the first program scale leaves 2, 4, 6, 8, sumCopy
    // returns 20 and clears only its copy, and s[3] is still 8: 208. In the second, lanes sees 100
    // + 2 + 30 + 4 = 136 while v[0] stays 1: 1361. A shared object would give 200 and 1460.
    const ViewCase cases[] = {
        { "span<float, 4> s = { 1.0f, 2.0f, 3.0f, 4.0f };\n"
          "void scale(span<float, 4>& v, float k){ for (auto& x : v) x *= k; }\n"
          "float sumCopy(span<float, 4> v){ float sum = 0.0f; for (auto& x : v) { sum += x; x = 0.0f; } return sum; }\n"
          "int f(){ scale(s, 2.0f); return (int)(sumCopy(s) * 10.0f + s[3]); }\n",
          208 },
        { "float4 v = { 1.0f, 2.0f, 3.0f, 4.0f };\n"
          "float lanes(float4 x){ x[0] = 100.0f; return x[0] + x[1] + x[2] + x[3]; }\n"
          "void setLane(float4& x){ x[2] = 30.0f; }\n"
          "int f(){ setLane(v); return (int)(lanes(v) * 10.0f + v[0]); }\n",
          1361 },
        // The same with local objects.
        { "void scale(span<float, 4>& v, float k){ for (auto& x : v) x *= k; }\n"
          "float sumCopy(span<float, 4> v){ float sum = 0.0f; for (auto& x : v) { sum += x; x = 0.0f; } return sum; }\n"
          "int f(){ span<float, 4> s = { 1.0f, 2.0f, 3.0f, 4.0f }; scale(s, 3.0f); return (int)(sumCopy(s) * 10.0f + s[0]); }\n",
          303 },
        { "float lanes(float4 x){ x[0] = 100.0f; return x[0] + x[1] + x[2] + x[3]; }\n"
          "void setLane(float4& x){ x[2] = 30.0f; }\n"
          "int f(){ int k = 2; float4 v = { 1.0f, 2.0f, 3.0f, 4.0f }; setLane(v); return (int)(lanes(v) * 10.0f + v[0]) + k; }\n",
          1363 },
    };

    expectEachCaseRuns (cases, std::size (cases));
}

TEST (JitObjectArguments, ObjectCopiesMoveTheirWidthAtOnceOrLoop)
{
    struct Case
    {
        const char* parameter;
        // For the loop the empty text also switches the check below from counting stores to
        // counting jumps.
        const char* move; // the one move of the object's width; empty for the loop
        int numBytes;
    };

    const Case cases[] = {
        { "span<float, 1>", "mov dword ptr", 4 },
        { "span<float, 2>", "mov qword ptr", 8 },
        { "float4", "movups [", 16 },
        { "span<float, 64>", "", 256 },
    };

    for (auto& c : cases)
    {
        for (auto convention : { CallingConvention::SystemV, CallingConvention::Win64 })
        {
            const auto win64 = convention == CallingConvention::Win64;
            auto type = juce::String (c.parameter);
            // Passes one class-level and one local object by value. Both calls return 5, and the
            // caller's 2 and 3 must survive the callee's write: (5 + 5) * 10 + 5 = 105. If the
            // callee wrote into the originals, the result would be 110.
            ViewCompile compile (type + " g;\nfloat first(" + type + " x){ x[0] = 5.0f; return x[0]; }\n"
                                                                     "int f(){ " +
                                     type + " l; g[0] = 2.0f; l[0] = 3.0f; return (int)(first(g) + first(l)) * 10 + (int)(g[0] + l[0]); }\n",
                                 convention);
            ASSERT_EQ (compile.front.getErrorMessage(), "") << type;
            ASSERT_TRUE (compile.object.findFunction ("f").function != nullptr) << type << " win64=" << win64;
            EXPECT_EQ (compile.callF (convention), 105) << type << " win64=" << win64;

            juce::StringArray lines;
            lines.addLines (compile.front.getClassCompiler().getAssembly());
            int copies = 0, stores = 0, loops = 0;
            // True from the assembly comment that announces a copy until the call it prepares, or
            // until the next function begins. Moves elsewhere in the listing must not be counted.
            auto inCopy = false;

            for (auto& line : lines)
            {
                auto l = line.trim();

                if (l.contains ("Copy complex type argument"))
                {
                    ++copies;
                    inCopy = true;
                    continue;
                }

                if (! inCopy)
                    continue;

                // A bracket before the comma means that memory is the destination, so the store is
                // counted and the load that feeds it is not.
                if (l.startsWith ("call") || l.startsWith ("; function"))
                    inCopy = false;
                else if (*c.move != 0 && l.startsWith (c.move) && l.indexOf ("[") < l.indexOf (","))
                    ++stores;
                else if (l.contains ("jne "))
                    ++loops;
            }

            // One copy for first(g) and one for first(l).
            EXPECT_EQ (copies, 2) << type << " win64=" << win64;

            // A width that fits one register takes exactly one store per copy. The 256 bytes of
            // the largest span take a loop, seen as one backward jne per copy.
            if (*c.move != 0)
                EXPECT_EQ (stores, 2) << type << " win64=" << win64;
            else
                EXPECT_EQ (loops, 2) << type << " win64=" << win64;
        }
    }
}

TEST (JitRangeLoops, LoopsOverStructAndFloat4ElementsReachEachElement)
{
    // The programs read the first and last elements as well as sums, so a wrong element size or a
    // skipped element changes the result. In the second, x runs from 1 to 4 and y keeps its
    // default: 1000 + 400 + 2 = 1402. The last one reads lane 0, which nothing writes, and so
    // relies on a local span starting at zero: 4 + 4 = 8.
    const ViewCase cases[] = {
        { "struct P { int x = 1; float y = 2.0f; };\nspan<P, 3> ps;\n"
          "int f(){ for (auto& p : ps) { p.x += 1; p.y *= 3.0f; } int sum = 0; for (auto& p : ps) sum += p.x; return sum * 100 + (int)ps[2].y; }\n",
          606 },
        { "struct P { int x = 1; float y = 2.0f; };\n"
          "int f(){ span<P, 4> ps; int k = 0; for (auto& p : ps) { k += 1; p.x = k; } return ps[0].x * 1000 + ps[3].x * 100 + (int)ps[3].y; }\n",
          1402 },
        { "struct Inner { int a = 5; };\nstruct Outer { int pad = 0; Inner in; };\nspan<Outer, 2> os;\n"
          "int f(){ for (auto& o : os) o.in.a *= 2; return os[0].in.a + os[1].in.a; }\n",
          20 },
        { "span<float4, 2> vs;\n"
          "int f(){ vs[0][0] = 1.0f; vs[0][1] = 2.0f; vs[1][1] = 6.0f; float sum = 0.0f; for (auto& v : vs) { v[1] += 10.0f; sum += v[1]; } return (int)(sum + vs[0][0] * 100.0f); }\n",
          128 },
        { "int f(){ span<float4, 2> vs; for (auto& v : vs) v[3] = 4.0f; float sum = 0.0f; for (auto& v : vs) sum += v[3] + v[0]; return (int)sum; }\n",
          8 },
    };

    expectEachCaseRuns (cases, std::size (cases));
}

TEST (JitDynMembers, ASpanAssignedToADynMemberOfAStructIsSeenThroughIt)
{
    // After the assignment the dyn refers to the span's memory and takes its size; it holds no
    // copy. In the second program doubling through h.d changes s[2] to 6, so 600 + 30 + 7 = 637.
    // The member named before is included to show that binding leaves its neighbour alone. In the
    // third, two structs in one span keep separate bindings: 6400 + 80 + 3 = 6483.
    const ViewCase cases[] = {
        { "struct H { int before = 7; dyn<int> d; };\nH h;\nspan<int, 64> s;\n"
          "int f(){ s[63] = 5; h.d = s; int sum = 0; for (auto& x : h.d) sum += x; return h.d.size() * 1000 + sum * 10 + h.before; }\n",
          64057 },
        { "struct H { int before = 7; dyn<int> d; };\n"
          "int f(){ span<int, 3> s = { 1, 2, 3 }; H h; h.d = s; for (auto& x : h.d) x *= 2; return s[2] * 100 + h.d.size() * 10 + h.before; }\n",
          637 },
        { "struct H { dyn<int> d; int count() { return d.size(); } };\nspan<H, 2> hs;\nspan<int, 64> s;\nspan<int, 8> t;\n"
          "int f(){ hs[0].d = s; hs[1].d = t; t[7] = 3; int sum = 0; for (auto& x : hs[1].d) sum += x; return hs[0].count() * 100 + hs[1].count() * 10 + sum; }\n",
          6483 },
        { "struct H { dyn<int> d; void bind(span<int, 64>& s) { d = s; } };\nH h;\nspan<int, 64> s;\n"
          "int f(){ h.bind(s); s[1] = 4; int sum = 0; for (auto& x : h.d) sum += x; return h.d.size() + sum; }\n",
          68 },
    };

    expectEachCaseRuns (cases, std::size (cases));
}
