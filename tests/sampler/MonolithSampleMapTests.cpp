#include "FileReadCounter.h"
#include "SamplerTestHelpers.h"
#include "StreamingTestHelpers.h"

#include "core/controller/SampleManager.h"
#include "resources/FrontendHandler.h"
#include "support/DebugLoggerFixture.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <string>

using namespace tovel;
using namespace velmora::test;
using namespace velmora::test::sampler;

namespace
{
constexpr int numMics = 3;

// Two stereo samples, one set per microphone position, every set different.
struct ThreeMicFixture
{
    explicit ThreeMicFixture (SamplerContext& ctx, const juce::String& id = "Test/Mics")
    {
        for (int m = 0; m < numMics; ++m)
            material.push_back ({ streaming::makeExactMaterial (2, 3000, (uint32_t) (11 + m)), streaming::makeExactMaterial (2, 5000, (uint32_t) (21 + m)) });

        map = writeMonolithMap (ctx.samples.getFolder(), id, material, { "first", "second" }, { "A", "B", "C" });
    }

    std::vector<std::vector<juce::AudioBuffer<float>>> material; // [mic][sample]
    juce::ValueTree map;
};

/** What this process holds in memory of its mappings of the file (kB), from /proc/self/smaps;
    -1 where the system does not tell. */
long residentKilobytesOfFile (const juce::File& file)
{
    std::ifstream smaps ("/proc/self/smaps");

    if (! smaps)
        return -1;

    const auto path = file.getFullPathName().toStdString();
    bool inFile = false;
    long total = 0;

    for (std::string line; std::getline (smaps, line);)
    {
        if (! line.empty() && std::isxdigit ((unsigned char) line[0]) && line.find ('-') != std::string::npos && line.find (':') > line.find (' '))
            inFile = line.size() >= path.size() && line.compare (line.size() - path.size(), path.size(), path) == 0;
        else if (inFile && line.rfind ("Rss:", 0) == 0)
            total += std::stol (line.substr (4));
    }

    return total;
}
} // namespace

TEST (MonolithSampleMap, LoadedPreloadsKeepNoPagesOfTheFilesMappedAndReadsStillWork)
{
    SamplerContext ctx;
    ThreeMicFixture fixture (ctx);

    ctx.sampler->getSampleMap()->load (fixture.map);
    auto* info = ctx.sampler->getSampleMap()->getMonolithInfo();
    ASSERT_NE (info, nullptr);

    if (residentKilobytesOfFile (info->getFile (0)) < 0)
        GTEST_SKIP() << "no /proc/self/smaps";

    const auto sounds = ctx.getSounds();
    ASSERT_EQ (sounds.size(), 2u);

    for (int m = 0; m < numMics; ++m)
        EXPECT_EQ (residentKilobytesOfFile (info->getFile (m)), 0) << "mic " << m << ": the preloads were read, their mapped pages stay";

    // A read after that faults the pages back in and gets the file's samples.
    const auto& expected = fixture.material[1][1];
    const int n = expected.getNumSamples();
    HybridSampleBuffer read (true, 2, n);
    sounds[1]->getReferenceToSound (1)->getFileAccess().readIntoBuffer (read, 0, n, 0, false);
    EXPECT_GT (residentKilobytesOfFile (info->getFile (1)), 0);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < n; ++i)
            ASSERT_NEAR (read.getFloatChannel (c)[i], expected.getSample (c, i), 1.0f / 32767.0f) << "channel " << c << " at " << i;

    // New preload sizes read every preload again, and give the pages back again.
    ctx.sampler->setAttribute (ModulatorSampler::PreloadSize, 4096.0f, juce::dontSendNotification);
    ASSERT_FALSE (ctx.sampler->isPreloadPending());
    ASSERT_EQ (sounds[1]->getReferenceToSound (1)->getPreloadSize(), 4096);

    for (int m = 0; m < numMics; ++m)
        EXPECT_EQ (residentKilobytesOfFile (info->getFile (m)), 0) << "mic " << m << " after the preloads were read again";
}

