#include "tv_modules/dsp/RealFft.h"

namespace tovel
{

RealFft::RealFft() = default;
RealFft::~RealFft() = default;

void RealFft::init (int newSize)
{
    size = 0;
    halfSizeFft.reset();

    if (newSize < 1 || ! juce::isPowerOfTwo (newSize))
        return;

    // Sizes 1 and 2 are computed directly; the split step needs at least two complex points.
    if (newSize >= 4)
    {
        const int half = newSize / 2;
        halfSizeFft = std::make_unique<juce::dsp::FFT> (juce::roundToInt (std::log2 ((double) half)));

        twiddles.resize ((size_t) half + 1);
        packed.resize ((size_t) half);
        spectrum.resize ((size_t) half);

        for (int k = 0; k <= half; ++k)
            twiddles[(size_t) k] = std::polar (1.0, -juce::MathConstants<double>::twoPi * k / newSize);
    }

    size = newSize;
}

void RealFft::forward (const float* input, float* real, float* imag) noexcept
{
    if (size <= 2)
    {
        if (size == 1)
        {
            real[0] = input[0];
            imag[0] = 0.0f;
        }
        else if (size == 2)
        {
            real[0] = input[0] + input[1];
            real[1] = input[0] - input[1];
            imag[0] = imag[1] = 0.0f;
        }

        return;
    }

    const int half = size / 2;

    for (int n = 0; n < half; ++n)
        packed[(size_t) n] = { input[2 * n], input[2 * n + 1] };

    // Out of place: in place the JUCE transform copies the input to scratch memory first.
    halfSizeFft->perform (packed.data(), spectrum.data(), false);

    // Z[k] holds the even samples' spectrum E[k] + i O[k] (odd samples' spectrum O); both are
    // recovered from Z[k] and Z[half - k], and X[k] = E[k] + W^k O[k].
    for (int k = 0; k <= half; ++k)
    {
        const Complex z = spectrum[(size_t) (k % half)];
        const Complex zMirror = std::conj (spectrum[(size_t) ((half - k) % half)]);
        const Complex even = 0.5f * (z + zMirror);
        const Complex odd = Complex (0.0f, -0.5f) * (z - zMirror);
        const Complex x = even + twiddles[(size_t) k] * odd;

        real[k] = x.real();
        imag[k] = x.imag();
    }
}

void RealFft::inverse (const float* real, const float* imag, float* output) noexcept
{
    if (size <= 2)
    {
        if (size == 1)
        {
            output[0] = real[0];
        }
        else if (size == 2)
        {
            output[0] = 0.5f * (real[0] + real[1]);
            output[1] = 0.5f * (real[0] - real[1]);
        }

        return;
    }

    const int half = size / 2;

    // The forward split step run backwards: E[k] and O[k] from X[k] and X[half - k], packed as
    // E[k] + i O[k] for the half-size inverse transform.
    for (int k = 0; k < half; ++k)
    {
        const Complex x (real[k], k == 0 ? 0.0f : imag[k]);
        const Complex xMirror (real[half - k], k == 0 ? 0.0f : -imag[half - k]);
        const Complex even = 0.5f * (x + xMirror);
        const Complex odd = 0.5f * (x - xMirror) * std::conj (twiddles[(size_t) k]);

        spectrum[(size_t) k] = even + Complex (0.0f, 1.0f) * odd;
    }

    // JUCE's inverse scales by 1/half, which with the halves above gives the 1/size of the whole.
    halfSizeFft->perform (spectrum.data(), packed.data(), true);

    for (int n = 0; n < half; ++n)
    {
        output[2 * n] = packed[(size_t) n].real();
        output[2 * n + 1] = packed[(size_t) n].imag();
    }
}

} // namespace tovel
