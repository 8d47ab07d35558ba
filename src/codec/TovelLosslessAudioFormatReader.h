#pragma once

#include "ReaderState.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace mulc
{

/** Stream reader for mulc files: compressed files decode through the reader state, headerless
    files (version 0 and 1) convert raw 16-bit PCM as v / 32768.

    A header whose check word fails gives 0 channels and length 0. Reads are [loading thread],
    one at a time; sequential reads never seek. The reader owns its input stream.
*/
class TovelLosslessAudioFormatReader : public juce::AudioFormatReader
{
public:
    /** Reads the header and sets the properties. [loading thread] Allocates. */
    explicit TovelLosslessAudioFormatReader (juce::InputStream* input);
    ~TovelLosslessAudioFormatReader() override;

    /** JUCE's read entry: floats in float output mode, the toolkit's 32-bit integers (v << 16) in
        16-bit output mode. False when the data was damaged (the damaged part reads as zeros). */
    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

    /** Raw 16-bit frames of a headerless file into a 16-bit hybrid buffer: a mono file's samples
        go to channel 0 (and 1 for a two-channel buffer), a stereo file's frames are split.
        [loading thread] Wait-free apart from the stream reads. */
    bool readRawIntoSampleBuffer (tovel::HybridSampleBuffer& destination, int destOffset, int numDestChannels,
                                  juce::int64 startSample, int numFileChannels, int numSamples);

    ReaderState& getReaderState() noexcept { return state; }

    /** What the first damaged read met, or ok. */
    juce::Result getLastError() const { return state.getLastError(); }

private:
    ReaderState state;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TovelLosslessAudioFormatReader)
};

/** Converts interleaved raw 16-bit frames (little-endian) to float channels as v / 32768:
    destination channel i gets file channel i; a mono file writes channel 0 only, and channels
    beyond a stereo file's are cleared. [any thread] Wait-free. */
void convertRawFrames (const uint8_t* frames, int numFrames, int numFileChannels, int* const* destChannels,
                       int numDestChannels, int destOffset) noexcept;

/** The same as the toolkit's integer samples (v << 16), for readers in 16-bit output mode: what
    AudioFormatReader::read expects from a reader whose data is not floating point.
    [any thread] Wait-free. */
void convertRawFramesToFixed (const uint8_t* frames, int numFrames, int numFileChannels, int* const* destChannels,
                              int numDestChannels, int destOffset) noexcept;

/** ReaderState::readSamples in 16-bit output mode packs its values as int16 from the destination
    offset; this widens count of them in place to the toolkit's integer samples (v << 16), so a
    reader declared as 16-bit integer data reads correctly through AudioFormatReader::read.
    [any thread] Wait-free. */
void widenPackedInt16 (int* const* destChannels, int numDestChannels, int destOffset, int count) noexcept;

/** Splits raw 16-bit frames into the 16-bit channels of a hybrid buffer at destOffset (see
    readRawIntoSampleBuffer). [any thread] Wait-free. */
void copyRawFrames (const uint8_t* frames, int numFrames, int numFileChannels, tovel::HybridSampleBuffer& destination,
                    int destOffset, int numDestChannels) noexcept;

} // namespace mulc
