#pragma once

#include <juce_core/juce_core.h>

#include <cmath>

namespace tovel
{

/** The engine's equal-power balance law, shared by sound generators, effects and group unison.

    [any thread, wait-free]
*/
struct BalanceCalculator
{
    /** The gain of one side for a balance in percent (-100 left .. 100 right; beyond is
        clamped): exactly 1.0 at 0, else sqrt(2) times the cosine (left) or sine (right) of
        (balance + 1) x pi / 4, so the centre keeps unity gain on both sides. */
    static float getGainFactorForBalance (float balancePercent, bool isLeftChannel) noexcept
    {
        if (balancePercent == 0.0f)
            return 1.0f;

        constexpr float pi = 3.1415927f;
        constexpr float sqrtTwo = 1.4142135f;

        const float v = juce::jlimit (-1.0f, 1.0f, balancePercent / 100.0f);
        const float angle = (v + 1.0f) * pi / 4.0f;

        return sqrtTwo * (isLeftChannel ? std::cos (angle) : std::sin (angle));
    }

    /** How editors print a balance: "C" for 0, else the magnitude followed by " L" (negative) or
        " R" (positive). May allocate. */
    static juce::String balanceToText (int balance)
    {
        if (balance == 0)
            return "C";

        return juce::String (std::abs (balance)) + (balance < 0 ? " L" : " R");
    }
};

} // namespace tovel
