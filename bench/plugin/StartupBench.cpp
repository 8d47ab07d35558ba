// Start-up and close of one plug-in instance: from the factory call to the first rendered block
// ("open_ms") and the processor's destruction ("close_ms"). The reference is the same processor
// built from an empty instrument (the engine's own fixed cost), and the toolkit's bare audio
// processor as the floor.
//
// The embedded instrument plays the demo piano when its samples are installed for the user who
// runs the benchmark (scripts/install-demo-samples.sh): the scratch HOME links to the same sample
// folder, so the sample map loads from the real monolith. Without them the label says so and the
// figures hold no sample-map load.

#include "plugin/FrontendProcessor.h"
#include "plugin/PluginFactory.h"
#include "resources/FrontendHandler.h"

#include <benchmark/benchmark.h>

namespace
{
/** A scratch HOME, so the first-run files of the instances don't touch the user's own; it links
    to the user's installed sample folder when there is one. */
struct ScratchHome
{
    ScratchHome()
    {
        previous = juce::SystemStats::getEnvironmentVariable ("HOME", {});
        const auto samples = tovel::FrontendHandler::getSampleFolderFromLinkFile();
        const auto settings = tovel::FrontendHandler::getAppDataDirectory().getChildFile ("GeneralSettings.xml");
        folder.createDirectory();
        setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);

        if (samples.getChildFile ("DemoPiano.ch1").existsAsFile())
        {
            hasDemoSamples = true;
            tovel::FrontendHandler::getAppDataDirectory().createDirectory();
            tovel::FrontendHandler::setSampleFolder (samples);

            if (settings.existsAsFile())
                settings.copyFileTo (tovel::FrontendHandler::getAppDataDirectory().getChildFile ("GeneralSettings.xml"));
        }
    }

    ~ScratchHome()
    {
        setenv ("HOME", previous.toRawUTF8(), 1);
        folder.deleteRecursively();
    }

    juce::File folder = juce::File::createTempFile ("velmora-bench-home");
    juce::String previous;
    bool hasDemoSamples = false;
};

void renderFirstBlock (juce::AudioProcessor& p)
{
    p.prepareToPlay (48000.0, 512);
    juce::AudioSampleBuffer out (2, 512);
    juce::MidiBuffer midi;
    out.clear();
    p.processBlock (out, midi);
    benchmark::DoNotOptimize (out.getReadPointer (0));
}

double now() { return juce::Time::getMillisecondCounterHiRes(); }

/** Times opening (construction to the first block) and closing apart. */
template <typename MakeProcessor>
void openAndClose (benchmark::State& state, MakeProcessor&& make)
{
    double openMs = 0.0, closeMs = 0.0;

    for (auto _ : state)
    {
        const double t0 = now();
        std::unique_ptr<juce::AudioProcessor> p (make());
        renderFirstBlock (*p);
        const double t1 = now();
        p = nullptr;
        const double t2 = now();
        openMs += t1 - t0;
        closeMs += t2 - t1;
    }

    const auto n = (double) juce::jmax ((int64_t) 1, (int64_t) state.iterations());
    state.counters["open_ms"] = openMs / n;
    state.counters["close_ms"] = closeMs / n;
}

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
    openAndClose (state, [] { return tovel::createVelmoraProcessor(); });
    state.SetLabel (home.hasDemoSamples ? "demo piano" : "no demo samples installed: no sample-map load");
}

void emptyInstrument (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    ScratchHome home;

    openAndClose (state, [] {
        auto empty = [] { return new juce::MemoryInputStream (nullptr, 0, false); };
        return new tovel::FrontendProcessor (juce::ValueTree ("Processor"), empty(), empty(), empty(), empty(), juce::ValueTree ("ExternalFiles"));
    });
}

void bareToolkitProcessor (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;

    openAndClose (state, [] { return new BareProcessor(); });
}
} // namespace

BENCHMARK (embeddedInstrument)->Unit (benchmark::kMillisecond);
BENCHMARK (emptyInstrument)->Unit (benchmark::kMillisecond);
BENCHMARK (bareToolkitProcessor)->Unit (benchmark::kMicrosecond);

BENCHMARK_MAIN();
