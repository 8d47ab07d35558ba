/*
 * Presents a window of another reader as a reader of its own by clipping each request to the
 * window and adding startOffset before passing it on. The constructor finds out which kind of mulc
 * reader the source is and borrows its ReaderState, so later calls need no casts. readSamples()
 * goes through the source's own virtual method, while readIntoSampleBuffer() bypasses it and talks
 * to the shared state or to the raw copy of the mapped or stream reader.
 */
#include "MulcSubSectionReader.h"

namespace mulc
{

MulcSubSectionReader::MulcSubSectionReader (juce::AudioFormatReader* sourceReader, juce::int64 start, juce::int64 length)
    : AudioFormatReader (nullptr, sourceReader != nullptr ? sourceReader->getFormatName() : juce::String ("MULC")),
      source (sourceReader),
      startOffset (std::max<juce::int64> (0, start))
{
    // At most one of the two typed pointers is set; the stream cast is tried only when the mapped
    // one fails. With any other source both stay null, and so does state.
    mappedSource = dynamic_cast<MulcMemoryMappedAudioFormatReader*> (sourceReader);
    streamSource = mappedSource == nullptr ? dynamic_cast<TovelLosslessAudioFormatReader*> (sourceReader) : nullptr;

    if (mappedSource != nullptr)
        state = &mappedSource->getReaderState();
    else if (streamSource != nullptr)
        state = &streamSource->getReaderState();

    // Taken once, so the source must have read its header before this reader is made.
    headerless = state != nullptr && state->isHeaderless();

    if (source != nullptr)
    {
        sampleRate = source->sampleRate;
        bitsPerSample = source->bitsPerSample;
        numChannels = source->numChannels;
        usesFloatingPointData = source->usesFloatingPointData;
        // The window is cut to what the source holds: start 90000 and length 20000 in a source of
        // 100000 samples give 10000, and a start past the end gives 0.
        lengthInSamples = std::max<juce::int64> (0, std::min (length, source->lengthInSamples - startOffset));
    }
}

MulcSubSectionReader::~MulcSubSectionReader() = default;

bool MulcSubSectionReader::readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                                        juce::int64 startSampleInFile, int numSamples)
{
    // Also reduces numSamples to what lies inside the section. Without this the forwarded read
    // would run on into the samples that follow it in the source.
    clearSamplesBeyondAvailableLength (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples, lengthInSamples);

    if (numSamples <= 0 || source == nullptr)
        return true;

    return source->readSamples (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile + startOffset, numSamples);
}

void MulcSubSectionReader::readMaxLevels (juce::int64 startSample, juce::int64 numSamples, juce::Range<float>* results, int numChannelsToRead)
{
    startSample = std::max<juce::int64> (0, startSample);
    // A start past the end makes the difference negative; the outer max turns that into an empty
    // range.
    numSamples = std::max<juce::int64> (0, std::min (numSamples, lengthInSamples - startSample));

    if (source != nullptr)
        source->readMaxLevels (startSample + startOffset, numSamples, results, numChannelsToRead);
}

bool MulcSubSectionReader::readIntoSampleBuffer (tovel::HybridSampleBuffer& destination, int destOffset, juce::int64 start, int count)
{
    if (state == nullptr || count <= 0)
        return true;

    if (start < 0)
    {
        // For start -100 and count 300, 100 samples are cleared and 200 are read from 0. When the
        // whole request lies before 0, count drops to 0 and the method ends at the test of
        // available.
        const int silent = (int) std::min<juce::int64> (-start, count);
        destination.clear (destOffset, silent);
        destOffset += silent;
        count -= silent;
        start = 0;
    }

    // Past the section's end lies the next sample of the monolith, not this one.
    const auto available = (int) juce::jlimit<juce::int64> (0, count, lengthInSamples - start);

    if (available < count)
        destination.clear (destOffset + available, count - available);

    if (available <= 0)
        return true;

    // A mapped file cut short on disk would fault this thread on the missing pages.
    if (mappedSource != nullptr && ! mappedSource->isMappingBacked())
    {
        destination.clear (destOffset, available);
        return false;
    }

    // startOffset need not fall on a block boundary, since the state seeks to the block that holds
    // the sample.
    if (! headerless)
        return state->readIntoSampleBuffer (destination, (int) numChannels, destOffset, start + startOffset, available);

    if (mappedSource != nullptr)
        return mappedSource->readRawIntoSampleBuffer (destination, destOffset, destination.getNumChannels(), start + startOffset, available);

    // streamSource cannot be null here: headerless is true only if one of the two casts gave a
    // state, and the mapped case has already returned.
    return streamSource->readRawIntoSampleBuffer (destination, destOffset, destination.getNumChannels(), start + startOffset, (int) numChannels, available);
}

} // namespace mulc
