#include "jit/GlobalScope.h"
#include "jit/MathFunctions.h"
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <emmintrin.h>
#include <limits>
#include <thread>
#include <vector>

using namespace xova;
using namespace xova::jit;

namespace
{
/** The function's types as "double map(double, double, double)". */
juce::String shortSignature (const FunctionInfo& f)
{
    juce::StringArray args;

    for (auto& a : f.args)
        args.add (a.typeInfo.toString());

    return f.returnType.toString() + " " + f.id.getIdentifier().toString() + "(" + args.joinIntoString (", ") + ")";
}

const FunctionInfo& find (const MathFunctions& math, const char* name, Types::ID type, int numArgs)
{
    for (int i = 0; i < math.getNumFunctions(); ++i)
    {
        auto& f = *math.getFunction (i);

        if (f.id.getIdentifier() == juce::Identifier (name) && f.returnType.getType() == type && f.args.size() == numArgs)
            return f;
    }

    ADD_FAILURE() << "no " << name;
    return *math.getFunction (0);
}

/** Calls a native of the table with its own types; the arguments and the result as doubles. */
double call (const FunctionInfo& f, const std::vector<double>& v)
{
    auto t = f.returnType.getType();

    if (t == Types::Integer)
        return reinterpret_cast<int (*) (int, int)> (f.function) ((int) v[0], (int) v[1]);

    if (t == Types::Double)
    {
        switch (v.size())
        {
            case 0: return reinterpret_cast<double (*)()> (f.function)();
            case 1: return reinterpret_cast<double (*) (double)> (f.function) (v[0]);
            case 2: return reinterpret_cast<double (*) (double, double)> (f.function) (v[0], v[1]);
            default: return reinterpret_cast<double (*) (double, double, double)> (f.function) (v[0], v[1], v[2]);
        }
    }

    switch (v.size())
    {
        case 0: return reinterpret_cast<float (*)()> (f.function)();
        case 1: return reinterpret_cast<float (*) (float)> (f.function) ((float) v[0]);
        case 2: return reinterpret_cast<float (*) (float, float)> (f.function) ((float) v[0], (float) v[1]);
        default: return reinterpret_cast<float (*) (float, float, float)> (f.function) ((float) v[0], (float) v[1], (float) v[2]);
    }
}

bool sameBits (double a, double b)
{
    return std::memcmp (&a, &b, sizeof (double)) == 0;
}

bool sameBits (float a, float b)
{
    return std::memcmp (&a, &b, sizeof (float)) == 0;
}

constexpr double inf = std::numeric_limits<double>::infinity();
const double qnan = std::numeric_limits<double>::quiet_NaN();

/** Ordinary values, the special ones and denormals of both precisions. */
std::vector<double> grid()
{
    std::vector<double> g { 0.0, -0.0, inf, -inf, qnan, 1e-310, -1e-310, 1e-40, -1e-40, 0.5, 2.5, -2.5, 1e300, -1e300, 16777217.0 };

    for (double x = -12.0; x <= 12.0; x += 0.37)
        g.push_back (x);

    return g;
}
} // namespace

