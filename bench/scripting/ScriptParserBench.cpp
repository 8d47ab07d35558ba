// The script tokeniser and parser beside the toolkit's JSON reader over a text of the same size,
// and the keyword lookup by length beside a search of every keyword, measured in the same run.

#include "scripting/engine/ScriptParser.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace
{
using namespace tovel;
using RootObject = TovelJavascriptEngine::RootObject;

/** A script of declarations and expression statements such as an interface script holds. */
juce::String makeScript (int numLines)
{
    juce::String text;
    text << "namespace Voices\n{\n    const var maxVoices = 16;\n    reg active = 0;\n}\n";
    text << "inline function mix(a, b) { return a * 0.5 + b; }\n";

    for (int i = 0; i < numLines; ++i)
        text << "const var knob" << i << " = mix(Voices.maxVoices * " << i << ", 0x1F) + \"label " << i
             << "\".length > 3 ? [1, 2.5, 'x'] : {key: Voices.active << 2};\n";

    return text;
}

/** A JSON text of about the same size, with the same kinds of values. */
juce::String makeJson (int numLines)
{
    juce::String text ("[");

    for (int i = 0; i < numLines; ++i)
        text << (i > 0 ? ",\n" : "\n") << "{\"knob" << i << "\": [" << i << ", 31, \"label " << i
             << "\", 3, [1, 2.5, \"x\"], {\"key\": 2}, 16.0, 0.5]}";

    return text + "]";
}

constexpr int numLines = 500;

void Tokenise (benchmark::State& state)
{
    const auto text = makeScript (numLines);

    for (auto _ : state)
    {
        ScriptParser parser (text);
        int numTokens = 0;

        for (; parser.getCurrentType() != TokenTypes::eof; parser.readNextToken())
            ++numTokens;

        benchmark::DoNotOptimize (numTokens);
    }

    state.SetBytesProcessed (state.iterations() * (int64_t) text.getNumBytesAsUTF8());
}

void PrepassAndParse (benchmark::State& state)
{
    const auto text = makeScript (numLines);
    // The statements after the declarations, read as expressions with every name bound.
    const auto statements = text.fromFirstOccurrenceOf ("{ return a * 0.5 + b; }\n", false, false).replace ("const var ", "");

    for (auto _ : state)
    {
        TovelJavascriptEngine engine;
        auto& data = engine.getRootObject()->getSpecialData();
        ScriptParser pre (text);
        pre.setup (&data, text);

        ScriptParser parser (statements);
        parser.tovelSpecialData = &data;
        parser.currentNamespace = &data;

        while (parser.getCurrentType() != TokenTypes::eof)
            benchmark::DoNotOptimize (parser.matchEndOfStatement (parser.parseExpression()).get());
    }

    state.SetBytesProcessed (state.iterations() * (int64_t) text.getNumBytesAsUTF8());
}

void ReferenceJsonParse (benchmark::State& state)
{
    const auto text = makeJson (numLines);

    for (auto _ : state)
        benchmark::DoNotOptimize (juce::JSON::parse (text));

    state.SetBytesProcessed (state.iterations() * (int64_t) text.getNumBytesAsUTF8());
}

const juce::String words ("if reg const namespace knob value function undefined loadJITModule mix active return");

void KeywordByLength (benchmark::State& state)
{
    const auto tokens = juce::StringArray::fromTokens (words, false);

    for (auto _ : state)
        for (auto& w : tokens)
            benchmark::DoNotOptimize (TokenTypes::findKeyword (w.getCharPointer(), w.length()));

    state.SetItemsProcessed (state.iterations() * tokens.size());
}

void ReferenceKeywordSearchAll (benchmark::State& state)
{
    const auto tokens = juce::StringArray::fromTokens (words, false);

    for (auto _ : state)
    {
        for (auto& w : tokens)
        {
            TokenType found = nullptr;

            for (auto* k : TokenTypes::keywords)
                if (std::strcmp (w.toRawUTF8(), k) == 0)
                    found = k;

            benchmark::DoNotOptimize (found);
        }
    }

    state.SetItemsProcessed (state.iterations() * tokens.size());
}
} // namespace

BENCHMARK (Tokenise);
BENCHMARK (PrepassAndParse);
BENCHMARK (ReferenceJsonParse);
BENCHMARK (KeywordByLength);
BENCHMARK (ReferenceKeywordSearchAll);

// The area's main() is in ApiCallBench.cpp.
