#include "CompilerFixtures.h"

#include "jit/CallingConvention.h"
#include "jit/Compiler.h"
#include "jit/GlobalScope.h"
#include "jit/JitObject.h"
#include "jit/MathFunctions.h"
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

using namespace xova;
using namespace xova::jit;
using velmora::test::CompiledObject;

namespace
{
/** A function of the Math class with its argument count, and what its inlined code is marked with. */
struct MathEntry
{
    const char* name;
    int numArgs;
};

const MathEntry inlinedEntries[] = { { "map", 3 }, { "sign", 1 }, { "range", 3 }, { "min", 2 }, { "max", 2 }, { "abs", 1 }, { "fmod", 2 } };

template <typename T>
bool sameResult (T a, T b)
{
    if (std::isnan (a) || std::isnan (b))
        return std::isnan (a) && std::isnan (b);

    return std::memcmp (&a, &b, sizeof (T)) == 0;
}

template <typename T>
const FunctionInfo& findNative (const MathFunctions& math, const char* name, int numArgs)
{
    const auto type = std::is_same<T, double>::value ? Types::Double : Types::Float;

    for (int i = 0; i < math.getNumFunctions(); ++i)
        if (auto& f = *math.getFunction (i); f.id.getIdentifier() == juce::Identifier (name) && f.returnType.getType() == type && f.args.size() == numArgs)
            return f;

    ADD_FAILURE() << name;
    return *math.getFunction (0);
}

template <typename T>
T callWith (const FunctionInfo& f, const std::vector<T>& v)
{
    switch (v.size())
    {
        case 1: return f.call<T> (v[0]);
        case 2: return f.call<T> (v[0], v[1]);
        default: return f.call<T> (v[0], v[1], v[2]);
    }
}

template <typename T>
const char* typeName()
{
    return std::is_same<T, double>::value ? "double" : "float";
}

/** A constant of the type as source text that evaluates to exactly the value; the infinities
    and NaN as products of a huge literal, which the constant folder computes first. */
template <typename T>
juce::String literal (T v)
{
    const bool isDouble = std::is_same<T, double>::value;
    const juce::String suffix = isDouble ? "" : "f";
    const juce::String huge = isDouble ? "1.0e300" : "1.0e30f";
    const auto infinity = "(" + huge + " * " + huge + ")";

    if (std::isnan (v))
        return "(" + infinity + " - " + infinity + ")";

    if (std::isinf (v))
        return v > 0 ? infinity : "(0.0" + suffix + " - " + infinity + ")";

    char text[64];
    std::snprintf (text, sizeof (text), isDouble ? "%.17e" : "%.9e", (double) std::fabs (v));
    auto t = juce::String (text) + suffix;
    return std::signbit (v) ? "(-" + t + ")" : t;
}

template <typename T>
std::vector<T> edgeValues()
{
    const bool isDouble = std::is_same<T, double>::value;
    const T inf = std::numeric_limits<T>::infinity();
    return { T (0), -T (0), T (1), T (-1), T (0.5), T (-2.5), T (7.5), T (1e-30), isDouble ? T (1e300) : T (1e30), isDouble ? T (1e-310) : T (1e-40),
             inf, -inf, std::numeric_limits<T>::quiet_NaN() };
}

/** Every combination of the values for the given number of arguments. */
template <typename T>
std::vector<std::vector<T>> combinations (const std::vector<T>& values, int numArgs)
{
    std::vector<std::vector<T>> result { {} };

    for (int i = 0; i < numArgs; ++i)
    {
        std::vector<std::vector<T>> longer;

        for (auto& r : result)
            for (auto v : values)
            {
                longer.push_back (r);
                longer.back().push_back (v);
            }

        result = longer;
    }

    return result;
}

/** Each Math function with an inliner, for each edge value (every combination of the values for
    two arguments; a shorter list for three): the inlined code, the native the compiled code would
    otherwise call and the constant the folder makes all give the same bits (NaN: both NaN). */
template <typename T>
void expectThreeFormsAgree()
{
    MathFunctions math;
    const juce::String T_ = typeName<T>();
    const auto all = edgeValues<T>();
    const std::vector<T> few { T (0), -T (0), T (0.5), T (-2.5), T (7.5), std::numeric_limits<T>::infinity(), std::numeric_limits<T>::quiet_NaN() };

    for (auto& e : inlinedEntries)
    {
        SCOPED_TRACE (juce::String (e.name) + " " + T_);
        juce::StringArray parameters, names;

        for (int i = 0; i < e.numArgs; ++i)
        {
            parameters.add (T_ + " p" + juce::String (i));
            names.add ("p" + juce::String (i));
        }

        CompiledObject inlined (T_ + " f(" + parameters.joinIntoString (", ") + ") { return Math." + e.name + "(" + names.joinIntoString (", ") + "); }");
        ASSERT_EQ (inlined.error(), "");
        ASSERT_TRUE (inlined.listing().contains (juce::String ("inline ") + e.name)) << inlined.listing();
        EXPECT_FALSE (inlined.listing().contains ("call ")) << inlined.listing();
        auto f = inlined.function ("f");
        ASSERT_NE (f.function, nullptr);

        auto& native = findNative<T> (math, e.name, e.numArgs);
        const auto cases = combinations (e.numArgs == 3 ? few : all, e.numArgs);

        // The folded form: one class of constant calls, one function per case.
        juce::String folding;

        for (size_t c = 0; c < cases.size(); ++c)
        {
            juce::StringArray arguments;

            for (auto v : cases[c])
                arguments.add (literal (v));

            folding << T_ << " c" << (int) c << "() { return Math." << e.name << "(" << arguments.joinIntoString (", ") << "); }\n";
        }

        auto global = GlobalScope::Ptr (new GlobalScope());
        global->addOptimization ("ConstantFolding");
        Compiler front (*global);
        auto folded = front.compileJitObject (folding);
        ASSERT_EQ (front.getErrorMessage(), "");

        // Nothing is left to compute at run time.
        EXPECT_FALSE (front.getClassCompiler().getAssembly().contains ("inline ")) << front.getClassCompiler().getAssembly();

        for (size_t c = 0; c < cases.size(); ++c)
        {
            auto& args = cases[c];
            const auto expected = callWith<T> (native, args);
            const auto fromCode = callWith<T> (f, args);
            const auto constant = folded.findFunction ("c" + juce::String ((int) c)).template call<T>();
            juce::StringArray shown;

            for (auto v : args)
                shown.add (juce::String (v));

            EXPECT_TRUE (sameResult (fromCode, expected)) << "(" << shown.joinIntoString (", ") << ") inlined " << fromCode << " native " << expected;
            EXPECT_TRUE (sameResult (constant, expected)) << "(" << shown.joinIntoString (", ") << ") folded " << constant << " native " << expected;
        }
    }
}
} // namespace

