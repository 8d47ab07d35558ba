#pragma once

#include <juce_core/juce_core.h>

struct ZSTD_CDict_s;
struct ZSTD_DDict_s;

/** The engine's thin layer over the zstd library: dictionaries, their providers and the
    compressor (ZCompressor.h). Frames are single zstd frames that record their content size. */
namespace zstd
{

/** Supplies the bytes of one trained dictionary. A compressor asks its provider once, when it is
    constructed. */
template <class T = void>
class DictionaryProviderBase
{
public:
    DictionaryProviderBase() = default;
    virtual ~DictionaryProviderBase() = default;

    /** The dictionary bytes as a new block; empty when there is none. [any thread] allocates */
    virtual juce::MemoryBlock getDictionaryData() const = 0;
};

/** The provider of the dictionary-less compressor (pool file headers, MIDI sequence data,
    documentation caches, the text helpers). The compressor never asks it. */
template <class T = void>
class NoDictionaryProvider : public DictionaryProviderBase<T>
{
public:
    juce::MemoryBlock getDictionaryData() const override { return {}; }
};

template <class DataType>
class ZDictionary;

/** A digested dictionary, built once for compression or for decompression and immutable after
    that, so several compressors may share it. It keeps its own copy of the bytes. */
template <>
class ZDictionary<juce::MemoryBlock> : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<ZDictionary>;

    /** Digests the bytes at the engine's compression level (forCompression) or for
        decompression. [any thread] allocates; digesting a compression dictionary is expensive. */
    ZDictionary (const juce::MemoryBlock& data, bool forCompression);
    ~ZDictionary() override;

    /** False when zstd could not digest the bytes (it only fails when out of memory). */
    bool isValid() const noexcept { return compressionDictionary != nullptr || decompressionDictionary != nullptr; }

    ZSTD_CDict_s* getCompressionDictionary() const noexcept { return compressionDictionary; }
    ZSTD_DDict_s* getDecompressionDictionary() const noexcept { return decompressionDictionary; }
    const juce::MemoryBlock& getData() const noexcept { return data; }

private:
    const juce::MemoryBlock data;
    ZSTD_CDict_s* compressionDictionary = nullptr;
    ZSTD_DDict_s* decompressionDictionary = nullptr;

    JUCE_DECLARE_NON_COPYABLE (ZDictionary)
};

} // namespace zstd
