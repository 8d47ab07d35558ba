/*
 * Supplies the codec tests with signals, an in-memory encoder and decoder, and an independent
 * reader of cycle headers. A test builds a buffer, passes it to encode, and hands the resulting
 * EncodedBlocks to the decode functions or walks its bytes with listCycles. The offset table links
 * the two halves: entry i is the byte position of the block that starts at sample i * 4096, and
 * decoding relies on that to seek. Signals depend on nothing but their arguments, so equal seeds
 * give equal material.
 */
#include "CodecTestHelpers.h"

#include <cmath>

namespace velmora::test::codec
{

EncodedBlocks encode (const juce::AudioBuffer<float>& buffer, uint8_t normalisationMode)
{
    auto options = mulc::MulcEncoder::CompressorOptions::getPreset();
    options.normalisationMode = normalisationMode;

    mulc::MulcEncoder encoder (options);
    encoder.setRandomSource (fixedRandomSource());

    EncodedBlocks result;
    result.numChannels = buffer.getNumChannels();
    // Room for 64 blocks, or 262144 samples per channel; longer input makes compress fail and the
    // expectation below with it. The table is cut to the blocks really written afterwards.
    result.table.resize (64);

    juce::MemoryOutputStream out (result.data, false);
    const bool ok = encoder.compress (buffer, buffer.getNumSamples(), out, result.table.data(), (int) result.table.size());
    EXPECT_TRUE (ok);
    // The stream enlarges the memory block ahead of need, and flushing trims it to the bytes
    // written. Without this the size compared below could be too large.
    out.flush();

    result.table.resize (encoder.getNumBlocks());
    EXPECT_EQ (encoder.getNumBytesWritten(), result.data.getSize());
    return result;
}

namespace
{
tovel::HybridSampleBuffer decodeInto (tovel::HybridSampleBuffer destination, const EncodedBlocks& blocks, int64_t start, bool* ok)
{
    mulc::MulcDecoder decoder;
    juce::MemoryInputStream in (blocks.data, false);
    const auto block = (size_t) (start >> 12);
    // For start 5000 the block is 5000 >> 12 = 1 and the read index becomes 4096; both must name
    // the same block. A start beyond the table puts the stream at the end of the data, where
    // nothing is left to decode.
    in.setPosition (block < blocks.table.size() ? blocks.table[block] : (int64_t) blocks.data.getSize());
    decoder.setReadIndex (start & ~int64_t (4095));

    // The number of samples read is the destination's own length, so the wrappers choose it
    // through the buffer they create.
    const bool result = decoder.decode (destination, blocks.numChannels == 2, in, start, destination.getNumSamples());

    if (ok != nullptr)
        *ok = result;

    return destination;
}
} // namespace

tovel::HybridSampleBuffer decodeInt16 (const EncodedBlocks& blocks, int64_t start, int count, bool* ok)
{
    return decodeInto (tovel::HybridSampleBuffer (false, blocks.numChannels, count), blocks, start, ok);
}

tovel::HybridSampleBuffer decodeFloat (const EncodedBlocks& blocks, int64_t start, int count, bool* ok)
{
    return decodeInto (tovel::HybridSampleBuffer (true, blocks.numChannels, count), blocks, start, ok);
}

ExpectedBlock expectedBlock (const float* samples, int n, uint8_t normalisationMode)
{
    // Runs the codec's own float conversion, so tests built on this check packing and decoding but
    // not the conversion itself. The buffer is one block long, so n may be at most 4096.
    mulc::AudioBufferInt16 buffer (4096);
    mulc::convertToNormalisedInt16Buffer (samples, n, buffer, normalisationMode, 4);

    ExpectedBlock result;
    result.values.assign (buffer.getReadPointer (0), buffer.getReadPointer (0) + n);

    for (int i = 0; i < 4; ++i)
        result.amounts[i] = buffer.getMap().getAmount (i);

    return result;
}

juce::AudioBuffer<float> makeDecayingSines (int numChannels, int numSamples, double sampleRate, uint32_t seed)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    juce::Random random ((juce::int64) seed);

    for (int c = 0; c < numChannels; ++c)
    {
        const double f0 = 110.0 * (1.0 + random.nextDouble());
        auto* d = buffer.getWritePointer (c);

        for (int i = 0; i < numSamples; ++i)
        {
            const double t = i / sampleRate;
            double v = 0.0;

            // Harmonic h decays at rate 2 + h, so the sixth fades at 8 per second against 3 for
            // the fundamental, and the signal grows smoother with time. The highest partial stays
            // below 1320 Hz, about 33 samples per period at 44100 Hz, which suits interpolation.
            // The phase c keeps the channels different.
            for (int h = 1; h <= 6; ++h)
                v += std::sin (2.0 * juce::MathConstants<double>::pi * f0 * h * t + c) * std::exp (-t * (2.0 + h)) / h;

            d[i] = (float) (0.6 * v);
        }
    }

    return buffer;
}

juce::AudioBuffer<float> makeNoise (int numChannels, int numSamples, float level, uint32_t seed)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    juce::Random random ((juce::int64) seed);

    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (c, i, level * (random.nextFloat() * 2.0f - 1.0f));

    return buffer;
}

std::vector<std::pair<uint8_t, uint16_t>> listCycles (const uint8_t* block, size_t numBytes, bool withAmounts)
{
    // Byte amounts from the format's table, for widths 0..16 by packer index.
    auto byteAmount = [] (int index, int n) {
        // Index 3 shares the 4-bit packer, 5 the 6-bit one, and so on. The lookup requires indices
        // from 0 to 16, as in blocks made by encode.
        static const int widths[17] = { 0, 1, 2, 4, 4, 6, 6, 8, 8, 10, 10, 12, 12, 14, 14, 16, 16 };

        switch (widths[index])
        {
            case 0: return 0;
            case 1: return n / 8 + (n % 8 != 0);
            case 2: return n / 4 + (n % 4 != 0);
            case 4: return n / 2 + (n & 1);
            case 6: return (6 * n) / 8 + 2 * (n % 8);
            case 8: return n;
            case 10: return (5 * n) / 4 + 2 * (n % 8);
            case 12: return (6 * n) / 4 + n % 4;
            case 14: return (14 * n) / 8 + 2 * (n % 8);
            default: return 2 * n;
        }
    };

    std::vector<std::pair<uint8_t, uint16_t>> cycles;
    size_t pos = withAmounts ? 8 : 4;
    int samples = 0;

    // Ends after a full block of samples, or earlier when no complete 3-byte header is left.
    // Payloads are skipped by size and never read.
    while (samples < 4096 && pos + 3 <= numBytes)
    {
        const uint8_t h = block[pos];
        const auto s = (uint16_t) (block[pos + 1] | (block[pos + 2] << 8));
        pos += 3;
        cycles.emplace_back (h, s);

        if ((h & 0xC0) == 0)
        {
            pos += (size_t) byteAmount (h & 0x1F, s);
            samples += s;
        }
        else
        {
            // The word packs two fields: the low five bits are the base-2 logarithm of the length,
            // and bits 8 to 12 the error packer. Header 0xC8 with word 0x040A means 1024 samples,
            // 257 anchors in 257 bytes and 767 errors in 384. An error index of 0 means that no
            // errors are stored.
            const int length = 1 << (s & 0x1F);
            pos += (size_t) byteAmount (h & 0x1F, length / 4 + 1);

            if (((s >> 8) & 0x1F) != 0)
                pos += (size_t) byteAmount ((s >> 8) & 0x1F, length - length / 4 - 1);

            samples += length;
        }
    }

    return cycles;
}

} // namespace velmora::test::codec
