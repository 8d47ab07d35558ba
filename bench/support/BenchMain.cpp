#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

// The main() of the benchmarks that build engine modules: the engine's services run timers, which
// need the toolkit's message thread.
int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
