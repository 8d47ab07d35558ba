// Sample maps with hostile ranges (found by fuzzing; the maps come from the state-chunk fixtures
// in tests/data/hostile): every buffer is sized for what the monolith holds.
#include "SamplerTestHelpers.h"
#include "StreamingTestHelpers.h"

#include "sampler/SampleMap.h"
#include "support/sampler/MonolithWriter.h"
#include "tools/ValueTreeBase64.h"

#include <gtest/gtest.h>

using namespace tovel;
using namespace velmora::test;
using namespace velmora::test::sampler;

namespace
{
/** The sample map inside a chunk fixture: ControlData / Modules / Processor / samplemap. */
juce::ValueTree mapFromChunk (const char* name)
{
    juce::MemoryBlock bytes;
    EXPECT_TRUE (juce::File (VELMORA_TEST_DATA_DIR).getChildFile ("hostile").getChildFile (name).loadFileAsData (bytes));
    const auto chunk = ValueTreeBase64::readBinaryTree (bytes.getData(), bytes.getSize());
    return chunk.getChildWithName ("Modules").getChild (0).getChildWithName ("samplemap");
}
} // namespace

TEST (HostileSampleMap, RangesLoopsAndCrossfadesAreCutToTheMonolith)
{
    struct Case
    {
        const char* fixture;
        const char* what;
    };

    const Case cases[] = {
        { "chunk-loop-crossfade.bin", "LoopEnabled 1, LoopStart 1e9, LoopXFade 1e9 (3 GB of crossfade before)" },
        { "chunk-monolith-length.bin", "MonolithLength 2147483646, SampleStartMod 1e9 (a 4 GB preload before)" },
    };

    for (const auto& c : cases)
    {
        SamplerContext ctx;
        const auto map = mapFromChunk (c.fixture);
        ASSERT_TRUE (map.isValid()) << c.fixture;

        const auto take = streaming::makeExactMaterial (2, 3000, 7);
        writeMonolith (getMonolithFile (ctx.samples.getFolder(), "Hostile"), { take });

        ctx.sampler->getSampleMap()->load (map);
        const auto sounds = ctx.getSounds();
        ASSERT_EQ (sounds.size(), 1u) << c.what;

        auto* s = sounds[0]->getReferenceToSound (0);
        ASSERT_NE (s, nullptr);
        EXPECT_FALSE (s->isMissing()) << c.what;
        // The writer ends the take on a whole block: the file holds 4096 samples.
        constexpr int fileLength = 4096;
        EXPECT_LE (s->getSampleEnd(), fileLength) << c.what;
        EXPECT_LE (s->getSampleStartModulation(), s->getSampleLength()) << c.what;
        EXPECT_LE (s->getLoopEnd(), fileLength) << c.what;
        EXPECT_LE (s->getLoopCrossfade(), s->getLoopLength()) << c.what;
        EXPECT_LE (s->getCrossfadeBuffer().getNumSamples(), fileLength) << c.what;
        EXPECT_LE (s->getMemoryUsage(), (juce::int64) 1 << 20) << c.what;

        // The record is cut to the file: the sound reads the take, not beyond it.
        EXPECT_LE (s->getFileAccess().getLengthInFile(), fileLength) << c.what;
    }
}

TEST (HostileSampleMap, HugeAttributeValuesSaturate)
{
    SamplerContext ctx;
    auto& s = *ctx.sampler;

    for (const float value : { 1.0e30f, -1.0e30f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN() })
    {
        s.setAttribute (ModulatorSampler::RRGroupAmount, value, juce::dontSendNotification);
        EXPECT_GE (s.getAttribute (ModulatorSampler::RRGroupAmount), 1.0f) << value;

        s.setAttribute (ModulatorSampler::BufferSize, value, juce::dontSendNotification);
        EXPECT_LE (s.getAttribute (ModulatorSampler::BufferSize), (float) EngineCapacities::maxStreamingBufferSize) << value;
        EXPECT_GE (s.getAttribute (ModulatorSampler::BufferSize), 0.0f) << value;
    }
}
