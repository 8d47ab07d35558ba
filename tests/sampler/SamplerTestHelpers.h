#pragma once

#include "support/TemporaryHome.h"
#include "support/TestProcessors.h"
#include "support/sampler/MonolithWriter.h"
#include "support/sampler/SampleMapBuilder.h"

#include "sampler/ModulatorSampler.h"
#include "sampler/ModulatorSamplerSound.h"
#include "sampler/ModulatorSamplerSoundPool.h"
#include "sampler/SampleMap.h"

#include <vector>

namespace velmora::test::sampler
{

/** A main controller whose sample folder (through the link file) is a fresh temporary folder,
    and a sampler on it. */
struct SamplerContext
{
    SamplerContext();
    ~SamplerContext();

    /** Another sampler on the same controller. */
    std::unique_ptr<tovel::ModulatorSampler> makeSampler (const juce::String& id = "Sampler");

    tovel::ModulatorSamplerSoundPool& getPool();

    /** The sampler's sounds in list order. */
    std::vector<tovel::ModulatorSamplerSound::Ptr> getSounds (tovel::ModulatorSampler* s = nullptr) const;

    ScopedTemporaryFolder samples;
    TestMainController mc;
    std::unique_ptr<tovel::ModulatorSampler> sampler;
};

/** The whole preload of a streaming sound as float channels (16-bit data with its normalisation
    applied). */
juce::AudioBuffer<float> preloadAsFloat (tovel::StreamingSamplerSound& sound);

} // namespace velmora::test::sampler
