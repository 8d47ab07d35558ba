#pragma once

// What the effect benchmarks share: the block size and rate, stereo noise, and the two loops that
// render an engine master effect and a juce::dsp processor over the same block.

#include "core/effects/MasterEffectProcessor.h"
#include "support/TestMainController.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

namespace effect_bench
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

inline void reportPerSample (benchmark::State& state)
{
    const double frames = (double) state.iterations() * blockSize;
    state.counters["per_sample"] = benchmark::Counter (frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

inline juce::AudioSampleBuffer makeNoise (int numChannels = 2)
{
    juce::Random r (7);
    juce::AudioSampleBuffer b (numChannels, blockSize);

    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < blockSize; ++i)
            b.setSample (ch, i, r.nextFloat() * 0.5f - 0.25f);

    return b;
}

/** Renders a master effect block by block, as its effect chain does. */
inline void runMasterEffect (benchmark::State& state, tovel::MasterEffectProcessor& fx)
{
    juce::ScopedNoDenormals noDenormals;
    fx.prepareToPlay (rate, blockSize);
    auto b = makeNoise();

    for (auto _ : state)
    {
        fx.renderNextBlock (b, 0, blockSize);
        fx.renderWholeBuffer (b);
        benchmark::DoNotOptimize (b.getWritePointer (0));
    }

    reportPerSample (state);
}

/** Runs a juce::dsp processor over the same stereo block. */
template <class ProcessorType>
void runJuceProcessor (benchmark::State& state, ProcessorType& p)
{
    juce::ScopedNoDenormals noDenormals;
    p.prepare ({ rate, (juce::uint32) blockSize, 2 });
    auto b = makeNoise();
    juce::dsp::AudioBlock<float> block (b);

    for (auto _ : state)
    {
        p.process (juce::dsp::ProcessContextReplacing<float> (block));
        benchmark::DoNotOptimize (b.getWritePointer (0));
    }

    reportPerSample (state);
}

/** Builds an effect of that type on a test controller, lets configure set it up, and renders it. */
template <class Effect, class Configure>
void runEngineEffect (benchmark::State& state, Configure&& configure)
{
    velmora::test::TestMainController mc;
    Effect fx (&mc, "fx");
    configure (fx);
    runMasterEffect (state, fx);
}

template <class Effect>
void runEngineEffect (benchmark::State& state)
{
    runEngineEffect<Effect> (state, [] (Effect&) {});
}

} // namespace effect_bench
