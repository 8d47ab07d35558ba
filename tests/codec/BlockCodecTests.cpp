/*
 * Encodes known signals and checks both the exact structure of the resulting blocks and the values
 * that come back. The helper encode fills a byte buffer and a table with one offset per block of
 * 4096 samples; listCycles then walks the headers of a channel block without the decoder, while
 * decodeInt16 and decodeFloat run the real one. Decoded samples are compared with the 16-bit
 * values the encoder's own conversion yields, not with the float input, so packing is tested apart
 * from rounding. The remaining tests drive MulcDecoder and MulcEncoder directly to pin down stream
 * positions and refusals.
 */
#include "CodecTestHelpers.h"

#include <cmath>

using namespace velmora::test::codec;

namespace
{
// These bytes are repeatable because encode installs the fixed random source; an encoder without
// it cannot be compared with them.
const uint8_t checkWordBytes[4] = { 0x32, 0x12, 0x84, 0x03 };

// The table has one entry per block, not per channel. The second channel's data follows the first,
// so its distance has to be supplied by the caller. The pointer is valid as long as the blocks
// object lives.
const uint8_t* blockBytes (const EncodedBlocks& blocks, size_t block, size_t channelByteOffset = 0)
{
    return static_cast<const uint8_t*> (blocks.data.getData()) + blocks.table[block] + channelByteOffset;
}

::testing::AssertionResult decodesToEncodedValues (const juce::AudioBuffer<float>& input, uint8_t mode)
{
    const auto blocks = encode (input, mode);
    const int n = input.getNumSamples();
    bool ok = false;
    const auto decoded = decodeInt16 (blocks, 0, n, &ok);

    if (! ok)
        return ::testing::AssertionFailure() << "decoder reported an error";

    for (int start = 0; start < n; start += 4096)
    {
        const int length = std::min (4096, n - start);

        for (int c = 0; c < input.getNumChannels(); ++c)
        {
            const auto expected = expectedBlock (input.getReadPointer (c, start), length, mode);

            for (int i = 0; i < length; ++i)
                if (int16At (decoded, c, start + i) != expected.values[(size_t) i])
                    return ::testing::AssertionFailure() << "channel " << c << " sample " << start + i << ": "
                                                         << int16At (decoded, c, start + i) << " != " << expected.values[(size_t) i];

            for (int k = 0; k < 4; ++k)
            {
                // Amounts are compared for chunks that begin inside the input. With 10000 samples
                // the last block holds 1808, so its chunks 0 and 1 count and the padded ones are
                // left out.
                const auto amount = decoded.getChannelBuffer (decoded.getNumChannels() == 2 ? c : 0).getMap().getAmountForSample (start + k * 1024);

                if (start + k * 1024 < n && amount != expected.amounts[k])
                    return ::testing::AssertionFailure() << "amount of chunk " << k << " in block " << start / 4096;
            }
        }
    }

    return ::testing::AssertionSuccess();
}
} // namespace

TEST (BlockCodec, SilenceBlockIsFourEmptyPlainCycles)
{
    juce::AudioBuffer<float> silence (1, 4096);
    silence.clear();
    const auto blocks = encode (silence);

    // The block holds four zero amounts, the check word and four headers with no payload, 20 bytes
    // in total. Header 0x20 selects packer 0, and 00 04 is the count 1024, low byte first.
    const std::vector<uint8_t> expected { 0, 0, 0, 0, checkWordBytes[0], checkWordBytes[1], checkWordBytes[2], checkWordBytes[3],
                                          0x20, 0x00, 0x04, 0x20, 0x00, 0x04, 0x20, 0x00, 0x04, 0x20, 0x00, 0x04 };
    const auto* bytes = static_cast<const uint8_t*> (blocks.data.getData());
    EXPECT_EQ (std::vector<uint8_t> (bytes, bytes + blocks.data.getSize()), expected);
    EXPECT_TRUE (decodesToEncodedValues (silence, 0));
}

