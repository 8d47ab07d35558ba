#include "jit/MathFunctions.h"

#include "jit/AsmCodeGenerator.h"

#include <atomic>
#include <cmath>
#include <cstring>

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

//==============================================================================
// The inlined forms. Each leaves its value in the call's target register and computes exactly
// what the native of the same overload gives, so a result does not depend on inlining.
struct MathEmitter
{
    explicit MathEmitter (AsmInlineData& d) : data (d), cc (d.generator->getAssembler()) {}

    Types::ID type() const { return data.target->type.getType(); }
    bool isFloatingPoint() const { return type() == Types::Float || type() == Types::Double; }
    bool isDouble() const { return type() == Types::Double; }

    /** The target, made a register if it has none, ready to be written. */
    asmjit::x86::Xmm targetXmm()
    {
        data.target->allocateRegister (cc);
        return data.target->prepareWrite().as<asmjit::x86::Xmm>();
    }

    asmjit::x86::Gp targetGp()
    {
        data.target->allocateRegister (cc);
        return data.target->prepareWrite().as<asmjit::x86::Gp>();
    }

    AssemblyRegister& argument (int i) { return *data.arguments[i]; }

    asmjit::x86::Xmm argumentXmm (int i)
    {
        argument (i).loadIntoRegister (cc);
        return argument (i).reg.as<asmjit::x86::Xmm>();
    }

    asmjit::x86::Gp argumentGp (int i)
    {
        argument (i).loadIntoRegister (cc);
        return argument (i).reg.as<asmjit::x86::Gp>();
    }

    /** target = argument i, with the move of the type. */
    void load (const asmjit::x86::Xmm& target, int i)
    {
        auto source = argumentXmm (i);

        if (isDouble())
            cc.movsd (target, source);
        else
            cc.movss (target, source);
    }

    /** The argument in memory: its own location when it has one and is not held in a register
        (that memory is only read), else a new stack slot written from its register. */
    asmjit::x86::Mem spillToStack (int i, bool asDouble)
    {
        auto& a = argument (i);
        const auto size = asDouble ? 8u : 4u;

        if (a.state == AssemblyRegister::UnplacedImmediate)
            a.placeImmediate (cc);

        if (a.hasMemory && a.state == AssemblyRegister::InMemory)
        {
            auto m = a.memory;
            m.setSize (size);
            return m;
        }

        a.loadIntoRegister (cc);
        auto slot = cc.newStack (size, size);
        slot.setSize (size);

        if (asDouble)
            cc.movsd (slot, a.reg.as<asmjit::x86::Xmm>());
        else
            cc.movss (slot, a.reg.as<asmjit::x86::Xmm>());

        return slot;
    }

    AsmInlineData& data;
    asmjit::x86::Compiler& cc;
};

juce::Result inlineMap (AsmInlineData& d)
{
    MathEmitter e (d);

    if (! e.isFloatingPoint())
        return juce::Result::ok();

    auto t = e.targetXmm();
    e.load (t, 2);

    // On the first instruction that computes: the register allocator may drop a move.
    e.cc.setInlineComment ("inline map");

    if (e.isDouble())
    {
        e.cc.subsd (t, e.argumentXmm (1));
        e.cc.mulsd (t, e.argumentXmm (0));
        e.cc.addsd (t, e.argumentXmm (1));
    }
    else
    {
        e.cc.subss (t, e.argumentXmm (1));
        e.cc.mulss (t, e.argumentXmm (0));
        e.cc.addss (t, e.argumentXmm (1));
    }

    return juce::Result::ok();
}

juce::Result inlineSign (AsmInlineData& d)
{
    MathEmitter e (d);

    if (! e.isFloatingPoint())
        return juce::Result::ok();

    auto& cc = e.cc;
    auto input = e.argumentXmm (0);
    auto t = e.targetXmm();

    // Index 0 for zero, negative values and NaN (seta is false when unordered), 1 above zero.
    asmjit::x86::Mem table;

    if (e.isDouble())
    {
        const double values[] = { -1.0, 1.0 };
        table = cc.newConst (asmjit::ConstPoolScope::kGlobal, values, sizeof (values));
    }
    else
    {
        const float values[] = { -1.0f, 1.0f };
        table = cc.newConst (asmjit::ConstPoolScope::kGlobal, values, sizeof (values));
    }

    auto zero = cc.newXmm ("zero");
    auto index = cc.newGpq ("signIndex");
    auto address = cc.newIntPtr ("signTable");
    cc.setInlineComment ("inline sign");
    cc.xorps (zero, zero);
    cc.xor_ (index, index);

    if (e.isDouble())
        cc.ucomisd (input, zero);
    else
        cc.ucomiss (input, zero);

    cc.seta (index.r8());
    cc.lea (address, table);

    if (e.isDouble())
        cc.movsd (t, asmjit::x86::ptr (address, index, 3, 0, 8));
    else
        cc.movss (t, asmjit::x86::ptr (address, index, 2, 0, 4));

    return juce::Result::ok();
}

