/*
 * Checks the integer packers that CompressorCollection hands out by bit count, together with
 * getBitsNeeded and interpolateAnchors. Values go through compress into a buffer sized by
 * getByteAmount and come back through decompress, which must be told the count again because the
 * packed bytes do not hold it. Expected results are either literal numbers or plain arithmetic
 * repeated inside the test, so they do not depend on the routine being tested. The tests share no
 * state, and fixed seeds repeat the random inputs from run to run.
 */
#include "CodecTestHelpers.h"

#include <random>

using namespace mulc;

namespace
{
// The buffer length comes from the packer itself, so comparing the result with golden bytes checks
// the byte amount as well as the contents. The index must be one for which get returns a packer;
// it gives null for 17 and -1.
std::vector<uint8_t> pack (int index, std::vector<int16_t> values)
{
    CompressorCollection compressors;
    const auto* packer = compressors.get (index);
    std::vector<uint8_t> bytes ((size_t) packer->getByteAmount ((int) values.size()), 0);
    packer->compress (bytes.data(), values.data(), (int) values.size());
    return bytes;
}
} // namespace

TEST (BitPackers, GoldenPackedBytes)
{
    struct Case
    {
        int index;
        std::vector<int16_t> values;
        std::vector<uint8_t> bytes;
    };

    // In the first case -3 becomes sign bit 8 plus magnitude 3, or 0xB, in the low nibble, and 5
    // goes into the high nibble, giving 0x5B. In the 12-bit case u is 0, 2048, 2047, 4094, so the
    // words are 0x0008, 0x007F and 0xFFFE, each stored low byte first.
    const std::vector<Case> cases {
        { 4, { -3, 5 }, { 0x5B } },
        { 2, { 1, -1, 0, 1 }, { 0x4D } },
        { 1, { 1, 0, 0, 0, 0, 0, 0, 1 }, { 0x81 } },
        { 1, { 1, 1, 0 }, { 0x03 } },        // remainder from bit 0
        { 4, { 7, -7, 1 }, { 0xF7, 0x01 } }, // odd value in the low nibble
        { 8, { -1, 127, -128 }, { 0xFF, 0x7F, 0x80 } },
        { 16, { -2, 0x1234 }, { 0xFE, 0xFF, 0x34, 0x12 } },
        // 12 bits: u = v + 2047; w0 = u0 << 4 | u1 >> 8, w1 = u1 << 8 | u2 >> 4, w2 = u2 << 12 | u3.
        { 12, { -2047, 1, 0, 2047 }, { 0x08, 0x00, 0x7F, 0x00, 0xFE, 0xFF } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (pack (c.index, c.values), c.bytes) << "packer " << c.index;
}

TEST (BitPackers, ByteAmountsFollowTheFormatTable)
{
    CompressorCollection compressors;

    struct Case
    {
        int bits, n, bytes;
    };

    // Widths without a packer of their own take the next wider one, so 3 bits count as 4 and 13 as
    // 14. For 14 bits and 9 values the sum is 14 * 9 / 8 = 15, plus 2 for the value left over from
    // the group of eight, so 17. The counts 257 and 767 are the anchors and errors of an
    // interpolated cycle of 1024 samples. An unknown width yields 0 bytes.
    const Case cases[] = {
        { 14, 9, 17 },
        { 6, 257, 194 },
        { 10, 767, 972 },
        { 0, 4096, 0 },
        { 1, 9, 2 },
        { 2, 5, 2 },
        { 4, 3, 2 },
        { 8, 7, 7 },
        { 12, 5, 8 },
        { 12, 6, 11 },
        { 12, 7, 13 },
        { 16, 4096, 8192 },
        { 3, 3, 2 },
        { 13, 9, 17 },
        { 17, 10, 0 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (compressors.getByteAmount (c.bits, c.n), c.bytes) << c.bits << " bits, " << c.n << " values";
}

TEST (BitPackers, BitsNeeded)
{
    // The general rule is the bits of the largest magnitude plus one for the sign: 8 needs 4 + 1 =
    // 5. Two cases depart from it. Runs holding just 0 and 1 need no sign and fit in 1 bit, while
    // a single -1 raises that to 2; and -32768 stays at 16 although its magnitude alone has 16
    // bits.
    const std::vector<std::pair<std::vector<int16_t>, int>> cases {
        { {}, 0 },
        { { 0, 0, 0 }, 0 },
        { { 0, 1, 1, 0 }, 1 },
        { { 0, -1 }, 2 },
        { { 3 }, 3 },
        { { -7, 7 }, 4 },
        { { 8 }, 5 },
        { { 31 }, 6 },
        { { 127 }, 8 },
        { { 128 }, 9 },
        { { 4095 }, 13 },
        { { 16383 }, 15 },
        { { 16384 }, 16 },
        { { -32768 }, 16 },
        { { 32767 }, 16 },
    };

    for (const auto& [values, bits] : cases)
        EXPECT_EQ (getBitsNeeded (values.data(), (int) values.size()), bits) << ::testing::PrintToString (values);
}

TEST (BitPackers, InterpolateAnchors)
{
    // Inner pairs are divided into quarters, but the last pair into thirds so that the output ends
    // exactly on the last anchor. For 0, 8, 16 the first pair gives 0, 2, 4, 6 and the last gives
    // 8, (16 + 16) / 3 = 10, (8 + 32) / 3 = 13, 16.
    const std::vector<std::pair<std::vector<int16_t>, std::vector<int16_t>>> cases {
        { { 0, 8 }, { 0, 2, 5, 8 } },
        { { 0, 8, 16 }, { 0, 2, 4, 6, 8, 10, 13, 16 } },
        { { -9, 3 }, { -9, -5, -1, 3 } }, // truncation toward zero
    };

    for (const auto& [anchors, expected] : cases)
    {
        std::vector<int16_t> output (expected.size(), 123);
        interpolateAnchors (anchors.data(), (int) anchors.size(), output.data());
        EXPECT_EQ (output, expected);
    }
}

TEST (BitPackers, InterpolateAnchorsMatchesTheIntegerFormulaForEveryLength)
{
    // Every length from the shortest cycle up to several groups of four pairs and a remainder,
    // with values that reach both ends of the 16-bit range (where 3a + b leaves 16 bits).
    auto reference = [] (const std::vector<int16_t>& a) {
        const int m = (int) a.size();
        // Each of the m - 1 pairs yields four samples, the first being the left anchor itself.
        std::vector<int16_t> out ((size_t) (4 * (m - 1)));

        for (int i = 0; i < m - 1; ++i)
        {
            // The anchors are widened to int first, because 3 * 32767 + 32767 = 131068 would not
            // fit in 16 bits. Integer division then rounds toward zero for negative sums too,
            // which a plain arithmetic shift would not do.
            const int x = a[(size_t) i], y = a[(size_t) i + 1];
            const bool last = i == m - 2;
            out[(size_t) (4 * i)] = (int16_t) x;
            out[(size_t) (4 * i + 1)] = (int16_t) (last ? (y + 2 * x) / 3 : (3 * x + y) / 4);
            out[(size_t) (4 * i + 2)] = (int16_t) (last ? (x + 2 * y) / 3 : (x + y) / 2);
            out[(size_t) (4 * i + 3)] = (int16_t) (last ? y : (x + 3 * y) / 4);
        }

        return out;
    };

    std::mt19937 random (17);
    // About half the anchors are pinned to one end of the range, so neighbours at opposite or
    // equal extremes turn up often. The distributions may map the generator differently in another
    // standard library, so the exact anchors can vary, but the comparison holds for whatever
    // values are drawn.
    std::uniform_int_distribution<int> value (-32768, 32767), extreme (0, 3);

    for (int m = 2; m <= 41; ++m)
    {
        for (int round = 0; round < 20; ++round)
        {
            std::vector<int16_t> anchors ((size_t) m);

            for (auto& a : anchors)
            {
                const int e = extreme (random);
                a = (int16_t) (e == 0 ? -32768 : e == 1 ? 32767
                                                        : value (random));
            }

            // The filler 123 makes a slot that was never written stand out in the comparison.
            std::vector<int16_t> output ((size_t) (4 * (m - 1)), 123);
            interpolateAnchors (anchors.data(), m, output.data());
            ASSERT_EQ (output, reference (anchors)) << m << " anchors";
        }
    }

    // Every pair of values around zero (where truncation and floor part) and at the ends, both
    // ways round, in cycles of eight pairs and more and of four to seven.
    const int values[] = { -32768, -32767, -32766, -9, -6, -5, -4, -3, -2, -1, 0, 1, 2, 3, 4, 5, 6, 9, 32765, 32766, 32767 };

    for (int a : values)
    {
        for (int b : values)
        {
            // Twelve anchors make eleven pairs and seven make six. The last pair is (a, b) for
            // twelve but (b, a) for seven, so the division by three meets both orders as well.
            for (int m : { 7, 12 })
            {
                std::vector<int16_t> anchors ((size_t) m);

                for (size_t i = 0; i < anchors.size(); ++i)
                    anchors[i] = (int16_t) (i % 2 == 0 ? a : b);

                std::vector<int16_t> output ((size_t) (4 * (m - 1)), 123);
                interpolateAnchors (anchors.data(), m, output.data());
                ASSERT_EQ (output, reference (anchors)) << a << ", " << b << ", " << m << " anchors";
            }
        }
    }
}

TEST (BitPackers, InterpolationErrorsComeOffEverySampleButTheAnchors)
{
    // Anchor counts on both sides of the four-pair steps, errors exactly as many as stored (so a
    // read past the last one is an overflow), values that wrap.
    std::mt19937 random (23);
    std::uniform_int_distribution<int> value (-32768, 32767);

    for (int m = 2; m <= 23; ++m)
    {
        // Of the 4 * (m - 1) output samples, m are anchors and carry no error, which leaves 3m -
        // 4. The smallest case, two anchors, has four samples and two errors.
        std::vector<int16_t> anchors ((size_t) m), errors ((size_t) (3 * m - 4));

        for (auto& a : anchors)
            a = (int16_t) value (random);

        for (auto& e : errors)
            e = (int16_t) value (random);

        std::vector<int16_t> expected ((size_t) (4 * (m - 1)));
        // Without the errors argument the function gives the bare interpolation, which the tests
        // above have already compared with the formula; the errors are then taken off here by
        // hand.
        interpolateAnchors (anchors.data(), m, expected.data());
        size_t next = 0;

        // Multiples of four are anchors, and the loop stops one short because the last sample is
        // an anchor too. The subtraction is done in unsigned 16-bit arithmetic so that it wraps:
        // -32768 minus 1 becomes 32767.
        for (size_t i = 0; i + 1 < expected.size(); ++i)
            if (i % 4 != 0)
                expected[i] = (int16_t) (uint16_t) ((uint16_t) expected[i] - (uint16_t) errors[next++]);

        // Confirms that the expected side used up the errors exactly, so the two sides agree on
        // how many there are.
        ASSERT_EQ (next, errors.size());
        std::vector<int16_t> output (expected.size(), 123);
        interpolateAnchors (anchors.data(), m, output.data(), errors.data());
        ASSERT_EQ (output, expected) << m << " anchors";
    }
}

TEST (BitPackers, SmallPackersUnpackEveryByteAndCountsThatEndInsideOne)
{
    // The 1-, 2- and 4-bit packers (lowest bits first; 2 and 4 bits as sign and magnitude) and
    // the 8-bit one (signed bytes), over every byte value, with counts that end inside a byte.
    CompressorCollection compressors;
    std::vector<uint8_t> bytes (512);

    // Since 7 is odd, b * 7 runs through all 256 byte values in each half of the buffer. The b /
    // 256 term shifts the second half by one, giving the bytes different neighbours there.
    for (size_t b = 0; b < bytes.size(); ++b)
        bytes[b] = (uint8_t) (b * 7 + b / 256);

    for (const int bits : { 1, 2, 4, 8 })
    {
        const auto* packer = compressors.get (bits);
        const int perByte = 8 / bits;

        auto expected = [&] (int i) {
            const int field = (bytes[(size_t) (i / perByte)] >> (bits * (i % perByte))) & ((1 << bits) - 1);

            if (bits == 1)
                return field;

            // Sign and magnitude has two zeros: the 4-bit field 8 is a sign bit over magnitude 0
            // and must read as 0. The 8-bit packer is two's complement and does not use this path;
            // 0xFF is -1 there, not -127.
            const int sign = 1 << (bits - 1);
            return (field & sign) != 0 ? -(field & (sign - 1)) : (field & (sign - 1));
        };

        for (const int n : { 512 * perByte, 512 * perByte - 1, 37, 1 })
        {
            // One extra element holding 99 catches a decoder that finishes the whole last byte
            // instead of stopping at the count.
            std::vector<int16_t> values ((size_t) n + 1, 99);
            packer->decompress (values.data(), bytes.data(), n);

            for (int i = 0; i < n; ++i)
                ASSERT_EQ (values[(size_t) i], bits == 8 ? (int8_t) bytes[(size_t) i] : expected (i)) << bits << " bits, " << n << " values, value " << i;

            EXPECT_EQ (values[(size_t) n], 99) << bits << " bits: nothing written past the count";
        }
    }
}

TEST (BitPackers, MsbFirstWordLayout)
{
    // The 14-bit words as the format spells them out, for one group of eight values.
    const int16_t values[8] = { -8191, 8191, 0, 1, -1, 4000, -4000, 77 };
    uint32_t u[8];

    // Adding 8191 makes the values non-negative, so -8191 is stored as 0 and 8191 as 16382, and no
    // sign bit is needed.
    for (int i = 0; i < 8; ++i)
        u[i] = (uint32_t) (values[i] + 8191);

    // Eight 14-bit values fill 112 bits, exactly seven words. The casts drop the high bits that
    // already went into the word before: u1 = 0x3FFE puts its top two bits into the first word
    // (0x0003), and the remaining twelve open the second (0xFFE7).
    const uint16_t words[7] = { (uint16_t) (u[0] << 2 | u[1] >> 12), (uint16_t) (u[1] << 4 | u[2] >> 10),
                                (uint16_t) (u[2] << 6 | u[3] >> 8), (uint16_t) (u[3] << 8 | u[4] >> 6),
                                (uint16_t) (u[4] << 10 | u[5] >> 4), (uint16_t) (u[5] << 12 | u[6] >> 2),
                                (uint16_t) (u[6] << 14 | u[7]) };

    std::vector<uint8_t> expected;

    for (auto w : words)
    {
        expected.push_back ((uint8_t) (w & 0xFF));
        expected.push_back ((uint8_t) (w >> 8));
    }

    EXPECT_EQ (pack (14, std::vector<int16_t> (values, values + 8)), expected);

    // Ten bits: w0 = u0 << 6 | u1 >> 4 ... w4 = u6 << 10 | u7.
    const int16_t small[8] = { -511, 511, 0, 1, -1, 300, -300, 5 };
    uint32_t v[8];

    for (int i = 0; i < 8; ++i)
        v[i] = (uint32_t) (small[i] + 511);

    // Eight 10-bit values fill five words. The second word holds parts of three values: the low 4
    // bits of v1, all of v2 and the top 2 bits of v3, here 0xE7FE.
    const uint16_t tenBitWords[5] = { (uint16_t) (v[0] << 6 | v[1] >> 4), (uint16_t) (v[1] << 12 | v[2] << 2 | v[3] >> 8),
                                      (uint16_t) (v[3] << 8 | v[4] >> 2), (uint16_t) (v[4] << 14 | v[5] << 4 | v[6] >> 6),
                                      (uint16_t) (v[6] << 10 | v[7]) };
    expected.clear();

    for (auto w : tenBitWords)
    {
        expected.push_back ((uint8_t) (w & 0xFF));
        expected.push_back ((uint8_t) (w >> 8));
    }

    EXPECT_EQ (pack (10, std::vector<int16_t> (small, small + 8)), expected);
}

TEST (BitPackers, OffsetPackersUnpackAnyBytesAsTheBitLayoutReads)
{
    // Any bytes, including fields no packer writes (all ones), read as the MSB-first word layout
    // says, with counts on both sides of the eight-value steps; the buffer holds exactly the byte
    // amount, so a read past it is an overflow.
    CompressorCollection compressors;
    std::mt19937 rng (29);

    for (int bits : { 6, 10, 12, 14 })
    {
        const auto* packer = compressors.get (bits);
        // A group is the smallest multiple of four values that ends on a word boundary: four
        // 12-bit values make three words, while 6, 10 and 14 bits need eight values. The offset is
        // also the largest magnitude the packer writes, so a 6-bit field of all ones reads as 63 -
        // 31 = 32, just outside that range.
        const int groupSize = bits == 12 ? 4 : 8, offset = (1 << (bits - 1)) - 1;

        for (int n : { 4, 8, 15, 16, 17, 23, 24, 40, 257, 4096 })
        {
            std::vector<uint8_t> bytes ((size_t) packer->getByteAmount (n));

            for (auto& b : bytes)
                b = (uint8_t) rng();

            auto word = [&] (size_t w) { return (uint32_t) (bytes[2 * w] | bytes[2 * w + 1] << 8); };
            const int grouped = n / groupSize * groupSize;
            std::vector<int16_t> expected ((size_t) n);

            for (int i = 0; i < grouped; ++i)
            {
                const int bit = bits * i; // from the top of the first word
                // A field can straddle two words, so both are joined before shifting. At 12 bits
                // value 1 starts at bit 12 and takes 4 bits from the first word and 8 from the
                // second. For the last word there may be no successor, and zero stands in for it.
                const uint32_t pair = word ((size_t) bit / 16) << 16 | (bit / 16 + 1 < (int) bytes.size() / 2 ? word ((size_t) bit / 16 + 1) : 0);
                expected[(size_t) i] = (int16_t) ((int) ((pair << (bit % 16)) >> (32 - bits)) - offset);
            }

            // Values after the last full group are stored as raw 16-bit words with no offset,
            // starting right after the packed words. With n = 4 and 6 bits there is no full group,
            // so all four are raw.
            for (int i = grouped; i < n; ++i)
                expected[(size_t) i] = (int16_t) word ((size_t) (bits * grouped / 16 + (i - grouped)));

            std::vector<int16_t> decoded ((size_t) n);
            packer->decompress (decoded.data(), bytes.data(), n);
            ASSERT_EQ (decoded, expected) << bits << " bits, n " << n;
        }
    }
}

TEST (BitPackers, EveryPackerRoundTripsRandomValuesOfItsRange)
{
    CompressorCollection compressors;
    std::mt19937 rng (7);

    for (int index = 0; index <= 16; ++index)
    {
        const auto* packer = compressors.get (index);
        const int width = packer->getBitWidth();
        ASSERT_GE (width, index); // so the index of a run is the number of bits it needs
        int lo = 0, hi = 0;

        // The limits follow each encoding: 1 bit has no sign, 2 and 4 bits lose their lowest value
        // to sign and magnitude (-8 has no 4-bit code), and 8 and 16 bits use the full two's
        // complement range. The offset widths are symmetric, for example -31 to 31 at 6 bits.
        // Width 0 keeps both limits at 0, since it can return nothing but zeros.
        if (width == 1)
            hi = 1;
        else if (width == 2)
            lo = -1, hi = 1;
        else if (width == 4)
            lo = -7, hi = 7;
        else if (width == 8)
            lo = -128, hi = 127;
        else if (width == 16)
            lo = -32768, hi = 32767;
        else if (width > 0)
            hi = (1 << (width - 1)) - 1, lo = -hi;

        std::uniform_int_distribution<int> dist (lo, hi);

        for (int n : { 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 257, 767, 1024, 4096 })
        {
            std::vector<int16_t> values ((size_t) n);

            for (auto& v : values)
                v = (int16_t) dist (rng);

            // Guard bytes after the byte amount show the packer stays inside it.
            const int amount = packer->getByteAmount (n);
            std::vector<uint8_t> bytes ((size_t) amount + 8, 0xAA);
            std::fill (bytes.begin(), bytes.begin() + amount, 0);
            packer->compress (bytes.data(), values.data(), n);

            for (int g = 0; g < 8; ++g)
                ASSERT_EQ (bytes[(size_t) (amount + g)], 0xAA) << "packer " << index << " wrote past its amount for n " << n;

            // Four more guard values check the decoding side in the same way; they are cut off
            // before the round trip is compared.
            std::vector<int16_t> decoded ((size_t) n + 4, 0x5555);
            packer->decompress (decoded.data(), bytes.data(), n);

            for (int g = 0; g < 4; ++g)
                ASSERT_EQ (decoded[(size_t) (n + g)], 0x5555);

            decoded.resize ((size_t) n);
            ASSERT_EQ (decoded, values) << "packer " << index << ", n " << n;
        }
    }

    // An index outside 0 to 16 gives a null pointer, not the nearest packer.
    EXPECT_EQ (compressors.get (17), nullptr);
    EXPECT_EQ (compressors.get (-1), nullptr);
}
