// The script tokeniser beside the toolkit's C++ tokeniser, both reading the same 10,000-line
// script; the rate counter gives MB/s of script text.

#include "ui/widgets/JavascriptTokeniser.h"

#include <benchmark/benchmark.h>

namespace
{
juce::String makeScript()
{
    static const char* const block[] = {
        "namespace Voices",
        "{",
        "    reg count = 0x1F;",
        "    const var gains = [0.5, 1.25e-3, .75f];",
        "    // the number of held notes",
        "    inline function onNote(number, velocity)",
        "    {",
        "        if (number >= 60 && velocity != 0) count += 1; else count -= 1;",
        "        Console.print(\"note \" + number + ' held');",
        "        /* a block comment */ Synth.addNoteOn(1, number, velocity, 0);",
        "    }",
        "};",
    };

    juce::String script;
    constexpr int numBlockLines = (int) (sizeof (block) / sizeof (block[0]));

    for (int i = 0; i < 10000; ++i)
        script << block[i % numBlockLines] << "\n";

    return script;
}

void tokenise (benchmark::State& state, juce::CodeTokeniser& tokeniser)
{
    juce::CodeDocument document;
    const auto script = makeScript();
    document.replaceAllContent (script);

    for (auto _ : state)
    {
        juce::CodeDocument::Iterator source (document);
        int numTokens = 0;

        // The iterator of a text that ends in a line break reads end of text before isEOF.
        for (;;)
        {
            const int before = source.getPosition();
            benchmark::DoNotOptimize (tokeniser.readNextToken (source));

            if (source.getPosition() == before || source.isEOF())
                break;

            ++numTokens;
        }

        benchmark::DoNotOptimize (numTokens);
    }

    state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) script.getNumBytesAsUTF8());
}

void TokeniseScript (benchmark::State& state)
{
    tovel::JavascriptTokeniser tokeniser;
    tokenise (state, tokeniser);
}

void TokeniseScriptJuceCpp (benchmark::State& state)
{
    juce::CPlusPlusCodeTokeniser tokeniser;
    tokenise (state, tokeniser);
}
} // namespace

BENCHMARK (TokeniseScript)->Unit (benchmark::kMillisecond);
BENCHMARK (TokeniseScriptJuceCpp)->Unit (benchmark::kMillisecond);
