// One-line expressions: nanoseconds per evaluate of "Math.sin(input) * 0.5 + 0.5" through the
// JIT, beside the same formula built by the C++ compiler at -O2 and by libtcc (Debian
// libtcc-dev), in the same run. Each call takes the next of 1024 inputs, so none is folded.
// Medians of 9 interleaved rounds on core 3 (ns per call, CPU time; JIT / C++ -O2 / libtcc):
// 12.9 / 11.4 / 12.0. All three spend most of it in the sine; the JIT's code is the call of
// the engine's sine, one mulsd and one addsd, so its extra nanosecond is the calls around it
// (through the description, then into the engine's sine).
// Run pinned with interleaved repetitions and compare the medians:
//   taskset -c 3 velmora_jit_bench --benchmark_filter=Expression --benchmark_repetitions=9
//     --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true

#include "jit/JitExpression.h"

#include <cmath>

#include <benchmark/benchmark.h>

#if VELMORA_HAVE_LIBTCC
#include <libtcc.h>
#endif

namespace
{
const char* expressionBenchFormula = "Math.sin(input) * 0.5 + 0.5";

__attribute__ ((noinline, optimize ("O2"))) double expressionBenchNative (double input)
{
    return std::sin (input) * 0.5 + 0.5;
}

/** Calls the function once per iteration over a ramp of inputs in [0, 1). */
template <typename Function>
void expressionBenchRun (benchmark::State& state, Function&& f)
{
    int i = 0;
    double sum = 0.0;

    for (auto _ : state)
    {
        sum += f ((double) (i & 1023) * (1.0 / 1024.0));
        ++i;
    }

    benchmark::DoNotOptimize (sum);
    state.SetItemsProcessed (state.iterations());
}

void ExpressionEvaluateJit (benchmark::State& state)
{
    // The expression's scope delivers console output on the message thread: this one.
    static juce::ScopedJuceInitialiser_GUI toolkit;
    xova::JitExpression::Ptr expression (new xova::JitExpression (expressionBenchFormula, nullptr));

    if (! expression->isCompiled())
    {
        state.SkipWithError (expression->getErrorText().toRawUTF8());
        return;
    }

    auto& e = *expression;
    expressionBenchRun (state, [&e] (double x) { return e.evaluate (x); });
}

void ExpressionEvaluateCpp (benchmark::State& state)
{
    expressionBenchRun (state, expressionBenchNative);
}

BENCHMARK (ExpressionEvaluateJit);
BENCHMARK (ExpressionEvaluateCpp);

#if VELMORA_HAVE_LIBTCC
void ExpressionEvaluateTcc (benchmark::State& state)
{
    auto* s = tcc_new();
    // Without the C library (Debian ships no libtcc1.a beside it): sin is handed over by hand.
    tcc_set_options (s, "-nostdlib");
    tcc_set_output_type (s, TCC_OUTPUT_MEMORY);
    using Sine = double (*) (double);
    tcc_add_symbol (s, "sin", reinterpret_cast<const void*> (static_cast<Sine> (&std::sin)));

    auto ok = tcc_compile_string (s, "double sin(double);\n"
                                     "double get(double input) { return sin(input) * 0.5 + 0.5; }\n") == 0 &&
              tcc_relocate (s, TCC_RELOCATE_AUTO) == 0;
    auto* get = ok ? reinterpret_cast<double (*) (double)> (tcc_get_symbol (s, "get")) : nullptr;

    if (get == nullptr)
        state.SkipWithError ("libtcc refused the formula");
    else
        expressionBenchRun (state, get);

    tcc_delete (s);
}

BENCHMARK (ExpressionEvaluateTcc);
#endif
} // namespace
