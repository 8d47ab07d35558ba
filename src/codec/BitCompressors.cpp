#include "BitCompressors.h"

#include <juce_audio_basics/juce_audio_basics.h> // JUCE_USE_SSE_INTRINSICS, JUCE_LITTLE_ENDIAN

#include <cstring>

#if JUCE_USE_SSE_INTRINSICS
#include <emmintrin.h>
#endif

namespace mulc::BitCompressors
{

namespace
{
inline void writeWord (uint8_t* destination, uint16_t word) noexcept
{
    destination[0] = (uint8_t) (word & 0xFF);
    destination[1] = (uint8_t) (word >> 8);
}

inline uint16_t readWord (const uint8_t* source) noexcept
{
    return (uint16_t) (source[0] | (source[1] << 8));
}

template <int Bits, int GroupSize>
inline void packGroup (uint8_t* destination, const int16_t* source, int offset) noexcept
{
    constexpr uint32_t mask = (1u << Bits) - 1;
    uint64_t accumulator = 0;
    int pendingBits = 0;

    for (int i = 0; i < GroupSize; ++i)
    {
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

    // Unrolled whole, the bit count of every step is a constant: no branch, no variable shift.
#pragma GCC unroll 16
    for (int i = 0; i < GroupSize; ++i)
    {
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

namespace
{
/** The samples of every byte of a packer with 1, 2 or 4 bits per value (the lowest bits first;
    2 and 4 bits are sign and magnitude): one table read per byte instead of bit work per sample. */
template <int Bits>
struct ByteTable
{
    static constexpr int perByte = 8 / Bits;

    static constexpr int16_t value (int field) noexcept
    {
        if constexpr (Bits == 1)
        {
            return (int16_t) field;
        }
        else
        {
            constexpr int sign = 1 << (Bits - 1);
            const int magnitude = field & (sign - 1);
            return (int16_t) ((field & sign) != 0 ? -magnitude : magnitude);
        }
    }

    constexpr ByteTable() noexcept
    {
        for (int b = 0; b < 256; ++b)
            for (int j = 0; j < perByte; ++j)
                samples[b][j] = value ((b >> (Bits * j)) & ((1 << Bits) - 1));
    }

    int16_t samples[256][perByte] {};
};

constexpr ByteTable<1> oneBitTable;
constexpr ByteTable<2> twoBitTable;
constexpr ByteTable<4> fourBitTable;

template <int Bits>
void unpackWithTable (const ByteTable<Bits>& table, int16_t* destination, const uint8_t* source, int n) noexcept
{
    constexpr int perByte = ByteTable<Bits>::perByte;
    const int wholeBytes = n / perByte;

    for (int i = 0; i < wholeBytes; ++i)
        std::memcpy (destination + perByte * i, table.samples[source[i]], sizeof (int16_t) * perByte);

    if (const int rest = n - wholeBytes * perByte; rest > 0)
        std::memcpy (destination + perByte * wholeBytes, table.samples[source[wholeBytes]], sizeof (int16_t) * (size_t) rest);
}
} // namespace

bool ZeroBit::decompress (int16_t* destination, const uint8_t*, int n) const noexcept
{
    if (n > 0)
        std::memset (destination, 0, sizeof (int16_t) * (size_t) n);

    return true;
}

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
    unpackWithTable (oneBitTable, destination, source, n);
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
            const int pair = (v & 1) | (v < 0 ? 2 : 0);
            byte |= (uint8_t) (pair << (2 * j));
        }

        destination[i / 4] = byte;
    }

    return true;
}

bool TwoBit::decompress (int16_t* destination, const uint8_t* source, int n) const noexcept
{
    unpackWithTable (twoBitTable, destination, source, n);
    return true;
}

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

bool FourBit::decompress (int16_t* destination, const uint8_t* source, int n) const noexcept
{
    int i = 0;

#if JUCE_USE_SSE_INTRINSICS
    // Sixteen bytes at a time: the nibbles in order (low first), widened, then sign and magnitude
    // to two's complement as (magnitude ^ mask) - mask.
    const __m128i lowNibbles = _mm_set1_epi8 (0x0f), magnitudeBits = _mm_set1_epi16 (7), zero = _mm_setzero_si128();

    auto convert = [&] (__m128i nibbles) {
        const __m128i negative = _mm_cmpgt_epi16 (nibbles, magnitudeBits);
        return _mm_sub_epi16 (_mm_xor_si128 (_mm_and_si128 (nibbles, magnitudeBits), negative), negative);
    };

    for (; i + 32 <= n; i += 32)
    {
        const __m128i x = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (source + i / 2));
        const __m128i low = _mm_and_si128 (x, lowNibbles);
        const __m128i high = _mm_and_si128 (_mm_srli_epi16 (x, 4), lowNibbles);
        const __m128i first = _mm_unpacklo_epi8 (low, high), second = _mm_unpackhi_epi8 (low, high);
        auto* out = reinterpret_cast<__m128i*> (destination + i);
        _mm_storeu_si128 (out, convert (_mm_unpacklo_epi8 (first, zero)));
        _mm_storeu_si128 (out + 1, convert (_mm_unpackhi_epi8 (first, zero)));
        _mm_storeu_si128 (out + 2, convert (_mm_unpacklo_epi8 (second, zero)));
        _mm_storeu_si128 (out + 3, convert (_mm_unpackhi_epi8 (second, zero)));
    }
#endif