TEST (BlockCodec, LowBitBlocksStayPlainEvenWhenInterpolationWouldBeSmaller)
{
    // A slow sine of amplitude 7: anchors need 4 bits, interpolation errors almost none.
    juce::AudioBuffer<float> quiet (1, 4096);

    for (int i = 0; i < 4096; ++i)
        quiet.setSample (0, i, 7.0f / 32767.0f * (float) std::sin (i * 0.01));

    const auto blocks = encode (quiet);
    const auto cycles = listCycles (blockBytes (blocks, 0), blocks.data.getSize());

    ASSERT_EQ (cycles.size(), 4u);

    for (auto [header, count] : cycles)
    {
        EXPECT_EQ (header, 0x24); // FourBit, template flag
        EXPECT_EQ (count, 1024);
    }

    // Each cycle has 3 header bytes and 1024 / 2 = 512 payload bytes. Interpolated with 2-bit
    // errors, a cycle would take 3 + 129 + 192 = 324 bytes instead of 515, so the plain headers
    // show that size alone does not decide.
    EXPECT_EQ (blocks.data.getSize(), 8u + 4u * (3u + 512u));
    EXPECT_TRUE (decodesToEncodedValues (quiet, 0));
}

TEST (BlockCodec, FullScaleNoiseFallsBackToOneRawCycle)
{
    const auto noise = makeNoise (2, 4096, 1.0f);
    const auto blocks = encode (noise);

    // Per channel there are 8 bytes before the cycles, one 3-byte header and 4096 * 2 raw bytes,
    // or 8203. Four raw cycles would repeat the header three more times and cost 9 bytes extra.
    ASSERT_EQ (blocks.data.getSize(), 2u * (8u + 3u + 8192u));

    for (size_t channel = 0; channel < 2; ++channel)
    {
        const auto cycles = listCycles (blockBytes (blocks, 0, channel * 8203u), 8203u);
        ASSERT_EQ (cycles.size(), 1u);
        EXPECT_EQ (cycles[0].first, 0x30);
        EXPECT_EQ (cycles[0].second, 4096);
    }

    EXPECT_TRUE (decodesToEncodedValues (noise, 0));
}

TEST (BlockCodec, DecayingTonesCompressAndRoundTrip)
{
    const auto tones = makeDecayingSines (2, 44100);

    for (uint8_t mode : { uint8_t (0), uint8_t (2) })
    {
        EXPECT_TRUE (decodesToEncodedValues (tones, mode)) << "mode " << (int) mode;

        const auto blocks = encode (tones, mode);
        // The limit is three quarters of the size as plain 16-bit stereo: 132300 of 176400 bytes.
        EXPECT_LT (blocks.data.getSize(), (size_t) (tones.getNumSamples() * 2 * 2) * 3 / 4) << "mode " << (int) mode;

        // Smooth material uses interpolated cycles somewhere.
        bool sawInterpolated = false;

        for (size_t b = 0; b < blocks.table.size(); ++b)
            for (auto [header, word] : listCycles (blockBytes (blocks, b), blocks.data.getSize() - blocks.table[b]))
                sawInterpolated |= (header & 0xC0) == 0xC0 && (word & 0x1F) == 10;

        EXPECT_TRUE (sawInterpolated);
    }
}

