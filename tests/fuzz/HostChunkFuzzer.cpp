// Host state chunks through the real FrontendProcessor::setStateInformation of the embedded
// instrument (the demo piano: its interface script, its sampler and envelope), with the demo's
// sound modules registered for saving, so a chunk reaches the chunk checks, the module restore
// of a sampler over a sample map whose samples are missing, the interface values, the MIDI
// automation and the MPE data. A block with a note follows each restore, as a host plays.
#include "FuzzSupport.h"
#include "core/controller/SampleManager.h"
#include "core/controller/UserPresetHandler.h"
#include "core/synths/ModulatorSynthChain.h"
#include "core/threading/LockFreeDispatcher.h"
#include "plugin/EngineSetup.h"
#include "plugin/FrontendProcessor.h"
#include "plugin/PluginFactory.h"
#include "tv_modules/midi/MidiControllerAutomationHandler.h"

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
struct Engine
{
    Engine()
    {
        processor.reset (dynamic_cast<FrontendProcessor*> (createProcessorFromData (EmbeddedInstrumentData::fromLibrary())));

        if (processor == nullptr)
        {
            std::fprintf (stderr, "the embedded instrument did not start\n");
            std::abort();
        }

        for (const auto* id : { "Sampler", "DefaultEnvelope" })
            processor->getUserPresetHandler().addModuleStateToUserPreset (id);

        processor->prepareToPlay (44100.0, 512);
    }

    std::unique_ptr<FrontendProcessor> processor;
};

Engine& getEngine()
{
    static auto* engine = new Engine(); // lives until the process ends
    return *engine;
}

std::vector<juce::MemoryBlock> makeSeeds()
{
    auto& processor = *getEngine().processor;
    juce::MemoryBlock plain;
    processor.getStateInformation (plain);

    // The same state with MPE on, then with a learned controller and a fixed tempo as well,
    // set as a user would.
    processor.getMidiControlAutomationHandler().getMPEData().setEnabled (true);
    juce::MemoryBlock mpe;
    processor.getStateInformation (mpe);

    processor.getMidiControlAutomationHandler().armLearning (processor.getMainSynthChain(), ModulatorSynth::Balance, { -1.0, 1.0 });
    juce::AudioBuffer<float> out (2, 256);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 21, 64), 0);
    processor.processBlock (out, midi);
    processor.setFixedTempo (93.0);
    juce::MemoryBlock changed;
    processor.getStateInformation (changed);
    return { plain, mpe, changed };
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzz::getEnvironment();
    getEngine();

    // The loading thread may still run a job the last input queued when the fuzzer exits: stop
    // it before the toolkit's statics go, as a host unloading the plug-in would.
    std::atexit ([] { getEngine().processor.reset(); });

    fuzz::writeSeedsIfAsked (makeSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& engine = getEngine();
    engine.processor->setStateInformation (data, (int) juce::jmin (size, (size_t) std::numeric_limits<int>::max()));

    juce::AudioBuffer<float> out (2, 256);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    engine.processor->processBlock (out, midi);
    midi.clear();
    midi.addEvent (juce::MidiMessage::noteOff (1, 60), 10);
    engine.processor->processBlock (out, midi);

    // As a host plays on after a restore: the loading thread applies what the restore left it,
    // then the message thread deletes the modules it replaced. Restores back to back without
    // this only pile up that work (and its memory) while the fuzzer outruns the two threads.
    auto& sampleManager = engine.processor->getSampleManager();
    const auto deadline = juce::Time::getMillisecondCounter() + 2000;
    midi.clear();

    while ((sampleManager.hasPendingFunctions() || sampleManager.isPreloading()) && juce::Time::getMillisecondCounter() < deadline)
    {
        engine.processor->processBlock (out, midi);
        fuzz::pumpMessages();
        juce::Thread::sleep (1);
    }

    engine.processor->processBlock (out, midi);
    engine.processor->getLockFreeDispatcher().timerCallback();
    fuzz::pumpMessages();
    return 0;
}
