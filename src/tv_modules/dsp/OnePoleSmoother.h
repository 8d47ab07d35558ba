#pragma once

#include <juce_core/juce_core.h>

#include <cmath>

namespace tovel
{

/** A one-pole low-pass that smooths a control value: y = x (1 - a) + a y[-1], with
    a = exp (-2 pi (1000 / ms) / sampleRate). Inactive (a plain pass-through) while the smoothing
    time is 0. Used by modulators, effects, graph nodes and script DSP modules.

    Until a sample rate is known the coefficients stay 0, so an active smoother outputs 0 then.

    Every operation takes the smoother's own spin lock, so the time may be changed from one
    thread while another smooths; the lock is held only for a few arithmetic steps (a whole
    buffer in smoothBuffer).
*/
class OnePoleSmoother
{
public:
    OnePoleSmoother() = default;

    /** Stores the time (milliseconds; 0 switches smoothing off) and, once a sample rate is known,
        the coefficients. A value that is not finite or below 0 counts as 0. [any thread] takes a
        spin lock. */
    void setSmoothingTime (float milliseconds);

    /** Stores the rate and applies the stored smoothing time again. [any thread] takes a spin
        lock. */
    void setSampleRate (double sampleRate);

    /** The next smoothed value (x itself while inactive). [audio thread] takes a spin lock,
        wait-free otherwise. */
    float smooth (float x) noexcept;

    /** Smooths the array in place (left alone while inactive). [audio thread] takes a spin lock
        for the whole array. */
    void smoothBuffer (float* data, int numSamples) noexcept;

    /** Sets the last output, so smoothing continues from this value. [any thread] takes a spin
        lock. */
    void resetToValue (float value) noexcept;

    /** [any thread] take the spin lock: the values may change on another thread meanwhile. */
    bool isActive() const noexcept
    {
        const juce::SpinLock::ScopedLockType sl (spinLock);
        return active;
    }

    float getSampleRate() const noexcept
    {
        const juce::SpinLock::ScopedLockType sl (spinLock);
        return sampleRate;
    }

    float getSmoothingTime() const noexcept
    {
        const juce::SpinLock::ScopedLockType sl (spinLock);
        return smoothTime;
    }

private:
    void updateCoefficients() noexcept;

    float next (float x) noexcept
    {
        // A non-finite input would stay in the state forever; it holds the last value instead.
        const float y = x * oneMinusA - minusA * previous;
        current = previous = std::isfinite (y) ? y : previous;
        return current;
    }

    mutable juce::SpinLock spinLock;
    bool active = false;
    float sampleRate = -1.0f;
    float smoothTime = 0.0f;
    float oneMinusA = 0.0f;
    float minusA = 0.0f;
    float current = 0.0f;
    float previous = 0.0f;
    float a = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OnePoleSmoother)
};

} // namespace tovel
