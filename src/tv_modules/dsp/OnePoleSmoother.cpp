#include "OnePoleSmoother.h"

#include <cmath>
#include <limits>

namespace tovel
{

uint64_t OnePoleSmoother::pack (bool isActive, float newOneMinusA, float newMinusA) noexcept
{
    const float lowHalf = isActive ? newOneMinusA : std::numeric_limits<float>::quiet_NaN();
    uint32_t lo, hi;
    std::memcpy (&lo, &lowHalf, sizeof (float));
    std::memcpy (&hi, &newMinusA, sizeof (float));
    return (uint64_t) lo | ((uint64_t) hi << 32);
}

void OnePoleSmoother::setSmoothingTime (float milliseconds)
{
    const juce::SpinLock::ScopedLockType sl (writeLock);

    // A negative time would make the pole unstable; a non-finite one has no meaning.
    const float t = std::isfinite (milliseconds) && milliseconds > 0.0f ? milliseconds : 0.0f;
    smoothTime.store (t, std::memory_order_relaxed);
    active = t != 0.0f;
    updateCoefficients();
    publish();
}

void OnePoleSmoother::setSampleRate (double newSampleRate)
{
    const juce::SpinLock::ScopedLockType sl (writeLock);
    sampleRate.store ((float) newSampleRate, std::memory_order_relaxed);
    updateCoefficients();
    publish();
}

void OnePoleSmoother::updateCoefficients() noexcept
{
    const float rate = sampleRate.load (std::memory_order_relaxed);
    const float time = smoothTime.load (std::memory_order_relaxed);

    // Without a rate (or a time) the coefficients stay as they are.
    if (! (rate > 0.0f) || time == 0.0f)
        return;

    constexpr float twoPi = 6.2831855f;
    const float frequency = 1000.0f / time;
    const float a = std::exp (-twoPi * frequency / rate);
    oneMinusA = 1.0f - a;
    minusA = -a;
}

void OnePoleSmoother::publish() noexcept
{
    // 1 - a is never NaN (a lies in [0, 1]), so the NaN marker cannot clash with a coefficient.
    published.store (pack (active, oneMinusA, minusA), std::memory_order_release);
}

void OnePoleSmoother::smoothBuffer (float* data, int numSamples) noexcept
{
    const auto c = load();

    if (! c.active)
        return;

    // The state stays in a register: the array could alias the members otherwise.
    float y = previous.load (std::memory_order_relaxed);

    for (int i = 0; i < numSamples; ++i)
    {
        y = step (c, data[i], y);
        data[i] = y;
    }

    previous.store (y, std::memory_order_relaxed);
}

} // namespace tovel
