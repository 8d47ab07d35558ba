#pragma once

// What the effect benchmarks share: stereo 512-sample blocks at 48 kHz, one noise block, the
// juce::dsp runner and the filter runner, and the figure (time per sample frame).

#include "tv_modules/dsp/MultiChannelFilter.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

namespace velmora::bench
{
constexpr double benchSampleRate = 48000.0;
constexpr int benchBlockSize = 512;
constexpr double benchFilterFrequency = 1000.0;

/** The time per sample frame; blocksPerIteration counts voices rendered per iteration. */
inline void reportPerSample (benchmark::State& state, int blocksPerIteration = 1)
{
    const double frames = (double) state.iterations() * benchBlockSize * blocksPerIteration;
    state.counters["per_sample"] = benchmark::Counter (frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

/** Quiet noise, the same for every run. */
inline juce::AudioSampleBuffer makeNoise (int numChannels = 2)
{
    juce::Random r (7);
    juce::AudioSampleBuffer b (numChannels, benchBlockSize);

    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < benchBlockSize; ++i)
            b.setSample (ch, i, r.nextFloat() * 0.5f - 0.25f);

    return b;
}

/** Runs a juce::dsp processor over the same stereo block. */
template <class ProcessorType>
void runJuceProcessor (benchmark::State& state, ProcessorType& p)
{
    juce::ScopedNoDenormals noDenormals;
    p.prepare ({ benchSampleRate, (juce::uint32) benchBlockSize, 2 });
    auto b = makeNoise();
    juce::dsp::AudioBlock<float> block (b);

    for (auto _ : state)
    {
        p.process (juce::dsp::ProcessContextReplacing<float> (block));
        benchmark::DoNotOptimize (b.getWritePointer (0));
    }

    reportPerSample (state);
}

/** A filter of the library at 1 kHz over the stereo block. */
template <class SubType>
void runFilter (benchmark::State& state, int type, double q = 2.0, double gain = 1.0)
{
    juce::ScopedNoDenormals noDenormals;
    tovel::MultiChannelFilter<SubType> filter;
    filter.setType (type);
    filter.setFrequency (benchFilterFrequency);
    filter.setQ (q);
    filter.setGain (gain);
    filter.setSampleRate (benchSampleRate);
    auto b = makeNoise();

    for (auto _ : state)
    {
        // In 64-sample pieces, as the effects render their filters.
        for (int start = 0; start < benchBlockSize; start += 64)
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
} // namespace velmora::bench
