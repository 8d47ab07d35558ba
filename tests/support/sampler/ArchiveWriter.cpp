/*
 * Builds a sample archive in memory, one growing stream per part file, and puts the parts on disk
 * at the end. The field writers append to the newest part and return the builder, so calls chain
 * and their order is the byte order of the archive; nothing checks that order. The whole-record
 * helpers are made of the same field writers. For the audio of a record, makeSignal() supplies
 * samples and encodeFlac() turns them into its data.
 */
#include "ArchiveWriter.h"

#include <cmath>

namespace velmora::test
{

juce::MemoryOutputStream& ArchiveWriter::current()
{
    // The first part is made on first use, so a fresh writer needs no newPart() before its first
    // field.
    if (parts.empty())
        parts.push_back (std::make_unique<juce::MemoryOutputStream>());

    return *parts.back();
}

ArchiveWriter& ArchiveWriter::flag (int32_t value)
{
    current().writeInt (value);
    return *this;
}

ArchiveWriter& ArchiveWriter::text (const juce::String& value)
{
    // The extra byte is the closing zero: "Test" takes 5 bytes, and no length is written before
    // it.
    current().write (value.toRawUTF8(), value.getNumBytesAsUTF8() + 1);
    return *this;
}

ArchiveWriter& ArchiveWriter::int64 (juce::int64 value)
{
    current().writeInt64 (value);
    return *this;
}

ArchiveWriter& ArchiveWriter::bytes (const void* data, size_t size)
{
    current().write (data, size);
    return *this;
}

ArchiveWriter& ArchiveWriter::metadata (const juce::String& json)
{
    return flag (0).text (json).flag (1);
}

ArchiveWriter& ArchiveWriter::header (const juce::MemoryBlock& data)
{
    return flag (13).int64 ((juce::int64) data.getSize()).bytes (data.getData(), data.getSize()).flag (14);
}

ArchiveWriter& ArchiveWriter::record (const juce::String& name, const juce::String& timeStamp, const juce::MemoryBlock& flac, int numParts)
{
    flag (2).text (name).flag (3).flag (4).text (timeStamp).flag (5);

    const size_t size = flac.getSize();
    const auto* data = static_cast<const char*> (flac.getData());

    for (int i = 0; i < numParts; ++i)
    {
        // Both cuts round down by the same formula, so the pieces meet without gap or overlap: 10
        // bytes in 3 parts give 0-3, 3-6 and 6-10.
        const size_t start = size * (size_t) i / (size_t) numParts;
        const size_t stop = size * (size_t) (i + 1) / (size_t) numParts;

        if (i == 0)
            flag (6).int64 ((juce::int64) (stop - start)).flag (7).flag (8);
        else
            newPart().flag (6).int64 ((juce::int64) (stop - start)).flag (7).flag (11);

        bytes (data + start, stop - start);
        // 10 closes a piece that is continued in the next part, 9 the last one; an unsplit record
        // therefore ends in 9.
        flag (i + 1 < numParts ? 10 : 9);
    }

    return *this;
}

ArchiveWriter& ArchiveWriter::end()
{
    return flag (12);
}

ArchiveWriter& ArchiveWriter::newPart()
{
    // Makes sure the first part exists; on an empty writer the new stream would otherwise become
    // part one itself.
    current();
    parts.push_back (std::make_unique<juce::MemoryOutputStream>());
    return *this;
}

bool ArchiveWriter::write (const juce::File& firstPart) const
{
    // Drops the part digit: "a.tr1" gives the stem "a.tr", and index 1 then becomes "a.tr2".
    const auto stem = firstPart.getFileNameWithoutExtension() + firstPart.getFileExtension().dropLastCharacters (1);

    for (size_t i = 0; i < parts.size(); ++i)
    {
        const auto file = i == 0 ? firstPart : firstPart.getSiblingFile (stem + juce::String ((int) i + 1));

        if (! file.replaceWithData (parts[i]->getData(), parts[i]->getDataSize()))
            return false;
    }

    return true;
}

juce::MemoryBlock ArchiveWriter::encodeFlac (const std::vector<std::vector<int16_t>>& channels, double sampleRate)
{
    juce::MemoryBlock result;
    const int numChannels = (int) channels.size();
    // Channel 0 sets the length for all, so the other channels need at least as many values.
    const int numSamples = numChannels > 0 ? (int) channels[0].size() : 0;

    // The toolkit's FLAC writer takes integers with the sample in the top 16 bits.
    std::vector<std::vector<int>> ints ((size_t) numChannels, std::vector<int> ((size_t) numSamples));
    std::vector<const int*> pointers;

    for (int c = 0; c < numChannels; ++c)
    {
        for (int i = 0; i < numSamples; ++i)
            ints[(size_t) c][(size_t) i] = (int) channels[(size_t) c][(size_t) i] * 65536;

        pointers.push_back (ints[(size_t) c].data());
    }

    pointers.push_back (nullptr);

    juce::FlacAudioFormat flac;
    std::unique_ptr<juce::AudioFormatWriter> writer (flac.createWriterFor (new juce::MemoryOutputStream (result, false), sampleRate, (unsigned int) numChannels, 16, {}, 5));

    if (writer != nullptr)
        writer->write (pointers.data(), numSamples);

    return result;
}

std::vector<std::vector<int16_t>> ArchiveWriter::makeSignal (int numChannels, int numSamples, int seed)
{
    std::vector<std::vector<int16_t>> channels ((size_t) numChannels, std::vector<int16_t> ((size_t) numSamples));
    juce::Random random (seed);

    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
        {
            // Channel c runs at c + 1 times the base pitch, so mixed-up channels show. The tone
            // stays within 20000 and the noise adds -32 to 31, which leaves the sum inside the
            // 16-bit range.
            const double tone = std::sin ((double) i * 0.013 * (c + 1)) * std::exp (-(double) i / (double) (numSamples + 1)) * 20000.0;
            channels[(size_t) c][(size_t) i] = (int16_t) juce::jlimit (-32767, 32767, (int) tone + random.nextInt (64) - 32);
        }

    // Full scale at both ends, so the scale of the conversion shows.
    if (numSamples > 2)
        for (auto& channel : channels)
        {
            channel[1] = 32767;
            channel[2] = -32767;
        }

    return channels;
}

} // namespace velmora::test
