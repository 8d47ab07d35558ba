#pragma once

#include "MulcMemoryMappedAudioFormatReader.h"
#include "TovelLosslessAudioFormatReader.h"

namespace mulc
{

/** One sample of a monolith file presented as a reader of its own: samples 0 .. length of this
    reader are samples start .. start + length of the source. Reads past the length give zeros.

    It does not own its source, and shares the source's reader state with every other sub-section
    of the same file: reads are [loading thread], one at a time across all of them.
*/
class MulcSubSectionReader : public juce::AudioFormatReader
{
public:
    /** source must be a mulc stream or memory-mapped reader that outlives this one. */
    MulcSubSectionReader (juce::AudioFormatReader* source, juce::int64 startOffset, juce::int64 length);
    ~MulcSubSectionReader() override;

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

    void readMaxLevels (juce::int64 startSample, juce::int64 numSamples, juce::Range<float>* results, int numChannelsToRead) override;
    using AudioFormatReader::readMaxLevels;

    /** Reads count samples from start (relative to this section) into the hybrid buffer at
        destOffset: compressed files decode through the shared state, headerless files copy raw
        frames; samples before 0 or past the length are cleared. False when the data was damaged
        or (headerless, mapped) not mapped. [loading thread] */
    bool readIntoSampleBuffer (tovel::HybridSampleBuffer& destination, int destOffset, juce::int64 start, int count);

    /** The source's decoding state (null when the source is not a mulc reader). */
    ReaderState* getReaderState() const noexcept { return state; }

    MulcMemoryMappedAudioFormatReader* getMemoryMappedSource() const noexcept { return mappedSource; }
    TovelLosslessAudioFormatReader* getStreamSource() const noexcept { return streamSource; }

    juce::int64 getStartOffset() const noexcept { return startOffset; }
    bool isHeaderless() const noexcept { return headerless; }

private:
    bool headerless = false;
    MulcMemoryMappedAudioFormatReader* mappedSource = nullptr;
    TovelLosslessAudioFormatReader* streamSource = nullptr;
    juce::AudioFormatReader* source = nullptr;
    ReaderState* state = nullptr;
    juce::int64 startOffset = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MulcSubSectionReader)
};

} // namespace mulc
