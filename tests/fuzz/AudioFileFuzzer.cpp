// Audio files a user picks, on every road one reaches the engine by: the sample of a loop
// player, the impulse response of a convolution effect and the file of an audio-file envelope,
// all in a real plug-in processor. Each input is written as a file, loaded by the three modules
// through the audio-file pool, played for two short blocks with a note, and unloaded.
#include "FuzzSupport.h"
#include "core/effects/EffectProcessorChain.h"
#include "core/modulation/ModulatorChain.h"
#include "core/synths/ModulatorSynthChain.h"
#include "plugin/EngineSetup.h"
#include "plugin/FrontendProcessor.h"
#include "tv_modules/effects/ConvolutionEffect.h"
#include "tv_modules/modulators/AudioFileEnvelope.h"
#include "tv_modules/synths/AudioLooper.h"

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
/** Short blocks: the roads are the same, the convolution's partitions and every block's work
    small. */
constexpr int blockSize = 64;

struct Engine
{
    Engine()
    {
        folder.getFolder().createDirectory();
        auto empty = [] { return new juce::MemoryInputStream (nullptr, 0, false); };
        processor = std::make_unique<FrontendProcessor> (juce::ValueTree ("Processor"), empty(), empty(), empty(), empty(), juce::ValueTree ("ExternalFiles"));

        looper = new AudioLooper (processor.get(), "Looper", 4);
        processor->getMainSynthChain()->getHandler()->add (looper, nullptr);
        envelope = new AudioFileEnvelope (processor.get(), "Envelope", Modulation::GainMode);
        looper->getGainChain()->getHandler()->add (envelope, nullptr);
        convolution = new ConvolutionEffect (processor.get(), "Reverb");
        processor->getMainSynthChain()->getEffectChain()->getHandler()->add (convolution, nullptr);
        processor->prepareToPlay (44100.0, blockSize);
    }

    AudioSampleProcessor* road (int index) const
    {
        AudioSampleProcessor* roads[] = { looper, convolution, envelope };
        return roads[index];
    }

    test::ScopedTemporaryFolder folder { "velmora-fuzz-audio" };
    std::unique_ptr<FrontendProcessor> processor;
    AudioLooper* looper = nullptr;
    AudioFileEnvelope* envelope = nullptr;
    ConvolutionEffect* convolution = nullptr;
};

Engine& getEngine()
{
    static auto* engine = new Engine(); // lives until the process ends
    return *engine;
}

juce::MemoryBlock writeWith (juce::AudioFormat& format, int numChannels, int bits, const juce::StringPairArray& metadata)
{
    juce::AudioBuffer<float> audio (numChannels, 600);

    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.setSample (c, i, 0.5f * std::sin ((float) i * 0.05f * (float) (c + 1)));

    juce::MemoryBlock bytes;

    {
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (new juce::MemoryOutputStream (bytes, false), 44100.0, (unsigned int) numChannels, bits, metadata, 0));

        if (writer == nullptr)
            return {};

        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }

    return bytes;
}

std::vector<juce::MemoryBlock> makeSeeds()
{
    // Loop points and cue labels give the readers' metadata chunks ("smpl", "cue ", "LIST").
    juce::StringPairArray loop;
    loop.set ("NumSampleLoops", "1");
    loop.set ("Loop0Start", "100");
    loop.set ("Loop0End", "500");
    loop.set ("Loop0Type", "0");
    loop.set ("NumCuePoints", "1");
    loop.set ("Cue0Identifier", "1");
    loop.set ("Cue0Offset", "50");
    loop.set ("NumCueLabels", "1");
    loop.set ("CueLabel0Identifier", "1");
    loop.set ("CueLabel0Text", "start");

    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    return { writeWith (wav, 2, 16, loop), writeWith (wav, 1, 24, {}), writeWith (aiff, 2, 16, loop), writeWith (flac, 1, 16, {}) };
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzz::getEnvironment();
    getEngine();

    // Stop the engine's threads before the toolkit's statics go, as a host unloading the plug-in
    // would.
    std::atexit ([] { getEngine().processor.reset(); });

    fuzz::writeSeedsIfAsked (makeSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& engine = getEngine();

    // A new name for every input: the pool knows a file by its path and may still cache the
    // last one.
    static int counter = 0;
    const auto file = engine.folder.getChildFile ("Input" + juce::String (counter++) + ".wav");

    {
        // Written in place: the toolkit's replaceWithData goes through a temporary file and a
        // rename, a third of the file work of an input.
        juce::FileOutputStream out (file);

        if (! out.openedOk() || ! out.write (data, size))
            return 0;
    }

    for (int i = 0; i < 3; ++i)
        engine.road (i)->setLoadedFile (file.getFullPathName());

    juce::AudioBuffer<float> out (2, blockSize);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);

    for (int block = 0; block < 2; ++block)
    {
        engine.processor->processBlock (out, midi);
        midi.clear();
    }

    for (int i = 0; i < 3; ++i)
        engine.road (i)->setLoadedFile ({});

    fuzz::pumpMessages();
    file.deleteFile();
    return 0;
}
