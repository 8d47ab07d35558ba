#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <initializer_list>
#include <utility>
#include <vector>

namespace velmora::test
{

/** How a map keeps its samples: the values of its "SaveMode" property. */
namespace SampleMapSaveMode
{
constexpr int undefined = 0, singleFiles = 1, monolith = 2;
}

/** A "samplemap" tree as the sampler loads it: its ID, its save mode and its samples. */
juce::ValueTree makeSampleMap (const juce::String& id, int saveMode, const std::vector<juce::ValueTree>& samples = {});

/** A "sample" of a monolith map: root 60 over the whole keyboard at 44.1 kHz, where the take lies
    in the monolith, and a "file" child per microphone position when numMics is above 0. */
juce::ValueTree makeMonolithSample (const juce::String& fileName, juce::int64 offset, juce::int64 length, int numMics = 0);

/** A "sample" naming a file by its full path, with further properties. */
juce::ValueTree makeFileSample (const juce::File& file, std::initializer_list<std::pair<juce::Identifier, juce::var>> properties = {});

} // namespace velmora::test
