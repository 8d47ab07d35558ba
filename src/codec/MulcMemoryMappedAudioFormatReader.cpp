/*
 * Serves samples from a memory-mapped file along two paths, chosen by whether the header read in
 * the constructor turned out to be headerless. Compressed files go through state, which decodes
 * from mappedStream, a stream laid over the bytes of map; headerless files go from the mapped
 * frames to the destination without a decoder. A section has to be mapped before a read can
 * succeed, and both paths ask isMappingBacked() before they touch mapped bytes. state holds a bare
 * pointer to its stream, so it is detached before that stream goes away.
 */
#include "MulcMemoryMappedAudioFormatReader.h"

#include "TovelLosslessAudioFormatReader.h"

#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
#include <sys/mman.h>
#endif

namespace mulc
{

MulcMemoryMappedAudioFormatReader::MulcMemoryMappedAudioFormatReader (const juce::File& f, const juce::AudioFormatReader& details,
                                                                      juce::int64 dataChunkStart, juce::int64 dataChunkLength, int frameBytes)
    : MemoryMappedAudioFormatReader (f, details, dataChunkStart, dataChunkLength, frameBytes)
{
    // The header comes from a stream of its own, closed again at once.
    juce::FileInputStream headerStream (f);

    if (headerStream.openedOk())
    {
        state.setInput (&headerStream, true);
        state.readHeader();
    }

    // headerStream ends with this constructor, so state has to let go of it here. The parsed
    // header stays in state, where mapSectionOfFile() needs it.
    state.setInput (nullptr, true);
}

MulcMemoryMappedAudioFormatReader::~MulcMemoryMappedAudioFormatReader()
{
    // mappedStream is declared after state and so is destroyed before it; dropping the pointer
    // first keeps state from holding a dead stream.
    state.setInput (nullptr, true);
}

void MulcMemoryMappedAudioFormatReader::watchMappedFile()
{
    // Our own descriptor, so the size of the mapped file (not of whatever now has its name) can
    // be asked before each read.
    if (mappedFileWatch.currentSize() < 0)
        mappedFileWatch = tovel::MappedFileWatch (file);
}

bool MulcMemoryMappedAudioFormatReader::isMappingBacked() const noexcept
{
    if (map == nullptr)
        return false;

    // A file that could not be watched is read as before.
    const auto size = mappedFileWatch.currentSize();
    // Both numbers are byte positions in the file: a mapping that ends at byte 1000000 is refused
    // once the file measures 900000, while a file that has grown still passes.
    return size < 0 || size >= map->getRange().getEnd();
}

bool MulcMemoryMappedAudioFormatReader::mapSectionOfFile (juce::Range<juce::int64> samplesToMap)
{
    if (state.isHeaderless())
    {
        const bool mapped = MemoryMappedAudioFormatReader::mapSectionOfFile (samplesToMap);

        if (mapped)
            watchMappedFile();

        return mapped;
    }

    const auto& header = state.getHeader();
    const auto fileSize = file.getSize();
    const auto dataStart = header.headerSize;

    // Nothing can be decoded without a valid header and at least one block. Leaving here keeps an
    // earlier mapping as it was, because nothing has been released yet.
    if (! header.valid || header.numBlocks == 0 || dataStart >= fileSize)
        return false;

    // The order matters: state points at mappedStream, and mappedStream at the memory of map, so
    // each user is released before the thing it uses.
    state.setInput (nullptr, true);
    mappedStream.reset();
    map.reset (new juce::MemoryMappedFile (file, juce::Range<juce::int64> (dataStart, fileSize), juce::MemoryMappedFile::readOnly));

    if (map->getData() == nullptr || map->getSize() == 0 || map->getRange().getEnd() <= dataStart)
    {
        // After a failure map and mappedStream are both null, so readSamples() returns false until
        // a later call succeeds.
        map.reset();
        mappedSection = {};
        return false;
    }

    // The mapping starts on a page boundary at or before the first block.
    const auto skip = (size_t) (dataStart - map->getRange().getStart());
    // With 4096-byte pages and a header of 5000 bytes the mapping starts at 4096 and skip is 904,
    // which makes byte 0 of the stream the first byte after the header.
    const auto* bytes = static_cast<const char*> (map->getData()) + skip;
    // The false makes the stream refer to the mapped bytes instead of copying them, so it is valid
    // only as long as map is.
    mappedStream = std::make_unique<juce::MemoryInputStream> (bytes, (size_t) (map->getRange().getEnd() - dataStart), false);

    // Positions in the mapped stream are the table entries themselves.
    state.setInput (mappedStream.get(), false);
    mappedSection = { 0, lengthInSamples };
    watchMappedFile();
    return true;
}

bool MulcMemoryMappedAudioFormatReader::readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                                                     juce::int64 startSampleInFile, int numSamples)
{
    if (! state.isHeaderless())
    {
        if (mappedStream == nullptr)
            return false;

        if (! isMappingBacked())
        {
            // A file length of 0 puts the whole request past the end, so the destination channels
            // are filled with zeros.
            clearSamplesBeyondAvailableLength (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples, 0);
            return false;
        }

        const bool ok = state.readSamples (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples);

        // In 16-bit mode state leaves packed 16-bit values in the int arrays. They are widened
        // even after a failed decode, since whatever was cleared or decoded is still packed.
        if (! state.isFloatOutput())
            widenPackedInt16 (destChannels, numDestChannels, startOffsetInDestBuffer, numSamples);

        return ok;
    }

    // Zeroes the destination when the request runs past the end, and shortens numSamples, which it
    // takes by reference: with a length of 10000, 200 samples from 9900 become 100, and a start at
    // or beyond the end leaves zero or less.
    clearSamplesBeyondAvailableLength (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples, lengthInSamples);

    if (numSamples <= 0)
        return true;

    if (map == nullptr || ! mappedSection.contains ({ startSampleInFile, startSampleInFile + numSamples }))
        return false;

    if (! isMappingBacked())
    {
        clearSamplesBeyondAvailableLength (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples, 0);
        return false;
    }

    const auto convert = state.isFloatOutput() ? convertRawFrames : convertRawFramesToFixed;
    convert (static_cast<const uint8_t*> (sampleToPointer (startSampleInFile)), numSamples, (int) numChannels,
             destChannels, numDestChannels, startOffsetInDestBuffer);
    return true;
}

