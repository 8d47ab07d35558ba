#pragma once

#include <cmath>

namespace tovel
{

/** The soft saturation curve y = (1 + k) x / (1 + k |x|) with k = 2 a / (1 - a) for the amount a,
    shared by the waveshaper, the polyphonic shaper and the saturator effect.

    [any thread] Two plain floats: the owner sets the amount on its control thread and the audio
    thread reads k per sample; a stale k is harmless.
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

        amount = newAmount < 0.999f ? newAmount : 0.999f;
        k = 2.0f * amount / (1.0f - amount);
    }

    float getSaturationAmount() const noexcept { return amount; }
    float getCurveFactor() const noexcept { return k; }

    float getSaturatedSample (float x) const noexcept { return (1.0f + k) * x / (1.0f + k * std::abs (x)); }

private:
    float amount = 0.0f;
    float k = 0.0f;
};

} // namespace tovel