TEST (JitMath, TableOrderSignaturesAndTexts)
{
    MathFunctions math;
    EXPECT_EQ (math.getClassName().toString(), "Math");

    juce::StringArray expected { "int min(int, int)", "int max(int, int)" };
    const char* unary[] = { "sin", "asin", "cos", "acos", "sinh", "cosh", "tan", "tanh", "atan",
                            "atanh", "log", "log10", "exp", "sqr", "sqrt", "ceil", "floor", "round" };

    for (auto* t : { "double", "float" })
    {
        juce::String T (t);

        for (auto* name : unary)
            expected.add (T + " " + name + "(" + T + ")");

        for (auto s : { "pow(T, T)", "fmod(T, T)", "db2gain(T)", "gain2db(T)", "map(T, T, T)", "sign(T)",
                        "abs(T)", "range(T, T, T)", "min(T, T)", "max(T, T)" })
            expected.add (T + " " + juce::String (s).replace ("T", T));

        expected.add (T == "double" ? "double randomDouble()" : "float random()");
    }

    ASSERT_EQ (expected.size(), 60);
    ASSERT_EQ (math.getNumFunctions(), 60);

    for (int i = 0; i < 60; ++i)
    {
        EXPECT_EQ (shortSignature (*math.getFunction (i)), expected[i]) << i;
        EXPECT_NE (math.getFunction (i)->function, nullptr) << i;
    }

    struct Row
    {
        int index;
        const char* signature;
        const char* description;
    };

    const Row rows[] = {
        { 0, "int Math::min(int Math::min::input, int Math::min::Param1)", "Calculates the int smaller value" },
        { 1, "int Math::max(int Math::max::input, int Math::max::Param1)", "Calculates the int bigger value" },
        { 2, "double Math::sin(double Math::sin::input)", "Calculates the double sin value" },
        { 20, "double Math::pow(double Math::pow::base, double Math::pow::exponent)", "Calculates the power" },
        { 21, "double Math::fmod(double Math::fmod::input, double Math::fmod::limit)", "Wraps the input around the limit" },
        { 22, "double Math::db2gain(double Math::db2gain::decibelInput)", "Converts a decibel value to a [0...1] gain value" },
        { 23, "double Math::gain2db(double Math::gain2db::gainInput)", "Converts a [0...1] gain value to a decibel value" },
        { 24, "double Math::map(double Math::map::input, double Math::map::lowerLimit, double Math::map::upperLimit)", "Maps a [0...1] input value to the given range" },
        { 25, "double Math::sign(double Math::sign::input)", "returns the sign (-1 or 1) of the input" },
        { 26, "double Math::abs(double Math::abs::input)", "returns the absolute (positive) value of the input" },
        { 27, "double Math::range(double Math::range::input, double Math::range::lowerlimit, double Math::range::upperlimit)", "limits the input to the given range" },
        { 28, "double Math::min(double Math::min::firstValue, double Math::min::secondValue)", "returns the smaller value" },
        { 29, "double Math::max(double Math::max::firstValue, double Math::max::secondValue)", "returns the bigger value" },
        { 30, "double Math::randomDouble()", "returns a 64bit floating point random value" },
        { 48, "float Math::round(float Math::round::input)", "Calculates the float round value" },
        { 56, "float Math::range(float Math::range::input, float Math::range::lowerlimit, float Math::range::upperlimit)", "limits the input to the given range" },
        { 59, "float Math::random()", "returns a 32bit floating point random value" },
    };

    for (auto& r : rows)
    {
        EXPECT_EQ (math.getFunction (r.index)->getSignature(), r.signature);
        EXPECT_EQ (math.getFunction (r.index)->description, r.description);
    }

    // The constants, as the debugger lists them.
    const std::pair<const char*, double> constants[] = { { "PI", 3.141592653589793 }, { "E", 2.718281828459045 }, { "SQRT2", 1.4142135623730951 }, { "FORTYTWO", 42.0 } };

    for (auto& [name, value] : constants)
    {
        auto v = math.constantValue (NamespacedIdentifier::fromString (juce::String ("Math::") + name));
        EXPECT_EQ (v.getType(), Types::Double);
        EXPECT_EQ (v.toDouble(), value) << name;
    }

    auto row = math.getChildRow (0);
    ASSERT_NE (row, nullptr);
    EXPECT_EQ (row->getNameText(), "Math.PI");
    EXPECT_EQ (row->getCategoryText(), "Constant");
    EXPECT_EQ (row->getDataTypeText(), "double");
    EXPECT_EQ (row->getRowKind(), 9003);
    EXPECT_EQ (math.getCategoryText(), "API call");
    EXPECT_EQ (math.getDataTypeText(), "Class");
}

