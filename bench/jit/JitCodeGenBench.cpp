// Compiling to machine code: a one-function program and a 50-line class through the JIT
// compiler, beside libtcc (Debian libtcc-dev) compiling the same code as C, in the same run.

#include "jit/Compiler.h"

#include <benchmark/benchmark.h>

#if VELMORA_HAVE_LIBTCC
#include <libtcc.h>
#endif

namespace
{
using namespace xova::jit;

const char* codeGenBenchOneFunction = "int main(int input) { return input * 3 + 1; }\n";

/** 50 lines: class variables and functions of arithmetic, casts and class-variable updates. */
const juce::String& codeGenBenchFiftyLines()
{
    static const juce::String source = [] {
        juce::String s;
        s << "int counter = 0;\n"
          << "double gain = 0.5;\n";

        for (int i = 0; i < 12; ++i)
            s << "int f" << i << "(int a, int b) {\n"
              << "    int x = a * " << (i + 2) << " + b;\n"
              << "    counter += x % 7;\n"
              << "    return x / 3 - counter; }\n";

        return s;
    }();

    return source;
}

void JitCompileOneFunction (benchmark::State& state)
{
    GlobalScope::Ptr global (new GlobalScope());

    for (auto _ : state)
    {
        Compiler compiler (*global);
        auto object = compiler.compileJitObject (codeGenBenchOneFunction);

        if (object.findFunction ("main").function == nullptr)
        {
            state.SkipWithError (compiler.getErrorMessage().toRawUTF8());
            break;
        }
    }
}

void JitCompileFiftyLineClass (benchmark::State& state)
{
    GlobalScope::Ptr global (new GlobalScope());

    for (auto _ : state)
    {
        Compiler compiler (*global);
        auto object = compiler.compileJitObject (codeGenBenchFiftyLines());

        if (object.findFunction ("f11").function == nullptr)
        {
            state.SkipWithError (compiler.getErrorMessage().toRawUTF8());
            break;
        }
    }
}

BENCHMARK (JitCompileOneFunction)->Unit (benchmark::kMillisecond);
BENCHMARK (JitCompileFiftyLineClass)->Unit (benchmark::kMillisecond);

#if VELMORA_HAVE_LIBTCC
void codeGenBenchTcc (benchmark::State& state, const juce::String& code, const char* name)
{
    for (auto _ : state)
    {
        auto* s = tcc_new();
        // Nothing of the C library is needed, and Debian ships no libtcc1.a beside it.
        tcc_set_options (s, "-nostdlib");
        tcc_set_output_type (s, TCC_OUTPUT_MEMORY);
        auto ok = tcc_compile_string (s, code.toRawUTF8()) == 0 && tcc_relocate (s, TCC_RELOCATE_AUTO) == 0;
        benchmark::DoNotOptimize (ok ? tcc_get_symbol (s, name) : nullptr);
        tcc_delete (s);

        if (! ok)
        {
            state.SkipWithError ("libtcc refused the code");
            break;
        }
    }
}

void TccCompileOneFunction (benchmark::State& state)
{
    codeGenBenchTcc (state, codeGenBenchOneFunction, "main");
}

void TccCompileFiftyLineClass (benchmark::State& state)
{
    codeGenBenchTcc (state, codeGenBenchFiftyLines(), "f11");
}

BENCHMARK (TccCompileOneFunction)->Unit (benchmark::kMillisecond);
BENCHMARK (TccCompileFiftyLineClass)->Unit (benchmark::kMillisecond);
#endif
} // namespace
