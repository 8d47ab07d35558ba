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

    const Case cases[] = { { 512, { 512 } }, { 513, { 512, 1 } }, { 1300, { 512, 512, 276 } } };

    for (const auto& c : cases)
    {
        synth->clearRecords();
        render ({}, c.hostBlock);

        std::vector<int> seen (synth->blockSizes.begin(), synth->blockSizes.begin() + synth->numBlocks);
        EXPECT_EQ (seen, c.chunks) << c.hostBlock;
    }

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