TEST (MonolithSampleMap, ThreeMicPositionsOpenThreeFilesAndShareOneInfo)
{
    SamplerContext ctx;
    ThreeMicFixture fixture (ctx);

    ctx.sampler->getSampleMap()->load (fixture.map);

    auto* info = ctx.sampler->getSampleMap()->getMonolithInfo();
    ASSERT_NE (info, nullptr);
    ASSERT_EQ (info->getNumChannels(), numMics);
    EXPECT_EQ (info->getFile (2).getFileName(), "Test_Mics.ch3");
    EXPECT_EQ (info->getId(), "Test/Mics");
    EXPECT_EQ (ctx.getPool().getNumMonolithInfos(), 1);
    EXPECT_EQ (info->getDummyReader().getFormatName(), "TOVEL Monolith");

    // The placeholder reader reads nothing: every request fails and leaves the target alone.
    for (const auto& [start, count] : { std::pair<juce::int64, int> { 0, 16 }, { 1000, 512 }, { 0, 1 } })
    {
        juce::AudioBuffer<float> target (2, 512);
        target.clear();
        target.setSample (0, 0, 0.5f);
        EXPECT_FALSE (info->getDummyReader().read (&target, 0, count, start, true, true)) << start << " " << count;
        EXPECT_EQ (target.getSample (0, 0), 0.5f);
    }
    EXPECT_EQ (ctx.sampler->getNumMicPositions(), numMics);
    EXPECT_EQ (ctx.sampler->getChannelData (1).suffix, "B");

    const auto sounds = ctx.getSounds();
    ASSERT_EQ (sounds.size(), 2u);

    for (size_t s = 0; s < sounds.size(); ++s)
    {
        ASSERT_EQ (sounds[s]->getNumMultiMicSamples(), numMics);
        EXPECT_FALSE (sounds[s]->isMissing());

        for (int m = 0; m < numMics; ++m)
        {
            auto* streaming = sounds[s]->getReferenceToSound (m);
            ASSERT_NE (streaming, nullptr);
            const auto& expected = fixture.material[(size_t) m][s];
            const auto actual = preloadAsFloat (*streaming);
            ASSERT_GE (actual.getNumSamples(), expected.getNumSamples());

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < expected.getNumSamples(); ++i)
                    ASSERT_NEAR (actual.getSample (c, i), expected.getSample (c, i), 1.0e-6f) << "sound " << s << " mic " << m << " channel " << c << " at " << i;
        }
    }

    // A second map naming the same monolith reference shares the info: nothing is opened.
    auto second = ctx.makeSampler ("Second");
    auto otherMap = fixture.map.createCopy();
    otherMap.setProperty ("ID", "Other", nullptr);
    otherMap.setProperty ("MonolithReference", "Test/Mics", nullptr);

    {
        // Without samples the load does nothing but find the files' info.
        auto withoutSamples = otherMap.createCopy();
        withoutSamples.removeAllChildren (nullptr);
        const FileReadCounter reads;
        second->getSampleMap()->load (withoutSamples);

        if (FileReadCounter::isSupported())
        {
            EXPECT_EQ (reads.getNumReadCalls(), 0);
        }

        EXPECT_EQ (second->getSampleMap()->getMonolithInfo(), info);
    }

    second->getSampleMap()->load (otherMap);

    EXPECT_EQ (second->getSampleMap()->getMonolithInfo(), info);
    EXPECT_EQ (ctx.getPool().getNumMonolithInfos(), 1);
    EXPECT_EQ (second->getSampleMap()->getMonolithID(), "Test/Mics");
    EXPECT_EQ (ctx.sampler->getSampleMap()->getMonolithID(), "Test/Mics");
    EXPECT_EQ (ctx.getSounds (second.get()).size(), 2u);
}