TEST (JitMathInliners, InlinedNativeAndFoldedFormsGiveTheSameBits)
{
    expectThreeFormsAgree<double>();
    expectThreeFormsAgree<float>();
}

// The values the functions are known by, through the inlined code of both types.
TEST (JitMathInliners, KnownValues)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();

    struct Row
    {
        const char* call;
        std::vector<double> args;
        double expected;
    };

    const Row rows[] = {
        { "map", { 0.5, 10, 20 }, 15 },
        { "map", { 2, 0, 1 }, 2 },
        { "sign", { 0 }, -1 },
        { "sign", { -0.0 }, -1 },
        { "sign", { 1e-30 }, 1 },
        { "sign", { nan }, -1 },
        { "range", { 5, 0, 1 }, 1 },
        { "range", { -5, 0, 1 }, 0 },
        { "range", { 0.5, 1, 0 }, 0 },
        { "abs", { -0.0 }, 0.0 },
        { "abs", { -2 }, 2 },
        { "fmod", { -7.5, 2 }, -1.5 },
        { "fmod", { 7.5, -2 }, 1.5 },
        { "min", { nan, 1 }, 1 },
        { "min", { 1, nan }, nan },
        { "max", { nan, 1 }, 1 },
        { "max", { 1, nan }, nan },
        { "min", { 0.0, -0.0 }, -0.0 },
        { "max", { -0.0, 0.0 }, 0.0 },
    };

    for (auto type : { "double", "float" })
    {
        for (auto& r : rows)
        {
            const juce::String T (type);
            juce::StringArray parameters, names;

            for (size_t i = 0; i < r.args.size(); ++i)
            {
                parameters.add (T + " p" + juce::String ((int) i));
                names.add ("p" + juce::String ((int) i));
            }

            CompiledObject c (T + " f(" + parameters.joinIntoString (", ") + ") { return Math." + r.call + "(" + names.joinIntoString (", ") + "); }");
            ASSERT_EQ (c.error(), "");
            auto f = c.function ("f");

            if (T == "double")
                EXPECT_TRUE (sameResult (callWith<double> (f, r.args), r.expected)) << r.call << " " << type << " gives " << callWith<double> (f, r.args);
            else
            {
                std::vector<float> args (r.args.begin(), r.args.end());
                EXPECT_TRUE (sameResult (callWith<float> (f, args), (float) r.expected)) << r.call << " " << type << " gives " << callWith<float> (f, args);
            }
        }
    }
}

