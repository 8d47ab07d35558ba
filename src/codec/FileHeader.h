#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace mulc
{

/** Where check words get their randomness. Returns any 32-bit value; it is folded into the
    range 2..65534. An empty source means a freshly seeded generator per word (production);
    tests inject a fixed source to compare golden bytes. */
using RandomSource = std::function<uint32_t()>;

/** A self-checking word: lower 16 bits r (2..65534), upper 16 bits (r >> 8) * (r & 0xFF).
    [any thread] */
uint32_t createCheckWord (const RandomSource& randomSource = {});

/** The check word built from r. [any thread] Wait-free. */
uint32_t createCheckWordFrom (uint16_t r) noexcept;

/** True when the word is not zero and its upper half is the product of its two low bytes.
    [any thread] Wait-free. */
bool isValidCheckWord (uint32_t word) noexcept;

/** The header of a mulc file: version, check word, two flag bytes and the block offset table.

    Versions 0 and 1 are headerless raw 16-bit PCM (stereo, mono) with a header of one byte;
    2 and above are compressed, 3 and above with normalisation amounts in every channel block.
    A compressed header whose check word fails reads as 0 channels and 0 blocks.
*/
class FileHeader
{
public:
    FileHeader() = default;

    /** Parses a header from the stream's current position. A check word that fails, a channel
        count other than 1 or 2, or a block table the stream cannot hold, leaves the header
        invalid with no blocks. The block count is cut to the blocks the rest of the stream can
        hold (each channel block needs at least its head).
        [loading thread] Allocates the table. */
    void read (juce::InputStream& input);

    /** Writes the header; false as soon as a write fails. [writer thread] */
    bool write (juce::OutputStream& output, const RandomSource& randomSource = {}) const;

    /** The offset of the block that holds `sampleIndex`, plus the header size when asked;
        0 for blocks beyond the table. [any thread] Wait-free. */
    int64_t getOffsetForReadIndex (int64_t sampleIndex, bool addHeaderSize) const noexcept;

    /** Channel count from flag byte B (bits 2-5), 2 or 1 for headerless files, 0 when invalid. */
    int getNumChannels() const noexcept;

    /** Sample rate from flag byte B (bits 6-7); 44100 for headerless files. */
    int getSampleRate() const noexcept;

    /** 24 when flag byte B bit 1 is set, else 16. */
    int getBitsPerSample() const noexcept;

    /** Flag byte B for a writer: channels, rate index (0 for rates the header cannot name),
        the 24-bit flag and the writer's OR value. */
    static uint8_t createFlagByteB (int numChannels, double sampleRate, int bitsPerSample, uint8_t orValue) noexcept;

    bool isHeaderless() const noexcept { return version < 2; }
    bool hasNormalisation() const noexcept { return version > 2; }

    uint8_t version = 0;
    uint32_t checkWord = 0;
    uint8_t flagA = 0;
    uint8_t flagB = 0;
    uint32_t numBlocks = 0;
    std::vector<uint32_t> blockOffsets;
    int64_t headerSize = 0;
    bool valid = false;

private:
    JUCE_LEAK_DETECTOR (FileHeader)
};

} // namespace mulc