    unpackWithTable (fourBitTable, destination + i, source + i / 2, n - i);
    return true;
}

template <int Bits, int GroupSize, int RemainderFactor>
bool OffsetPacker<Bits, GroupSize, RemainderFactor>::compress (uint8_t* destination, const int16_t* source, int n) const noexcept
{
    const int numGroups = n / GroupSize;

    for (int g = 0; g < numGroups; ++g)
        packGroup<Bits, GroupSize> (destination + g * bytesPerGroup, source + g * GroupSize, offset);

    auto* rest = destination + numGroups * bytesPerGroup;

    for (int i = numGroups * GroupSize; i < n; ++i, rest += 2)
        writeWord (rest, (uint16_t) source[i]);

    return true;
}

#if JUCE_USE_SSE_INTRINSICS
namespace
{
/** For eight values of Bits bits (Bits bytes, MSB first across little-endian words w0, w1, ...),
    the word each value starts in, lane by lane: value i starts in word (Bits x i) / 16. */
template <int Bits>
inline __m128i startWords (__m128i w) noexcept
{
    if constexpr (Bits == 6) // w0 w0 w0 w1 w1 w1 w2 w2
        return _mm_shufflehi_epi16 (_mm_shufflelo_epi16 (_mm_shuffle_epi32 (w, _MM_SHUFFLE (1, 0, 0, 0)), _MM_SHUFFLE (1, 0, 0, 0)),
                                    _MM_SHUFFLE (2, 2, 1, 1));
    else if constexpr (Bits == 10) // w0 w0 w1 w1 w2 w3 w3 w4
        return _mm_shufflehi_epi16 (_mm_shufflelo_epi16 (_mm_shuffle_epi32 (w, _MM_SHUFFLE (2, 1, 0, 0)), _MM_SHUFFLE (1, 1, 0, 0)),
                                    _MM_SHUFFLE (2, 1, 1, 0));
    else if constexpr (Bits == 12) // w0 w0 w1 w2 w3 w3 w4 w5
        return _mm_shufflehi_epi16 (_mm_shufflelo_epi16 (_mm_shuffle_epi32 (w, _MM_SHUFFLE (2, 1, 1, 0)), _MM_SHUFFLE (2, 1, 0, 0)),
                                    _MM_SHUFFLE (3, 2, 1, 1));
    else // 14 bits: w0 w0 w1 w2 w3 w4 w5 w6
        return _mm_or_si128 (_mm_slli_si128 (w, 2), _mm_and_si128 (w, _mm_setr_epi16 (-1, 0, 0, 0, 0, 0, 0, 0)));
}

/** 2^(Bits x i mod 16) for lane i: the left shift that brings value i to the top of its start
    word, and (as a high multiply) the right shift that brings the next word's part of it below. */
template <int Bits>
inline __m128i shiftFactors() noexcept
{
    auto f = [] (int i) { return (short) (1 << ((Bits * i) % 16)); };
    return _mm_setr_epi16 (f (0), f (1), f (2), f (3), f (4), f (5), f (6), f (7));
}
} // namespace
#endif

template <int Bits, int GroupSize, int RemainderFactor>
bool OffsetPacker<Bits, GroupSize, RemainderFactor>::decompress (int16_t* destination, const uint8_t* source, int n) const noexcept
{
    const int numGroups = n / GroupSize;
    int g = 0;

#if JUCE_USE_SSE_INTRINSICS
    // Eight values (Bits bytes) from each 16-byte load, as long as the load stays inside the
    // payload: each value is its start word shifted up, ORed with the next word shifted down (a
    // value that ends inside its start word takes only bits that the last shift drops), shifted
    // down to Bits bits.
    static_assert (8 % GroupSize == 0 && Bits % 2 == 0, "eight values are whole groups and end on a word");
    constexpr int groupsPerStep = 8 / GroupSize;
    const int numBytes = OffsetPacker::getByteAmount (n);
    const __m128i factors = shiftFactors<Bits>(), bias = _mm_set1_epi16 ((short) offset);

    for (; g + groupsPerStep <= numGroups && g * bytesPerGroup + 16 <= numBytes; g += groupsPerStep)
    {
        const __m128i words = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (source + g * bytesPerGroup));
        const __m128i start = startWords<Bits> (words);
        const __m128i next = Bits == 14 ? words : _mm_srli_si128 (start, 2);
        const __m128i joined = _mm_or_si128 (_mm_mullo_epi16 (start, factors), _mm_mulhi_epu16 (next, factors));
        _mm_storeu_si128 (reinterpret_cast<__m128i*> (destination + g * GroupSize), _mm_sub_epi16 (_mm_srli_epi16 (joined, 16 - Bits), bias));
    }
#endif

    for (; g < numGroups; ++g)
        unpackGroup<Bits, GroupSize> (destination + g * GroupSize, source + g * bytesPerGroup, offset);

    const auto* rest = source + numGroups * bytesPerGroup;

    for (int i = numGroups * GroupSize; i < n; ++i, rest += 2)
        destination[i] = (int16_t) readWord (rest);

    return true;
}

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
    int i = 0;

#if JUCE_USE_SSE_INTRINSICS
    // Each byte doubled into a 16-bit lane, then shifted down with its sign.
    for (; i + 16 <= n; i += 16)
    {
        const __m128i x = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (source + i));
        _mm_storeu_si128 (reinterpret_cast<__m128i*> (destination + i), _mm_srai_epi16 (_mm_unpacklo_epi8 (x, x), 8));
        _mm_storeu_si128 (reinterpret_cast<__m128i*> (destination + i + 8), _mm_srai_epi16 (_mm_unpackhi_epi8 (x, x), 8));
    }
#endif

    for (; i < n; ++i)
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