juce::Result inlineRange (AsmInlineData& d)
{
    MathEmitter e (d);

    if (! e.isFloatingPoint())
        return juce::Result::ok();

    // The lower limit first: with swapped limits the upper one wins.
    auto t = e.targetXmm();
    e.load (t, 0);
    e.cc.setInlineComment ("inline range");

    if (e.isDouble())
    {
        e.cc.maxsd (t, e.argumentXmm (1));
        e.cc.minsd (t, e.argumentXmm (2));
    }
    else
    {
        e.cc.maxss (t, e.argumentXmm (1));
        e.cc.minss (t, e.argumentXmm (2));
    }

    return juce::Result::ok();
}

/** min and max: the SSE rule for the floating types (the second operand unless the first is
    strictly smaller or bigger); the int overloads get the compare and move of their native. */
juce::Result inlineMinMax (AsmInlineData& d, bool isMin)
{
    MathEmitter e (d);
    auto& cc = e.cc;

    if (e.type() == Types::Integer)
    {
        auto second = e.argumentGp (1);
        auto first = e.argumentGp (0);
        auto t = e.targetGp();
        cc.mov (t, first);
        cc.setInlineComment (isMin ? "inline min" : "inline max");

        // min: second < first takes second; max: first < second takes second.
        if (isMin)
            cc.cmp (second, t);
        else
            cc.cmp (t, second);

        cc.cmovl (t, second);
        return juce::Result::ok();
    }

    if (! e.isFloatingPoint())
        return juce::Result::ok();

    auto t = e.targetXmm();
    e.load (t, 0);
    auto second = e.argumentXmm (1);
    cc.setInlineComment (isMin ? "inline min" : "inline max");

    if (e.isDouble())
    {
        if (isMin)
            cc.minsd (t, second);
        else
            cc.maxsd (t, second);
    }
    else
    {
        if (isMin)
            cc.minss (t, second);
        else
            cc.maxss (t, second);
    }

    return juce::Result::ok();
}

juce::Result inlineAbs (AsmInlineData& d)
{
    MathEmitter e (d);

    if (! e.isFloatingPoint())
        return juce::Result::ok();

    auto& cc = e.cc;

    // Every bit but each lane's sign bit.
    juce::uint8 mask[16];

    if (e.isDouble())
    {
        const juce::uint64 lanes[] = { 0x7fffffffffffffffULL, 0x7fffffffffffffffULL };
        std::memcpy (mask, lanes, sizeof (mask));
    }
    else
    {
        const juce::uint32 lanes[] = { 0x7fffffffu, 0x7fffffffu, 0x7fffffffu, 0x7fffffffu };
        std::memcpy (mask, lanes, sizeof (mask));
    }

    auto constant = cc.newConst (asmjit::ConstPoolScope::kGlobal, mask, sizeof (mask));
    auto t = e.targetXmm();
    e.load (t, 0);
    cc.setInlineComment ("inline abs");
    cc.andps (t, constant);
    return juce::Result::ok();
}

juce::Result inlineFmod (AsmInlineData& d)
{
    MathEmitter e (d);
    auto& cc = e.cc;
    const auto asDouble = e.isDouble();
    const auto size = asDouble ? 8u : 4u;

    auto input = e.spillToStack (0, asDouble);
    auto limit = e.spillToStack (1, asDouble);
    auto result = cc.newStack (size, size);
    result.setSize (size);
    auto status = cc.newStack (2, 2);
    status.setSize (2);

    cc.setInlineComment ("inline fmod");
    cc.fld (limit);
    cc.fld (input);

    // One fprem step reduces the exponent difference by at most 63: it repeats until the status
    // word's C2 (bit 10) says the remainder is complete, as C's fmod is.
    auto again = cc.newLabel();
    cc.bind (again);
    cc.fprem();
    cc.fnstsw (status);
    auto c2 = status.cloneAdjusted (1);
    c2.setSize (1);
    cc.test (c2, 0x04);
    cc.jnz (again);

    cc.fstp (result);
    cc.fstp (asmjit::x86::st0);

    auto t = e.targetXmm();

    if (asDouble)
        cc.movsd (t, result);
    else
        cc.movss (t, result);

    return juce::Result::ok();
}
/** An inliner function of the class: only a code generator's request of a call with a result
    is served. */
template <typename Emit>
Inliner::Func forCodeGeneration (Emit emit)
{
    return [emit] (InlineData* d) {
        auto* data = dynamic_cast<AsmInlineData*> (d);

        if (data == nullptr || data->generator == nullptr || data->target == nullptr)
            return juce::Result::fail ("Can't inline function");

        return emit (*data);
    };
}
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

    // Last, so every overload of each name is there to take its inliner.
    attachInliner (NamespacedIdentifier ("abs"), forCodeGeneration (inlineAbs));
    attachInliner (NamespacedIdentifier ("max"), forCodeGeneration ([] (AsmInlineData& d) { return inlineMinMax (d, false); }));
    attachInliner (NamespacedIdentifier ("min"), forCodeGeneration ([] (AsmInlineData& d) { return inlineMinMax (d, true); }));
    attachInliner (NamespacedIdentifier ("range"), forCodeGeneration (inlineRange));
    attachInliner (NamespacedIdentifier ("sign"), forCodeGeneration (inlineSign));
    attachInliner (NamespacedIdentifier ("map"), forCodeGeneration (inlineMap));
    attachInliner (NamespacedIdentifier ("fmod"), forCodeGeneration (inlineFmod));
}

} // namespace xova::jit
