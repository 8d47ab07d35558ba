#pragma once

#include "AudioBufferInt16.h"
#include "CompressorCollection.h"
#include "HybridSampleBuffer.h"

#include <juce_core/juce_core.h>

namespace mulc
{

/** Turns the channel blocks of a mulc file back into samples, into a HybridSampleBuffer.

    The decoder keeps fixed 4096-value template and work buffers and an 8192-byte read buffer, so
    decoding allocates nothing (the destination's maps and range list are sized by the caller,
    see HybridSampleBuffer::allocateNormalisationTables). Its read index follows the input stream:
    a read that continues where the last one ended needs no seek.

    Corrupt data (a packer index above 16, a count past the block, an interpolated length outside
    4..4096, a stream that ends early) stops the read: the rest of the requested region is
    cleared, the error is recorded, and the read index is invalidated so the next read seeks.
    Nothing is ever read or written past the fixed buffers or the destination.

    Threads: one reader at a time (the owning reader state serialises access).
*/
class MulcDecoder
{
public:
    /** [loading thread] Allocates the fixed buffers. */
    MulcDecoder();

    /** Decodes `count` samples from file sample `start` (count < 0: the destination's size) into
        the destination, reading from the stream's current position, which must be the start of
        the block the read index names. Stereo files interleave left and right blocks.
        Writes stop at the requested count or the destination's end, whichever comes first.
        Returns false when the data was corrupt or ended early (see getLastError()).
        [loading thread] Wait-free apart from the stream reads and the destination's tables. */
    bool decode (tovel::HybridSampleBuffer& destination, bool stereo, juce::InputStream& input, int64_t start, int count);

    /** Buffers to their fixed sizes, counters, positions, skips and read index to 0; the version
        and the error record stay. [loading thread] */
    void reset();

    /** The file sample at which the block under the input stream begins (-1 after an error). */
    int64_t getReadIndex() const noexcept { return readIndex; }
    void setReadIndex (int64_t newReadIndex) noexcept { readIndex = newReadIndex; }

    /** The file version; 3 and above carry normalisation amounts. */
    uint8_t getVersion() const noexcept { return version; }
    void setVersion (uint8_t newVersion) noexcept { version = newVersion; }

    /** True once any read met corrupt or truncated data (sticky until clearError()). */
    bool hasError() const noexcept { return errorCount > 0; }

    /** What went wrong first, with the block it happened in; ok when nothing did. */
    juce::Result getLastError() const;

    /** Reads that met damaged data since the last clearError(). */
    int getErrorCount() const noexcept { return errorCount; }

    void clearError() noexcept;

private:
    enum class Failure
    {
        none,
        badPackerIndex,
        badCount,
        badInterpolationLength,
        truncated
    };

    Failure decodeChannelBlock (tovel::HybridSampleBuffer& destination, int channel, juce::InputStream& input);
    Failure readPayload (juce::InputStream& input, const BitCompressors::Base& packer, int n, int16_t* target);
    void copyCycle (bool isCopy, const int16_t* source, tovel::HybridSampleBuffer& destination, int channel, int n) noexcept;
    void writeToDestination (bool isCopy, const int16_t* source, tovel::HybridSampleBuffer& destination, int channel, int position, int n) noexcept;
    void rebuildRanges (tovel::HybridSampleBuffer& destination, int numSamples);
    void recordFailure (Failure failure) noexcept;

    CompressorCollection compressors;
    AudioBufferInt16 templateBuffer { 4096 };
    AudioBufferInt16 workBuffer { 4096 };
    juce::HeapBlock<uint8_t> readBuffer;
    juce::MemoryInputStream* memoryInput = nullptr; // the stream of the running decode, when it is one over memory
    uint16_t decodedInBlock = 0;
    int writePosition[2] = {};
    int64_t pendingSkip[2] = {};
    int64_t readIndex = 0;
    int64_t decodedInCall = 0;
    int writeLimit = 0;
    uint8_t version = 3;

    Failure firstFailure = Failure::none;
    int64_t failureBlockIndex = 0;
    int errorCount = 0;

    JUCE_LEAK_DETECTOR (MulcDecoder)
};

} // namespace mulc
