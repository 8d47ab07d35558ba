#include "OnePoleSmoother.h"

#include <cmath>

namespace tovel
{

void OnePoleSmoother::setSmoothingTime (float milliseconds)
{
    const juce::SpinLock::ScopedLockType sl (spinLock);

    // A negative time would make the pole unstable; a non-finite one has no meaning.
    smoothTime = std::isfinite (milliseconds) && milliseconds > 0.0f ? milliseconds : 0.0f;
    active = smoothTime != 0.0f;
    updateCoefficients();
}

void OnePoleSmoother::setSampleRate (double newSampleRate)
{
    const juce::SpinLock::ScopedLockType sl (spinLock);
    sampleRate = (float) newSampleRate;
    updateCoefficients();
}

void OnePoleSmoother::updateCoefficients() noexcept
{
    // Without a rate (or a time) the coefficients stay as they are.
    if (! (sampleRate > 0.0f) || smoothTime == 0.0f)
        return;

    constexpr float twoPi = 6.2831855f;
    const float frequency = 1000.0f / smoothTime;
    a = std::exp (-twoPi * frequency / sampleRate);
    oneMinusA = 1.0f - a;
    minusA = -a;
}

float OnePoleSmoother::smooth (float x) noexcept
{
    const juce::SpinLock::ScopedLockType sl (spinLock);
    return active ? next (x) : x;
}

void OnePoleSmoother::smoothBuffer (float* data, int numSamples) noexcept
{
    const juce::SpinLock::ScopedLockType sl (spinLock);

    if (! active)
        return;

    // The state stays in a register: the array could alias the members otherwise.
    float y = previous;

    for (int i = 0; i < numSamples; ++i)
    {
        const float v = data[i] * oneMinusA - minusA * y;
        y = std::isfinite (v) ? v : y;
        data[i] = y;
    }

    current = previous = y;
}

void OnePoleSmoother::resetToValue (float value) noexcept
{
    const juce::SpinLock::ScopedLockType sl (spinLock);
    current = previous = std::isfinite (value) ? value : 0.0f;
}

} // namespace tovel