TEST (JitMath, LibraryEntriesAreBitExact)
{
    MathFunctions math;
    const std::pair<const char*, double (*) (double)> doubles[] = {
        { "sin", std::sin }, { "asin", std::asin }, { "cos", std::cos }, { "acos", std::acos }, { "sinh", std::sinh }, { "cosh", std::cosh }, { "tan", std::tan }, { "tanh", std::tanh }, { "atan", std::atan }, { "atanh", std::atanh }, { "log", std::log }, { "log10", std::log10 }, { "exp", std::exp }, { "sqrt", std::sqrt }, { "ceil", std::ceil }, { "floor", std::floor }, { "round", std::round }
    };
    const std::pair<const char*, float (*) (float)> floats[] = {
        { "sin", sinf }, { "asin", asinf }, { "cos", cosf }, { "acos", acosf }, { "sinh", sinhf }, { "cosh", coshf }, { "tan", tanf }, { "tanh", tanhf }, { "atan", atanf }, { "atanh", atanhf }, { "log", logf }, { "log10", log10f }, { "exp", expf }, { "sqrt", sqrtf }, { "ceil", ceilf }, { "floor", floorf }, { "round", roundf }
    };

    for (auto x : grid())
    {
        for (auto& [name, libm] : doubles)
        {
            auto fn = reinterpret_cast<double (*) (double)> (find (math, name, Types::Double, 1).function);
            EXPECT_TRUE (sameBits (fn (x), libm (x)) || (std::isnan (x) && std::isnan (fn (x)))) << name << " " << x;
        }

        for (auto& [name, libm] : floats)
        {
            auto fn = reinterpret_cast<float (*) (float)> (find (math, name, Types::Float, 1).function);
            auto xf = (float) x;
            EXPECT_TRUE (sameBits (fn (xf), libm (xf)) || (std::isnan (xf) && std::isnan (fn (xf)))) << name << " " << x;
        }

        EXPECT_TRUE (sameBits (call (find (math, "sqr", Types::Double, 1), { x }), x * x) || std::isnan (x));
        EXPECT_TRUE (sameBits (call (find (math, "pow", Types::Double, 2), { x, 0.5 }), std::pow (x, 0.5)) || std::isnan (x));
        EXPECT_TRUE (sameBits (call (find (math, "fmod", Types::Double, 2), { x, 2.0 }), std::fmod (x, 2.0)) || std::isnan (x));
    }

    // Rounding stays in the value's own precision, half away from zero.
    for (auto type : { Types::Double, Types::Float })
    {
        auto& round = find (math, "round", type, 1);
        EXPECT_EQ (call (round, { 2.5 }), 3.0);
        EXPECT_EQ (call (round, { -2.5 }), -3.0);
        EXPECT_EQ (call (round, { 0.49999 }), 0.0);
    }

    EXPECT_EQ (call (find (math, "round", Types::Double, 1), { 16777217.0 }), 16777217.0);
    EXPECT_EQ (call (find (math, "round", Types::Double, 1), { 4503599627370497.0 }), 4503599627370497.0);
}

TEST (JitMath, OwnFunctionsAtTheirEdges)
{
    MathFunctions math;

    for (auto type : { Types::Double, Types::Float })
    {
        auto f = [&] (const char* name, const std::vector<double>& args) { return call (find (math, name, type, (int) args.size()), args); };

        EXPECT_EQ (f ("sign", { 0.0 }), -1.0);
        EXPECT_EQ (f ("sign", { -0.0 }), -1.0);
        EXPECT_EQ (f ("sign", { 1e-30 }), 1.0);
        EXPECT_EQ (f ("sign", { qnan }), -1.0);
        EXPECT_EQ (f ("abs", { -2.0 }), 2.0);
        EXPECT_FALSE (std::signbit (f ("abs", { 0.0 })));
        EXPECT_FALSE (std::signbit (f ("abs", { -0.0 })));
        EXPECT_TRUE (std::isnan (f ("abs", { -qnan })));
        EXPECT_EQ (f ("db2gain", { -100.0 }), 0.0);
        EXPECT_EQ (f ("db2gain", { -inf }), 0.0);
        EXPECT_NEAR (f ("db2gain", { -6.0 }), 0.501, 0.001);
        EXPECT_NEAR (f ("db2gain", { 0.0 }), 1.0, 1e-6);
        EXPECT_EQ (f ("gain2db", { 0.0 }), -100.0);
        EXPECT_EQ (f ("gain2db", { 1e-9 }), -100.0);
        EXPECT_EQ (f ("gain2db", { -1.0 }), -100.0);
        EXPECT_EQ (f ("gain2db", { qnan }), -100.0);
        EXPECT_NEAR (f ("gain2db", { 0.5 }), -6.0206, 1e-4);
        EXPECT_EQ (f ("range", { 5.0, 0.0, 1.0 }), 1.0);
        EXPECT_EQ (f ("range", { -1.0, 0.0, 1.0 }), 0.0);
        EXPECT_EQ (f ("range", { 0.5, 1.0, 0.0 }), 0.0);
        EXPECT_EQ (f ("map", { 0.5, 10.0, 20.0 }), 15.0);
        EXPECT_EQ (f ("map", { 2.0, 0.0, 1.0 }), 2.0);
    }

    EXPECT_EQ (call (find (math, "min", Types::Integer, 2), { 3, -4 }), -4);
    EXPECT_EQ (call (find (math, "max", Types::Integer, 2), { 3, -4 }), 3);

    for (auto [name, type] : { std::pair<const char*, Types::ID> { "randomDouble", Types::Double }, { "random", Types::Float } })
    {
        auto& fn = find (math, name, type, 0);
        double lowest = 1.0, highest = 0.0;

        for (int i = 0; i < 10000; ++i)
        {
            auto r = call (fn, {});
            ASSERT_GE (r, 0.0);
            ASSERT_LT (r, 1.0);
            lowest = juce::jmin (lowest, r);
            highest = juce::jmax (highest, r);
        }

        EXPECT_LT (lowest, 0.01);
        EXPECT_GT (highest, 0.99);
    }
}

