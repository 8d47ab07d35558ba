#pragma once

#include "AudioBufferInt16.h"
#include "CompressorCollection.h"
#include "FileHeader.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace mulc
{

/** Turns float samples into the channel blocks of a mulc file.

    Every call to compress() ends with a complete block: 4096 samples per channel, the last one
    padded with a silence cycle. Positions stay continuous across calls only when every call but
    the last passes a multiple of 4096 samples. The encoder keeps the byte counter and block count
    across calls and fills a block offset table that its owner provides.

    Threads: one writer thread; nothing here is shared. It allocates while encoding (the cycles
    are staged in a memory stream), which is fine off the audio thread.
*/
class MulcEncoder
{
public:
    /** What the encoder does; getPreset() holds the values every writer of this system uses. */
    struct CompressorOptions
    {
        bool useCompression = true;
        uint16_t cycleLength = 1024;
        uint8_t normalisationMode = 0;
        uint8_t normalisationThreshold = 4;
        uint32_t bitThreshold = 4;
        bool useInterpolation = true;

        /** Compression on, cycles of 1024, no normalisation, threshold 4, bit threshold 4,
            interpolation on. */
        static CompressorOptions getPreset() noexcept { return {}; }
    };

    /** [writer thread] Allocates the 4096-value template and work buffers. */
    explicit MulcEncoder (const CompressorOptions& options = CompressorOptions::getPreset());

    /** Encodes n samples of one or two channels into the stream, writing one table entry per block.
        Returns false, before writing the block concerned, when the table is full or a block's
        offset would not fit in 32 bits, and when the stream refuses a write.
        [writer thread] May allocate. */
    bool compress (const juce::AudioBuffer<float>& buffer, int numSamples, juce::OutputStream& data,
                   uint32_t* blockOffsetTable, int tableCapacity);

    /** Same, from raw channel pointers (right may be null for mono). */
    bool compress (const float* left, const float* right, int numSamples, juce::OutputStream& data,
                   uint32_t* blockOffsetTable, int tableCapacity);

    /** Encodes 4096 samples of one channel: amounts, check word, cycles (or the raw fallback when
        the cycles would exceed 8192 bytes). [writer thread] May allocate. */
    bool encodeBlock (const float* samples, juce::OutputStream& data);

    /** Encodes the final r < 4096 samples of one channel and pads the block with a silence cycle.
        [writer thread] May allocate. */
    bool encodeLastBlock (const float* samples, int r, juce::OutputStream& data);

    /** Writes n values as one plain cycle with the template flag (nothing for n = 0).
        [writer thread] May allocate. */
    bool encodeCycle (const int16_t* values, int n, juce::OutputStream& data);

    /** Writes one interpolated cycle of P (a power of two, at most 4096) values.
        [writer thread] May allocate. */
    bool encodeInterpolatedCycle (const int16_t* values, int P, juce::OutputStream& data);

    /** The byte amounts an interpolated and a plain version of the cycle would take (the rough
        estimate the encoder decides with). [any thread] Wait-free. */
    std::pair<int, int> getInterpolationEstimate (const int16_t* values, int P) noexcept;

    /** Writes a fresh check word and counts its four bytes. [writer thread] */
    bool writeCheckWord (juce::OutputStream& data);

    /** Bytes written since the first block; the offset the next block gets. */
    uint64_t getNumBytesWritten() const noexcept { return byteCounter; }

    /** Blocks started so far; also the next table index. */
    uint32_t getNumBlocks() const noexcept { return blockCount; }

    /** Continues counting from an earlier position, as if that many bytes and blocks had been
        written already (used to test the limits of the 32-bit table without 4 GB of data). */
    void setStartPosition (uint64_t bytesAlreadyWritten, uint32_t blocksAlreadyWritten) noexcept;

    const CompressorOptions& getOptions() const noexcept { return options; }
    void setOptions (const CompressorOptions& newOptions) noexcept { options = newOptions; }

    /** Replaces the randomness behind the check words (tests compare golden bytes). */
    void setRandomSource (RandomSource newSource) { randomSource = std::move (newSource); }

    /** The 16-bit values and amounts of the most recent block (for tests and tools). */
    const AudioBufferInt16& getLastBlock() const noexcept { return workBuffer; }

private:
    bool startBlock (uint32_t* blockOffsetTable, int tableCapacity) noexcept;
    bool appendStaged (juce::OutputStream& data);

    CompressorCollection compressors;
    AudioBufferInt16 templateBuffer { 4096 };
    AudioBufferInt16 workBuffer { 4096 };
    int positionInBlock = 0;
    uint64_t byteCounter = 0;
    uint32_t blockCount = 0;
    int positionInBuffer = 0;
    CompressorOptions options;
    RandomSource randomSource;
    juce::MemoryOutputStream staging { 8192 };
    juce::HeapBlock<uint8_t> packBuffer;
    int packBufferSize = 0;

    JUCE_LEAK_DETECTOR (MulcEncoder)
};

} // namespace mulc