TEST (MonolithSampleMap, SplitMapGivesEverySampleARecordInEveryFile)
{
    SamplerContext ctx;
    std::vector<juce::AudioBuffer<float>> set { streaming::makeExactMaterial (2, 4096, 3) };
    const auto offsets = writeMonolith (ctx.samples.getChildFile ("Split.ch1"), set);
    writeMonolith (ctx.samples.getChildFile ("Split.ch2"), set);

    auto map = makeSampleMap ("Split", SampleMapSaveMode::monolith);
    map.setProperty ("MonolithSplitAmount", 2, nullptr);
    auto sample = makeMonolithSample ("{PROJECT_FOLDER}a.wav", offsets[0], 4096);
    sample.setProperty ("MonolithSplitIndex", 1, nullptr);
    map.appendChild (sample, nullptr);

    ctx.sampler->getSampleMap()->load (map);
    auto* info = ctx.sampler->getSampleMap()->getMonolithInfo();
    ASSERT_NE (info, nullptr);
    EXPECT_EQ (info->getNumChannels(), 2);
    EXPECT_EQ (info->getNumSampleInfos (0), 1);
    EXPECT_EQ (info->getNumSampleInfos (1), 1);

    const auto sounds = ctx.getSounds();
    ASSERT_EQ (sounds.size(), 1u);
    EXPECT_FALSE (sounds[0]->isMissing());
}