// The int overloads of min and max share their names' inliner: they must give the int
// function's result, not an empty register.
TEST (JitMathInliners, IntMinAndMaxGiveTheIntFunctionsResult)
{
    CompiledObject c ("int lo(int a, int b) { return Math.min(a, b); }\nint hi(int a, int b) { return Math.max(a, b); }\n"
                      "int k = 7;\nint mixed(int a) { return Math.max(Math.min(a, k), 2) + Math.min(3, a); }");
    ASSERT_EQ (c.error(), "");
    EXPECT_TRUE (c.listing().contains ("inline min"));
    EXPECT_TRUE (c.listing().contains ("inline max"));
    EXPECT_FALSE (c.listing().contains ("cvt")) << c.listing();

    const int values[] = { INT_MIN, -5, -1, 0, 1, 3, 7, 9, INT_MAX };
    MathFunctions math;
    auto* minInt = reinterpret_cast<int (*) (int, int)> (math.getFunction (0)->function);
    auto* maxInt = reinterpret_cast<int (*) (int, int)> (math.getFunction (1)->function);

    for (auto a : values)
    {
        for (auto b : values)
        {
            EXPECT_EQ (c.function ("lo").call<int> (a, b), minInt (a, b)) << a << " " << b;
            EXPECT_EQ (c.function ("hi").call<int> (a, b), maxInt (a, b)) << a << " " << b;
        }

        EXPECT_EQ (c.function ("mixed").call<int> (a), maxInt (minInt (a, 7), 2) + minInt (3, a)) << a;
    }
}

// One fprem step stops short once the quotient's exponent passes 63 bits; the inlined fmod
// repeats it until the remainder is complete.
TEST (JitMathInliners, FmodOfAHugeQuotientIsComplete)
{
    CompiledObject c ("double d(double a, double b) { return Math.fmod(a, b); }\nfloat f(float a, float b) { return Math.fmod(a, b); }");
    ASSERT_EQ (c.error(), "");

    const std::pair<double, double> doubles[] = { { 1e300, 3.0 }, { -1e300, 7.0 }, { 1.7976931348623157e308, 1e-300 }, { 1e300, -0.1 }, { 5e-324, 1e300 } };

    for (auto& [a, b] : doubles)
        EXPECT_TRUE (sameResult (c.function ("d").call<double> (a, b), std::fmod (a, b))) << a << " " << b << " gives " << c.function ("d").call<double> (a, b);

    const std::pair<float, float> floats[] = { { 1e30f, 3.0f }, { -3.4e38f, 1e-38f }, { 1e38f, 0.7f } };

    for (auto& [a, b] : floats)
        EXPECT_TRUE (sameResult (c.function ("f").call<float> (a, b), std::fmod (a, b))) << a << " " << b;
}

// Arguments from class data, constants, other calls and expressions: the class variables keep
// their values (fmod reads its operands from their memory), the results equal the natives'.
TEST (JitMathInliners, ArgumentsFromEveryPlace)
{
    CompiledObject c ("double k = 3.0;\nfloat q = -0.25f;\n"
                      "double a(double x) { return Math.fmod(k, x) + Math.fmod(x, 2.5) + Math.min(x, k); }\n"
                      "float b(float x) { return Math.map(q, x, Math.abs(x - 1.0f)) * Math.sign(q) + Math.range(x, q, 2.0f); }\n"
                      "double c(double x) { k = Math.max(k, x); return Math.fmod(k * 2.0, k + x); }\n"
                      "double get() { return k; }");
    ASSERT_EQ (c.error(), "");

    MathFunctions math;
    auto fmodD = [&] (double x, double y) { return findNative<double> (math, "fmod", 2).call<double> (x, y); };
    auto mapF = [&] (float x, float l, float u) { return findNative<float> (math, "map", 3).call<float> (x, l, u); };

    for (auto x : { 0.75, -4.0, 3.0, 10.0 })
    {
        EXPECT_EQ (c.function ("a").call<double> (x), fmodD (3.0, x) + fmodD (x, 2.5) + (x < 3.0 ? x : 3.0)) << x;
        auto xf = (float) x;
        const auto range = juce::jmin (juce::jmax (xf, -0.25f), 2.0f);
        EXPECT_EQ (c.function ("b").call<float> (xf), mapF (-0.25f, xf, std::fabs (xf - 1.0f)) * -1.0f + range) << x;
        EXPECT_EQ (c.function ("get").call<double>(), 3.0);
    }

    EXPECT_EQ (c.function ("c").call<double> (5.0), fmodD (10.0, 10.0));
    EXPECT_EQ (c.function ("get").call<double>(), 5.0);
}

