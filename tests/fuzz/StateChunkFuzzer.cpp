// Host state chunks through a real plug-in processor: its master chain holds a sampler (over a
// small monolith the writer made) that the instrument registered for saving, so a chunk reaches
// the module restore, the sample map inside it and the sampler's attributes.
#include "FuzzSupport.h"
#include "core/controller/UserPresetHandler.h"
#include "core/synths/ModulatorSynthChain.h"
#include "plugin/EngineSetup.h"
#include "plugin/FrontendProcessor.h"
#include "resources/FrontendHandler.h"
#include "sampler/ModulatorSampler.h"
#include "sampler/SampleMap.h"
#include "support/TestMainController.h"
#include "support/sampler/MonolithWriter.h"

#include <cstdlib>

using namespace velmora;
using namespace tovel;

namespace velmora::test
{
void installTestServices (tovel::MainController& mc)
{
    tovel::EngineSetup::installAllServices (mc);
}
} // namespace velmora::test

namespace
{
juce::AudioBuffer<float> makeTake (int numSamples)
{
    juce::AudioBuffer<float> b (2, numSamples);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < numSamples; ++i)
            b.setSample (c, i, 0.5f * std::sin ((float) i * 0.01f * (float) (c + 1)));

    return b;
}

struct Engine
{
    Engine()
    {
        folder.getFolder().createDirectory();
        FrontendHandler::setSampleFolder (folder.getFolder());
        auto empty = [] { return new juce::MemoryInputStream (nullptr, 0, false); };
        processor = std::make_unique<FrontendProcessor> (juce::ValueTree ("Processor"), empty(), empty(), empty(), empty(), juce::ValueTree ("ExternalFiles"));

        sampler = new ModulatorSampler (processor.get(), "Sampler", 4);
        processor->getMainSynthChain()->getHandler()->add (sampler, nullptr);
        processor->getUserPresetHandler().addModuleStateToUserPreset ("Sampler");

        const auto map = test::writeMonolithMap (folder.getFolder(), "Fuzz", { { makeTake (3000), makeTake (2000) } });
        sampler->getSampleMap()->loadEmbeddedValueTree (map);
        processor->prepareToPlay (44100.0, 512);
    }

    test::ScopedTemporaryFolder folder { "velmora-fuzz-chunk" };
    std::unique_ptr<FrontendProcessor> processor;
    ModulatorSampler* sampler = nullptr;
};

Engine& getEngine()
{
    static auto* engine = new Engine(); // lives until the process ends
    return *engine;
}

std::vector<juce::MemoryBlock> makeSeeds()
{
    juce::MemoryBlock chunk;
    getEngine().processor->getStateInformation (chunk);
    return { chunk };
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzz::getEnvironment();
    getEngine();

    // The engine's loading thread may still run a job the last input queued (a voice rebuild)
    // when the fuzzer exits: stop it before the toolkit's statics go, as a host unloading the
    // plug-in would.
    std::atexit ([] { getEngine().processor.reset(); });

    fuzz::writeSeedsIfAsked (makeSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& engine = getEngine();
    engine.processor->setStateInformation (data, (int) juce::jmin (size, (size_t) std::numeric_limits<int>::max()));

    // One block with a note, as a host plays after restoring.
    juce::AudioBuffer<float> out (2, 256);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    engine.processor->processBlock (out, midi);

    fuzz::pumpMessages();
    return 0;
}
