#include "jit/RampType.h"

#include "jit/AsmCodeGenerator.h"
#include "jit/FunctionClass.h"

#include <cmath>
#include <cstddef>
#include <limits>
#include <type_traits>

namespace xova::jit
{

namespace
{
template <typename T>
_ramp<T>& asRamp (void* object) noexcept
{
    return *static_cast<_ramp<T>*> (object);
}

/** Where the inliners find the members: asked of the struct once, when it is built. */
struct RampOffsets
{
    explicit RampOffsets (const StructType& type)
        : value ((int) type.getMemberOffset ("value")),
          targetValue ((int) type.getMemberOffset ("targetValue")),
          delta ((int) type.getMemberOffset ("delta")),
          stepDivider ((int) type.getMemberOffset ("stepDivider")),
          numSteps ((int) type.getMemberOffset ("numSteps")),
          stepsToDo ((int) type.getMemberOffset ("stepsToDo"))
    {
    }

    int value, targetValue, delta, stepDivider, numSteps, stepsToDo;
};

AsmInlineData* asAsmData (InlineData* d)
{
    auto* data = dynamic_cast<AsmInlineData*> (d);
    return data != nullptr && data->generator != nullptr && data->object.isValid() ? data : nullptr;
}

/** Moves, adds, subtracts and multiplies in the value's precision. */
template <typename T>
struct ScalarOps
{
    static constexpr bool isFloat = std::is_same_v<T, float>;

    static asmjit::x86::Mem at (const asmjit::x86::Gp& object, int offset)
    {
        return isFloat ? asmjit::x86::dword_ptr (object, offset) : asmjit::x86::qword_ptr (object, offset);
    }

    template <typename Dst, typename Src>
    static void mov (asmjit::x86::Compiler& cc, const Dst& d, const Src& s)
    {
        if constexpr (isFloat)
            cc.movss (d, s);
        else
            cc.movsd (d, s);
    }

    static void add (asmjit::x86::Compiler& cc, const asmjit::x86::Xmm& d, const asmjit::x86::Mem& s)
    {
        if constexpr (isFloat)
            cc.addss (d, s);
        else
            cc.addsd (d, s);
    }

    static void sub (asmjit::x86::Compiler& cc, const asmjit::x86::Xmm& d, const asmjit::x86::Mem& s)
    {
        if constexpr (isFloat)
            cc.subss (d, s);
        else
            cc.subsd (d, s);
    }