bool MulcMemoryMappedAudioFormatReader::readRawIntoSampleBuffer (tovel::HybridSampleBuffer& destination, int destOffset, int numDestChannels,
                                                                 juce::int64 startSample, int numSamples)
{
    if (numSamples <= 0)
        return true;

    // A refusal leaves the destination untouched, so the caller has to decide what goes there.
    if (! state.isHeaderless() || map == nullptr || ! mappedSection.contains ({ startSample, startSample + numSamples }) || ! isMappingBacked())
        return false;

    copyRawFrames (static_cast<const uint8_t*> (sampleToPointer (startSample)), numSamples, (int) numChannels,
                   destination, destOffset, numDestChannels);
    return true;
}

void MulcMemoryMappedAudioFormatReader::releaseResidentPages() noexcept
{
#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
    // The mapping is shared and read-only: dropping its pages loses nothing, a later read faults
    // them back in from the file cache.
    if (map != nullptr && map->getData() != nullptr && map->getSize() > 0)
        ::madvise (map->getData(), map->getSize(), MADV_DONTNEED);
#endif
}

void MulcMemoryMappedAudioFormatReader::getSample (juce::int64, float* result) const noexcept
{
    // At least one value is written even when numChannels is 0, so result needs room for one.
    for (unsigned int c = 0; c < std::max (1u, numChannels); ++c)
        result[c] = 0.0f;
}

} // namespace mulc
