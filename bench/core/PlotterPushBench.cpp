// One audio block's push of 512 control values into a plotter's input ring, beside the same 512
// values through a moodycamel::ReaderWriterQueue (the project's single-producer reference) in
// the same run. The message-thread side drains each block so the rings never fill.

#include "core/modulation/Plotter.h"

#include <benchmark/benchmark.h>
#include <readerwriterqueue/readerwriterqueue.h>

#include <vector>

namespace
{
std::vector<float> plotterBlockValues()
{
    std::vector<float> values (512);

    for (size_t i = 0; i < values.size(); ++i)
        values[i] = (float) i / 512.0f;

    return values;
}

void BM_PlotterPush512 (benchmark::State& state)
{
    tovel::Plotter plotter;
    plotter.stopTimer();
    const auto values = plotterBlockValues();
    std::vector<float> drained (512);

    for (auto _ : state)
    {
        benchmark::DoNotOptimize (plotter.pushValues (values.data(), 512));

        state.PauseTiming();
        plotter.popValues (drained.data(), 512);
        state.ResumeTiming();
    }

    state.SetItemsProcessed (state.iterations() * 512);
}

void BM_ReaderWriterQueuePush512 (benchmark::State& state)
{
    moodycamel::ReaderWriterQueue<float> queue (8192);
    const auto values = plotterBlockValues();
    float v = 0.0f;

    for (auto _ : state)
    {
        for (float x : values)
            benchmark::DoNotOptimize (queue.try_enqueue (x));

        state.PauseTiming();
        while (queue.try_dequeue (v))
            benchmark::DoNotOptimize (v);
        state.ResumeTiming();
    }

    state.SetItemsProcessed (state.iterations() * 512);
}
} // namespace

BENCHMARK (BM_PlotterPush512);
BENCHMARK (BM_ReaderWriterQueuePush512);
