#pragma once

#include "FileHeader.h"
#include "HybridSampleBuffer.h"
#include "MulcDecoder.h"

#include <juce_core/juce_core.h>

namespace mulc
{

/** The decoding state both mulc readers share: the input, the header, the decoder and how
    offsets map to stream positions. It serves one read at a time (callers serialise; the
    sub-section readers of one monolith file share their source's state).

    Reads never go past the file's length: the part of a request beyond it is cleared. Damaged
    data reads as silence from the damage on; getLastError() reports it.
*/
class ReaderState
{
public:
    /** [loading thread] Allocates the decoder's fixed buffers. The input is not owned. */
    explicit ReaderState (juce::InputStream* input = nullptr);

    /** Reads the header from the input's start and prepares the decoder to read block 0.
        [loading thread] Allocates the block table. */
    void readHeader();

    /** Replaces the input (a mapped stream that begins at block 0 when addHeaderSize is false). */
    void setInput (juce::InputStream* newInput, bool addHeaderSizeToOffsets);

    juce::InputStream* getInput() const noexcept { return input; }

    /** Positions the input at the block that holds sample s. [loading thread] */
    void seekToSample (int64_t s);

    /** Decodes count samples from s into JUCE's per-channel arrays from destOffset: float values
        in float output mode, else 16-bit values written over the arrays' memory. False when the
        data was damaged (the damaged part reads as zeros). [loading thread] Allocates only when
        count exceeds 14335 samples (normalisation records). */
    bool readSamples (int* const* destChannels, int numDestChannels, int destOffset, int64_t s, int count);

    /** Decodes count samples from s into the hybrid buffer at destOffset; a negative s first
        clears the samples before the file's start. numChannels is the file's channel count.
        False when the data was damaged. [loading thread] Allocation-free for 16-bit destinations
        once their tables are sized. */
    bool readIntoSampleBuffer (tovel::HybridSampleBuffer& destination, int numChannels, int destOffset, int64_t s, int count);

    /** File length in samples (blocks x 4096; headerless: frames). */
    int64_t getLengthInSamples() const noexcept;

    /** Float output (the default) or 16-bit output for readSamples. */
    void setFloatOutput (bool shouldUseFloat) noexcept { floatOutput = shouldUseFloat; }
    bool isFloatOutput() const noexcept { return floatOutput; }

    bool isHeaderless() const noexcept { return headerless; }
    bool addsHeaderSize() const noexcept { return addHeaderSize; }

    /** Ok, or what was damaged in the first damaged read (sticky). */
    juce::Result getLastError() const { return decoder.getLastError(); }

    FileHeader& getHeader() noexcept { return header; }
    const FileHeader& getHeader() const noexcept { return header; }
    MulcDecoder& getDecoder() noexcept { return decoder; }

private:
    /** Clears what lies beyond the length and returns how much of count remains. */
    int clampToLength (int64_t s, int count) const noexcept;

    juce::InputStream* input = nullptr;
    MulcDecoder decoder;
    FileHeader header;
    bool floatOutput = true;
    bool addHeaderSize = true;
    bool headerless = false;

    JUCE_LEAK_DETECTOR (ReaderState)
};

} // namespace mulc
