#include "SamplerTestHelpers.h"

#include "core/controller/SampleManager.h"
#include "resources/FrontendHandler.h"
#include "resources/PoolCollection.h"
#include "sampler/codec/TovelLosslessAudioFormat.h"

namespace velmora::test::sampler
{

SamplerContext::SamplerContext()
{
    tovel::FrontendHandler::setSampleFolder (samples.getFolder());
    sampler = makeSampler();
}

SamplerContext::~SamplerContext()
{
    sampler = nullptr;
}

std::unique_ptr<tovel::ModulatorSampler> SamplerContext::makeSampler (const juce::String& id)
{
    return std::make_unique<tovel::ModulatorSampler> (&mc, id, 8);
}

tovel::ModulatorSamplerSoundPool& SamplerContext::getPool()
{
    return *dynamic_cast<tovel::ModulatorSamplerSoundPool*> (tovel::PoolCollection::getProjectPoolCollection (&mc)->getPoolBase (tovel::FileHandlerBase::Samples));
}

std::vector<tovel::ModulatorSamplerSound::Ptr> SamplerContext::getSounds (tovel::ModulatorSampler* s) const
{
    std::vector<tovel::ModulatorSamplerSound::Ptr> result;
    tovel::ModulatorSampler::SoundIterator iter (s != nullptr ? s : sampler.get());

    while (auto sound = iter.getNextSound())
        result.push_back (sound);

    return result;
}

std::vector<juce::int64> writeMonolithFile (const juce::File& file, const std::vector<juce::AudioBuffer<float>>& samples)
{
    std::vector<juce::int64> offsets;
    file.deleteFile();
    mulc::TovelLosslessAudioFormat format;
    auto out = file.createOutputStream();
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (out.release(), 44100.0, (unsigned int) samples.front().getNumChannels(), 16, {}, 0));
    juce::int64 position = 0;

    for (const auto& s : samples)
    {
        offsets.push_back (position);
        writer->writeFromAudioSampleBuffer (s, 0, s.getNumSamples());
        position += (s.getNumSamples() + 4095) / 4096 * 4096;
    }

    return offsets;
}

juce::ValueTree makeMonolithSample (const juce::String& fileName, juce::int64 offset, juce::int64 length, int numMics)
{
    juce::ValueTree s ("sample");
    s.setProperty ("FileName", fileName, nullptr);
    s.setProperty ("Root", 60, nullptr);
    s.setProperty ("LoKey", 0, nullptr);
    s.setProperty ("HiKey", 127, nullptr);
    s.setProperty ("MonolithOffset", offset, nullptr);
    s.setProperty ("MonolithLength", length, nullptr);
    s.setProperty ("SampleRate", 44100.0, nullptr);

    for (int m = 0; m < numMics; ++m)
    {
        juce::ValueTree mic ("file");
        mic.setProperty ("FileName", fileName.upToLastOccurrenceOf (".", false, false) + "_mic" + juce::String (m + 1) + ".wav", nullptr);
        s.appendChild (mic, nullptr);
    }

    return s;
}

juce::AudioBuffer<float> preloadAsFloat (tovel::StreamingSamplerSound& sound)
{
    auto& preload = sound.getPreloadBuffer();
    juce::AudioBuffer<float> result (2, preload.getNumSamples());
    result.clear();

    if (preload.isFloatingPoint())
    {
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::copy (result.getWritePointer (c), preload.getFloatChannel (juce::jmin (c, preload.getNumChannels() - 1)),
                                               preload.getNumSamples());
    }
    else
    {
        float* outs[2] = {result.getWritePointer (0), result.getWritePointer (1)};
        preload.convertToFloatWithNormalisation (outs, 2, 0, preload.getNumSamples());
    }

    return result;
}

} // namespace velmora::test::sampler
