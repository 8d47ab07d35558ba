#include "tv_modules/dsp/RealFft.h"

namespace tovel
{

void RealFft::init (int newSize)
{
    size = 0;

    if (newSize < 1 || ! juce::isPowerOfTwo (newSize))
        return;

    twiddles.resize ((size_t) newSize / 2 + 1);
    work.resize ((size_t) newSize);
    bitReversed.resize ((size_t) newSize);

    for (int k = 0; k < (int) twiddles.size(); ++k)
        twiddles[(size_t) k] = std::polar (1.0f, (float) (-juce::MathConstants<double>::twoPi * k / newSize));

    int bits = 0;

    while ((1 << bits) < newSize)
        ++bits;

    for (int i = 0; i < newSize; ++i)
    {
        int r = 0;

        for (int b = 0; b < bits; ++b)
            r |= ((i >> b) & 1) << (bits - 1 - b);

        bitReversed[(size_t) i] = r;
    }

    size = newSize;
}

void RealFft::forward (const float* input, float* real, float* imag) noexcept
{
    if (size == 0)
        return;

    for (int i = 0; i < size; ++i)
        work[(size_t) bitReversed[(size_t) i]] = { input[i], 0.0f };

    for (int length = 2; length <= size; length <<= 1)
    {
        const int half = length / 2;
        const int stride = size / length;

        for (int start = 0; start < size; start += length)
        {
            for (int j = 0; j < half; ++j)
            {
                const auto t = twiddles[(size_t) (j * stride)] * work[(size_t) (start + j + half)];
                const auto u = work[(size_t) (start + j)];
                work[(size_t) (start + j)] = u + t;
                work[(size_t) (start + j + half)] = u - t;
            }
        }
    }

    for (int k = 0; k <= size / 2; ++k)
    {
        const auto& bin = work[(size_t) (k % size)];
        real[k] = bin.real();
        imag[k] = bin.imag();
    }
}

} // namespace tovel
