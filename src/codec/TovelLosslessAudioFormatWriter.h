#pragma once

#include "MulcEncoder.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace mulc
{

/** Writer for mulc files. It takes float data, encodes every write into a memory stream and
    writes header and data in one go when finalised (flush() or the destructor).

    Every call to write() ends with a complete (padded) block: for continuous positions, pass
    multiples of 4096 samples in every call but the last. The block offset table belongs to the
    format object, so one format object serves one open writer at a time.
    [writer thread] Allocates while writing.
*/
class TovelLosslessAudioFormatWriter : public juce::AudioFormatWriter
{
public:
    /** Made by TovelLosslessAudioFormat::createWriterFor; owns the output stream. */
    TovelLosslessAudioFormatWriter (juce::OutputStream* output, double sampleRate, unsigned int numChannels,
                                    uint32_t* blockOffsetTable, int tableCapacity, const juce::String& encodeMode,
                                    RandomSource randomSource);
    ~TovelLosslessAudioFormatWriter() override;

    /** Encodes n float samples (channel pointers cast to int*, as JUCE passes float data).
        False when the block table is full, an offset would pass 2^32 - 1, or after a successful
        flush (the file is complete then). */
    bool write (const int** samplesToWrite, int numSamples) override;

    /** Writes header and data; true at once when nothing is pending. False when the output
        fails: the writer then stays unfinalised and a later flush writes the file again from
        where it began. */
    bool flush() override;

    /** The options of the writer and its encoder (set both: the extractor does). */
    void setOptions (const MulcEncoder::CompressorOptions& newOptions);
    const MulcEncoder::CompressorOptions& getOptions() const noexcept { return options; }

    /** The metadata's "EncodeMode" ("Diff" or "Block"); stored only. */
    const juce::String& getEncodeMode() const noexcept { return encodeMode; }

    bool isFinalised() const noexcept { return finalised; }

    /** Reserves memory for the encoded data before the first write (the expected size, when
        known, spares the buffer its repeated growth). */
    void preallocate (size_t numBytes)
    {
        if (memoryData != nullptr)
            memoryData->preallocate (numBytes);
    }

    /** Keeps the encoded data in a temporary file instead of memory, for files too large to
        buffer: next to the given file, or a fresh temporary file when it is empty. Only before
        the first write; false when the file can't be opened. */
    bool useTemporaryFile (const juce::File& nextTo);

    bool usesTemporaryFile() const noexcept { return tempFile != nullptr; }

private:
    juce::int64 tempSizeAfterLastWrite = 0;
    std::unique_ptr<juce::OutputStream> tempData;
    juce::MemoryOutputStream* memoryData = nullptr; // tempData while it is in memory
    std::unique_ptr<juce::TemporaryFile> tempFile;
    bool finalised = true;
    bool closed = false;
    uint32_t* blockOffsetTable = nullptr;
    int tableCapacity = 0;
    MulcEncoder encoder;
    juce::String encodeMode;
    MulcEncoder::CompressorOptions options;
    bool headerFlag = false;
    uint8_t headerOrValue = 1;
    uint8_t headerValue = 0;
    RandomSource randomSource;
    juce::int64 outputStart = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TovelLosslessAudioFormatWriter)
};

/** Reads numSamples of the reader from start into buffer at destStart in the scale the writer
    encodes, for tools that turn 16-bit recordings into mulc files. A 16-bit integer source is
    read as v / 32767, so the writer gets every value back exactly (the toolkit's own conversion,
    v / 32768, comes back one step smaller wherever |v| is above 16384); other sources take the
    toolkit's float conversion. -32768 lies outside the format's range (-32767 to 32767) and is
    written as -32767. Destination channels beyond the source's get copies of its last channel.
    Returns how many samples of the source were -32768. [any thread] Allocates. */
int readForLosslessWriting (juce::AudioFormatReader& reader, juce::AudioBuffer<float>& buffer, int destStart,
                            juce::int64 start, int numSamples);

} // namespace mulc
