/*
 * Maps the names of the built-in script DSP modules to functions that create them, in one table
 * shared by all callers.
 */
#include "tv_modules/dsp/CoreDspModules.h"

#include "tv_modules/dsp/ScriptDspGenerators.h"
#include "tv_modules/dsp/ScriptDspModules.h"

namespace tovel
{

namespace
{
// Each instantiation is a plain function with the same signature, so creators of unrelated module
// classes fit one table column.
template <class ModuleType>
DspBaseObject* createModule()
{
    return new ModuleType();
}
} // namespace

const std::array<CoreDspModule, 14>& getCoreDspModules() noexcept
{
    using namespace ScriptingDsp;

    // Built on the first call. The array size is fixed: an extra entry fails to compile, but a
    // missing one leaves a trailing null name and null creator.
    static const std::array<CoreDspModule, 14> modules { {
        { "delay", &createModule<Delay> },
        { "smoother", &createModule<SignalSmoother> },
        { "fft", &createModule<FFT> },
        { "smoothed_gainer", &createModule<SmoothedGainer> },
        { "stereo", &createModule<StereoWidener> },
        { "moog", &createModule<MoogFilter> },
        { "sine", &createModule<SineGenerator> },
        { "noise", &createModule<NoiseGenerator> },
        { "allpass", &createModule<Allpass> },
        { "ms_encoder", &createModule<MidSideEncoder> },
        { "peak_meter", &createModule<PeakMeter> },
        { "additive_synth", &createModule<AdditiveSynthesiser> },
        { "glitch_creator", &createModule<GlitchCreator> },
        { "biquad", &createModule<Biquad> },
    } };

    return modules;
}

} // namespace tovel
