// A fixed 200 KB documentation corpus parsed into page elements and laid out at a page width
// (MB/s of page text), beside a single pass over the same text's code points: the floor of any
// single-pass scanner over a juce::String, and, where libmd4c-dev is installed, md4c's parse of
// the same bytes (a callback parser that builds nothing, so set it beside our parse alone).

#include "markdown/MarkdownElements.h"

#include <benchmark/benchmark.h>

#if VELMORA_BENCH_MD4C
#include <md4c.h>
#endif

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
    // Counted by pages: asking the growing string its byte length each time is quadratic.
    const auto pageBytes = page.getNumBytesAsUTF8();
    juce::String corpus;
    for (size_t bytes = 0; bytes < 200 * 1024; bytes += pageBytes)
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

void parseOnly (benchmark::State& state)
{
    const auto fonts = tovel::SharedFontSet::acquire();
    const auto& text = corpus();

    for (auto _ : state)
    {
        tovel::MarkdownParser parser ("");
        parser.setTextAndParse (text);
        benchmark::DoNotOptimize (parser.getElements().size());
    }

    state.SetBytesProcessed (state.iterations() * (int64_t) text.getNumBytesAsUTF8());
}

#if VELMORA_BENCH_MD4C
// Counts what md4c reports, so the parse cannot be skipped and the callbacks cost what a
// minimal consumer pays.
struct Md4cCounts
{
    size_t blocks = 0, spans = 0, textBytes = 0;
};

int md4cBlock (MD_BLOCKTYPE, void*, void* user)
{
    ++static_cast<Md4cCounts*> (user)->blocks;
    return 0;
}

int md4cSpan (MD_SPANTYPE, void*, void* user)
{
    ++static_cast<Md4cCounts*> (user)->spans;
    return 0;
}

int md4cLeaveBlock (MD_BLOCKTYPE, void*, void*) { return 0; }
int md4cLeaveSpan (MD_SPANTYPE, void*, void*) { return 0; }

int md4cText (MD_TEXTTYPE, const MD_CHAR*, MD_SIZE size, void* user)
{
    static_cast<Md4cCounts*> (user)->textBytes += size;
    return 0;
}

void md4cParse (benchmark::State& state)
{
    const std::string text = corpus().toStdString();
    MD_PARSER parser {};
    parser.abi_version = 0;
    parser.flags = MD_FLAG_TABLES | MD_FLAG_STRIKETHROUGH;
    parser.enter_block = md4cBlock;
    parser.leave_block = md4cLeaveBlock;
    parser.enter_span = md4cSpan;
    parser.leave_span = md4cLeaveSpan;
    parser.text = md4cText;

    for (auto _ : state)
    {
        Md4cCounts counts;
        if (md_parse (text.data(), (MD_SIZE) text.size(), &parser, &counts) != 0)
        {
            state.SkipWithError ("md4c could not parse the corpus");
            break;
        }
        benchmark::DoNotOptimize (counts);
    }

    state.SetBytesProcessed (state.iterations() * (int64_t) text.size());
}
#endif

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
BENCHMARK (parseOnly)->Unit (benchmark::kMillisecond);
#if VELMORA_BENCH_MD4C
BENCHMARK (md4cParse)->Unit (benchmark::kMillisecond);
#endif
BENCHMARK (codePointPass)->Unit (benchmark::kMillisecond);
BENCHMARK_MAIN();
