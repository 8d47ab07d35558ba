#pragma once

#include <juce_core/juce_core.h>

#include <complex>
#include <vector>

namespace tovel
{

/** The forward transform of a real signal whose length is a power of two: radix-2, iterative,
    with the twiddles and the bit-reversal table computed once in init.

    Bins 0 .. N/2 come out as real and imaginary parts without scaling (bin k of a full-scale
    sine centred on it has the magnitude N/2). One thread uses one instance.
*/
class RealFft
{
public:
    /** [non-audio thread] may allocate. Sizes that are not powers of two (or below 1) leave the
        transform uninitialised. */
    void init (int newSize);

    int getSize() const noexcept { return size; }
    bool isInitialised() const noexcept { return size > 0; }

    /** Transforms size samples of input into size/2 + 1 bins. [audio thread] no allocation;
        does nothing until init succeeded. */
    void forward (const float* input, float* real, float* imag) noexcept;

private:
    int size = 0;
    std::vector<std::complex<float>> twiddles, work;
    std::vector<int> bitReversed;
};

} // namespace tovel
