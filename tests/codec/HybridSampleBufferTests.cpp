/*
 * Tests a sample buffer that holds either 16-bit or float data, and the list of normalisation
 * ranges kept beside the 16-bit data. A range gives a left and a right amount for samples from
 * start up to, but not including, end; an amount of n divides the stored value by 2 to the power n
 * on conversion to float. The tests add, clear, copy and flush ranges, then read back the list,
 * the raw samples or the converted output. Ranges have to stay in step with the samples they
 * describe, so copying and clearing are checked on both.
 */
#include "CodecTestHelpers.h"

using tovel::HybridSampleBuffer;
using velmora::test::codec::int16At;
using Range = HybridSampleBuffer::NormalisationRange;

namespace
{
// Sorted by start, so the comparisons don't depend on the order in which the buffer stores its
// ranges, for instance after a split.
std::vector<Range> rangesOf (const HybridSampleBuffer& b)
{
    std::vector<Range> result;

    for (int i = 0; i < b.getNumNormalisationRanges(); ++i)
        result.push_back (b.getNormalisationRange (i));

    std::sort (result.begin(), result.end(), [] (auto& x, auto& y) { return x.start < y.start; });
    return result;
}

std::string show (const std::vector<Range>& ranges)
{
    std::string s;

    for (auto& r : ranges)
        s += "{" + std::to_string (r.leftAmount) + "," + std::to_string (r.rightAmount) + "," + std::to_string (r.start) + ".." + std::to_string (r.end) + "} ";

    return s;
}
} // namespace

TEST (HybridSampleBuffer, ClearingRanges)
{
    struct Case
    {
        const char* name;
        std::vector<Range> before;
        int start, end;
        std::vector<Range> after;
    };

    // The region's end is exclusive, so clearing 100..200 leaves a range ending at 100 alone. A
    // region with equal start and end, such as 300..300, drops the whole list rather than nothing.
    const std::vector<Case> cases {
        { "whole buffer empties", { { 1, 1, 0, 1024 }, { 2, 2, 1024, 4096 } }, 0, 4096, {} },
        { "empty region empties", { { 1, 1, 0, 1024 } }, 300, 300, {} },
        { "enclosing range is split", { { 2, 1, 0, 1024 } }, 100, 200, { { 2, 1, 0, 100 }, { 2, 1, 200, 1024 } } },
        { "inside range removed", { { 1, 1, 100, 200 }, { 3, 3, 2000, 3000 } }, 50, 500, { { 3, 3, 2000, 3000 } } },
        { "start inside is cut", { { 1, 0, 100, 900 } }, 0, 300, { { 1, 0, 300, 900 } } },
        { "end inside is cut", { { 1, 0, 100, 900 } }, 500, 1000, { { 1, 0, 100, 500 } } },
        { "disjoint range kept", { { 1, 0, 0, 100 } }, 100, 200, { { 1, 0, 0, 100 } } },
    };

    for (const auto& c : cases)
    {
        HybridSampleBuffer b (false, 2, 4096);

        // Passing false adds the range as it is, without trying to merge it, so the list starts
        // exactly as the case states.
        for (auto& r : c.before)
            b.addNormalisationRange (r, false);

        b.clearNormalisationRanges (c.start, c.end);
        EXPECT_EQ (rangesOf (b), c.after) << c.name << ": " << show (rangesOf (b));
    }
}

TEST (HybridSampleBuffer, AddingMergesAdjacentRangesWithEqualAmounts)
{
    HybridSampleBuffer b (false, 2, 4096);
    b.addNormalisationRange ({ 2, 2, 0, 1024 });
    b.addNormalisationRange ({ 2, 2, 1024, 2048 });
    EXPECT_EQ (rangesOf (b), (std::vector<Range> { { 2, 2, 0, 2048 } }));

    // It touches the range before it, but the left amounts differ (3 against 2), so it must stay a
    // range of its own.
    b.addNormalisationRange ({ 3, 2, 2048, 3072 });
    EXPECT_EQ (b.getNumNormalisationRanges(), 2);

    b.addNormalisationRange ({ 2, 2, 3072, 4096 }, false);
    EXPECT_EQ (b.getNumNormalisationRanges(), 3);

    // A range ending where an existing one starts widens it backwards.
    HybridSampleBuffer c (false, 1, 4096);
    c.addNormalisationRange ({ 4, 0, 1000, 2000 });
    c.addNormalisationRange ({ 4, 0, 500, 1000 });
    EXPECT_EQ (rangesOf (c), (std::vector<Range> { { 4, 0, 500, 2000 } }));
}