TEST (BlockCodec, TenThousandSamplesMakeThreeBlocksWithAPaddedLastBlock)
{
    const auto tones = makeDecayingSines (1, 10000);
    const auto blocks = encode (tones);

    // 10000 is two full blocks plus 1808 samples, and a partly filled block still takes a whole
    // table entry.
    ASSERT_EQ (blocks.table.size(), 3u);
    EXPECT_EQ (blocks.table[0], 0u);

    // Block 2: plain cycles of 1024 and 784 samples, then silence for 2288.
    const auto cycles = listCycles (blockBytes (blocks, 2), blocks.data.getSize() - blocks.table[2]);
    ASSERT_EQ (cycles.size(), 3u);
    EXPECT_EQ (cycles[0].second, 1024);
    EXPECT_EQ (cycles[1].second, 1808 - 1024);
    EXPECT_EQ (cycles[2], (std::pair<uint8_t, uint16_t> (0x20, 2288)));

    const auto* end = static_cast<const uint8_t*> (blocks.data.getData()) + blocks.data.getSize();
    // The padding count 4096 - 1808 = 2288 is 0x08F0, written low byte first. As silence has no
    // payload, this header is the end of the data.
    EXPECT_EQ (std::vector<uint8_t> (end - 3, end), (std::vector<uint8_t> { 0x20, 0xF0, 0x08 }));

    EXPECT_TRUE (decodesToEncodedValues (tones, 0));
    EXPECT_TRUE (decodesToEncodedValues (tones, 2));

    bool ok = false;
    // Reads past the real samples up to the block's end: the padding is ordinary decodable content
    // that yields zeros without an error.
    const auto whole = decodeInt16 (blocks, 0, 12288, &ok);
    EXPECT_TRUE (ok);

    for (int i = 10000; i < 12288; ++i)
        ASSERT_EQ (int16At (whole, 0, i), 0) << i;
}

TEST (BlockCodec, NormalisationAmountsPerChunk)
{
    // Chunk 0 needs 10 bits, chunk 1 needs 14, chunk 2 needs 4, chunk 3 is silent.
    const float peaks[4] = { 400.0f, 6000.0f, 6.0f, 0.0f };
    juce::AudioBuffer<float> input (1, 4096);

    for (int i = 0; i < 4096; ++i)
        input.setSample (0, i, peaks[i / 1024] / 32767.0f * (float) std::sin (i * 0.37));

    const auto expected = expectedBlock (input.getReadPointer (0), 4096, 2);
    // An amount is a power of two: 6 multiplies chunk 0 by 64, which lifts its peak from 400 to
    // about 25600. Amounts are not just the unused bits, since chunk 1 has two to spare and stays
    // at 0, and chunk 2 has twelve but gets 8. Silence gets 0.
    EXPECT_EQ (std::vector<int> (expected.amounts, expected.amounts + 4), (std::vector<int> { 6, 0, 8, 0 }));

    for (int i : { 5, 700, 1023 })
    {
        const float x = input.getSample (0, i);
        // The scaling is applied to the float before it is cut to 16 bits, so the low bits gained
        // are real signal. Shifting an already converted value would leave them zero.
        EXPECT_EQ (expected.values[(size_t) i], (int16_t) (x * 64.0f * 32767.0f)) << i;
    }

    EXPECT_EQ (expected.values[2100], (int16_t) (input.getSample (0, 2100) * 256.0f * 32767.0f));
    EXPECT_EQ (expected.values[1500], mulc::convertFloatToInt16 (input.getSample (0, 1500)));

    const auto blocks = encode (input, 2);
    const auto* bytes = static_cast<const uint8_t*> (blocks.data.getData());
    EXPECT_EQ (std::vector<uint8_t> (bytes, bytes + 4), (std::vector<uint8_t> { 6, 0, 8, 0 }));
    EXPECT_TRUE (decodesToEncodedValues (input, 2));

    // 16-bit reads carry the amounts as ranges; float reads apply them exactly.
    const auto ints = decodeInt16 (blocks, 0, 4096);
    // Chunks with amount 0 produce no range, so four chunks give two. The last two numbers are the
    // first sample and the end: chunk 2 runs from 2048 to 3072.
    ASSERT_EQ (ints.getNumNormalisationRanges(), 2);
    EXPECT_EQ (ints.getNormalisationRange (0), (tovel::HybridSampleBuffer::NormalisationRange { 6, 0, 0, 1024 }));
    EXPECT_EQ (ints.getNormalisationRange (1), (tovel::HybridSampleBuffer::NormalisationRange { 8, 0, 2048, 3072 }));

    auto floats = decodeFloat (blocks, 0, 4096);

    for (int i = 0; i < 4096; ++i)
    {
        const int amount = expected.amounts[i / 1024];
        // Even at the highest amount here the divisor, 32767 * 256 = 8388352, fits a float
        // exactly, which allows a comparison without tolerance.
        const float exact = (float) expected.values[(size_t) i] / (32767.0f * (float) (1 << amount));
        ASSERT_EQ (floats.getFloatBuffer().getSample (0, i), exact) << i;
    }

    juce::AudioBuffer<float> converted (1, 4096);
    ints.convertToFloatWithNormalisation (converted.getArrayOfWritePointers(), 1, 0, 4096);

    for (int i = 0; i < 4096; ++i)
        ASSERT_EQ (converted.getSample (0, i), floats.getFloatBuffer().getSample (0, i)) << i;
}

