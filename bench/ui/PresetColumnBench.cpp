// The preset column's search listing (re-read from the disk on every keystroke and every 4 s)
// over 10,000 presets in three levels, beside the toolkit's RangedDirectoryIterator walking and
// sorting the same tree: the figure is what the listing costs beyond the walk itself.

#include "ui/frontend/PresetBrowserColumn.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr int numBanks = 10, numCategories = 10, numPresetsPerCategory = 100;

/** root/Bank n/Category m/Preset k.preset, made once per run and deleted at the end. */
struct PresetTree
{
    PresetTree()
    {
        root.createDirectory();
        const juce::String text ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Preset Version=\"1.5.0\"/>\n");

        for (int b = 0; b < numBanks; ++b)
            for (int c = 0; c < numCategories; ++c)
            {
                const auto folder = root.getChildFile ("Bank " + juce::String (b)).getChildFile ("Category " + juce::String (c));
                folder.createDirectory();

                for (int p = 0; p < numPresetsPerCategory; ++p)
                    folder.getChildFile ((p % 10 == 0 ? "Lead " : "Pad ") + juce::String (p) + ".preset").replaceWithText (text);
            }
    }

    ~PresetTree() { root.deleteRecursively(); }

    static PresetTree& get()
    {
        static PresetTree tree;
        return tree;
    }

    const juce::File root = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("velmora-preset-bench", "");
};

void SearchListingOf10000Presets (benchmark::State& state)
{
    auto& tree = PresetTree::get();
    tovel::PresetBrowserColumn::ColumnListModel model (nullptr, 2, nullptr);
    model.displayDirectories = false;
    model.totalRoot = tree.root;
    model.wildcard = "lead";

    for (auto _ : state)
        benchmark::DoNotOptimize (model.getNumRows());

    state.counters["rows"] = model.getNumRows();
}

void RangedDirectoryIteratorWalkAndSort (benchmark::State& state)
{
    auto& tree = PresetTree::get();

    for (auto _ : state)
    {
        juce::Array<juce::File> files;

        for (const auto& entry : juce::RangedDirectoryIterator (tree.root, true, "*", juce::File::findFiles))
            files.add (entry.getFile());

        std::sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b) { return a.getFullPathName() < b.getFullPathName(); });
        benchmark::DoNotOptimize (files.size());
    }

    state.counters["rows"] = numBanks * numCategories * numPresetsPerCategory;
}
} // namespace

BENCHMARK (SearchListingOf10000Presets)->Unit (benchmark::kMillisecond);
BENCHMARK (RangedDirectoryIteratorWalkAndSort)->Unit (benchmark::kMillisecond);
