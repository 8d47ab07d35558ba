#include "jit/MathFunctions.h"

#include <atomic>
#include <cmath>

namespace xova::jit
{

namespace
{
// The SSE rule of minss/maxss: the first operand only when it is strictly smaller (bigger),
// else the second, which is also what a NaN or a pair of zeros gives.
template <typename T>
T sseMin (T a, T b) noexcept
{
    return a < b ? a : b;
}

template <typename T>
T sseMax (T a, T b) noexcept
{
    return a > b ? a : b;
}

template <typename T>
struct Natives
{
    static T sqr (T x) noexcept { return x * x; }
    static T sign (T x) noexcept { return x > T (0) ? T (1) : T (-1); }
    static T abs (T x) noexcept { return std::copysign (x, T (1)); }
    static T map (T input, T lower, T upper) noexcept { return (upper - lower) * input + lower; }
    static T range (T input, T lower, T upper) noexcept { return sseMin (sseMax (input, lower), upper); }
    static T min (T a, T b) noexcept { return sseMin (a, b); }
    static T max (T a, T b) noexcept { return sseMax (a, b); }
    static T pow (T base, T exponent) noexcept { return std::pow (base, exponent); }
    static T fmod (T input, T limit) noexcept { return std::fmod (input, limit); }
    static T round (T x) noexcept { return std::round (x); }

    static T db2gain (T decibels) noexcept
    {
        return decibels > T (-100) ? std::pow (T (10), decibels * T (0.05)) : T (0);
    }

