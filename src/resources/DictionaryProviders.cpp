/*
 * Hands out the embedded dictionaries: each method builds a juce::MemoryBlock from a pointer and a
 * size, which copies the bytes, so the caller owns the result and the compiled-in array stays as
 * it is.
 */
#include "DictionaryProviders.h"

#include "EmbeddedDictionaries.h"

namespace tovel
{

juce::MemoryBlock PresetDictionaryProvider::getDictionaryData() const
{
    return { dictionaries::preset, dictionaries::presetSize };
}

juce::MemoryBlock JavascriptDictionaryProvider::getDictionaryData() const
{
    return { dictionaries::javascript, dictionaries::javascriptSize };
}

juce::MemoryBlock UserPresetDictionaryProvider::getDictionaryData() const
{
    return { dictionaries::userPreset, dictionaries::userPresetSize };
}

juce::MemoryBlock SampleMapDictionaryProvider::getDictionaryData() const
{
    return { dictionaries::sampleMap, dictionaries::sampleMapSize };
}

} // namespace tovel
