/*
 * Digests the object's own copy of the dictionary bytes into one of two zstd forms, picked by
 * forCompression; the other pointer stays null, which zstd's free functions accept.
 */
#include "ZDictionary.h"

#include "ZCompressor.h"

#include <zstd.h>

namespace zstd
{

ZDictionary<juce::MemoryBlock>::ZDictionary (const juce::MemoryBlock& bytes, bool forCompression) : data (bytes)
{
    if (forCompression)
        compressionDictionary = ZSTD_createCDict (data.getData(), data.getSize(), compressionLevel);
    else
        decompressionDictionary = ZSTD_createDDict (data.getData(), data.getSize());
}

ZDictionary<juce::MemoryBlock>::~ZDictionary()
{
    ZSTD_freeCDict (compressionDictionary);
    ZSTD_freeDDict (decompressionDictionary);
}

} // namespace zstd
