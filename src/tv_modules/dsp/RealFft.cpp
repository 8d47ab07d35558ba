#include "tv_modules/dsp/RealFft.h"

#include <algorithm>

namespace tovel
{

namespace
{
/** The system's FFTW3 (single precision), opened by its run-time name so that a machine without
    it still loads the plug-in and falls back to JUCE's transform. Planning is not thread-safe in
    FFTW, so plans are made and destroyed under one lock; executing a plan needs none. Never
    freed: plans may outlive static destruction order. */
struct FftwLibrary
{
    using Plan = void*;

    static constexpr unsigned estimateFlag = 1U << 6; // FFTW_ESTIMATE: plans without trial runs

    FftwLibrary()
    {
#if JUCE_LINUX
        if (! library.open ("libfftw3f.so.3"))
            return;

        planR2C = reinterpret_cast<decltype (planR2C)> (library.getFunction ("fftwf_plan_dft_r2c_1d"));
        planC2R = reinterpret_cast<decltype (planC2R)> (library.getFunction ("fftwf_plan_dft_c2r_1d"));
        execute = reinterpret_cast<decltype (execute)> (library.getFunction ("fftwf_execute"));
        destroy = reinterpret_cast<decltype (destroy)> (library.getFunction ("fftwf_destroy_plan"));
        allocate = reinterpret_cast<decltype (allocate)> (library.getFunction ("fftwf_malloc"));
        release = reinterpret_cast<decltype (release)> (library.getFunction ("fftwf_free"));
        available = planR2C != nullptr && planC2R != nullptr && execute != nullptr && destroy != nullptr && allocate != nullptr && release != nullptr;
#endif
    }

    static FftwLibrary& get()
    {
        static auto* instance = new FftwLibrary();
        return *instance;
    }

    juce::DynamicLibrary library;
    bool available = false;
    juce::CriticalSection plannerLock;

    Plan (*planR2C) (int, float*, void*, unsigned) = nullptr;
    Plan (*planC2R) (int, void*, float*, unsigned) = nullptr;
    void (*execute) (Plan) = nullptr;
    void (*destroy) (Plan) = nullptr;
    void* (*allocate) (size_t) = nullptr;
    void (*release) (void*) = nullptr;
};
} // namespace

/** One size's plans with their own aligned arrays (FFTW's SIMD code wants its alignment): the
    transforms copy in and out of them. */
struct RealFft::FftwPlans
{
    explicit FftwPlans (int n) : lib (FftwLibrary::get()), size (n)
    {
        const juce::ScopedLock sl (lib.plannerLock);

        real = static_cast<float*> (lib.allocate (sizeof (float) * (size_t) n));
        complex = static_cast<float*> (lib.allocate (sizeof (float) * 2 * (size_t) (n / 2 + 1)));

        if (real != nullptr && complex != nullptr)
        {
            forwardPlan = lib.planR2C (n, real, complex, FftwLibrary::estimateFlag);
            inversePlan = lib.planC2R (n, complex, real, FftwLibrary::estimateFlag);
        }
    }

    ~FftwPlans()
    {
        const juce::ScopedLock sl (lib.plannerLock);

        for (auto* plan : { forwardPlan, inversePlan })
            if (plan != nullptr)
                lib.destroy (plan);

        for (auto* block : { real, complex })
            if (block != nullptr)
                lib.release (block);
    }

    bool isValid() const noexcept { return forwardPlan != nullptr && inversePlan != nullptr; }

    FftwLibrary& lib;
    const int size;
    float* real = nullptr;
    float* complex = nullptr;
    FftwLibrary::Plan forwardPlan = nullptr;
    FftwLibrary::Plan inversePlan = nullptr;
};

RealFft::RealFft (BackEnd preferredBackEnd) : preferred (preferredBackEnd) {}
RealFft::~RealFft() = default;

bool RealFft::isFftwAvailable()
{
    return FftwLibrary::get().available;
}

void RealFft::init (int newSize)
{
    size = 0;
    fftw.reset();
    halfSizeFft.reset();

    if (newSize < 1 || ! juce::isPowerOfTwo (newSize))
        return;

    if (preferred == BackEnd::fastest && newSize >= 4 && isFftwAvailable())
    {
        fftw = std::make_unique<FftwPlans> (newSize);

        if (! fftw->isValid())
            fftw.reset();
    }

    // Sizes 1 and 2 are computed directly; the split step needs at least two complex points.
    if (fftw == nullptr && newSize >= 4)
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
    if (fftw != nullptr)
    {
        std::copy (input, input + size, fftw->real);
        fftw->lib.execute (fftw->forwardPlan);

        for (int k = 0; k <= size / 2; ++k)
        {
            real[k] = fftw->complex[2 * k];
            imag[k] = fftw->complex[2 * k + 1];
        }

        return;
    }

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
    if (fftw != nullptr)
    {
        const int half = size / 2;

        for (int k = 0; k <= half; ++k)
        {
            fftw->complex[2 * k] = real[k];
            fftw->complex[2 * k + 1] = (k == 0 || k == half) ? 0.0f : imag[k];
        }

        fftw->lib.execute (fftw->inversePlan);
        juce::FloatVectorOperations::multiply (output, fftw->real, 1.0f / (float) size, size);
        return;
    }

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
