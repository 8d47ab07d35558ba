#pragma once

#include "FileHeader.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace mulc
{

/** The mulc format in JUCE's audio-format framework: name "MULC", extensions ".mulc" and ".ch1"
    to ".ch5" (any extension containing "ch" is accepted, for monolith parts beyond 5).

    createReaderFor accepts every stream (a stream without a valid header gives a reader with 0
    channels), so register this format LAST in a format manager, after the basic formats, or it
    claims streams that belong to them.

    The object owns the block offset table its writers fill (1,048,576 entries, allocated with
    the first writer): one writer at a time per format object. [message or loading thread]
*/
class TovelLosslessAudioFormat : public juce::AudioFormat
{
public:
    TovelLosslessAudioFormat();
    ~TovelLosslessAudioFormat() override;

    bool canHandleFile (const juce::File& fileToTest) override;
    juce::Array<int> getPossibleSampleRates() override;
    juce::Array<int> getPossibleBitDepths() override;
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }
    bool isCompressed() override { return true; }
    juce::StringArray getQualityOptions() override;

    /** A stream reader over the stream (null only for a null stream). [loading thread] */
    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails) override;

    /** Null when the file cannot be opened. The reader maps nothing until asked. [loading thread] */
    juce::MemoryMappedAudioFormatReader* createMemoryMappedReader (const juce::File& file) override;
    juce::MemoryMappedAudioFormatReader* createMemoryMappedReader (juce::FileInputStream* fin) override;

    /** A writer for 1 or 2 channels (null otherwise, or for a null stream); bits per sample and the
        quality index are not used. [writer thread] Allocates the block table once. */
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream* streamToWriteTo, double sampleRateToUse,
                                              unsigned int numberOfChannels, int bitsPerSample,
                                              const juce::StringPairArray& metadataValues, int qualityOptionIndex) override;
    using AudioFormat::createWriterFor;

    /** The randomness behind the check words of writers created from now on (tests). */
    void setRandomSource (RandomSource newSource) { randomSource = std::move (newSource); }

private:
    juce::HeapBlock<uint32_t> blockOffsetTable;
    RandomSource randomSource;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TovelLosslessAudioFormat)
};

} // namespace mulc
