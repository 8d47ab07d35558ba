#pragma once

namespace tovel
{

/** Stereo width by mid/side: the side signal is scaled by the width factor (1 = unchanged,
    0 = mono, 2 = twice the side). [any thread] Plain arithmetic, no state but the factor. */
struct MidSideWidth
{
    /** One sample pair in place: M = (L + R) / 2, S = width (R - L) / 2, L = M - S, R = M + S. */
    void apply (float& left, float& right) const noexcept
    {
        const float mid = (left + right) * 0.5f;
        const float side = width * (right - left) * 0.5f;
        left = mid - side;
        right = mid + side;
    }

    /** Every pair of the two arrays, in groups of four pairs (the tail one by one). */
    void processBlock (float* left, float* right, int numSamples) const noexcept
    {
        int i = 0;

        for (; i + 4 <= numSamples; i += 4)
            for (int j = i; j < i + 4; ++j)
                apply (left[j], right[j]);

        for (; i < numSamples; ++i)
            apply (left[i], right[i]);
    }

    float width = 1.0f;
};

} // namespace tovel