// The inlined forms are minsd/maxsd/andpd: the natives must pick the same operand for every
// pair, NaNs and signed zeros included, or a result would depend on inlining.
TEST (JitMath, MinMaxRangeAbsAgreeWithTheInlinedInstructions)
{
    MathFunctions math;
    auto& min = find (math, "min", Types::Double, 2);
    auto& max = find (math, "max", Types::Double, 2);
    auto& range = find (math, "range", Types::Double, 3);
    auto& abs = find (math, "abs", Types::Double, 1);
    auto& minF = find (math, "min", Types::Float, 2);
    auto& rangeF = find (math, "range", Types::Float, 3);

    auto minsd = [] (double a, double b) { return _mm_cvtsd_f64 (_mm_min_sd (_mm_set_sd (a), _mm_set_sd (b))); };
    auto maxsd = [] (double a, double b) { return _mm_cvtsd_f64 (_mm_max_sd (_mm_set_sd (a), _mm_set_sd (b))); };
    auto minss = [] (float a, float b) { return _mm_cvtss_f32 (_mm_min_ss (_mm_set_ss (a), _mm_set_ss (b))); };
    auto maxss = [] (float a, float b) { return _mm_cvtss_f32 (_mm_max_ss (_mm_set_ss (a), _mm_set_ss (b))); };
    auto andpd = [] (double a) { return _mm_cvtsd_f64 (_mm_and_pd (_mm_set_sd (a), _mm_castsi128_pd (_mm_set1_epi64x (0x7fffffffffffffffLL)))); };

    const double values[] = { 0.0, -0.0, 1.0, -1.0, 0.5, inf, -inf, qnan, 1e-310 };

    for (auto a : values)
    {
        EXPECT_TRUE (sameBits (call (abs, { a }), andpd (a))) << a;

        for (auto b : values)
        {
            EXPECT_TRUE (sameBits (call (min, { a, b }), minsd (a, b))) << a << " " << b;
            EXPECT_TRUE (sameBits (call (max, { a, b }), maxsd (a, b))) << a << " " << b;
            EXPECT_TRUE (sameBits ((float) call (minF, { a, b }), minss ((float) a, (float) b))) << a << " " << b;

            for (auto c : values)
            {
                EXPECT_TRUE (sameBits (call (range, { a, b, c }), minsd (maxsd (a, b), c))) << a << " " << b << " " << c;
                EXPECT_TRUE (sameBits ((float) call (rangeF, { a, b, c }), minss (maxss ((float) a, (float) b), (float) c)));
            }
        }
    }
}

// Garbage in: every entry takes NaN, infinities and denormals in every argument and returns.
TEST (JitMath, EveryEntryTakesSpecialValues)
{
    MathFunctions math;
    const double specials[] = { qnan, inf, -inf, 1e-310, -1e-40, 0.0, -0.0 };

    for (int i = 0; i < math.getNumFunctions(); ++i)
    {
        auto& f = *math.getFunction (i);

        if (f.returnType.getType() == Types::Integer)
            continue;

        for (auto s : specials)
        {
            auto r = call (f, std::vector<double> ((size_t) f.args.size(), s));
            auto id = f.id.getIdentifier().toString();

            if (id == "sign")
            {
                EXPECT_TRUE (r == 1.0 || r == -1.0);
            }
            else if (id == "db2gain")
            {
                EXPECT_TRUE (r >= 0.0 || std::isnan (r));
            }
            else if (id == "gain2db")
            {
                EXPECT_TRUE (r >= -100.0);
            }
            else if (id == "abs")
            {
                EXPECT_FALSE (std::signbit (r));
            }
        }
    }
}

// Several jit nodes draw random numbers on their own audio threads at once.
TEST (JitMath, RandomFromSeveralThreadsAtOnce)
{
    MathFunctions math;
    auto* randomFloat = reinterpret_cast<float (*)()> (find (math, "random", Types::Float, 0).function);
    auto* randomDouble = reinterpret_cast<double (*)()> (find (math, "randomDouble", Types::Double, 0).function);
    std::atomic<int> outOfRange { 0 };
    std::vector<std::thread> threads;

    for (int t = 0; t < 4; ++t)
        threads.emplace_back ([&] {
            for (int i = 0; i < 20000; ++i)
            {
                auto f = randomFloat();
                auto d = randomDouble();

                if (! (f >= 0.0f && f < 1.0f && d >= 0.0 && d < 1.0))
                    ++outOfRange;
            }
        });

    for (auto& t : threads)
        t.join();

    EXPECT_EQ (outOfRange.load(), 0);
}
