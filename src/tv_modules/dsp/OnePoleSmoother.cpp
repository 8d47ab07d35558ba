#include "OnePoleSmoother.h"

#include <cmath>

namespace tovel
{

void OnePoleSmoother::setSmoothingTime (float milliseconds)
{
    const juce::SpinLock::ScopedLockType sl (spinLock);
    smoothTime = milliseconds;
    active = milliseconds != 0.0f;
    updateCoefficients();
}

void OnePoleSmoother::prepareToPlay (double newSampleRate)
{
    const juce::SpinLock::ScopedLockType sl (spinLock);
    sampleRate = newSampleRate;
    active = smoothTime != 0.0f;
    updateCoefficients();
}

void OnePoleSmoother::updateCoefficients() noexcept
{
    // Without a rate (or a time) the coefficients stay: smooth() passes values through anyway
    // while the time is 0.
    if (sampleRate <= 0.0 || smoothTime == 0.0f)
        return;

    const double frequency = 1000.0 / (double) smoothTime;
    a = (float) std::exp (-2.0 * juce::MathConstants<double>::pi * frequency / sampleRate);
    b = 1.0f - a;
    z = -a;
}

float OnePoleSmoother::smooth (float x) noexcept
{
    const juce::SpinLock::ScopedLockType sl (spinLock);

    if (! active)
        return x;

    lastValue = x * b + a * lastValue;
    return lastValue;
}

void OnePoleSmoother::resetToValue (float value) noexcept
{
    const juce::SpinLock::ScopedLockType sl (spinLock);
    lastValue = value;
}

} // namespace tovel
