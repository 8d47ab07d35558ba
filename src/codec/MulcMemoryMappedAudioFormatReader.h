#pragma once

#include "ReaderState.h"
#include "tools/MappedFileWatch.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace mulc
{

/** Memory-mapped reader for mulc files. Compressed files are mapped whole (from the first block to
    the end of the file) and decoded from a memory stream over the mapped bytes; headerless files
    use JUCE's mapping and convert straight from the mapped frames.

    It reads nothing until a section is mapped. Reads are [loading thread], one at a time; random
    access costs one seek into memory.
*/
class MulcMemoryMappedAudioFormatReader : public juce::MemoryMappedAudioFormatReader
{
public:
    /** Made by TovelLosslessAudioFormat::createMemoryMappedReader. [loading thread] */
    MulcMemoryMappedAudioFormatReader (const juce::File& file, const juce::AudioFormatReader& details,
                                       juce::int64 dataChunkStart, juce::int64 dataChunkLength, int bytesPerFrame);
    ~MulcMemoryMappedAudioFormatReader() override;

    /** Compressed files map the whole file (whatever the range) and report 0 .. length.
        [loading thread] */
    bool mapSectionOfFile (juce::Range<juce::int64> samplesToMap) override;

    /** Floats in float output mode, the toolkit's 32-bit integers (v << 16) in 16-bit output mode
        (a monolith's readers). */
    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

    /** Headerless files: copies raw 16-bit frames from the mapping into a 16-bit hybrid buffer
        (mono to channel 0 and, for two channels, channel 1; stereo split). False when the range
        is not mapped. [loading thread] Wait-free. */
    bool readRawIntoSampleBuffer (tovel::HybridSampleBuffer& destination, int destOffset, int numDestChannels,
                                  juce::int64 startSample, int numSamples);

    /** Single samples are not decoded one by one: every channel gets 0. */
    void getSample (juce::int64 sampleIndex, float* result) const noexcept override;

    ReaderState& getReaderState() noexcept { return state; }

    /** Gives back the mapped pages this process holds: they stay in the system's file cache and
        come back on the next read, so an instrument whose preloads are read holds no memory for
        the file. The mapping and every reader of it stay valid. [loading thread] */
    void releaseResidentPages() noexcept;

    /** False once the file on disk has become shorter than the mapping (another program cut it
        while it was in use): the missing pages would fault the reading thread, so every read is
        refused from then on. Always true where the system refuses to cut a mapped file.
        [loading thread] One system call. */
    bool isMappingBacked() const noexcept;

    /** What the first damaged read met, or ok. */
    juce::Result getLastError() const { return state.getLastError(); }

private:
    ReaderState state;
    std::unique_ptr<juce::MemoryInputStream> mappedStream;
    tovel::MappedFileWatch mappedFileWatch;

    void watchMappedFile();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MulcMemoryMappedAudioFormatReader)
};

} // namespace mulc
