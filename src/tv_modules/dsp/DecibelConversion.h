#pragma once

#include <cmath>

namespace tovel
{

/** The engine's gain-to-decibel conversion for levels that modules show and store: 20 log10 of
    the gain in single precision, floored at -100 dB; a gain of 0 or less (or not a number)
    reads -100.

    [any thread] Pure arithmetic, wait-free.
*/
inline float gainToDecibelsFloor100 (float gain) noexcept
{
    if (! (gain > 0.0f))
        return -100.0f;

    const float db = 20.0f * std::log10 (gain);
    return db > -100.0f ? db : -100.0f;
}

} // namespace tovel
