#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <vector>

namespace velmora::test
{

/** Writes sample archives for tests (the plug-in itself only reads them): the first part file
    ".tr1" and, where a record is split, the following parts ".tr2", ".tr3", ... Build the
    archive field by field (flag, text, int64, bytes) or with the whole-record helpers; write()
    puts every part on disk. Damaged archives are made by writing the wrong fields on purpose. */
class ArchiveWriter
{
public:
    ArchiveWriter& flag (int32_t value);
    ArchiveWriter& text (const juce::String& value);
    ArchiveWriter& int64 (juce::int64 value);
    ArchiveWriter& bytes (const void* data, size_t size);

    /** Flag 0, the JSON text, flag 1. */
    ArchiveWriter& metadata (const juce::String& json = "{\"TxiName\": \"Test\"}");

    /** Flag 13, the length, the bytes, flag 14. */
    ArchiveWriter& header (const juce::MemoryBlock& data);

    /** A whole record; its data is cut into numParts pieces, each after the first in a new part
        file. */
    ArchiveWriter& record (const juce::String& name, const juce::String& timeStamp, const juce::MemoryBlock& flac, int numParts = 1);

    /** Flag 12. */
    ArchiveWriter& end();

    /** Starts the next part file. */
    ArchiveWriter& newPart();

    /** Writes every part next to firstPart (which should end in ".tr1"). */
    bool write (const juce::File& firstPart) const;

    /** 16-bit FLAC of the values (one vector per channel). */
    static juce::MemoryBlock encodeFlac (const std::vector<std::vector<int16_t>>& channels, double sampleRate = 44100.0);

    /** Deterministic 16-bit test audio: decaying tones with some noise. */
    static std::vector<std::vector<int16_t>> makeSignal (int numChannels, int numSamples, int seed = 1);

private:
    juce::MemoryOutputStream& current();

    std::vector<std::unique_ptr<juce::MemoryOutputStream>> parts;
};

} // namespace velmora::test
