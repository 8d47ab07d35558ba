// The dynamics, limiter, degrade and saturator effects. Their references live in
// ShaperEffectBench.cpp and run in the same executable: JuceCompressor (threshold -20 dB, 4:1,
// 10 ms attack, 100 ms release, as DynamicsCompressor here), JuceLimiter and
// JuceWaveShaperTanh; filter the run with
// --benchmark_filter='Dynamics|JuceCompressor|MdaLimiter|JuceLimiter|Saturator|JuceWaveShaper'.
// Stereo, 512-sample blocks at 48 kHz; figure: time per sample frame (both channels).

#include "EffectBenchSupport.h"
#include "tv_modules/effects/DynamicsEffect.h"
#include "tv_modules/effects/MdaDegradeEffect.h"
#include "tv_modules/effects/MdaLimiterEffect.h"
#include "tv_modules/effects/SaturatorEffect.h"

#include <benchmark/benchmark.h>

namespace
{
using namespace effect_bench;
using tovel::DynamicsEffect;

void set (tovel::Processor& p, int index, float value)
{
    p.setAttribute (index, value, juce::dontSendNotification);
}

/** The compressor alone, set up as the toolkit's compressor beside it. */
void DynamicsCompressor (benchmark::State& state)
{
    runEngineEffect<DynamicsEffect> (state, [] (DynamicsEffect& fx) {
        set (fx, DynamicsEffect::CompressorEnabled, 1.0f);
        set (fx, DynamicsEffect::CompressorThreshold, -20.0f);
        set (fx, DynamicsEffect::CompressorRatio, 4.0f);
        set (fx, DynamicsEffect::CompressorAttack, 10.0f);
        set (fx, DynamicsEffect::CompressorRelease, 100.0f);
    });
}

/** Gate, compressor with make-up and limiter together. */
void DynamicsAllStages (benchmark::State& state)
{
    runEngineEffect<DynamicsEffect> (state, [] (DynamicsEffect& fx) {
        set (fx, DynamicsEffect::GateEnabled, 1.0f);
        set (fx, DynamicsEffect::GateThreshold, -60.0f);
        set (fx, DynamicsEffect::CompressorEnabled, 1.0f);
        set (fx, DynamicsEffect::CompressorThreshold, -20.0f);
        set (fx, DynamicsEffect::CompressorRatio, 4.0f);
        set (fx, DynamicsEffect::CompressorMakeup, 1.0f);
        set (fx, DynamicsEffect::LimiterEnabled, 1.0f);
        set (fx, DynamicsEffect::LimiterThreshold, -1.0f);
    });
}

void MdaLimiterEffect (benchmark::State& state)
{
    runEngineEffect<tovel::MdaLimiterEffect> (state, [] (tovel::MdaLimiterEffect& fx) { set (fx, tovel::MdaLimiterEffect::Threshhold, 0.5f); });
}

void MdaDegradeEffect (benchmark::State& state)
{
    runEngineEffect<tovel::MdaDegradeEffect> (state, [] (tovel::MdaDegradeEffect& fx) { set (fx, tovel::MdaDegradeEffect::Rate, 0.7f); });
}

void SaturatorEffect (benchmark::State& state)
{
    runEngineEffect<tovel::SaturatorEffect> (state, [] (tovel::SaturatorEffect& fx) { set (fx, tovel::SaturatorEffect::Saturation, 0.5f); });
}
} // namespace

BENCHMARK (DynamicsCompressor);
BENCHMARK (DynamicsAllStages);
BENCHMARK (MdaLimiterEffect);
BENCHMARK (MdaDegradeEffect);
BENCHMARK (SaturatorEffect);
