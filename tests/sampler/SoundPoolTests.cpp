#include "SamplerTestHelpers.h"
#include "StreamingTestHelpers.h"
#include "support/MessageThread.h"

#include "tools/IdentifierTables.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

using namespace tovel;
using namespace velmora::test;
using namespace velmora::test::sampler;

namespace
{
juce::ValueTree mapOfTwo (const juce::File& a, const juce::File& b)
{
    return makeSampleMap ("Shared", SampleMapSaveMode::undefined, { makeFileSample (a), makeFileSample (b) });
}
} // namespace

TEST (SamplerSoundPool, SoundsNamingOneFileShareOneStreamingSound)
{
    SamplerContext ctx;
    const auto wav = ctx.samples.getChildFile ("shared.wav");
    streaming::writeFloatWav (wav, streaming::makeExactMaterial (2, 5000));
    auto& pool = ctx.getPool();

    ctx.sampler->getSampleMap()->load (mapOfTwo (wav, wav));
    auto second = ctx.makeSampler ("Second");
    second->getSampleMap()->load (mapOfTwo (wav, wav));

    auto a = ctx.getSounds();
    auto b = ctx.getSounds (second.get());
    ASSERT_EQ (a.size(), 2u);
    ASSERT_EQ (b.size(), 2u);

    auto* shared = a[0]->getReferenceToSound (0);
    EXPECT_EQ (a[1]->getReferenceToSound (0), shared);
    EXPECT_EQ (b[0]->getReferenceToSound (0), shared);
    EXPECT_FALSE ((bool) a[0]->getData().getProperty ("Duplicate"));
    EXPECT_TRUE ((bool) a[1]->getData().getProperty ("Duplicate"));
    EXPECT_TRUE ((bool) b[0]->getData().getProperty ("Duplicate"));
    EXPECT_EQ (pool.getNumEntries(), 1);
    EXPECT_EQ (pool.getTextForDataItem (0), wav.getFullPathName());
    EXPECT_EQ (pool.getTextForDataItem (1), "");
    EXPECT_EQ (pool.getTypeFolderId().toString(), "Samples");
    EXPECT_GT (pool.getMemoryUsageForAllSamples(), 0);

    // Without duplicates allowed, every sound loads its own.
    pool.setAllowDuplicateSamples (false);
    auto third = ctx.makeSampler ("Third");
    third->getSampleMap()->load (mapOfTwo (wav, wav));
    auto c = ctx.getSounds (third.get());
    EXPECT_NE (c[0]->getReferenceToSound (0), shared);
    EXPECT_FALSE ((bool) c[1]->getData().getProperty ("Duplicate"));
    third = nullptr;
    pool.setAllowDuplicateSamples (true);

    // Once every sound is gone the next cleaner tick drops the entries.
    a.clear();
    b.clear();
    c.clear();
    second = nullptr;
    ctx.sampler->getSampleMap()->clear (juce::dontSendNotification);
    EXPECT_TRUE (pool.isDirty());
    EXPECT_TRUE (pumpUntil ([&] { return pool.getNumEntries() == 0; },
                            2000));
    EXPECT_FALSE (pool.isDirty());
}

TEST (SamplerSoundPool, OpenHandleCounterNeverGoesBelowZero)
{
    SamplerContext ctx;
    auto& pool = ctx.getPool();

    pool.countFileHandleClosed();
    EXPECT_EQ (pool.getNumOpenFileHandles(), 0);

    pool.countFileHandleOpened();
    pool.countFileHandleOpened();
    pool.countFileHandleClosed();
    pool.countFileHandleClosed();
    pool.countFileHandleClosed();
    EXPECT_EQ (pool.getNumOpenFileHandles(), 0);

    // Through a real sound: reading the peak opens and closes its file.
    const auto wav = ctx.samples.getChildFile ("count.wav");
    streaming::writeFloatWav (wav, streaming::makeExactMaterial (2, 3000));
    ctx.sampler->getSampleMap()->load (makeSampleMap ({}, SampleMapSaveMode::undefined, { makeFileSample (wav, { { "Normalized", 1 } }) }));
    EXPECT_GE (pool.getNumOpenFileHandles(), 0);
    ctx.sampler->getSampleMap()->clear (juce::dontSendNotification);
    EXPECT_GE (pool.getNumOpenFileHandles(), 0);
}

TEST (SamplerSoundPool, ClearUnreferencedMonolithsKeepsHeldInfos)
{
    SamplerContext ctx;
    auto& pool = ctx.getPool();
    const auto f = ctx.samples.getChildFile ("Held.ch1");
    writeMonolith (f, { streaming::makeExactMaterial (2, 100) });

    MulcMonolithInfo::Ptr held (new MulcMonolithInfo (juce::Array<juce::File> { f }));
    pool.addMonolithInfo (held);
    pool.addMonolithInfo (new MulcMonolithInfo (juce::Array<juce::File> { f }));
    EXPECT_EQ (pool.getNumMonolithInfos(), 2);
    EXPECT_EQ (pool.findMonolithInfo ("Held"), held);

    pool.clearUnreferencedMonoliths();
    EXPECT_EQ (pool.getNumMonolithInfos(), 1);

    held = nullptr;
    pool.clearUnreferencedMonoliths();
    EXPECT_EQ (pool.getNumMonolithInfos(), 0);
}

TEST (SamplerSoundPool, ASoundThatDiesOnOneThreadIsNeverHandedOutOnAnother)
{
    // A map loads on the loading thread while a sampler sharing its sample goes on the message
    // thread: the dying streaming sound cleared its entry's weak reference outside the pool's
    // lock, beside the lookup of the load and the cleaner's pass (a race ThreadSanitizer
    // reported; a lookup in that moment handed out a sound being deleted).
    SamplerContext ctx;
    const auto wav = ctx.samples.getChildFile ("dying.wav");
    streaming::writeFloatWav (wav, streaming::makeExactMaterial (2, 2000));
    auto& pool = ctx.getPool();
    const auto map = mapOfTwo (wav, wav);

    // The other thread loads maps as the loading thread does and hands every second sampler
    // over to this one, which deletes it as the message thread does.
    std::mutex handOver;
    std::vector<std::unique_ptr<ModulatorSampler>> toDelete;
    std::atomic<bool> done { false };

    std::thread loading ([&] {
        for (int round = 0; round < 200; ++round)
        {
            auto sampler = ctx.makeSampler ("Other");
            sampler->getSampleMap()->load (map);
            EXPECT_EQ (sampler->getNumSounds(), 2);

            const std::lock_guard<std::mutex> lg (handOver);
            toDelete.push_back (std::move (sampler));
        }

        done = true;
    });

    for (bool finished = false; ! finished;)
    {
        std::unique_ptr<ModulatorSampler> next;

        {
            const std::lock_guard<std::mutex> lg (handOver);
            finished = done.load() && toDelete.empty();

            if (! toDelete.empty())
            {
                next = std::move (toDelete.back());
                toDelete.pop_back();
            }
        }

        next = nullptr;
        pool.clearDeadEntries();
    }

    loading.join();
    EXPECT_EQ (pool.getNumEntries(), 0);
}
