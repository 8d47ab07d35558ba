// Start-up of one plug-in instance: from the factory call to the first rendered block. The
// reference is the same processor built from an empty instrument (the engine's own fixed cost),
// and the toolkit's bare audio processor as the floor.

#include "core/plugin/FrontendProcessor.h"
#include "core/plugin/PluginFactory.h"
#include "resources/FrontendHandler.h"

#include <benchmark/benchmark.h>

namespace
{
/** A scratch HOME, so the first-run files of the instances don't touch the user's own. */
struct ScratchHome
{
    ScratchHome()
    {
        // Read before setenv replaces it, because the destructor puts this value back.
        previous = juce::SystemStats::getEnvironmentVariable ("HOME", {});
        folder.createDirectory();
        setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~ScratchHome()
    {
        // HOME goes back first, so it never names a folder that has already been deleted.
        setenv ("HOME", previous.toRawUTF8(), 1);
        folder.deleteRecursively();
    }

    // createTempFile only picks an unused name; the constructor makes the directory.
    juce::File folder = juce::File::createTempFile ("velmora-bench-home");
    juce::String previous;
};

// Each benchmark ends its pass with this call, so all three pay for the same buffer allocation and
// differ in the processor they build.
void renderFirstBlock (juce::AudioProcessor& p)
{
    p.prepareToPlay (48000.0, 512);
    juce::AudioSampleBuffer out (2, 512);
    juce::MidiBuffer midi;
    // A new buffer's samples are uninitialised, so without this the processor could be handed
    // garbage as input.
    out.clear();
    p.processBlock (out, midi);
    benchmark::DoNotOptimize (out.getReadPointer (0));
}

// The overrides do the least the base class allows: clearing the block is the only audio work. The
// one stereo output bus matches the two-channel buffer of renderFirstBlock.
struct BareProcessor : public juce::AudioProcessor
{
    BareProcessor() : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)) {}
    const juce::String getName() const override { return "bare"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioSampleBuffer& b, juce::MidiBuffer&) override { b.clear(); }
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
};

void embeddedInstrument (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    ScratchHome home;

    for (auto _ : state)
    {
        // p is destroyed at the end of each pass, so the time also covers tearing the processor
        // down. home outlives it, so HOME still points to the scratch folder during that.
        std::unique_ptr<juce::AudioProcessor> p (tovel::createVelmoraProcessor());
        renderFirstBlock (*p);
    }
}

void emptyInstrument (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    ScratchHome home;

    for (auto _ : state)
    {
        // Each call makes a new zero-length stream, so the four arguments are separate objects.
        auto empty = [] { return new juce::MemoryInputStream (nullptr, 0, false); };
        tovel::FrontendProcessor p (juce::ValueTree ("Processor"), empty(), empty(), empty(), empty(), juce::ValueTree ("ExternalFiles"));
        renderFirstBlock (p);
    }
}

void bareToolkitProcessor (benchmark::State& state)
{
    // No scratch HOME here, as BareProcessor touches no files.
    juce::ScopedJuceInitialiser_GUI juce;

    for (auto _ : state)
    {
        BareProcessor p;
        renderFirstBlock (p);
    }
}
} // namespace

BENCHMARK (embeddedInstrument)->Unit (benchmark::kMillisecond);
BENCHMARK (emptyInstrument)->Unit (benchmark::kMillisecond);
// Reported in microseconds, the other two in milliseconds: 500 here equals 0.5 there.
BENCHMARK (bareToolkitProcessor)->Unit (benchmark::kMicrosecond);

BENCHMARK_MAIN();
