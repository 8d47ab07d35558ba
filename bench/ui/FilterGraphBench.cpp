// The filter graph's response path over five equaliser bands at 500 pixels, beside the toolkit's
// magnitude arrays for the same bands at the same 500 frequencies.

#include "ui/widgets/FilterGraph.h"

#include <juce_dsp/juce_dsp.h>

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
// Compares the graph's combined response path with JUCE's magnitude calculation, using the same
// five filters from makeBands. The filters, and the frequencies of the second benchmark, are
// prepared before timing starts. Items are pixels, 500 per iteration, not pixels times bands.
constexpr double graphSampleRate = 44100.0;
constexpr int graphWidth = 500, graphBands = 5;

std::vector<juce::dsp::IIR::Coefficients<double>::Ptr> makeBands()
{
    using C = juce::dsp::IIR::Coefficients<double>;
    // The last argument is a linear gain factor, not decibels: 1.5 is about +3.5 dB and 0.5 about
    // -6 dB. The list must hold graphBands entries, since the caller indexes it up to that count.
    return { C::makeLowShelf (graphSampleRate, 100.0, 0.7, 1.5), C::makePeakFilter (graphSampleRate, 400.0, 1.0, 0.5),
             C::makePeakFilter (graphSampleRate, 1000.0, 2.0, 2.0), C::makePeakFilter (graphSampleRate, 4000.0, 0.8, 1.4),
             C::makeHighShelf (graphSampleRate, 10000.0, 0.7, 0.7) };
}

void ResponsePathFiveBands (benchmark::State& state)
{
    tovel::FilterGraph graph (graphBands);
    graph.setSize (graphWidth, 300);

    const auto bands = makeBands();

    for (int i = 0; i < graphBands; ++i)
    {
        const auto* c = bands[(size_t) i]->getRawCoefficients();
        // JUCE normalises by a0 and stores only b0, b1, b2, a1, a2, so the 1.0 puts a0 back in
        // fourth place.
        graph.setCoefficients (i, graphSampleRate, { c[0], c[1], c[2], 1.0, c[3], c[4] });
    }

    for (auto _ : state)
    {
        graph.createPath();
        benchmark::DoNotOptimize (graph.getResponsePath().getBounds());
    }

    state.SetItemsProcessed (state.iterations() * graphWidth);
}

void JuceMagnitudeArraysFiveBands (benchmark::State& state)
{
    // Used only for xToFreq, and given the same size as the measured graph so that each column
    // stands for the same frequency.
    tovel::FilterGraph axis;
    axis.setSize (graphWidth, 300);

    std::vector<double> frequencies ((size_t) graphWidth), magnitudes ((size_t) graphWidth);

    for (int x = 0; x < graphWidth; ++x)
        frequencies[(size_t) x] = axis.xToFreq ((float) x);

    const auto bands = makeBands();

    for (auto _ : state)
    {
        // Each band overwrites the same array, so the time covers five evaluations without
        // combining them.
        for (const auto& b : bands)
            b->getMagnitudeForFrequencyArray (frequencies.data(), magnitudes.data(), (size_t) graphWidth, graphSampleRate);

        benchmark::DoNotOptimize (magnitudes.data());
        benchmark::ClobberMemory();
    }

    state.SetItemsProcessed (state.iterations() * graphWidth);
}
} // namespace

BENCHMARK (ResponsePathFiveBands);
BENCHMARK (JuceMagnitudeArraysFiveBands);
