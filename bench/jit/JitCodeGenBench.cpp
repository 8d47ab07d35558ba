// Compiling to machine code: a one-function program and a 50-line class through the JIT
// compiler, beside libtcc (Debian libtcc-dev) compiling the same code as C, in the same run.
// Running it: four DSP kernels (gain, one-pole low-pass, biquad, clip) over blocks of 512
// samples, compiled by the JIT, by the C++ compiler at -O2 and by libtcc, in the same run.
// Medians of 9 interleaved rounds on core 3 (ns per block; JIT / C++ -O2 / libtcc): gain 339 /
// 238 / 1369, one-pole 1880 / 1662 / 3948, biquad 2357 / 1639 / 5244, clip 1208 / 556 / 2277.
// Gain (1.4x), one-pole (1.1x) and biquad (1.4x) run the same scalar loop as the C++ (the state
// stays in registers across the loop); the biquad's remaining cost is the register moves of its
// five state variables between the passes. Clip is slower (2.2x): the C++ compiler jumps on the
// compare's flags and clamps the low side with maxss, while the JIT turns each comparison into
// a 0 or 1 (ucomiss, two movs, cmova), tests that with cmp and jnz, and moves the chosen value
// through the ternary's result register, so a pass costs two such chains and their jumps.
// Run pinned with interleaved repetitions and compare the medians:
//   taskset -c 3 velmora_jit_bench --benchmark_filter=Kernel --benchmark_repetitions=9
//     --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true

#include "jit/Compiler.h"
#include "jit/TypedValue.h"

#include <cmath>
#include <vector>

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

//==============================================================================
// The kernels, the same in the JIT language and in C; the state lives in class variables
// (globals in C) as a node keeps it between blocks.
constexpr int codeGenBenchBlockSize = 512;

const char* codeGenBenchJitKernels = "float gainValue = 0.5f;\n"
                                     "float z = 0.0f;\n"
                                     "float x1 = 0.0f;\nfloat x2 = 0.0f;\nfloat y1 = 0.0f;\nfloat y2 = 0.0f;\n"
                                     "void gain(block b) { for (auto& s : b) { s *= gainValue; } }\n"
                                     "void lowpass(block b) { for (auto& s : b) { z = z + 0.1f * (s - z); s = z; } }\n"
                                     "void biquad(block b) { for (auto& s : b) {\n"
                                     "    float y = 0.2f * s + 0.4f * x1 + 0.2f * x2 + 0.3f * y1 - 0.1f * y2;\n"
                                     "    x2 = x1; x1 = s; y2 = y1; y1 = y; s = y; } }\n"
                                     "void clip(block b) { for (auto& s : b) { s = s > 1.0f ? 1.0f : (s < -1.0f ? -1.0f : s); } }\n";

const char* codeGenBenchCKernels = "float gainValue = 0.5f;\n"
                                   "float z = 0.0f;\n"
                                   "float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;\n"
                                   "void gain(float* d, int n) { for (int i = 0; i < n; ++i) d[i] *= gainValue; }\n"
                                   "void lowpass(float* d, int n) { for (int i = 0; i < n; ++i) { z = z + 0.1f * (d[i] - z); d[i] = z; } }\n"
                                   "void biquad(float* d, int n) { for (int i = 0; i < n; ++i) { float s = d[i];\n"
                                   "    float y = 0.2f * s + 0.4f * x1 + 0.2f * x2 + 0.3f * y1 - 0.1f * y2;\n"
                                   "    x2 = x1; x1 = s; y2 = y1; y1 = y; d[i] = y; } }\n"
                                   "void clip(float* d, int n) { for (int i = 0; i < n; ++i) { float s = d[i]; d[i] = s > 1.0f ? 1.0f : (s < -1.0f ? -1.0f : s); } }\n";

// The same C, built by the C++ compiler at -O2 (the release build may use another level).
namespace codeGenBenchNative
{
float gainValue = 0.5f, z = 0.0f, x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;

__attribute__ ((noinline, optimize ("O2"))) void gain (float* d, int n)
{
    for (int i = 0; i < n; ++i)
        d[i] *= gainValue;
}

__attribute__ ((noinline, optimize ("O2"))) void lowpass (float* d, int n)
{
    for (int i = 0; i < n; ++i)
    {
        z = z + 0.1f * (d[i] - z);
        d[i] = z;
    }
}

__attribute__ ((noinline, optimize ("O2"))) void biquad (float* d, int n)
{
    for (int i = 0; i < n; ++i)
    {
        float s = d[i];
        float y = 0.2f * s + 0.4f * x1 + 0.2f * x2 + 0.3f * y1 - 0.1f * y2;
        x2 = x1;
        x1 = s;
        y2 = y1;
        y1 = y;
        d[i] = y;
    }
}

__attribute__ ((noinline, optimize ("O2"))) void clip (float* d, int n)
{
    for (int i = 0; i < n; ++i)
    {
        float s = d[i];
        d[i] = s > 1.0f ? 1.0f : (s < -1.0f ? -1.0f : s);
    }
}
} // namespace codeGenBenchNative

