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

    /** Every pair of the two arrays (a plain loop the compiler turns into vector code). */
    void processBlock (float* left, float* right, int numSamples) const noexcept
    {
        const float w = width;

        for (int i = 0; i < numSamples; ++i)
        {
            const float mid = (left[i] + right[i]) * 0.5f;
            const float side = w * (right[i] - left[i]) * 0.5f;
            left[i] = mid - side;
            right[i] = mid + side;
        }
    }

    float width = 1.0f;
};

} // namespace tovel
