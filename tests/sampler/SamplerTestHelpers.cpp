/*
 * Sets up a controller with one sampler whose files live in a temporary folder, and turns loaded
 * sounds into float data that tests can compare. The folder has to be registered before the first
 * sampler is made, and makeSampler adds further samplers on the same controller, which share it.
 */
#include "SamplerTestHelpers.h"

#include "core/controller/SampleManager.h"
#include "resources/FrontendHandler.h"
#include "resources/PoolCollection.h"

namespace velmora::test::sampler
{

SamplerContext::SamplerContext()
{
    tovel::FrontendHandler::setSampleFolder (samples.getFolder());
    sampler = makeSampler();
}

SamplerContext::~SamplerContext()
{
    // The sampler holds a pointer to mc, so it goes while the controller is whole.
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
    // Null stands for the context's own sampler.
    tovel::ModulatorSampler::SoundIterator iter (s != nullptr ? s : sampler.get());

    while (auto sound = iter.getNextSound())
        result.push_back (sound);

    return result;
}

juce::AudioBuffer<float> preloadAsFloat (tovel::StreamingSamplerSound& sound)
{
    auto& preload = sound.getPreloadBuffer();
    juce::AudioBuffer<float> result (2, preload.getNumSamples());
    result.clear();

    if (preload.isFloatingPoint())
    {
        // A mono preload fills both outputs: with one channel, c = 1 is held to channel 0.
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::copy (result.getWritePointer (c), preload.getFloatChannel (juce::jmin (c, preload.getNumChannels() - 1)),
                                               preload.getNumSamples());
    }
    else
    {
        float* outs[2] = { result.getWritePointer (0), result.getWritePointer (1) };
        preload.convertToFloatWithNormalisation (outs, 2, 0, preload.getNumSamples());
    }

    return result;
}

} // namespace velmora::test::sampler
