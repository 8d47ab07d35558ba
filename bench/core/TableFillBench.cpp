// Filling a 512-entry lookup table from a graph of 8 curved points (one pass over the graph's
// flattened outline, setting the entries each edge spans), beside one juce::PathFlatteningIterator
// pass over the same outline at the same scale: the ratio shows what the fill adds to the
// flattening itself.

#include "core/tables/SampleLookupTable.h"

#include <benchmark/benchmark.h>
#include <juce_graphics/juce_graphics.h>

namespace
{
void setCurvedGraph (tovel::Table& table)
{
    juce::Array<tovel::Table::GraphPoint> points;

    for (int i = 0; i < 8; ++i)
    {
        const float x = (float) i / 7.0f;
        points.add ({ x, i % 2 == 0 ? 0.2f + 0.1f * (float) i : 0.9f - 0.05f * (float) i, i == 0 ? 0.5f : (i % 2 == 0 ? 0.2f : 0.8f) });
    }

    table.setGraphPoints (points, points.size());
}

void BM_FillLookUpTable (benchmark::State& state)
{
    tovel::SampleLookupTable table;
    setCurvedGraph (table);

    for (auto _ : state)
    {
        table.fillLookUpTable();
        benchmark::DoNotOptimize (table.getReadPointer()[256]);
    }

    state.SetLabel ("512 entries");
}
BENCHMARK (BM_FillLookUpTable)->Unit (benchmark::kMicrosecond);

void BM_OnePathFlatteningPass (benchmark::State& state)
{
    tovel::SampleLookupTable table;
    setCurvedGraph (table);

    juce::Path path;
    table.createPath (path);
    path.applyTransform (juce::AffineTransform::scale ((float) tovel::SampleLookupTable::tableSize, 1.0f));

    for (auto _ : state)
    {
        juce::PathFlatteningIterator it (path);
        float sum = 0.0f;

        while (it.next())
            sum += it.y2;

        benchmark::DoNotOptimize (sum);
    }

    state.SetLabel ("reference: the same outline, once");
}
BENCHMARK (BM_OnePathFlatteningPass)->Unit (benchmark::kMicrosecond);
} // namespace