TEST (BlockCodec, ReadsFromTheMiddleSkipIntoTheBlockAndStopAtTheCount)
{
    const auto tones = makeDecayingSines (2, 3 * 4096, 44100.0, 5);
    const auto blocks = encode (tones);

    // A destination larger than the count: samples past the count keep what they held.
    tovel::HybridSampleBuffer destination (false, 2, 300);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 300; ++i)
            *static_cast<int16_t*> (destination.getWritePointer (c, i)) = 12345;

    mulc::MulcDecoder decoder;
    juce::MemoryInputStream in (blocks.data, false);
    in.setPosition (blocks.table[1]);
    // The stream position and the read index must describe the same block start. Asking for 5000
    // then makes the decoder skip 904 samples into block 1.
    decoder.setReadIndex (4096);
    ASSERT_TRUE (decoder.decode (destination, true, in, 5000, 100));

    for (int c = 0; c < 2; ++c)
    {
        for (int i = 0; i < 100; ++i)
            ASSERT_EQ (int16At (destination, c, i), mulc::convertFloatToInt16 (tones.getSample (c, 5000 + i))) << c << " " << i;

        for (int i = 100; i < 300; ++i)
            ASSERT_EQ (int16At (destination, c, i), 12345) << "wrote past the count at " << i;
    }

    // Although 100 samples were wanted, the decoder has consumed the whole block, so both its
    // index and the stream stand at the start of block 2.
    EXPECT_EQ (decoder.getReadIndex(), 8192);
    EXPECT_EQ (in.getPosition(), (juce::int64) blocks.table[2]);

    // The next read continues without a seek.
    tovel::HybridSampleBuffer next (false, 2, 4096);
    ASSERT_TRUE (decoder.decode (next, true, in, 8192, 4096));
    EXPECT_EQ (int16At (next, 1, 17), mulc::convertFloatToInt16 (tones.getSample (1, 8192 + 17)));
}

TEST (BlockCodec, EncoderRefusesToOverflowTheTableOrThirtyTwoBitOffsets)
{
    const auto tones = makeDecayingSines (1, 3 * 4096);

    {
        mulc::MulcEncoder encoder;
        uint32_t table[2] = {};
        juce::MemoryOutputStream out;
        // Three blocks meet a table of two entries. The encoder stops before the third without
        // leaving part of it in the stream.
        EXPECT_FALSE (encoder.compress (tones, tones.getNumSamples(), out, table, 2));
        EXPECT_EQ (encoder.getNumBlocks(), 2u);
        EXPECT_EQ (encoder.getNumBytesWritten(), out.getDataSize()); // the third block was not written
    }

    {
        mulc::MulcEncoder encoder;
        // The first block's offset still fits in 32 bits. That block is longer than 10 bytes, so
        // the next offset would not fit, and compress gives up after one block.
        encoder.setStartPosition (0xFFFFFFFFull - 10, 0);
        uint32_t table[4] = {};
        juce::MemoryOutputStream out;
        EXPECT_FALSE (encoder.compress (tones, tones.getNumSamples(), out, table, 4));
        EXPECT_EQ (encoder.getNumBlocks(), 1u);
        EXPECT_EQ (table[0], 0xFFFFFFFFu - 10);
    }
}
