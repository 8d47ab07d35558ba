// The JIT language's tokeniser beside the toolkit's C++ tokeniser on the same DSP source, and
// name resolution in the namespace handler beside a hash-map look-up of the same qualified
// texts, measured in the same run.

#include "jit/NamespaceHandler.h"
#include "jit/TokenIterator.h"

#include <benchmark/benchmark.h>
#include <juce_gui_extra/juce_gui_extra.h>

namespace
{
using namespace xova::jit;

/** About 40 KB of the language: a class with members, constants and DSP functions. */
const juce::String& makeSource()
{
    // Built once, on the first call. Both tokeniser benchmarks fetch it before their timed loops,
    // so they read the same text and neither measures its construction.
    static const juce::String source = [] {
        juce::String s;

        for (int i = 0; i < 200; ++i)
        {
            // The text is only split into tokens, never compiled, so its types need not fit. The
            // hex constants run from 0x10 (i = 0) to 0xd7 (i = 199).
            s << "// voice " << i << "\n"
              << "float gain" << i << " = 0.7071067811865476f;\n"
              << "static const int size" << i << " = 0x" << juce::String::toHexString (i + 16) << ";\n"
              << "double process" << i << " (double input)\n{\n"
              << "    /* scaled and limited */\n"
              << "    return Math.range (input * gain" << i << " + 1.5e-3, -1.0, 1.0) >> 2;\n}\n";
        }

        return s;
    }();

    return source;
}

void JitTokeniser (benchmark::State& state)
{
    auto& source = makeSource();
    int64_t tokens = 0;

    for (auto _ : state)
    {
        ParserHelpers::TokenIterator it (source);

        // The count is the number of skip() calls it takes to reach eof.
        while (it.currentType != JitTokens::eof)
        {
            it.skip();
            ++tokens;
        }

        benchmark::DoNotOptimize (it.position);
    }

    state.SetBytesProcessed (state.iterations() * source.getNumBytesAsUTF8());
    // tokens adds up over all passes, so dividing by the iterations gives the count for one pass.
    state.counters["tokens"] = (double) tokens / (double) state.iterations();
}

void JuceCppTokeniserReference (benchmark::State& state)
{
    auto& source = makeSource();
    int64_t tokens = 0;

    for (auto _ : state)
    {
        juce::CppTokeniserFunctions::StringIterator it (source);

        while (! it.isEOF())
        {
            benchmark::DoNotOptimize (juce::CppTokeniserFunctions::readNextToken (it));
            // The toolkit returns a comment as a token of its own, so the two token counts need
            // not agree; bytes per second is the figure to compare.
            ++tokens;
        }
    }

    state.SetBytesProcessed (state.iterations() * source.getNumBytesAsUTF8());
    state.counters["tokens"] = (double) tokens / (double) state.iterations();
}

// 16 namespaces of 32 symbols give 512 names, in the handler as well as in the reference map.
constexpr int numNamespaces = 16;
constexpr int numSymbols = 32;

/** A plain name resolved from a namespace three levels deep, where it is declared one level up. */
void NamespaceResolve (benchmark::State& state)
{
    NamespaceHandler handler;
    handler.pushNamespace ({});

    for (int n = 0; n < numNamespaces; ++n)
    {
        NamespaceHandler::NamespaceSetter outer (handler, juce::Identifier ("ns" + juce::String (n)));

        for (int s = 0; s < numSymbols; ++s)
            handler.addSymbol (handler.currentNamespaceName().getChildId (juce::Identifier ("gain" + juce::String (s))),
                               TypeDescriptor (xova::Types::Float), NamespaceHandler::Variable);

        // Opened after the symbols were added, so they belong to the outer namespace and inner
        // stays empty.
        NamespaceHandler::NamespaceSetter inner (handler, juce::Identifier ("inner"));
    }

    handler.switchTo (NamespacedIdentifier::fromString ("ns7::inner"));
    // gain17 is declared in ns7, not in ns7::inner, so resolving this name has to look in the
    // parent.
    const auto wanted = NamespacedIdentifier::fromString ("ns7::inner::gain17");

    for (auto _ : state)
    {
        // A fresh copy for each pass: if resolve() rewrites its argument, the next pass still
        // starts from the unresolved name. The copy is part of the measured time.
        auto name = wanted;
        benchmark::DoNotOptimize (handler.resolve (name).wasOk());
    }
}

void HashMapReference (benchmark::State& state)
{
    juce::HashMap<juce::String, int> map;

    for (int n = 0; n < numNamespaces; ++n)
        for (int s = 0; s < numSymbols; ++s)
            map.set ("ns" + juce::String (n) + "::gain" + juce::String (s), s);

    // This is the full name as stored, so the reference is a single look-up without a search
    // through parents.
    const juce::String wanted ("ns7::gain17");

    for (auto _ : state)
        benchmark::DoNotOptimize (map.contains (wanted));
}
} // namespace

BENCHMARK (JitTokeniser);
BENCHMARK (JuceCppTokeniserReference);
BENCHMARK (NamespaceResolve);
BENCHMARK (HashMapReference);

// Defines main(), so a program can contain this line in only one of its source files.
BENCHMARK_MAIN();
