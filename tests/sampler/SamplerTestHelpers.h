#pragma once

#include "core/CoreTestHelpers.h"
#include "support/TemporaryHome.h"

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

/** Writes a monolith file: the samples back to back from 4096-aligned offsets (16-bit mulc);
    returns the offsets. */
std::vector<juce::int64> writeMonolithFile (const juce::File& file, const std::vector<juce::AudioBuffer<float>>& samples);

/** A "sample" tree of a monolith map. */
juce::ValueTree makeMonolithSample (const juce::String& fileName, juce::int64 offset, juce::int64 length, int numMics);

/** The whole preload of a streaming sound as float channels (16-bit data with its normalisation
    applied). */
juce::AudioBuffer<float> preloadAsFloat (tovel::StreamingSamplerSound& sound);

} // namespace velmora::test::sampler
