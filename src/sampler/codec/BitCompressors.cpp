/*
 * Packs 16-bit samples into bytes at a fixed width per class and unpacks them again. The narrow
 * widths work straight on bytes, while the offset packers send whole groups through packGroup and
 * unpackGroup, which go through writeWord and readWord. The classes don't check their input: bits
 * beyond the width are dropped silently, so the caller must pick a width that fits the block. The
 * sample count isn't stored either, so decompress needs the same n as compress.
 */
#include "BitCompressors.h"

#include <juce_core/juce_core.h>

#include <cstring>

namespace mulc::BitCompressors
{

namespace
{
// Low byte first whatever the host's byte order, so packed data can move between machines.
inline void writeWord (uint8_t* destination, uint16_t word) noexcept
{
    destination[0] = (uint8_t) (word & 0xFF);
    destination[1] = (uint8_t) (word >> 8);
}

inline uint16_t readWord (const uint8_t* source) noexcept
{
    return (uint16_t) (source[0] | (source[1] << 8));
}

// Packs from the top bit down: the first sample lands in the highest bits of the first word. Bits
// * GroupSize must be a multiple of 16, or the last bits would never be written. At 6 bits, three
// samples make 18 bits: one word goes out and 2 bits wait for the next sample.
template <int Bits, int GroupSize>
inline void packGroup (uint8_t* destination, const int16_t* source, int offset) noexcept
{
    constexpr uint32_t mask = (1u << Bits) - 1;
    uint64_t accumulator = 0;
    int pendingBits = 0;

    for (int i = 0; i < GroupSize; ++i)
    {
        // The offset shifts signed samples into 0 to mask. Bits already written stay above the
        // pending ones until they are shifted out; the 16-bit cast below cuts them off.
        accumulator = (accumulator << Bits) | ((uint32_t) (source[i] + offset) & mask);
        pendingBits += Bits;

        while (pendingBits >= 16)
        {
            pendingBits -= 16;
            writeWord (destination, (uint16_t) (accumulator >> pendingBits));
            destination += 2;
        }
    }
}

template <int Bits, int GroupSize>
inline void unpackGroup (int16_t* destination, const uint8_t* source, int offset) noexcept
{
    constexpr uint32_t mask = (1u << Bits) - 1;
    uint64_t accumulator = 0;
    int pendingBits = 0;

    for (int i = 0; i < GroupSize; ++i)
    {
        // One word is always enough, as every width used is below 16 bits. Reading only on demand
        // keeps the source inside the group.
        if (pendingBits < Bits)
        {
            accumulator = (accumulator << 16) | readWord (source);
            source += 2;
            pendingBits += 16;
        }

        pendingBits -= Bits;
        destination[i] = (int16_t) ((int) ((accumulator >> pendingBits) & mask) - offset);
    }
}
} // namespace

bool ZeroBit::decompress (int16_t* destination, const uint8_t*, int n) const noexcept
{
    // A negative n would turn into a huge size_t.
    if (n > 0)
        std::memset (destination, 0, sizeof (int16_t) * (size_t) n);

    return true;
}

// Only 0 and 1 survive: -1 would come back as 1. The first sample takes the lowest bit, so 1, 0,
// 1, 1 gives 13.
bool OneBit::compress (uint8_t* destination, const int16_t* source, int n) const noexcept
{
    for (int i = 0; i < n; i += 8)
    {
        uint8_t byte = 0;

        for (int j = 0; j < 8 && i + j < n; ++j)
            byte |= (uint8_t) ((source[i + j] & 1) << j);

        destination[i / 8] = byte;
    }

    return true;
}

bool OneBit::decompress (int16_t* destination, const uint8_t* source, int n) const noexcept
{
    for (int i = 0; i < n; ++i)
        destination[i] = (int16_t) ((source[i >> 3] >> (i & 7)) & 1);

    return true;
}

bool TwoBit::compress (uint8_t* destination, const int16_t* source, int n) const noexcept
{
    for (int i = 0; i < n; i += 4)
    {
        uint8_t byte = 0;

        for (int j = 0; j < 4 && i + j < n; ++j)
        {
            const int v = source[i + j];
            // Bit 0 is the magnitude and bit 1 the sign: 1 becomes 1, -1 becomes 3.
            const int pair = (v & 1) | (v < 0 ? 2 : 0);
            byte |= (uint8_t) (pair << (2 * j));
        }

        destination[i / 4] = byte;
    }

    return true;
}

bool TwoBit::decompress (int16_t* destination, const uint8_t* source, int n) const noexcept
{
    for (int i = 0; i < n; ++i)
    {
        const int pair = (source[i >> 2] >> (2 * (i & 3))) & 3;
        const int magnitude = pair & 1;
        destination[i] = (int16_t) ((pair & 2) != 0 ? -magnitude : magnitude);
    }

    return true;
}

// Holds -7 to 7 as sign and magnitude. The pair 5, -3 gives nibbles 5 and 11, so the byte 181.
bool FourBit::compress (uint8_t* destination, const int16_t* source, int n) const noexcept
{
    auto nibble = [] (int v) {
        const int magnitude = (v < 0 ? -v : v) & 7;
        return (uint8_t) (magnitude | (v < 0 ? 8 : 0));
    };

    for (int i = 0; i < n; i += 2)
    {
        uint8_t byte = nibble (source[i]);

        if (i + 1 < n)
            byte |= (uint8_t) (nibble (source[i + 1]) << 4);

        destination[i / 2] = byte;
    }

    return true;
}

namespace
{
/** The two samples of every byte of the 4-bit packer (sign and magnitude per nibble, the low
    nibble first): one table read per byte instead of bit work per sample. */
struct FourBitTable
{
    static constexpr int16_t value (int nibble) noexcept { return (int16_t) ((nibble & 8) != 0 ? -(nibble & 7) : (nibble & 7)); }

