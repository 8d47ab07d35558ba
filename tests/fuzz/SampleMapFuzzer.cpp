// Sample maps with hostile properties: the input is a sample map's XML (through the one parse
// function), loaded into a sampler over a small monolith the writer made; then the preload
// changes, as a host's preset or state would change it.
#include "FuzzSupport.h"
#include "core/controller/SampleManager.h"
#include "resources/FrontendHandler.h"
#include "resources/ResourcesSetup.h"
#include "sampler/ModulatorSampler.h"
#include "sampler/SampleMap.h"
#include "sampler/SamplerSetup.h"
#include "support/TestMainController.h"
#include "support/sampler/MonolithWriter.h"
#include "tools/SafeXml.h"
#include "tv_modules/ModuleSetup.h"

using namespace velmora;
using namespace tovel;

namespace velmora::test
{
void installTestServices (tovel::MainController& mc)
{
    tovel::SamplerSetup::registerTypes();
    tovel::ModuleSetup::registerTypes();
    tovel::ResourcesSetup::installServices (mc);
}
} // namespace velmora::test

namespace
{
const juce::String mapId ("Fuzz");

juce::AudioBuffer<float> makeTake (int numSamples, float frequency)
{
    juce::AudioBuffer<float> b (2, numSamples);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < numSamples; ++i)
            b.setSample (c, i, 0.5f * std::sin ((float) i * frequency * (float) (c + 1)));

    return b;
}

struct Engine
{
    Engine()
    {
        folder.getFolder().createDirectory();
        FrontendHandler::setSampleFolder (folder.getFolder());
        map = test::writeMonolithMap (folder.getFolder(), mapId, { { makeTake (3000, 0.01f), makeTake (5000, 0.02f) } });
        sampler = std::make_unique<ModulatorSampler> (&mc, "Sampler", 4);
    }

    test::ScopedTemporaryFolder folder { "velmora-fuzz-samples" };
    test::TestMainController mc;
    juce::ValueTree map;
    std::unique_ptr<ModulatorSampler> sampler;
};

Engine& getEngine()
{
    static auto* engine = new Engine(); // lives until the process ends
    return *engine;
}

std::vector<juce::MemoryBlock> makeSeeds()
{
    auto map = getEngine().map.createCopy();
    std::vector<juce::MemoryBlock> seeds;

    auto add = [&seeds] (const juce::ValueTree& tree) {
        const auto text = tree.createXml()->toString();
        seeds.emplace_back (text.toRawUTF8(), text.getNumBytesAsUTF8());
    };

    add (map);

    // The same map with a loop and a crossfade, and with start modulation.
    auto looped = map.createCopy();
    auto s = looped.getChild (0);
    s.setProperty ("LoopEnabled", 1, nullptr);
    s.setProperty ("LoopStart", 1000, nullptr);
    s.setProperty ("LoopEnd", 2500, nullptr);
    s.setProperty ("LoopXFade", 300, nullptr);
    s.setProperty ("SampleStartMod", 200, nullptr);
    looped.getChild (1).setProperty ("SampleEnd", 4000, nullptr);
    add (looped);
    return seeds;
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzz::getEnvironment();
    getEngine();
    fuzz::writeSeedsIfAsked (makeSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto parsed = SafeXml::parse (data, size);

    if (parsed.xml == nullptr)
        return 0;

    auto tree = juce::ValueTree::fromXml (*parsed.xml);

    // The map reads the writer's monolith whatever it names, so the loaders are reached.
    tree.setProperty ("ID", mapId, nullptr);
    tree.setProperty ("MonolithReference", mapId, nullptr);

    auto& engine = getEngine();
    auto& sampler = *engine.sampler;
    sampler.getSampleMap()->load (tree);

    const auto preload = size % 3 == 0 ? -1.0f : (float) (4096 * (int) (size % 5));
    sampler.setAttribute (ModulatorSampler::PreloadSize, preload, juce::dontSendNotification);

    sampler.getSampleMap()->clear (juce::dontSendNotification);
    fuzz::pumpMessages();
    return 0;
}
