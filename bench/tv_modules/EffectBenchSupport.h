#pragma once

// What the effect benchmarks share: the block size and rate, stereo noise, and the loops that
// render an engine master effect, a filter of the library and a juce::dsp processor over the same
// block (the figure is the time per sample frame).

#include "core/effects/MasterEffectProcessor.h"
#include "support/TestMainController.h"
#include "tv_modules/dsp/MultiChannelFilter.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

namespace effect_bench
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr double filterFrequency = 1000.0;

/** The time per sample frame; blocksPerIteration counts voices rendered per iteration. */
inline void reportPerSample (benchmark::State& state, int blocksPerIteration = 1)
{
    const double frames = (double) state.iterations() * blockSize * blocksPerIteration;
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

/** A filter of the library at 1 kHz over the stereo block. */
template <class SubType>
void runFilter (benchmark::State& state, int type, double q = 2.0, double gain = 1.0)
{
    juce::ScopedNoDenormals noDenormals;
    tovel::MultiChannelFilter<SubType> filter;
    filter.setType (type);
    filter.setFrequency (filterFrequency);
    filter.setQ (q);
    filter.setGain (gain);
    filter.setSampleRate (rate);
    auto b = makeNoise();

    for (auto _ : state)
    {
        // In 64-sample pieces, as the effects render their filters.
        for (int start = 0; start < blockSize; start += 64)
        {
            tovel::FilterRenderData d (b);
            d.startSample = start;
            d.numSamples = 64;
            filter.render (d);
        }

        benchmark::DoNotOptimize (b.getWritePointer (0));
    }

    reportPerSample (state);
}

} // namespace effect_bench