namespace
{
/** What a Win64 function of one double and one int is called with, and what comes back: the
    result and the registers a Windows caller may keep its values in (xmm6 to xmm15, rsi, rdi). */
struct WindowsCall
{
    void* function;
    double x;
    juce::int64 n;
    double result;
    juce::uint64 kept[12];
};

/** Calls the function the way a Windows caller does, with `kept` in those registers, and writes
    over `kept` what they hold afterwards. gcc's own ms_abi calls from code built at -O0 keep
    nothing there, so they could not tell. */
__attribute__ ((noinline)) void callAsWindowsCaller (WindowsCall& call)
{
    asm volatile("mov %[c], %%r12\n"
                 "movsd 32(%%r12), %%xmm6\n movsd 40(%%r12), %%xmm7\n movsd 48(%%r12), %%xmm8\n movsd 56(%%r12), %%xmm9\n"
                 "movsd 64(%%r12), %%xmm10\n movsd 72(%%r12), %%xmm11\n movsd 80(%%r12), %%xmm12\n movsd 88(%%r12), %%xmm13\n"
                 "movsd 96(%%r12), %%xmm14\n movsd 104(%%r12), %%xmm15\n mov 112(%%r12), %%rsi\n mov 120(%%r12), %%rdi\n"
                 "movsd 8(%%r12), %%xmm0\n mov 16(%%r12), %%rdx\n"
                 // Past the red zone, 16-byte aligned, with the 32 bytes of shadow space.
                 "mov %%rsp, %%r13\n sub $128, %%rsp\n and $-16, %%rsp\n sub $32, %%rsp\n"
                 "call *0(%%r12)\n"
                 "mov %%r13, %%rsp\n"
                 "movsd %%xmm0, 24(%%r12)\n"
                 "movsd %%xmm6, 32(%%r12)\n movsd %%xmm7, 40(%%r12)\n movsd %%xmm8, 48(%%r12)\n movsd %%xmm9, 56(%%r12)\n"
                 "movsd %%xmm10, 64(%%r12)\n movsd %%xmm11, 72(%%r12)\n movsd %%xmm12, 80(%%r12)\n movsd %%xmm13, 88(%%r12)\n"
                 "movsd %%xmm14, 96(%%r12)\n movsd %%xmm15, 104(%%r12)\n mov %%rsi, 112(%%r12)\n mov %%rdi, 120(%%r12)\n"
                 :
                 : [c] "r"(&call)
                 : "rax", "rcx", "rdx", "rsi", "rdi", "r8", "r9", "r10", "r11", "r12", "r13", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7",
                   "xmm8", "xmm9", "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15", "memory", "cc");
}

static_assert (offsetof (WindowsCall, x) == 8 && offsetof (WindowsCall, n) == 16 && offsetof (WindowsCall, result) == 24 && offsetof (WindowsCall, kept) == 32);
} // namespace

