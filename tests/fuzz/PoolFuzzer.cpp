// Pool files (the embedded audio, image, sample-map and MIDI resources): the input is a pool file
// as the project's pool writer makes it; the first byte picks the pool it is restored into,
// then every item is loaded.
#include "FuzzSupport.h"
#include "core/controller/SampleManager.h"
#include "resources/FrontendHandler.h"
#include "resources/PoolCollection.h"
#include "resources/PoolDataProvider.h"
#include "resources/ResourcesSetup.h"
#include "support/TestMainController.h"

using namespace velmora;
using namespace tovel;

namespace velmora::test
{
void installTestServices (tovel::MainController& mc)
{
    tovel::ResourcesSetup::installServices (mc);
}
} // namespace velmora::test

namespace
{
using Ref = PoolHelpers::Reference;
using FT = FileHandlerBase;

struct Engine
{
    test::TestMainController mc;
    PoolCollection& pools() { return *mc.getSampleManager().getProjectHandler().getPoolCollection(); }
};

// Built on the first call, which LLVMFuzzerInitialize makes, so no input pays for the setup. The
// pools are therefore shared by all inputs, and restoreAndLoad has to empty them.
Engine& getEngine()
{
    static auto* engine = new Engine(); // lives until the process ends
    return *engine;
}

// Puts the selector byte in front of the pool file; LLVMFuzzerTestOneInput takes it off again and
// passes on the rest from data + 1.
juce::MemoryBlock writePool (PoolBase& pool, char selector)
{
    juce::MemoryBlock file (&selector, 1);
    juce::MemoryBlock body;
    // The stream is handed over. JUCE trims the block to the bytes written when the stream is
    // flushed or destroyed, so body is read after this call.
    pool.getDataProvider()->writePool (std::make_unique<juce::MemoryOutputStream> (body, false), nullptr);
    file.append (body.getData(), body.getSize());
    return file;
}

std::vector<juce::MemoryBlock> makeSeeds()
{
    auto& engine = getEngine();
    auto& pools = engine.pools();
    test::ScopedTemporaryFolder folder ("velmora-fuzz-pool");

    // A sample map, a small PNG, a short stereo WAV and a MIDI file, loaded from files.
    juce::ValueTree map ("samplemap");
    map.setProperty ("ID", "Seed", nullptr);
    // No a.wav is written to the folder; the map just carries the reference as text.
    map.appendChild (juce::ValueTree ("sample").setProperty ("FileName", "{PROJECT_FOLDER}a.wav", nullptr), nullptr);
    const auto mapFile = folder.getChildFile ("Seed.xml");
    map.createXml()->writeTo (mapFile);

    juce::Image image (juce::Image::ARGB, 12, 9, true);
    image.setPixelAt (3, 4, juce::Colours::red);
    const auto png = folder.getChildFile ("knob.png");
    {
        // The inner block closes the stream, so the whole image is on disk before the pool loads
        // it. The WAV and MIDI files below are written the same way.
        juce::FileOutputStream out (png);
        juce::PNGImageFormat().writeImageToStream (image, out);
    }

    juce::AudioBuffer<float> audio (2, 600);

    for (int i = 0; i < 600; ++i)
        audio.setSample (i % 2, i, std::sin ((float) i * 0.05f));

    const auto wav = folder.getChildFile ("loop.wav");
    {
        // The writer owns the file stream, and its destructor completes the WAV header and closes
        // the file.
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (new juce::FileOutputStream (wav), 44100.0, 2, 16, {}, 0));
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }

    juce::MidiFile midi;
    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0.0);
    track.addEvent (juce::MidiMessage::noteOff (1, 60), 480.0);
    midi.addTrack (track);
    const auto mid = folder.getChildFile ("groove.mid");
    {
        juce::FileOutputStream out (mid);
        midi.writeTo (out, 1);
    }

    pools.getImagePool()->setUseSharedCache (false);
    // The four handles stay in scope until the return, so the loaded entries are still held while
    // writePool runs.
    const auto h1 = pools.getSampleMapPool()->loadFromReference (Ref (&engine.mc, mapFile.getFullPathName(), FT::SampleMaps), LoadStrong);
    const auto h2 = pools.getImagePool()->loadFromReference (Ref (&engine.mc, png.getFullPathName(), FT::Images), LoadStrong);
    const auto h3 = pools.getAudioSampleBufferPool()->loadFromReference (Ref (&engine.mc, wav.getFullPathName(), FT::AudioFiles), LoadStrong);
    const auto h4 = pools.getMidiFilePool()->loadFromReference (Ref (&engine.mc, mid.getFullPathName(), FT::MidiFiles), LoadStrong);

    // The selectors must match the switch in LLVMFuzzerTestOneInput, or a seed would be restored
    // into a pool of another type.
    return { writePool (*pools.getAudioSampleBufferPool(), 0), writePool (*pools.getImagePool(), 1),
             writePool (*pools.getSampleMapPool(), 2), writePool (*pools.getMidiFilePool(), 3) };
}

// The order matters: the provider needs the pool file before the items can be loaded from it, and
// clearing the entries last keeps them from the next input.
template <class Pool>
void restoreAndLoad (Pool& pool, const uint8_t* data, size_t size)
{
    // The provider takes the stream over and may keep it after this call, while the fuzzer's data
    // is valid only during it, so the stream makes its own copy (the last argument).
    pool.getDataProvider()->restorePool (std::make_unique<juce::MemoryInputStream> (data, size, true));
    pool.loadAllFilesFromDataProvider();
    pool.clearEntries();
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
    if (size < 1)
        return 0;

    auto& pools = getEngine().pools();
    // Set for each input as well, since makeSeeds runs only when seeds are asked for.
    pools.getImagePool()->setUseSharedCache (false);

    // The remainder makes every byte a valid choice: 6 gives 2, the sample map pool, and 7 gives
    // 3, the MIDI pool. A one-byte input restores an empty file.
    switch (data[0] % 4)
    {
        case 0: restoreAndLoad (*pools.getAudioSampleBufferPool(), data + 1, size - 1); break;
        case 1: restoreAndLoad (*pools.getImagePool(), data + 1, size - 1); break;
        case 2: restoreAndLoad (*pools.getSampleMapPool(), data + 1, size - 1); break;
        default: restoreAndLoad (*pools.getMidiFilePool(), data + 1, size - 1); break;
    }

    fuzz::pumpMessages();
    return 0;
}
