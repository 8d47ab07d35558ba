#pragma once

#include <juce_dsp/juce_dsp.h>

#include <complex>
#include <memory>
#include <vector>

namespace tovel
{

/** The transform of a real signal whose length is a power of two, forward and back.

    Two back ends, chosen per instance at init: FFTW3 (single precision) when the system has its
    library, loaded at run time so the plug-in never fails to load without it (about eight times
    faster here); otherwise juce::dsp::FFT, where a length-N real signal runs as one complex
    transform of N/2 points (even samples as real parts, odd ones as imaginary parts) and a split
    step, which halves the work of a plain complex transform of the real signal.

    Spectra are bins 0 .. N/2 as separate real and imaginary arrays (what the convolver's
    multiply-add loops vectorise best). forward does not scale (bin k of a full-scale sine centred
    on it has the magnitude N/2); inverse scales by 1/N, so inverse (forward (x)) gives x back.

    One thread uses one instance: the transforms work in the instance's scratch memory.
*/
class RealFft
{
public:
    enum class BackEnd
    {
        fastest, ///< FFTW3 when its library loads, juce::dsp::FFT otherwise
        juceFft  ///< always juce::dsp::FFT
    };

    explicit RealFft (BackEnd preferredBackEnd = BackEnd::fastest);
    ~RealFft();

    /** True when the system's FFTW3 library loaded. [any thread] the first call loads it. */
    static bool isFftwAvailable();

    /** True when the last init chose FFTW3. */
    bool usesFftw() const noexcept { return fftw != nullptr; }

    /** [non-audio thread] may allocate. Sizes that are not powers of two (or below 1) leave the
        transform uninitialised. */
    void init (int newSize);

    int getSize() const noexcept { return size; }
    int getNumBins() const noexcept { return size / 2 + 1; }
    bool isInitialised() const noexcept { return size > 0; }

    /** Transforms size samples of input into size/2 + 1 bins. [audio thread] no allocation;
        does nothing until init succeeded. */
    void forward (const float* input, float* real, float* imag) noexcept;

    /** Turns size/2 + 1 bins back into size samples, scaled by 1/size; the imaginary parts of
        bins 0 and size/2 are ignored (a real signal has none). [audio thread] no allocation; does
        nothing until init succeeded. */
    void inverse (const float* real, const float* imag, float* output) noexcept;

private:
    using Complex = std::complex<float>;

    struct FftwPlans;

    const BackEnd preferred;
    int size = 0;
    std::unique_ptr<FftwPlans> fftw;
    std::unique_ptr<juce::dsp::FFT> halfSizeFft;
    std::vector<Complex> twiddles, packed, spectrum;

    JUCE_DECLARE_NON_COPYABLE (RealFft)
};

} // namespace tovel
