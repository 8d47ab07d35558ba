#pragma once

#include <atomic>
#include <cmath>

namespace tovel
{

/** The soft saturation curve y = (1 + k) x / (1 + k |x|) with k = 2 a / (1 - a) for the amount a,
    shared by the waveshaper, the polyphonic shaper and the saturator effect.

    [any thread] Two relaxed atomic floats: the owner sets the amount on its control thread while
    the audio thread reads k per sample; a k one sample stale is harmless.
*/
class Saturator
{
public:
    /** Limited to at most 0.999, so k stays finite; no lower limit (negative amounts soften).
        A value that is not a number changes nothing. */
    void setSaturationAmount (float newAmount) noexcept
    {
        if (newAmount != newAmount)
            return;

        const float a = newAmount < 0.999f ? newAmount : 0.999f;
        amount.store (a, std::memory_order_relaxed);
        k.store (2.0f * a / (1.0f - a), std::memory_order_relaxed);
    }

    float getSaturationAmount() const noexcept { return amount.load (std::memory_order_relaxed); }
    float getCurveFactor() const noexcept { return k.load (std::memory_order_relaxed); }

    float getSaturatedSample (float x) const noexcept
    {
        const float f = k.load (std::memory_order_relaxed);
        return (1.0f + f) * x / (1.0f + f * std::abs (x));
    }

private:
    std::atomic<float> amount { 0.0f };
    std::atomic<float> k { 0.0f };
};

} // namespace tovel
