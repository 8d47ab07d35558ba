// A fixed 200 KB documentation corpus parsed into page elements and laid out at a page width
// (MB/s of page text), beside a single pass over the same text's code points: the floor of any
// single-pass scanner over a juce::String.

#include "markdown/MarkdownElements.h"

#include <benchmark/benchmark.h>

namespace
{
juce::String makeCorpus()
{
    const juce::String page = "---\nkeywords: Getting Started\nsummary: The first steps\nauthor: Velmora\n---\n"
                              "# Getting started ![icon](/images/icon_info:32px)\n"
                              "The engine plays **samples** from *sample maps*; each voice streams from disk while the `Sampler` "
                              "keeps a preload buffer. See [the sampler](02 Modules/01 Sampler.md#Streaming) and [web](http://example.com/x).  \n"
                              "A second line of the same paragraph runs on with plain words to wrap.\n\n"
                              "## Playing notes\n- a bullet item with `code`\n- another item [link](/a)\n"
                              "1. first numbered item\n2. second numbered item\n> A comment line with a hint.\n\n"
                              "| Name | Value |\n|---|:120|\n| gain | `0.5` |\n| pan | centre |\n\n"
                              "```javascript\nconst var x = Synth.getModulator(\"env\");\n```\n\n";
    juce::String corpus;
    while (corpus.getNumBytesAsUTF8() < 200 * 1024)
        corpus << page;
    return corpus;
}

const juce::String& corpus()
{
    static const juce::String c = makeCorpus();
    return c;
}

void parseAndLayout (benchmark::State& state)
{
    const auto fonts = tovel::SharedFontSet::acquire();
    const auto& text = corpus();

    for (auto _ : state)
    {
        tovel::MarkdownParser parser ("");
        parser.setTextAndParse (text);
        float height = 0.0f;
        for (auto* e : parser.getElements())
            height += e->getHeightForWidthCached (800.0f);
        benchmark::DoNotOptimize (height);
    }

    state.SetBytesProcessed (state.iterations() * (int64_t) text.getNumBytesAsUTF8());
}

void codePointPass (benchmark::State& state)
{
    const auto& text = corpus();

    for (auto _ : state)
    {
        uint32_t sum = 0;
        for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
            sum += (uint32_t) *p;
        benchmark::DoNotOptimize (sum);
    }

    state.SetBytesProcessed (state.iterations() * (int64_t) text.getNumBytesAsUTF8());
}
} // namespace

BENCHMARK (parseAndLayout)->Unit (benchmark::kMillisecond);
BENCHMARK (codePointPass)->Unit (benchmark::kMillisecond);
BENCHMARK_MAIN();