TEST (MonolithSampleMap, FailuresAreReportedAndLeaveTheMapWithoutInfo)
{
    struct Case
    {
        const char* name;
        std::function<void (SamplerContext&, juce::ValueTree&)> setUp;
        juce::String logged; // a part of the logged or posted text
        bool expectSounds;
    };

    const std::vector<Case> cases {
        { "zero-byte file",
          [] (SamplerContext& ctx, juce::ValueTree& map) {
              ctx.samples.getChildFile ("Broken.ch1").replaceWithText ({});
              map.removeAllChildren (nullptr);
          },
          ": File is corrupt", false },
        { "no monolith metadata",
          [] (SamplerContext& ctx, juce::ValueTree& map) {
              writeMonolith (ctx.samples.getChildFile ("Broken.ch1"), { streaming::makeExactMaterial (2, 100, 1) });
              map.getChild (0).removeProperty ("MonolithLength", nullptr);
          },
          "Error at loading sample {PROJECT_FOLDER}a.wav: \nhas no monolith metadata (probably an export error)", false },
        { "split index beyond the files",
          [] (SamplerContext& ctx, juce::ValueTree& map) {
              writeMonolith (ctx.samples.getChildFile ("Broken.ch1"), { streaming::makeExactMaterial (2, 100, 1) });
              map.getChild (0).setProperty ("MonolithSplitIndex", 3, nullptr);
          },
          "Error at loading sample {PROJECT_FOLDER}a.wav: \nhas the monolith split index 3", false },
        { "more than eight files",
          [] (SamplerContext&, juce::ValueTree& map) { map.setProperty ("MonolithSplitAmount", 9, nullptr); },
          "at most 8 are supported", false },
        { "missing file",
          [] (SamplerContext&, juce::ValueTree& map) { map.removeAllChildren (nullptr); },
          "Broken.ch1 wasn't found", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SamplerContext ctx;
        auto map = makeSampleMap ("Broken", SampleMapSaveMode::monolith, { makeMonolithSample ("{PROJECT_FOLDER}a.wav", 0, 100) });
        c.setUp (ctx, map);

        ctx.sampler->getSampleMap()->load (map);

        EXPECT_EQ (ctx.sampler->getSampleMap()->getMonolithInfo(), nullptr);
        EXPECT_EQ (ctx.sampler->getNumSounds(), 0);

        const auto overlay = ctx.mc.getOverlayMessage();
        const auto log = flushDebugLog (ctx.mc).removeCharacters ("\r");
        EXPECT_TRUE (overlay.contains (c.logged) || log.contains (c.logged)) << overlay << "\n"
                                                                             << log;
    }
}

TEST (MonolithSampleMap, MissingSampleFolderIsReported)
{
    SamplerContext ctx;
    tovel::FrontendHandler::getSampleLinkFile().deleteFile();
    const auto map = makeSampleMap ("Any", SampleMapSaveMode::monolith);

    ctx.sampler->getSampleMap()->load (map);

    EXPECT_EQ (ctx.mc.getOverlayState(), (int) OverlayMessageBroadcaster::CustomInformation);
    EXPECT_EQ (ctx.mc.getOverlayMessage(), "The sample directory does not exist");
}

TEST (MonolithSampleMap, ClearGivesAnEmptyMapAndListenersHearIt)
{
    struct Counter : public SampleMap::Listener
    {
        void onMapReplaced (PoolHelpers::Reference) override { ++changes; }
        int changes = 0;
    };

    SamplerContext ctx;
    ThreeMicFixture fixture (ctx);
    auto* map = ctx.sampler->getSampleMap();
    Counter counter;
    map->addListener (&counter);
    map->addListener (&counter);
    EXPECT_EQ (map->getNumListeners(), 1);

    map->load (fixture.map);
    ASSERT_EQ (ctx.sampler->getNumSounds(), 2);

    map->clear (juce::sendNotification);
    EXPECT_EQ (ctx.sampler->getNumSounds(), 0);
    EXPECT_EQ (map->getMonolithInfo(), nullptr);
    EXPECT_EQ ((int) map->getValueTree().getProperty ("SaveMode"), 0);
    EXPECT_EQ (counter.changes, 1);
    EXPECT_FALSE (map->getChangeWatcher()->wasChanged());

    // Nothing holds the info any more.
    ctx.getPool().clearUnreferencedMonoliths();
    EXPECT_EQ (ctx.getPool().getNumMonolithInfos(), 0);

    map->removeListener (&counter);
    EXPECT_EQ (map->getNumListeners(), 0);
}

TEST (MonolithSampleMap, ChannelDataExportsDecibels)
{
    ModulatorSampler::ChannelData data;
    data.level = 0.5f;
    data.suffix = "Close";
    auto v = data.exportAsValueTree();
    EXPECT_EQ (v.getType().toString(), "channelData");
    EXPECT_NEAR ((float) v.getProperty ("level"), -6.0206f, 1.0e-3f);
    EXPECT_EQ (v.getProperty ("suffix").toString(), "Close");

    data.level = 0.0f;
    EXPECT_EQ ((float) data.exportAsValueTree().getProperty ("level"), -100.0f);
}

TEST (MonolithSampleMap, HostileOffsetsAndLengthsReadNothingOutsideTheFile)
{
    SamplerContext ctx;
    const auto material = streaming::makeExactMaterial (2, 3000, 5);
    writeMonolith (ctx.samples.getChildFile ("Hostile.ch1"), { material });

    const auto map = makeSampleMap ("Hostile", SampleMapSaveMode::monolith,
                                    { makeMonolithSample ("{PROJECT_FOLDER}negative.wav", -5000, 3000),
                                      makeMonolithSample ("{PROJECT_FOLDER}beyond.wav", (juce::int64) 1 << 40, 3000),
                                      makeMonolithSample ("{PROJECT_FOLDER}huge.wav", 0, (juce::int64) 1 << 40),
                                      makeMonolithSample ("{PROJECT_FOLDER}fine.wav", 0, 3000) });

    ctx.sampler->getSampleMap()->load (map);
    const auto sounds = ctx.getSounds();
    ASSERT_EQ (sounds.size(), 4u);

    // The good sample is untouched by the others.
    const auto fine = preloadAsFloat (*sounds[3]->getFirstStreamingSound());

    for (int i = 0; i < 3000; i += 7)
        ASSERT_NEAR (fine.getSample (0, i), material.getSample (0, i), 1.0e-6f) << i;

    for (size_t s = 0; s < 3; ++s)
    {
        auto streaming = sounds[s]->getFirstStreamingSound();
        ASSERT_NE (streaming, nullptr);
        HybridSampleBuffer buffer (false, 2, 4096);
        buffer.allocateNormalisationTables (0);
        streaming->getFileAccess().readIntoBuffer (buffer, 0, 4096, 0, false);
    }
}
