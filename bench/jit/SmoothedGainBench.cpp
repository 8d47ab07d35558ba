// A gain smoothed per sample over blocks of 512 samples: an sfloat advanced once per sample in
// the JIT language (its member calls inlined), beside
// juce::SmoothedValue<float> built by the C++ compiler at -O2 and the same smoother written in C
// for libtcc, in the same run. Each block sets a new target (0.25 and 1.0 in turn) that the
// smoother reaches after 256 samples, so half of every block ramps and half holds.
// Medians of 9 interleaved rounds on core 3 (ns per block): JIT 1566, juce::SmoothedValue at -O2
// 1432, libtcc 2201. The JIT runs at 1.09x the C++ (each step loads and stores the smoother's
// members through the object, where the C++ keeps them in registers across the loop).
// Run pinned with interleaved repetitions and compare the medians:
//   taskset -c 3 velmora_jit_bench --benchmark_filter=SmoothedGain --benchmark_repetitions=9
//     --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true

#include "jit/Compiler.h"
#include "jit/TypedValue.h"
#include "jit/XovaObjectDatabase.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <vector>

#include <benchmark/benchmark.h>

#if VELMORA_HAVE_LIBTCC
#include <libtcc.h>
#endif

namespace
{
using namespace xova::jit;

constexpr int smoothedGainBlockSize = 512;
constexpr int smoothedGainSteps = 256;
constexpr float smoothedGainTargets[2] = { 0.25f, 1.0f };

// prepare (1000, steps) gives that many steps.
const char* smoothedGainJitCode = "sfloat g;\n"
                                  "void prepare(double a, double b) { g.prepare(a, b); }\n"
                                  "void setGain(float v) { g.set(v); }\n"
                                  "void process(block b) { for (auto& s : b) { s *= g.advance(); } }\n";

const char* smoothedGainCCode = "typedef struct { float value, targetValue, delta, stepDivider; int numSteps, stepsToDo; } ramp;\n"
                                "ramp g;\n"
                                "void prepare(int steps) { g.numSteps = steps; g.stepDivider = 1.0f / (float) steps; }\n"
                                "void setGain(float v) {\n"
                                "    if (g.numSteps != 0) { g.stepsToDo = g.numSteps; g.targetValue = v; g.delta = (v - g.value) * g.stepDivider; }\n"
                                "    else { g.value = v; g.stepsToDo = 0; } }\n"
                                "static float advance(void) { float v = g.value;\n"
                                "    if (g.stepsToDo > 0) { --g.stepsToDo; g.value += g.delta; } return v; }\n"
                                "void process(float* d, int n) { for (int i = 0; i < n; ++i) d[i] *= advance(); }\n";

std::vector<float> smoothedGainSignal()
{
    std::vector<float> samples ((size_t) smoothedGainBlockSize);

    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = std::sin ((float) i * 0.05f);

    return samples;
}

void smoothedGainRunJit (benchmark::State& state, bool inlining)
{
    GlobalScope::Ptr global (new GlobalScope());

    if (inlining)
        global->addOptimization ("Inlining");

    Compiler compiler (*global);
    xova::XovaObjectDatabase::registerObjects (compiler);
    auto object = compiler.compileJitObject (smoothedGainJitCode);
    auto process = object.findFunction ("process");
    auto setGain = object.findFunction ("setGain");

    if (process.function == nullptr || setGain.function == nullptr)
    {
        state.SkipWithError (compiler.getErrorMessage().toRawUTF8());
        return;
    }

    object.findFunction ("prepare").call<void> (1000.0, (double) smoothedGainSteps);
    auto samples = smoothedGainSignal();
    auto block = xova::TypedValue::makeBlock (samples.data(), smoothedGainBlockSize);
    auto* kernel = reinterpret_cast<void (*) (void*)> (process.function);
    auto* set = reinterpret_cast<void (*) (float)> (setGain.function);
    auto round = 0;

    for (auto _ : state)
    {
        set (smoothedGainTargets[round++ & 1]);
        kernel (block.getDataPointer());
        benchmark::ClobberMemory();
    }

    state.SetItemsProcessed (state.iterations() * smoothedGainBlockSize);
}

void SmoothedGainJitInlined (benchmark::State& state)
{
    smoothedGainRunJit (state, true);
}

__attribute__ ((noinline, optimize ("O2"))) void smoothedGainJuce (juce::SmoothedValue<float>& gain, float* d, int n)
{
    for (int i = 0; i < n; ++i)
        d[i] *= gain.getNextValue();
}

void SmoothedGainCpp (benchmark::State& state)
{
    juce::SmoothedValue<float> gain;
    // A ramp of 256 samples at 1 kHz sampling is 0.256 s.
    gain.reset (1000.0, smoothedGainSteps / 1000.0);
    auto samples = smoothedGainSignal();
    auto round = 0;

    for (auto _ : state)
    {
        gain.setTargetValue (smoothedGainTargets[round++ & 1]);
        smoothedGainJuce (gain, samples.data(), smoothedGainBlockSize);
        benchmark::ClobberMemory();
    }

    state.SetItemsProcessed (state.iterations() * smoothedGainBlockSize);
}

BENCHMARK (SmoothedGainJitInlined);
BENCHMARK (SmoothedGainCpp);

#if VELMORA_HAVE_LIBTCC
void SmoothedGainTcc (benchmark::State& state)
{
    auto* s = tcc_new();
    // Nothing of the C library is needed, and Debian ships no libtcc1.a beside it.
    tcc_set_options (s, "-nostdlib");
    tcc_set_output_type (s, TCC_OUTPUT_MEMORY);
    auto ok = tcc_compile_string (s, smoothedGainCCode) == 0 && tcc_relocate (s, TCC_RELOCATE_AUTO) == 0;
    auto* prepare = ok ? reinterpret_cast<void (*) (int)> (tcc_get_symbol (s, "prepare")) : nullptr;
    auto* set = ok ? reinterpret_cast<void (*) (float)> (tcc_get_symbol (s, "setGain")) : nullptr;
    auto* kernel = ok ? reinterpret_cast<void (*) (float*, int)> (tcc_get_symbol (s, "process")) : nullptr;

    if (prepare == nullptr || set == nullptr || kernel == nullptr)
    {
        state.SkipWithError ("libtcc refused the smoother");
        tcc_delete (s);
        return;
    }

    prepare (smoothedGainSteps);
    auto samples = smoothedGainSignal();
    auto round = 0;

    for (auto _ : state)
    {
        set (smoothedGainTargets[round++ & 1]);
        kernel (samples.data(), smoothedGainBlockSize);
        benchmark::ClobberMemory();
    }

    state.SetItemsProcessed (state.iterations() * smoothedGainBlockSize);
    tcc_delete (s);
}

BENCHMARK (SmoothedGainTcc);
#endif
} // namespace
