#pragma once

#include "jit/StructType.h"

namespace xova::jit
{

/** A smoothed value: it moves from its value to a new target in numSteps equal steps, one per
    advance(). Compiled code sees it as the struct "sfloat" (float, 24 bytes) or "sdouble"
    (double, 40 bytes) with the members below at their native offsets, and the natives here are
    what a call runs when it is not inlined; the inliners emit the same steps, so both forms give
    bit-identical sequences. A fresh value has numSteps 0: set() jumps to the new value until
    prepare() has run. [the compiling thread] for createComplexType (may allocate); the natives
    are wait-free on any thread. */
template <typename T>
struct _ramp
{
    T value = T (0);
    T targetValue = T (0);
    T delta = T (0);
    T stepDivider = T (0);
    int numSteps = 0;
    int stepsToDo = 0;

    /** value becomes targetValue; no steps remain. */
    static void reset (void* object) noexcept;

    /** With numSteps: the next numSteps calls of advance() move value to newTarget. Without:
        value becomes newTarget at once and targetValue is left as it is. */
    static void set (void* object, T newTarget) noexcept;

    /** The value before the step; while steps remain, value moves by delta. */
    static T advance (void* object) noexcept;

    static T get (void* object) noexcept;

    /** numSteps becomes 1000 / a * b truncated towards zero; when that is above 0, stepDivider
        becomes 1 / numSteps in T. */
    static void prepare (void* object, double a, double b) noexcept;

    /** The unregistered struct type named name, members taken from a native object, the five
        functions bound to the natives, get, advance and set inlined. */
    static StructType::Ptr createComplexType (const juce::Identifier& name);
};

static_assert (sizeof (_ramp<float>) == 24, "compiled code lays out sfloat in 24 bytes");
static_assert (sizeof (_ramp<double>) == 40, "compiled code lays out sdouble in 40 bytes");

} // namespace xova::jit
