// The dynamics, limiter, degrade and saturator effects. Their references live in
// ShaperEffectBench.cpp and run in the same executable: JuceCompressor (threshold -20 dB, 4:1,
// 10 ms attack, 100 ms release, as DynamicsCompressor here), JuceLimiter and
// JuceWaveShaperTanh; filter the run with
// --benchmark_filter='Dynamics|JuceCompressor|MdaLimiter|JuceLimiter|Saturator|JuceWaveShaper'.
// Those render their own output again block after block, as a chain would with feedback; the
// "Compressing" pair restarts from the same noise every block.
// Stereo, 512-sample blocks at 48 kHz; figure: time per sample frame (both channels).

#include "EffectBenchSupport.h"
#include "tv_modules/effects/DynamicsEffect.h"
#include "tv_modules/effects/MdaDegradeEffect.h"
#include "tv_modules/effects/MdaLimiterEffect.h"
#include "tv_modules/effects/SaturatorEffect.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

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

/** Each block starts again from the same noise (peaks at -12 dB, above the threshold), so the
    compressor works on every block instead of on a signal it has already brought down. The
    copy costs both sides the same. */
template <class Process>
void runOnFreshNoise (benchmark::State& state, Process&& process)
{
    juce::ScopedNoDenormals noDenormals;
    const auto input = makeNoise();
    auto b = input;

    for (auto _ : state)
    {
        b.makeCopyOf (input, true);
        process (b);
        benchmark::DoNotOptimize (b.getWritePointer (0));
    }

    reportPerSample (state);
}

void DynamicsCompressorCompressing (benchmark::State& state)
{
    velmora::test::TestMainController mc;
    DynamicsEffect fx (&mc, "dynamics");
    set (fx, DynamicsEffect::CompressorEnabled, 1.0f);
    set (fx, DynamicsEffect::CompressorThreshold, -20.0f);
    set (fx, DynamicsEffect::CompressorRatio, 4.0f);
    set (fx, DynamicsEffect::CompressorAttack, 10.0f);
    set (fx, DynamicsEffect::CompressorRelease, 100.0f);
    fx.prepareToPlay (rate, blockSize);

    runOnFreshNoise (state, [&fx] (juce::AudioSampleBuffer& b) {
        fx.renderNextBlock (b, 0, blockSize);
        fx.renderWholeBuffer (b);
    });
}

void JuceCompressorCompressing (benchmark::State& state)
{
    juce::dsp::Compressor<float> comp;
    comp.setThreshold (-20.0f);
    comp.setRatio (4.0f);
    comp.setAttack (10.0f);
    comp.setRelease (100.0f);
    comp.prepare ({ rate, (juce::uint32) blockSize, 2 });

    runOnFreshNoise (state, [&comp] (juce::AudioSampleBuffer& b) {
        juce::dsp::AudioBlock<float> block (b);
        comp.process (juce::dsp::ProcessContextReplacing<float> (block));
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
BENCHMARK (DynamicsCompressorCompressing);
BENCHMARK (JuceCompressorCompressing);
BENCHMARK (DynamicsAllStages);
BENCHMARK (MdaLimiterEffect);
BENCHMARK (MdaDegradeEffect);
BENCHMARK (SaturatorEffect);