TEST (HybridSampleBuffer, RangesScaleFloatOutputPerChannel)
{
    HybridSampleBuffer b (false, 2, 2048);

    for (int i = 0; i < 2048; ++i)
    {
        *static_cast<int16_t*> (b.getWritePointer (0, i)) = 20000;
        *static_cast<int16_t*> (b.getWritePointer (1, i)) = -10000;
    }

    // Left amount 1 halves samples 0 to 1023 of the left channel; right amount 0 leaves the right
    // channel at full scale. Sample 1024 is the first outside the range. Scaling by a power of two
    // is exact in float here, so the results can be compared for equality.
    b.addNormalisationRange ({ 1, 0, 0, 1024 });

    juce::AudioBuffer<float> out (2, 2048);
    b.convertToFloatWithNormalisation (out.getArrayOfWritePointers(), 2, 0, 2048);

    EXPECT_EQ (out.getSample (0, 0), 20000.0f / 32767.0f * 0.5f);
    EXPECT_EQ (out.getSample (0, 1023), 20000.0f / 32767.0f * 0.5f);
    EXPECT_EQ (out.getSample (0, 1024), 20000.0f / 32767.0f);
    EXPECT_EQ (out.getSample (1, 0), -10000.0f / 32767.0f);

    // A region that starts inside the range: output index 0 is buffer sample 1000.
    juce::AudioBuffer<float> part (2, 100);
    // The range ends at sample 1024, which is output index 1024 - 1000 = 24, so index 23 is the
    // last halved one.
    b.convertToFloatWithNormalisation (part.getArrayOfWritePointers(), 2, 1000, 100);
    EXPECT_EQ (part.getSample (0, 23), 20000.0f / 32767.0f * 0.5f);
    EXPECT_EQ (part.getSample (0, 24), 20000.0f / 32767.0f);
}

TEST (HybridSampleBuffer, MonoSourceReadsTheLeftChannel)
{
    // With one channel, reads of channel 1 fall back to channel 0 while writes to it are refused
    // with a null pointer. Position 16 is one past the end and gives null too.
    HybridSampleBuffer mono (false, 1, 16);
    *static_cast<int16_t*> (mono.getWritePointer (0, 3)) = 99;
    EXPECT_TRUE (mono.isMonoSource());
    EXPECT_EQ (mono.getReadPointer (1, 3), mono.getReadPointer (0, 3));
    EXPECT_EQ (mono.getWritePointer (1, 3), nullptr);
    EXPECT_EQ (mono.getReadPointer (0, 16), nullptr);

    mono.addNormalisationRange ({ 2, 0, 0, 16 });
    juce::AudioBuffer<float> out (2, 16);
    // Both outputs come from the left channel and so take the left amount: 2 scales by 0.25,
    // although the right amount is 0.
    mono.convertToFloatWithNormalisation (out.getArrayOfWritePointers(), 2, 0, 16);
    EXPECT_EQ (out.getSample (1, 3), 99.0f / 32767.0f * 0.25f);
    EXPECT_EQ (out.getSample (0, 3), out.getSample (1, 3));

    HybridSampleBuffer floats (true, 2, 8);
    EXPECT_EQ (floats.getReadPointer (3, 1), floats.getReadPointer (1, 1)); // channel modulo numChannels
}