    constexpr FourBitTable() noexcept
    {
        for (int b = 0; b < 256; ++b)
        {
            samples[b][0] = value (b & 0x0F);
            samples[b][1] = value (b >> 4);
        }
    }

    int16_t samples[256][2] {};
};

// Built at compile time, so decompress needs no set-up call.
constexpr FourBitTable fourBitTable;
} // namespace

bool FourBit::decompress (int16_t* destination, const uint8_t* source, int n) const noexcept
{
    const int numPairs = n / 2;

    for (int i = 0; i < numPairs; ++i)
        std::memcpy (destination + 2 * i, fourBitTable.samples[source[i]], sizeof (int16_t) * 2);

    // An odd count leaves one sample in the low nibble of the last byte.
    if ((n & 1) != 0)
        destination[n - 1] = fourBitTable.samples[source[numPairs]][0];

    return true;
}

template <int Bits, int GroupSize, int RemainderFactor>
bool OffsetPacker<Bits, GroupSize, RemainderFactor>::compress (uint8_t* destination, const int16_t* source, int n) const noexcept
{
    const int numGroups = n / GroupSize;

    for (int g = 0; g < numGroups; ++g)
        packGroup<Bits, GroupSize> (destination + g * bytesPerGroup, source + g * GroupSize, offset);

    auto* rest = destination + numGroups * bytesPerGroup;

    // Samples that don't fill a group are stored as plain words without the offset. With groups of
    // 8, n = 19 gives two groups and three words.
    for (int i = numGroups * GroupSize; i < n; ++i, rest += 2)
        writeWord (rest, (uint16_t) source[i]);

    return true;
}

template <int Bits, int GroupSize, int RemainderFactor>
bool OffsetPacker<Bits, GroupSize, RemainderFactor>::decompress (int16_t* destination, const uint8_t* source, int n) const noexcept
{
    const int numGroups = n / GroupSize;

    for (int g = 0; g < numGroups; ++g)
        unpackGroup<Bits, GroupSize> (destination + g * GroupSize, source + g * bytesPerGroup, offset);

    const auto* rest = source + numGroups * bytesPerGroup;

    for (int i = numGroups * GroupSize; i < n; ++i, rest += 2)
        destination[i] = (int16_t) readWord (rest);

    return true;
}

// The template bodies are visible only here, so another width needs its own line.
template class OffsetPacker<6, 8, 2>;
template class OffsetPacker<10, 8, 2>;
template class OffsetPacker<12, 4, 1>;
template class OffsetPacker<14, 8, 2>;

bool EightBit::compress (uint8_t* destination, const int16_t* source, int n) const noexcept
{
    for (int i = 0; i < n; ++i)
        destination[i] = (uint8_t) (int8_t) source[i];

    return true;
}

bool EightBit::decompress (int16_t* destination, const uint8_t* source, int n) const noexcept
{
    // The int8_t cast restores the sign: 0xFE becomes -2, not 254.
    for (int i = 0; i < n; ++i)
        destination[i] = (int16_t) (int8_t) source[i];

    return true;
}

bool SixteenBit::compress (uint8_t* destination, const int16_t* source, int n) const noexcept
{
    for (int i = 0; i < n; ++i)
        writeWord (destination + 2 * i, (uint16_t) source[i]);

    return true;
}

bool SixteenBit::decompress (int16_t* destination, const uint8_t* source, int n) const noexcept
{
#if JUCE_LITTLE_ENDIAN
    if (n > 0)
        std::memcpy (destination, source, sizeof (int16_t) * (size_t) n); // the words are stored little-endian
#else
    for (int i = 0; i < n; ++i)
        destination[i] = (int16_t) readWord (source + 2 * i);
#endif

    return true;
}

} // namespace mulc::BitCompressors
