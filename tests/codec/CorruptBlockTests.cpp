/*
 * Feeds damaged blocks to MulcDecoder and checks that it fails in an orderly way. The first two
 * tests build blocks by hand from makeBlock, rawCycle and join, so the exact sample where decoding
 * must stop is known; the last damages real encoder output at random and looks for general
 * properties instead. A decoder keeps its read index and error state between calls, so reusing one
 * after a failure means setting the index again.
 */
#include "CodecTestHelpers.h"

#include <random>

using namespace velmora::test::codec;

namespace
{
/** One hand-made channel block: amounts, a check word, then the given cycle bytes. */
juce::MemoryBlock makeBlock (std::vector<uint8_t> cycles)
{
    // With all four amounts at zero the payload values are not scaled, which lets the tests
    // predict the decoded samples directly.
    std::vector<uint8_t> bytes { 0, 0, 0, 0, 0x32, 0x12, 0x84, 0x03 };
    bytes.insert (bytes.end(), cycles.begin(), cycles.end());
    return { bytes.data(), bytes.size() };
}

// The payload length is given apart from the header, so a header can promise more bytes than
// follow. The default fill 0x11 decodes to 17 through the 8-bit packer, which takes one byte per
// sample.
std::vector<uint8_t> rawCycle (uint8_t header, uint16_t word, int payloadBytes, uint8_t fill = 0x11)
{
    std::vector<uint8_t> bytes { header, (uint8_t) (word & 0xFF), (uint8_t) (word >> 8) };
    bytes.insert (bytes.end(), (size_t) payloadBytes, fill);
    return bytes;
}

std::vector<uint8_t> join (std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> all;

    for (auto& p : parts)
        all.insert (all.end(), p.begin(), p.end());

    return all;
}
} // namespace

TEST (CorruptBlocks, StopTheBlockClearTheRestAndReportTheError)
{
    struct Case
    {
        const char* name;
        std::vector<uint8_t> cycles;
        int validSamples; // samples decoded before the damage
    };

    // Header 0x31 is 0x20 plus packer index 17, one past the last. In the overshoot case the
    // second cycle would end at 6000, so it is dropped whole and valid samples end at 3000. The
    // interpolated words give lengths 1 << 13 = 8192 and 1 << 1 = 2, and 0x140A holds error index
    // 0x14 = 20. The raw cycle needs 8192 bytes but has 100.
    const std::vector<Case> cases {
        { "packer index 17", join ({ rawCycle (0x28, 1000, 1000), rawCycle (0x31, 100, 0) }), 1000 },
        { "count above 4096", rawCycle (0x28, 5000, 0), 0 },
        { "cycles overshoot the block", join ({ rawCycle (0x28, 3000, 3000), rawCycle (0x28, 3000, 3000) }), 3000 },
        { "interpolated length above 4096", join ({ rawCycle (0x28, 100, 100), rawCycle (0xC8, 0x000D, 0) }), 100 },
        { "interpolated length below 4", rawCycle (0xC8, 0x0001, 0), 0 },
        { "interpolated error index 20", rawCycle (0xC8, 0x140A, 0), 0 },
        { "truncated payload", rawCycle (0x30, 4096, 100), 0 },
        { "truncated after a cycle", rawCycle (0x28, 2000, 2000), 2000 },
    };

    for (const auto& c : cases)
    {
        const auto data = makeBlock (c.cycles);

        // A stream over memory is unpacked in place, any other through the decoder's copy.
        for (auto [isFloat, overMemory] : { std::pair { false, true }, std::pair { true, true }, std::pair { false, false } })
        {
            tovel::HybridSampleBuffer destination (isFloat, 1, 4096);

            // The old contents, 0.25 or 999, differ from both the valid value and zero, so a
            // sample the decoder leaves alone fails either comparison.
            if (isFloat)
                destination.getFloatBuffer().clear(), juce::FloatVectorOperations::fill (destination.getFloatChannel (0), 0.25f, 4096);
            else
                for (int i = 0; i < 4096; ++i)
                    *static_cast<int16_t*> (destination.getWritePointer (0, i)) = 999;

            mulc::MulcDecoder decoder;
            std::unique_ptr<juce::InputStream> in = std::make_unique<juce::MemoryInputStream> (data, false);

            // The small 64-byte buffer is far shorter than the larger payloads, so these must be
            // gathered over several reads. The wrapper takes ownership of the released stream.
            if (! overMemory)
                in = std::make_unique<juce::BufferedInputStream> (in.release(), 64, true);

            EXPECT_FALSE (decoder.decode (destination, false, *in, 0, 4096)) << c.name;
            EXPECT_TRUE (decoder.hasError()) << c.name;
            EXPECT_TRUE (decoder.getLastError().getErrorMessage().contains ("block 0")) << c.name;
            EXPECT_EQ (decoder.getReadIndex(), -1) << c.name << ": the next read must seek";

            for (int i = 0; i < 4096; ++i)
            {
                const bool inValidPart = i < c.validSamples;
                const float value = isFloat ? destination.getFloatBuffer().getSample (0, i) : (float) int16At (destination, 0, i);
                // With amount 0 a float read is the stored integer divided by 32767, so both kinds
                // of destination expect the same 17 in their own scale.
                const float expected = isFloat ? (float) 0x11 / 32767.0f : (float) 0x11;

                if (inValidPart)
                    ASSERT_EQ (value, expected) << c.name << " at " << i;
                else
                    ASSERT_EQ (value, 0.0f) << c.name << ": not cleared at " << i;
            }
        }
    }
}