/** A block of a slow sine with a few values beyond ±1, so the clip takes both branches. */
std::vector<float> codeGenBenchSignal()
{
    std::vector<float> samples ((size_t) codeGenBenchBlockSize);

    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = 1.5f * std::sin ((float) i * 0.05f);

    return samples;
}

void codeGenBenchRunJit (benchmark::State& state, const char* name)
{
    GlobalScope::Ptr global (new GlobalScope());
    Compiler compiler (*global);
    auto object = compiler.compileJitObject (codeGenBenchJitKernels);
    auto function = object.findFunction (name);

    if (function.function == nullptr)
    {
        state.SkipWithError ((compiler.getErrorMessage() + " (no code for " + name + ")").toRawUTF8());
        return;
    }

    auto samples = codeGenBenchSignal();
    auto block = xova::TypedValue::makeBlock (samples.data(), codeGenBenchBlockSize);
    auto* kernel = reinterpret_cast<void (*) (void*)> (function.function);

    for (auto _ : state)
    {
        kernel (block.getDataPointer());
        benchmark::ClobberMemory();
    }

    state.SetItemsProcessed (state.iterations() * codeGenBenchBlockSize);
}

void codeGenBenchRunNative (benchmark::State& state, void (*kernel) (float*, int))
{
    auto samples = codeGenBenchSignal();

    for (auto _ : state)
    {
        kernel (samples.data(), codeGenBenchBlockSize);
        benchmark::ClobberMemory();
    }

    state.SetItemsProcessed (state.iterations() * codeGenBenchBlockSize);
}

void KernelGainJit (benchmark::State& state)
{
    codeGenBenchRunJit (state, "gain");
}

void KernelGainCpp (benchmark::State& state)
{
    codeGenBenchRunNative (state, codeGenBenchNative::gain);
}

void KernelLowpassJit (benchmark::State& state)
{
    codeGenBenchRunJit (state, "lowpass");
}

void KernelLowpassCpp (benchmark::State& state)
{
    codeGenBenchRunNative (state, codeGenBenchNative::lowpass);
}

void KernelBiquadJit (benchmark::State& state)
{
    codeGenBenchRunJit (state, "biquad");
}

void KernelBiquadCpp (benchmark::State& state)
{
    codeGenBenchRunNative (state, codeGenBenchNative::biquad);
}

void KernelClipJit (benchmark::State& state)
{
    codeGenBenchRunJit (state, "clip");
}

void KernelClipCpp (benchmark::State& state)
{
    codeGenBenchRunNative (state, codeGenBenchNative::clip);
}

BENCHMARK (KernelGainJit);
BENCHMARK (KernelGainCpp);
BENCHMARK (KernelLowpassJit);
BENCHMARK (KernelLowpassCpp);
BENCHMARK (KernelBiquadJit);
BENCHMARK (KernelBiquadCpp);
BENCHMARK (KernelClipJit);
BENCHMARK (KernelClipCpp);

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

void codeGenBenchRunTcc (benchmark::State& state, const char* name)
{
    auto* s = tcc_new();
    tcc_set_options (s, "-nostdlib");
    tcc_set_output_type (s, TCC_OUTPUT_MEMORY);
    auto ok = tcc_compile_string (s, codeGenBenchCKernels) == 0 && tcc_relocate (s, TCC_RELOCATE_AUTO) == 0;
    auto* kernel = ok ? reinterpret_cast<void (*) (float*, int)> (tcc_get_symbol (s, name)) : nullptr;

    if (kernel == nullptr)
        state.SkipWithError ("libtcc refused the kernels");
    else
        codeGenBenchRunNative (state, kernel);

    tcc_delete (s);
}

void KernelGainTcc (benchmark::State& state)
{
    codeGenBenchRunTcc (state, "gain");
}

void KernelLowpassTcc (benchmark::State& state)
{
    codeGenBenchRunTcc (state, "lowpass");
}

void KernelBiquadTcc (benchmark::State& state)
{
    codeGenBenchRunTcc (state, "biquad");
}

void KernelClipTcc (benchmark::State& state)
{
    codeGenBenchRunTcc (state, "clip");
}

BENCHMARK (KernelGainTcc);
BENCHMARK (KernelLowpassTcc);
BENCHMARK (KernelBiquadTcc);
BENCHMARK (KernelClipTcc);
#endif
} // namespace
