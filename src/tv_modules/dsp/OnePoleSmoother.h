#pragma once

#include <juce_core/juce_core.h>

namespace tovel
{

/** A one-pole low-pass that smooths a control value: y = x (1 - a) + a y[-1], with
    a = exp (-2 pi (1000 / ms) / sampleRate). Inactive (a plain pass-through) while the smoothing
    time is 0.

    Every operation takes the smoother's own spin lock, so the time may be changed from one
    thread while another smooths; the lock is held only for a few arithmetic steps.
*/
class OnePoleSmoother
{
public:
    OnePoleSmoother() = default;

    /** Stores the time and, once a sample rate is known, the coefficients. [any thread] takes a
        spin lock. */
    void setSmoothingTime (float milliseconds);

    /** Stores the rate and applies the stored smoothing time again. [any thread] takes a spin
        lock. */
    void prepareToPlay (double sampleRate);

    /** The next smoothed value (x itself while inactive). [audio thread] takes a spin lock, no
        allocation. */
    float smooth (float x) noexcept;

    /** Sets the last output, so smoothing continues from this value. [any thread] */
    void resetToValue (float value) noexcept;

    bool isActive() const noexcept { return active; }
    double getSampleRate() const noexcept { return sampleRate; }
    float getSmoothingTime() const noexcept { return smoothTime; }

private:
    void updateCoefficients() noexcept;

    juce::SpinLock spinLock;
    bool active = false;
    double sampleRate = -1.0;
    float smoothTime = 0.0f;
    float a = 0.0f;
    float b = 1.0f;
    float z = 0.0f;
    float lastValue = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OnePoleSmoother)
};

} // namespace tovel
