#include "PluginTestHelpers.h"
#include "support/AudioFixtures.h"

using namespace tovel;
using namespace velmora::test;

TEST_F (PluginFixture, LargeHostBlocksAreCutIntoChunksWithTheirMidi)
{
    prepare (44100.0, 4096);
    EXPECT_EQ (processor->getMaximumBlockSize(), 512) << "the engine never prepares for more than 512";

    struct Case
    {
        int hostBlock;
        std::vector<int> chunks;
    };

    // A last chunk off the 8-sample grid is rendered as whole groups of 8 (the rest starts the
    // next block): each case starts a new stream.
    const Case cases[] = { { 512, { 512 } }, { 513, { 512, 8 } }, { 1300, { 512, 512, 280 } } };

    for (const auto& c : cases)
    {
        prepare (44100.0, 4096);
        synth->clearRecords();
        render ({}, c.hostBlock);

        std::vector<int> seen (synth->blockSizes.begin(), synth->blockSizes.begin() + synth->numBlocks);
        EXPECT_EQ (seen, c.chunks) << c.hostBlock;
    }

    prepare (44100.0, 4096);
    synth->clearRecords();
    render (noteOn (60, 600), 1300);

    ASSERT_GE (synth->numHandled, 1);
    EXPECT_EQ (synth->handled[0].getTimeStamp(), 88) << "sample 600 lands at 88 of the second chunk";
}

TEST_F (PluginFixture, FixedBlockHostRunsThroughTheFifosOneBlockLate)
{
    auto& renderer = processor->getHostBlockRenderer();
    renderer.setUsesFixedBlocks (true);
    prepare (44100.0, 1024);

    EXPECT_EQ (renderer.getEngineBlockSize(), 256);
    EXPECT_EQ (renderer.getFifoSize(), 3072);
    EXPECT_EQ (renderer.getLatency(), 256);
    EXPECT_EQ (processor->getLatencySamples(), 256);

    // A DC voice starting at sample 104 (on the 8-sample raster) is heard at 104 + 256.
    synth->clearRecords();
    auto first = render (noteOn (60, 104), 1024);
    EXPECT_EQ (synth->numBlocks, 4);

    int firstSound = -1;

    for (int i = 0; i < 1024 && firstSound < 0; ++i)
        if (first.getSample (0, i) != 0.0f)
            firstSound = i;

    EXPECT_EQ (firstSound, 360);

    prepare (44100.0, 512);
    EXPECT_EQ (renderer.getEngineBlockSize(), 256) << "a smaller block changes nothing";
    EXPECT_EQ (renderer.getFifoSize(), 3072);

    // A host block longer than announced is processed in slices that fit the rings.
    auto longBlock = render ({}, 4000);
    EXPECT_TRUE (allSamplesFiniteAndNormal (longBlock));
}

TEST_F (PluginFixture, FixedBlockHostWithSmallBlocksRendersOneEngineBlockEach)
{
    auto& renderer = processor->getHostBlockRenderer();
    renderer.setUsesFixedBlocks (true);
    prepare (44100.0, 104);

    EXPECT_EQ (renderer.getEngineBlockSize(), 104);
    EXPECT_EQ (renderer.getLatency(), 104);

    for (int i = 0; i < 3; ++i)
    {
        synth->clearRecords();
        render ({}, 104);
        EXPECT_EQ (synth->numBlocks, 1);
    }
}

TEST_F (PluginFixture, HostBlocksOffTheEngineGridPlayAsWholeBlocksDo)
{
    // The engine's modulation runs in steps of 8 samples: blocks of other lengths must neither
    // stop the envelopes (below 8 a voice never ended) nor slow them down.
    constexpr int length = 4096, noteOffAt = 2048;

    auto play = [this] (int hostBlock) {
        prepare (44100.0, hostBlock);
        std::vector<float> samples;

        for (int start = 0; start < length; start += hostBlock)
        {
            juce::MidiBuffer midi;

            if (start == 0)
                midi = noteOn (60);

            if (noteOffAt >= start && noteOffAt < start + hostBlock)
                midi = noteOff (60, noteOffAt - start);

            const auto out = render (midi, hostBlock);
            samples.insert (samples.end(), out.getReadPointer (0), out.getReadPointer (0) + hostBlock);
        }

        samples.resize ((size_t) length);
        return samples;
    };

    const auto reference = play (512);
    ASSERT_GT (reference[(size_t) noteOffAt - 1], 0.5f);

    for (const int hostBlock : { 1, 3, 7, 12, 17, 100, 513 })
    {
        const auto samples = play (hostBlock);
        int numDifferent = 0, firstDifferent = -1;

        for (size_t i = 0; i < samples.size(); ++i)
        {
            if (std::abs (samples[i] - reference[i]) > 1.0e-5f && numDifferent++ == 0)
                firstDifferent = (int) i;
        }

        EXPECT_EQ (numDifferent, 0) << "blocks of " << hostBlock << ": from sample " << firstDifferent;
        EXPECT_EQ (synth->getNumActiveVoices(), 0) << "blocks of " << hostBlock << ": the voice never ended";
    }

    // The fixed-block host's engine blocks too: the same output, one engine block late.
    auto& renderer = processor->getHostBlockRenderer();
    renderer.setUsesFixedBlocks (true);

    for (const int hostBlock : { 1, 17 })
    {
        const auto samples = play (hostBlock);
        const int latency = renderer.getLatency();
        EXPECT_EQ (renderer.getEngineBlockSize() % 8, 0) << "blocks of " << hostBlock;

        for (int i = latency; i < length; ++i)
            ASSERT_NEAR (samples[(size_t) i], reference[(size_t) (i - latency)], 1.0e-5f) << "fixed blocks of " << hostBlock << ", sample " << i;
    }
}
