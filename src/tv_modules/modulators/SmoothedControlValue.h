#pragma once

#include "tv_modules/dsp/OnePoleSmoother.h"

#include <atomic>
#include <cmath>

namespace tovel
{

/** The output ramp of the controller, pitch-wheel and macro modulators: events or parameters set
    a target in 0..1 and each block moves the current value towards it with a one-pole smoother
    at the control rate.

    The smoother's memory starts at 0 and moves only while a ramp runs, so the first ramp after
    construction starts from 0 whatever the current value was.

    Threads: the target is a relaxed atomic that any thread may write; fillBlock runs on the
    audio thread and allocates nothing (the smoother takes its own short spin lock).
*/
struct SmoothedControlValue
{
    /** Ramps closer than this snap to the target. */
    static constexpr float snapDistance = 0.001f;

    explicit SmoothedControlValue (float initialValue) noexcept : target (initialValue), current (initialValue) {}

    /** [non-audio thread] The smoother runs at the control rate; a rate of -1 keeps it. */
    void prepare (double controlRate)
    {
        if (controlRate > 0.0)
            smoother.setSampleRate (controlRate);
    }

    /** [any thread] Stores the time and recomputes the coefficient once a rate is known. */
    void setSmoothingTime (float milliseconds) { smoother.setSmoothingTime (milliseconds); }
    float getSmoothingTime() const noexcept { return smoother.getSmoothingTime(); }

    void setTarget (float newTarget) noexcept { target.store (newTarget, std::memory_order_relaxed); }
    float getTarget() const noexcept { return target.load (std::memory_order_relaxed); }
    float getCurrentValue() const noexcept { return current; }

    /** [audio thread] Writes numValues ramp values from startIndex on. No allocation. */
    void fillBlock (float* values, int startIndex, int numValues) noexcept
    {
        if (values == nullptr || numValues <= 0)
            return;

        const float t = getTarget();

        if (std::abs (t - current) > snapDistance)
        {
            for (int i = startIndex; i < startIndex + numValues; ++i)
            {
                current = smoother.smooth (t);
                values[i] = current;
            }
        }
        else
        {
            current = t;

            for (int i = startIndex; i < startIndex + numValues; ++i)
                values[i] = t;
        }
    }

private:
    std::atomic<float> target;
    float current;
    OnePoleSmoother smoother;
};

} // namespace tovel