TEST (HybridSampleBuffer, CopyBetweenFloatAndInt16CopiesNothing)
{
    HybridSampleBuffer ints (false, 2, 64);
    HybridSampleBuffer floats (true, 2, 64);
    floats.getFloatBuffer().clear();
    floats.getFloatBuffer().setSample (0, 0, 0.5f);
    *static_cast<int16_t*> (ints.getWritePointer (0, 0)) = 7;

    // The destination comes first. Neither direction converts between formats, so both buffers
    // must keep their first sample.
    HybridSampleBuffer::copy (ints, floats, 0, 0, 64);
    HybridSampleBuffer::copy (floats, ints, 0, 0, 64);

    EXPECT_EQ (int16At (ints, 0, 0), 7);
    EXPECT_EQ (floats.getFloatBuffer().getSample (0, 0), 0.5f);
}

TEST (HybridSampleBuffer, CopiedRangesFollowTheSamples)
{
    HybridSampleBuffer source (false, 2, 4096);
    HybridSampleBuffer destination (false, 2, 4096);

    for (int i = 0; i < 4096; ++i)
        *static_cast<int16_t*> (source.getWritePointer (0, i)) = (int16_t) i;

    // The copy reads 900..1400 and moves positions by 1100. The first range overlaps it in
    // 900..1024, which lands on 2000..2124. The third begins after the copied part.
    source.addNormalisationRange ({ 3, 1, 0, 1024 });
    source.addNormalisationRange ({ 0, 0, 1024, 2048 }, false); // zero amounts never travel
    source.addNormalisationRange ({ 5, 5, 2048, 4096 });
    destination.addNormalisationRange ({ 1, 1, 0, 4096 });

    // Copy source 900..1400 to destination 2000..2500.
    HybridSampleBuffer::copy (destination, source, 2000, 900, 500);

    EXPECT_EQ (int16At (destination, 0, 2000), 900);
    EXPECT_EQ (int16At (destination, 0, 2499), 1399);
    // The destination's old range is cut out of 2000..2500 even where the source brings no amount,
    // because the samples there have been replaced. That leaves 2124..2500 without a range.
    EXPECT_EQ (rangesOf (destination), (std::vector<Range> { { 1, 1, 0, 2000 }, { 3, 1, 2000, 2124 }, { 1, 1, 2500, 4096 } }))
        << show (rangesOf (destination));
}

TEST (HybridSampleBuffer, MonoSourceRangesCopiedToStereoApplyToBothChannels)
{
    // A one-map source stores 0 as its right amount; copied into two independent channels the
    // right channel carries the same (normalised) data and needs the same amount.
    HybridSampleBuffer mono (false, 1, 1024);
    HybridSampleBuffer stereo (false, 2, 1024);

    for (int i = 0; i < 1024; ++i)
        *static_cast<int16_t*> (mono.getWritePointer (0, i)) = 4000;

    mono.addNormalisationRange ({ 2, 0, 0, 1024 });
    HybridSampleBuffer::copy (stereo, mono, 0, 0, 1024);

    juce::AudioBuffer<float> out (2, 1024);
    stereo.convertToFloatWithNormalisation (out.getArrayOfWritePointers(), 2, 0, 1024);
    EXPECT_EQ (out.getSample (0, 10), 4000.0f / 32767.0f * 0.25f);
    EXPECT_EQ (out.getSample (1, 10), out.getSample (0, 10));
}

TEST (HybridSampleBuffer, AllocatingTablesSetsOffsetsAndSizes)
{
    // The offset is 5000 % 1024 = 904. Samples and offset together make 20904, which holds 20
    // whole blocks of 1024, so the table has 24 entries. The range list has room for 19 + 3 = 22.
    HybridSampleBuffer b (false, 2, 20000);
    b.allocateNormalisationTables (5000);

    for (int c = 0; c < 2; ++c)
    {
        EXPECT_EQ (b.getChannelBuffer (c).getMap().getOffset(), 904);
        EXPECT_EQ (b.getChannelBuffer (c).getMap().getTableSize(), (20904 >> 10) + 4);
        EXPECT_TRUE (b.getChannelBuffer (c).getMap().isActive());
    }

    EXPECT_EQ (b.getNormalisationRangeCapacity(), 20000 / 1024 + 3);

    // At 14335 samples both sizes are 16. The table formula used above would give 13 + 4 = 17, so
    // this buffer doesn't follow it.
    HybridSampleBuffer small (false, 2, 14335);
    small.allocateNormalisationTables (0);
    EXPECT_EQ (small.getNormalisationRangeCapacity(), 16);
    EXPECT_EQ (small.getChannelBuffer (0).getMap().getTableSize(), 16);
}