    static T gain2db (T gain) noexcept
    {
        if (! (gain > T (0)))
            return T (-100);

        const auto db = T (20) * std::log10 (gain);
        return db > T (-100) ? db : T (-100);
    }
};

int minInt (int a, int b) noexcept { return b < a ? b : a; }
int maxInt (int a, int b) noexcept { return a < b ? b : a; }

// The natives run on several audio threads at once, and the toolkit's shared generator is not
// safe for that: a generator of its own whose state advances with one atomic exchange.
std::atomic<juce::uint64> randomState { (juce::uint64) juce::Time::getHighResolutionTicks() };

juce::uint32 nextRandom() noexcept
{
    constexpr juce::uint64 mask48 = 0xffffffffffffULL;
    auto state = randomState.load (std::memory_order_relaxed);
    juce::uint64 next;

    do
        next = (state * 0x5deece66dULL + 11) & mask48;
    while (! randomState.compare_exchange_weak (state, next, std::memory_order_relaxed));

    return (juce::uint32) (next >> 16);
}

double randomDouble() noexcept
{
    return (double) nextRandom() * (1.0 / 4294967296.0);
}

float randomFloat() noexcept
{
    // 24 bits: every value is a float below 1.
    return (float) (nextRandom() >> 8) * (1.0f / 16777216.0f);
}

using DoubleFn = double (*) (double);
using FloatFn = float (*) (float);

/** The unary functions of both precisions, in registration order. */
struct UnaryEntry
{
    const char* name;
    DoubleFn d;
    FloatFn f;
};

const UnaryEntry unaryEntries[] = {
    { "sin", [] (double x) { return std::sin (x); }, [] (float x) { return std::sin (x); } },
    { "asin", [] (double x) { return std::asin (x); }, [] (float x) { return std::asin (x); } },
    { "cos", [] (double x) { return std::cos (x); }, [] (float x) { return std::cos (x); } },
    { "acos", [] (double x) { return std::acos (x); }, [] (float x) { return std::acos (x); } },
    { "sinh", [] (double x) { return std::sinh (x); }, [] (float x) { return std::sinh (x); } },
    { "cosh", [] (double x) { return std::cosh (x); }, [] (float x) { return std::cosh (x); } },
    { "tan", [] (double x) { return std::tan (x); }, [] (float x) { return std::tan (x); } },
    { "tanh", [] (double x) { return std::tanh (x); }, [] (float x) { return std::tanh (x); } },
    { "atan", [] (double x) { return std::atan (x); }, [] (float x) { return std::atan (x); } },
    { "atanh", [] (double x) { return std::atanh (x); }, [] (float x) { return std::atanh (x); } },
    { "log", [] (double x) { return std::log (x); }, [] (float x) { return std::log (x); } },
    { "log10", [] (double x) { return std::log10 (x); }, [] (float x) { return std::log10 (x); } },
    { "exp", [] (double x) { return std::exp (x); }, [] (float x) { return std::exp (x); } },
    { "sqr", Natives<double>::sqr, Natives<float>::sqr },
    { "sqrt", [] (double x) { return std::sqrt (x); }, [] (float x) { return std::sqrt (x); } },
    { "ceil", [] (double x) { return std::ceil (x); }, [] (float x) { return std::ceil (x); } },
    { "floor", [] (double x) { return std::floor (x); }, [] (float x) { return std::floor (x); } },
    { "round", Natives<double>::round, Natives<float>::round },
};
} // namespace

MathFunctions::MathFunctions() : FunctionClass (NamespacedIdentifier ("Math"))
{
    appendConstant ("PI", 3.141592653589793);
    appendConstant ("E", 2.718281828459045);
    appendConstant ("SQRT2", 1.4142135623730951);
    appendConstant ("FORTYTWO", 42.0);

    auto add = [this] (Types::ID returnType, const char* name, std::initializer_list<Types::ID> argumentTypes, void* fn) {
        auto* f = new FunctionInfo();
        f->id = getClassName().getChildId (name);
        f->returnType = TypeDescriptor (returnType);
        f->function = fn;

        int index = 0;

        for (auto t : argumentTypes)
            f->addArgument ("Param" + juce::String (index++), TypeDescriptor (t));

        appendFunction (f);
    };

    const auto I = Types::Integer;

    add (I, "min", { I, I }, nativePointer (minInt));
    describeLast ("Calculates the int smaller value", { "input" });
    add (I, "max", { I, I }, nativePointer (maxInt));
    describeLast ("Calculates the int bigger value", { "input" });

    // The same table for double, then for float.
    auto addTable = [&] (auto zero, Types::ID T, const juce::String& typeName) {
        using N = Natives<decltype (zero)>;
        constexpr bool isDouble = std::is_same<decltype (zero), double>::value;

        for (auto& e : unaryEntries)
        {
            add (T, e.name, { T }, isDouble ? nativePointer (e.d) : nativePointer (e.f));
            describeLast ("Calculates the " + typeName + " " + e.name + " value", { "input" });
        }

        add (T, "pow", { T, T }, nativePointer (N::pow));
        describeLast ("Calculates the power", { "base", "exponent" });
        add (T, "fmod", { T, T }, nativePointer (N::fmod));
        describeLast ("Wraps the input around the limit", { "input", "limit" });
        add (T, "db2gain", { T }, nativePointer (N::db2gain));
        describeLast ("Converts a decibel value to a [0...1] gain value", { "decibelInput" });
        add (T, "gain2db", { T }, nativePointer (N::gain2db));
        describeLast ("Converts a [0...1] gain value to a decibel value", { "gainInput" });
        add (T, "map", { T, T, T }, nativePointer (N::map));
        describeLast ("Maps a [0...1] input value to the given range", { "input", "lowerLimit", "upperLimit" });
        add (T, "sign", { T }, nativePointer (N::sign));
        describeLast ("returns the sign (-1 or 1) of the input", { "input" });
        add (T, "abs", { T }, nativePointer (N::abs));
        describeLast ("returns the absolute (positive) value of the input", { "input" });
        add (T, "range", { T, T, T }, nativePointer (N::range));
        describeLast ("limits the input to the given range", { "input", "lowerlimit", "upperlimit" });
        add (T, "min", { T, T }, nativePointer (N::min));
        describeLast ("returns the smaller value", { "firstValue", "secondValue" });
        add (T, "max", { T, T }, nativePointer (N::max));
        describeLast ("returns the bigger value", { "firstValue", "secondValue" });

        if (isDouble)
        {
            add (T, "randomDouble", {}, nativePointer (randomDouble));
            describeLast ("returns a 64bit floating point random value");
        }
        else
        {
            add (T, "random", {}, nativePointer (randomFloat));
            describeLast ("returns a 32bit floating point random value");
        }
    };

    addTable (0.0, Types::Double, "double");
    addTable (0.0f, Types::Float, "float");
}

} // namespace xova::jit