    static void mul (asmjit::x86::Compiler& cc, const asmjit::x86::Xmm& d, const asmjit::x86::Mem& s)
    {
        if constexpr (isFloat)
            cc.mulss (d, s);
        else
            cc.mulsd (d, s);
    }
};

template <typename T>
juce::Result inlineGet (InlineData* d, const RampOffsets& o)
{
    auto* data = asAsmData (d);

    if (data == nullptr || data->target == nullptr)
        return juce::Result::fail ("Can't inline function");

    auto& cc = data->generator->getAssembler();
    auto target = data->target->prepareWrite().as<asmjit::x86::Xmm>();
    cc.setInlineComment ("inline get()");
    ScalarOps<T>::mov (cc, target, ScalarOps<T>::at (data->object, o.value));
    return juce::Result::ok();
}

template <typename T>
juce::Result inlineAdvance (InlineData* d, const RampOffsets& o)
{
    using namespace asmjit;
    using Ops = ScalarOps<T>;
    auto* data = asAsmData (d);

    if (data == nullptr || data->target == nullptr)
        return juce::Result::fail ("Can't inline function");

    auto& cc = data->generator->getAssembler();
    const auto& object = data->object;
    auto target = data->target->prepareWrite().as<x86::Xmm>();
    auto end = cc.newLabel();

    cc.setInlineComment ("inline advance()");
    Ops::mov (cc, target, Ops::at (object, o.value));
    auto steps = cc.newInt32 ("stepsToDo");
    cc.mov (steps, x86::dword_ptr (object, o.stepsToDo));
    cc.cmp (steps, 0);
    cc.jle (end);
    auto next = cc.newXmm ("next");
    Ops::mov (cc, next, target);
    Ops::add (cc, next, Ops::at (object, o.delta));
    Ops::mov (cc, Ops::at (object, o.value), next);
    cc.dec (steps);
    cc.mov (x86::dword_ptr (object, o.stepsToDo), steps);
    cc.bind (end);
    return juce::Result::ok();
}

template <typename T>
juce::Result inlineSet (InlineData* d, const RampOffsets& o)
{
    using namespace asmjit;
    using Ops = ScalarOps<T>;
    auto* data = asAsmData (d);

    if (data == nullptr || data->arguments.size() != 1 || data->arguments[0] == nullptr)
        return juce::Result::fail ("Can't inline function");

    auto& cc = data->generator->getAssembler();
    const auto& object = data->object;
    auto direct = cc.newLabel();
    auto end = cc.newLabel();

    cc.setInlineComment ("Inlined sfloat::set");
    auto* argument = data->arguments[0];
    argument->loadIntoRegister (cc);
    auto newTarget = argument->reg.as<x86::Xmm>();

    auto steps = cc.newInt32 ("numSteps");
    cc.mov (steps, x86::dword_ptr (object, o.numSteps));
    cc.test (steps, steps);
    cc.je (direct);
    auto step = cc.newXmm ("delta");
    Ops::mov (cc, step, newTarget);
    Ops::sub (cc, step, Ops::at (object, o.value));
    Ops::mul (cc, step, Ops::at (object, o.stepDivider));
    Ops::mov (cc, Ops::at (object, o.delta), step);
    Ops::mov (cc, Ops::at (object, o.targetValue), newTarget);
    cc.mov (x86::dword_ptr (object, o.stepsToDo), steps);
    cc.jmp (end);
    cc.bind (direct);
    Ops::mov (cc, Ops::at (object, o.value), newTarget);
    cc.mov (x86::dword_ptr (object, o.stepsToDo), 0);
    cc.bind (end);
    return juce::Result::ok();
}

template <typename T>
FunctionInfo makeFunction (const NamespacedIdentifier& typeId, const char* name, const TypeDescriptor& returnType,
                           void* native)
{
    FunctionInfo f;
    f.id = typeId.getChildId (name);
    f.returnType = returnType;
    f.function = native;
    return f;
}
} // namespace

template <typename T>
void _ramp<T>::reset (void* object) noexcept
{
    auto& r = asRamp<T> (object);
    r.value = r.targetValue;
    r.stepsToDo = 0;
    r.delta = T (0);
}

template <typename T>
void _ramp<T>::set (void* object, T newTarget) noexcept
{
    auto& r = asRamp<T> (object);

    if (r.numSteps != 0)
    {
        r.stepsToDo = r.numSteps;
        r.targetValue = newTarget;
        r.delta = (newTarget - r.value) * r.stepDivider;
    }
    else
    {
        r.value = newTarget;
        r.stepsToDo = 0;
    }
}

template <typename T>
T _ramp<T>::advance (void* object) noexcept
{
    auto& r = asRamp<T> (object);
    const auto before = r.value;

    if (r.stepsToDo > 0)
    {
        --r.stepsToDo;
        r.value += r.delta;
    }

    return before;
}

template <typename T>
T _ramp<T>::get (void* object) noexcept
{
    return asRamp<T> (object).value;
}

template <typename T>
void _ramp<T>::prepare (void* object, double a, double b) noexcept
{
    auto& r = asRamp<T> (object);
    const auto steps = 1000.0 / a * b;

    // A count outside int (or none at all, NaN) would be undefined to convert: it saturates,
    // and NaN counts as no smoothing.
    if (std::isnan (steps))
        r.numSteps = 0;
    else if (steps >= (double) std::numeric_limits<int>::max())
        r.numSteps = std::numeric_limits<int>::max();
    else if (steps <= (double) std::numeric_limits<int>::min())
        r.numSteps = std::numeric_limits<int>::min();
    else
        r.numSteps = (int) steps;

    if (r.numSteps > 0)
        r.stepDivider = T (1) / (T) r.numSteps;
}

template <typename T>
StructType::Ptr _ramp<T>::createComplexType (const juce::Identifier& name)
{
    const NamespacedIdentifier typeId (name);
    StructType::Ptr type (new StructType (typeId));

    // Offsets and defaults come from a native object, so the two layouts cannot drift apart.
    const _ramp<T> sample;
    type->addExternalMember ("value", &sample, sample.value);
    type->addExternalMember ("targetValue", &sample, sample.targetValue);
    type->addExternalMember ("delta", &sample, sample.delta);
    type->addExternalMember ("stepDivider", &sample, sample.stepDivider);
    type->addExternalMember ("numSteps", &sample, sample.numSteps);
    type->addExternalMember ("stepsToDo", &sample, sample.stepsToDo);

    static_assert (offsetof (_ramp<T>, targetValue) == sizeof (T) && offsetof (_ramp<T>, numSteps) == 4 * sizeof (T) && offsetof (_ramp<T>, stepsToDo) == 4 * sizeof (T) + 4,
                   "the smoothed value's members must need no padding (the struct layout rule reproduces them)");

    const RampOffsets offsets (*type);
    const TypeDescriptor valueType (std::is_same_v<T, float> ? Types::Float : Types::Double);
    const auto voidType = TypeDescriptor (Types::Void);

    type->addExternalFunction (makeFunction<T> (typeId, "reset", voidType, nativePointer (&_ramp<T>::reset)), true);

    auto setFunction = makeFunction<T> (typeId, "set", voidType, nativePointer (&_ramp<T>::set));
    setFunction.addArgument ("newTarget", valueType);
    setFunction.inliner = new Inliner (setFunction.id, [offsets] (InlineData* d) { return inlineSet<T> (d, offsets); }, {});
    type->addExternalFunction (setFunction, true);

    auto advanceFunction = makeFunction<T> (typeId, "advance", valueType, nativePointer (&_ramp<T>::advance));
    advanceFunction.inliner = new Inliner (advanceFunction.id, [offsets] (InlineData* d) { return inlineAdvance<T> (d, offsets); }, {});
    type->addExternalFunction (advanceFunction, true);

    auto getFunction = makeFunction<T> (typeId, "get", valueType, nativePointer (&_ramp<T>::get));
    getFunction.inliner = new Inliner (getFunction.id, [offsets] (InlineData* d) { return inlineGet<T> (d, offsets); }, {});
    type->addExternalFunction (getFunction);

    auto prepareFunction = makeFunction<T> (typeId, "prepare", voidType, nativePointer (&_ramp<T>::prepare));
    prepareFunction.addArgument ("a", TypeDescriptor (Types::Double));
    prepareFunction.addArgument ("b", TypeDescriptor (Types::Double));
    type->addExternalFunction (prepareFunction, true);

    return type;
}

template struct _ramp<float>;
template struct _ramp<double>;

} // namespace xova::jit