// Many values live at once across the inlined functions, fmod's x87 code among them, in the
// Win64 convention: the result equals the natives', and the registers a Windows caller owns
// come back as they were.
TEST (JitMathInliners, WindowsCallersKeepTheirRegistersAcrossInlinedCode)
{
    juce::String e = "x";
    std::function<double (double, int)> twin = [] (double x, int) { return x; };
    MathFunctions math;
    auto& fmodD = findNative<double> (math, "fmod", 2);
    auto& mapD = findNative<double> (math, "map", 3);
    auto& rangeD = findNative<double> (math, "range", 3);
    auto& signD = findNative<double> (math, "sign", 1);
    auto* minInt = reinterpret_cast<int (*) (int, int)> (math.getFunction (0)->function);
    auto* maxInt = reinterpret_cast<int (*) (int, int)> (math.getFunction (1)->function);

    // Each level keeps a value of its own live while the deeper ones are computed.
    for (int i = 0; i < 24; ++i)
    {
        const auto k = juce::String (i + 1) + ".5";
        const auto kd = i + 1.5;
        auto inner = twin;

        if (i % 3 == 0)
        {
            e = "Math.map(x * 0.01, Math.fmod(x * " + k + ", " + k + "), Math.max(x - " + k + ", " + e + "))";
            twin = [=, &fmodD, &mapD] (double x, int n) {
                auto deeper = inner (x, n);
                auto lower = fmodD.call<double> (x * kd, kd);
                auto upper = x - kd > deeper ? x - kd : deeper;
                return mapD.call<double> (x * 0.01, lower, upper);
            };
        }
        else if (i % 3 == 1)
        {
            e = "(Math.range(x, -" + k + ", " + k + ") + Math.abs(" + e + ") * Math.sign(x - " + k + "))";
            twin = [=, &rangeD, &signD] (double x, int n) {
                auto r = rangeD.call<double> (x, -kd, kd);
                auto deeper = inner (x, n);
                return r + std::fabs (deeper) * signD.call<double> (x - kd);
            };
        }
        else
        {
            e = "((double) Math.max(Math.min(n * " + juce::String (i) + ", n + " + juce::String (i) + "), n - 3) + Math.min(" + e + ", x * " + k + "))";
            twin = [=] (double x, int n) {
                auto ints = maxInt (minInt (n * i, n + i), n - 3);
                auto deeper = inner (x, n);
                return (double) ints + (deeper < x * kd ? deeper : x * kd);
            };
        }
    }

    velmora::test::CompiledObject c ("");
    c.front.getClassCompiler().callingConvention = CallingConvention::Win64;
    c.object = c.front.compileJitObject ("double f(double x, int n) { return " + e + "; }");
    ASSERT_EQ (c.error(), "");
    auto f = c.function ("f");
    ASSERT_NE (f.function, nullptr);

    for (auto [x, n] : { std::pair<double, int> { 3.25, 2 }, { -7.75, -5 }, { 40.5, 9 } })
    {
        WindowsCall call { f.function, x, n, 0.0, {} };

        for (int i = 0; i < 12; ++i)
            call.kept[i] = 0x4000000000000000ULL + (juce::uint64) i * 0x0101010101ULL;

        callAsWindowsCaller (call);
        EXPECT_TRUE (sameResult (call.result, twin (x, n))) << x << " " << n << " gives " << call.result << ", natives " << twin (x, n);

        for (int i = 0; i < 12; ++i)
            EXPECT_EQ (call.kept[i], 0x4000000000000000ULL + (juce::uint64) i * 0x0101010101ULL) << (i < 10 ? "xmm" + juce::String (i + 6) : juce::String (i == 10 ? "rsi" : "rdi"));
    }
}

// Every overload of the seven names shares one inliner, the int min and max included; no other
// function of the class has one.
TEST (JitMathInliners, EveryOverloadOfANameSharesItsInliner)
{
    MathFunctions math;
    juce::StringArray inlinedNames;

    for (auto& e : inlinedEntries)
        inlinedNames.add (e.name);

    for (auto& name : inlinedNames)
    {
        const Inliner* shared = nullptr;
        int overloads = 0;

        for (int i = 0; i < math.getNumFunctions(); ++i)
        {
            auto& f = *math.getFunction (i);

            if (f.id.getIdentifier().toString() != name)
                continue;

            ++overloads;
            ASSERT_NE (f.inliner, nullptr) << name;
            EXPECT_TRUE (f.inliner->asmInliner && ! f.inliner->highLevelInliner) << name;

            if (shared == nullptr)
                shared = f.inliner.get();

            EXPECT_EQ (f.inliner.get(), shared) << name;
        }

        EXPECT_EQ (overloads, name == "min" || name == "max" ? 3 : 2) << name;
    }

    for (int i = 0; i < math.getNumFunctions(); ++i)
    {
        if (auto& f = *math.getFunction (i); ! inlinedNames.contains (f.id.getIdentifier().toString()))
        {
            EXPECT_EQ (f.inliner, nullptr) << f.id.toString();
        }
    }
}
