#pragma once

#include "ZCompressor.h"

namespace tovel
{

/** The trained dictionaries the plug-in carries, one per kind of embedded data. Each provider
    returns a copy of its compiled-in dictionary (zstd's dictionary format). The dictionaries are
    product data, trained by scripts/train-dictionaries.sh on a corpus it generates.
    [any thread] getDictionaryData allocates. */

/** The dictionary of the embedded preset tree (the instrument's module tree). */
class PresetDictionaryProvider : public zstd::DictionaryProviderBase<void>
{
public:
    juce::MemoryBlock getDictionaryData() const override;
};

/** The dictionary of the embedded external-files tree (external scripts, fonts, documentation
    pages). */
class JavascriptDictionaryProvider : public zstd::DictionaryProviderBase<void>
{
public:
    juce::MemoryBlock getDictionaryData() const override;
};

/** The dictionary of the embedded factory user presets. */
class UserPresetDictionaryProvider : public zstd::DictionaryProviderBase<void>
{
public:
    juce::MemoryBlock getDictionaryData() const override;
};

/** The dictionary of every sample map stored in a pool resource file. */
class SampleMapDictionaryProvider : public zstd::DictionaryProviderBase<void>
{
public:
    juce::MemoryBlock getDictionaryData() const override;
};

/** The compressors of each kind of data. Construct one where it is needed (digesting the
    dictionary is the expensive part) and use it from one thread. */
using PresetCompressor = zstd::ZCompressor<PresetDictionaryProvider>;
using JavascriptCompressor = zstd::ZCompressor<JavascriptDictionaryProvider>;
using UserPresetCompressor = zstd::ZCompressor<UserPresetDictionaryProvider>;
using SampleMapCompressor = zstd::ZCompressor<SampleMapDictionaryProvider>;
using PlainCompressor = zstd::ZCompressor<zstd::NoDictionaryProvider<void>>;

} // namespace tovel