TEST (CorruptBlocks, ErrorFlagIsStickyUntilCleared)
{
    const auto bad = makeBlock (rawCycle (0x3F, 10, 0));
    const auto tones = makeDecayingSines (1, 4096);
    const auto good = encode (tones);

    mulc::MulcDecoder decoder;
    tovel::HybridSampleBuffer destination (false, 1, 4096);

    juce::MemoryInputStream badIn (bad, false);
    EXPECT_FALSE (decoder.decode (destination, false, badIn, 0, 4096));

    juce::MemoryInputStream goodIn (good.data, false);
    // The failure left the read index at -1. Setting it to 0 tells the decoder that the new stream
    // already stands at the first sample.
    decoder.setReadIndex (0);
    // The return value speaks for this call alone, whereas hasError and the count remember the
    // earlier failure until clearError.
    EXPECT_TRUE (decoder.decode (destination, false, goodIn, 0, 4096));
    EXPECT_TRUE (decoder.hasError());
    EXPECT_EQ (decoder.getErrorCount(), 1);

    decoder.clearError();
    EXPECT_FALSE (decoder.hasError());
    EXPECT_TRUE (decoder.getLastError().wasOk());
}

TEST (CorruptBlocks, TenThousandRandomlyDamagedBlocksDecodeSafely)
{
    // Real blocks of every kind (plain, interpolated, raw, padded), then random damage: flipped
    // bytes, overwritten headers, truncation. Run under ASan+UBSan this proves no out-of-bounds
    // access; everywhere it proves the decoder never hangs or returns garbage floats.
    juce::AudioBuffer<float> material (2, 4 * 4096 + 1000);
    const auto tones = makeDecayingSines (2, material.getNumSamples());
    const auto noise = makeNoise (2, material.getNumSamples(), 1.0f);

    // The five blocks are silence, full-scale noise, loud tones, tones at a thousandth of their
    // level, and a last one with 1000 quiet samples before the padding. Encoding with mode 2 lets
    // the quiet ones carry amounts.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < material.getNumSamples(); ++i)
            material.setSample (c, i, i < 4096 ? 0.0f : (i < 8192 ? noise.getSample (c, i) : tones.getSample (c, i) * (i < 12288 ? 1.0f : 0.001f)));

    const auto clean = encode (material, 2);
    std::mt19937 rng (1234);
    tovel::HybridSampleBuffer ints (false, 2, 6000);
    tovel::HybridSampleBuffer floats (true, 2, 6000);
    mulc::MulcDecoder decoder;
    int failures = 0;

    for (int iteration = 0; iteration < 10000; ++iteration)
    {
        juce::MemoryBlock damaged (clean.data);
        auto* bytes = static_cast<uint8_t*> (damaged.getData());
        const auto block = (size_t) (rng() % clean.table.size());
        const size_t blockStart = clean.table[block];
        // The last block has no following table entry, so the end of the data bounds it.
        const size_t blockEnd = block + 1 < clean.table.size() ? clean.table[block + 1] : damaged.getSize();

        switch (rng() % 4)
        {
            case 0: // flip a few bytes in the block
                // The bound is drawn again on each pass, but k = 0 always gets through, so between
                // one and eight flips are made. XOR with 1 to 255 never leaves the chosen byte as
                // it was.
                for (int k = 0; k < 1 + (int) (rng() % 8); ++k)
                    bytes[blockStart + rng() % (blockEnd - blockStart)] ^= (uint8_t) (1 + rng() % 255);
                break;
            case 1: // overwrite the first cycle header
                // The first 8 bytes are amounts and check word, so the first channel's first cycle
                // header starts here.
                bytes[blockStart + 8] = (uint8_t) rng();
                bytes[blockStart + 9] = (uint8_t) rng();
                bytes[blockStart + 10] = (uint8_t) rng();
                break;
            case 2: // random bytes over a stretch
            {
                const size_t from = blockStart + rng() % (blockEnd - blockStart);
                const size_t to = std::min (blockEnd, from + 1 + rng() % 64);

                for (size_t i = from; i < to; ++i)
                    bytes[i] = (uint8_t) rng();
                break;
            }
            default: // truncate inside the block
                // The new size is below the block's end, so at least its last byte is lost. The
                // bytes pointer may no longer be valid after the resize and is not used again.
                damaged.setSize (blockStart + rng() % (blockEnd - blockStart));
                break;
        }

        // Starting anywhere in the damaged block and reading up to 6000 samples, a read can touch
        // three blocks. The count never exceeds the destination's length.
        const int start = (int) (block * 4096 + rng() % 4096);
        const int count = 1 + (int) (rng() % 6000);
        auto& destination = (iteration & 1) != 0 ? floats : ints;

        juce::MemoryInputStream in (damaged, false);
        in.setPosition (clean.table[block]);
        // The same decoder serves all iterations and may come from a failed read, so stream
        // position and index are both set afresh each time.
        decoder.setReadIndex ((int64_t) block * 4096);
        // The version changes on a cycle of three and the destination type on a cycle of two, so
        // all four combinations come up.
        decoder.setVersion ((iteration % 3) == 0 ? 2 : 3);

        if (! decoder.decode (destination, true, in, start, count))
            ++failures;

        // A 16-bit sample cannot be infinite or NaN, so this check applies to float destinations.
        if (destination.isFloatingPoint())
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < std::min (count, 6000); ++i)
                    ASSERT_TRUE (std::isfinite (destination.getFloatBuffer().getSample (c, i)));
        }
    }

    // Most damage is detected; flipped payload bits may still decode (to other values).
    EXPECT_GT (failures, 1000);
}