TEST (HybridSampleBuffer, FlushBakesRangesIntoTheData)
{
    HybridSampleBuffer b (false, 2, 2048);

    // The left values are multiples of 64 between -32768 and 32704, so they fit into 16 bits and
    // dividing them by 64 loses nothing.
    for (int i = 0; i < 2048; ++i)
    {
        *static_cast<int16_t*> (b.getWritePointer (0, i)) = (int16_t) (64 * (i % 1024 - 512));
        *static_cast<int16_t*> (b.getWritePointer (1, i)) = (int16_t) (i - 1024);
    }

    // Amount 6 divides by 64, which turns 64 * (i - 512) into i - 512 in the first 1024 samples.
    // Once that is written into the data the range must be gone, or a later conversion would scale
    // the samples a second time.
    b.addNormalisationRange ({ 6, 0, 0, 1024 });
    b.flushNormalisationInfo();

    EXPECT_EQ (b.getNumNormalisationRanges(), 0);

    for (int i : { 0, 1, 500, 1023 })
        EXPECT_EQ (int16At (b, 0, i), i - 512) << i;

    for (int i : { 1024, 1500, 2047 })
        EXPECT_EQ (int16At (b, 0, i), 64 * (i % 1024 - 512)) << i;

    for (int i : { 0, 1023, 2047 })
        EXPECT_EQ (int16At (b, 1, i), i - 1024) << i;
}

TEST (HybridSampleBuffer, ClearRegionClearsSamplesAndRanges)
{
    HybridSampleBuffer b (false, 2, 4096);

    for (int i = 0; i < 4096; ++i)
        *static_cast<int16_t*> (b.getWritePointer (1, i)) = 5;

    b.addNormalisationRange ({ 2, 2, 0, 4096 });
    // The second argument is a length, so this clears 1000..1100. The next call would reach 4190
    // and stops at 4096.
    b.clear (1000, 100);
    b.clear (4090, 100); // clipped to the buffer

    EXPECT_EQ (int16At (b, 1, 999), 5);
    EXPECT_EQ (int16At (b, 1, 1000), 0);
    EXPECT_EQ (int16At (b, 1, 1099), 0);
    EXPECT_EQ (int16At (b, 1, 1100), 5);
    EXPECT_EQ (int16At (b, 1, 4095), 0);
    EXPECT_EQ (rangesOf (b), (std::vector<Range> { { 2, 2, 0, 1000 }, { 2, 2, 1100, 4090 } }));
}

TEST (HybridSampleBuffer, SplittingARangeInAFullListKeepsTheTail)
{
    HybridSampleBuffer b (false, 1, 4096);
    ASSERT_EQ (b.getNormalisationRangeCapacity(), 16);

    // The amounts alternate between 1 and 2, so touching ranges don't merge and the list is filled
    // to its capacity of 16.
    for (int i = 0; i < 16; ++i)
        b.addNormalisationRange ({ (uint8_t) (1 + i % 2), 0, i * 256, (i + 1) * 256 });

    b.clearNormalisationRanges (300, 400); // inside range 1 (256 .. 512)

    const auto ranges = rangesOf (b);
    // Cutting a hole into one range makes two of it, so the list has to grow to 17, past its
    // initial capacity, to keep the piece 400..512.
    ASSERT_EQ (ranges.size(), 17u);
    EXPECT_EQ (ranges[1], (Range { 2, 0, 256, 300 }));
    EXPECT_EQ (ranges[2], (Range { 2, 0, 400, 512 }));
}
