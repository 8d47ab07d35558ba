// Console.print on the thread that runs compiled code beside posting the same value to the
// message thread with juce::MessageManager::callAsync, in the same run. Between batches (not
// timed) the message thread delivers what was posted, so neither queue grows or fills.

#include "jit/ConsoleFunctions.h"
#include "jit/GlobalScope.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
using namespace xova::jit;

constexpr int printsPerBatch = 256;

/** The benchmark thread becomes the message thread. */
void initialiseToolkit()
{
    static juce::ScopedJuceInitialiser_GUI toolkit;
}

/** Runs the message loop until everything posted before the call was delivered. */
void deliverPostedMessages()
{
    bool reached = false;
    juce::MessageManager::callAsync ([&reached] { reached = true; });

    while (! reached)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
}

void setTimePerPrint (benchmark::State& state)
{
    state.SetItemsProcessed (state.iterations() * printsPerBatch);
    state.counters["time_per_print"] = benchmark::Counter ((double) (state.iterations() * printsPerBatch),
                                                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void ConsolePrint (benchmark::State& state)
{
    initialiseToolkit();
    GlobalScope scope;
    auto& console = *scope.getConsole();
    auto& f = *console.getFunction (1);
    auto print = reinterpret_cast<double (*) (void*, double)> (f.function);
    double value = 0.25;

    for (auto _ : state)
    {
        for (int i = 0; i < printsPerBatch; ++i)
            benchmark::DoNotOptimize (print (f.objectPtr, value));

        state.PauseTiming();
        console.deliverPendingMessages();
        state.ResumeTiming();
    }

    setTimePerPrint (state);
    state.counters["dropped"] = console.getNumDropped();
}

void CallAsyncReference (benchmark::State& state)
{
    initialiseToolkit();
    double value = 0.25;

    for (auto _ : state)
    {
        for (int i = 0; i < printsPerBatch; ++i)
            juce::MessageManager::callAsync ([value] { benchmark::DoNotOptimize (value); });

        state.PauseTiming();
        deliverPostedMessages();
        state.ResumeTiming();
    }

    setTimePerPrint (state);
}
} // namespace

BENCHMARK (ConsolePrint);
BENCHMARK (CallAsyncReference);
