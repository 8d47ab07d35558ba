#include "SamplerTestHelpers.h"
#include "StreamingTestHelpers.h"

#include "core/controller/SampleManager.h"
#include "core/threading/KillStateHandler.h"
#include "resources/PoolCollection.h"
#include "support/DebugLoggerFixture.h"
#include "support/MessageThread.h"
#include "support/SimulatedAudioThread.h"
#include "tools/IdentifierTables.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace tovel;
using namespace velmora::test;
using namespace velmora::test::sampler;

namespace ids = tovel::SamplePropertyIds;

namespace
{
using KillState = MainController::KillStateHandler::State;

/** The engine's state step on a simulated host callback, so deferred work goes to the loading
    thread and waits for a quiet engine as in a host. Shuts the engine down at the end, so that
    later work runs at once again. */
struct RunningEngine
{
    explicit RunningEngine (MainController& m) : mc (m) {}

    ~RunningEngine()
    {
        loop.stop();
        mc.getKillStateHandler().setCurrentState (KillState::ShutDown);
    }

    MainController& mc;
    SimulatedEngineLoop loop { mc };
};

/** Records what the map tells its listeners, and on which thread. */
struct Recorder : public SampleMap::Listener
{
    struct PropertyChange
    {
        ModulatorSamplerSound* sound;
        juce::Identifier id;
        juce::var value;
    };

    void onMapReplaced (PoolHelpers::Reference r) override
    {
        mapReplaced.push_back (r.getReferenceText());
        onMessageThread = onMessageThread && isMessageThread();
    }

    void onSamplePropertyChanged (ModulatorSamplerSound* s, const juce::Identifier& id, const juce::var& v) override
    {
        properties.push_back ({ s, id, v });
        onMessageThread = onMessageThread && isMessageThread();
    }

    void onSampleCountChanged() override
    {
        ++countChanges;
        onMessageThread = onMessageThread && isMessageThread();
    }

    std::vector<juce::String> mapReplaced;
    std::vector<PropertyChange> properties;
    int countChanges = 0;
    bool onMessageThread = true;
};

/** A monolith map of n stereo samples of 2048 frames in one file of the sample folder. */
juce::ValueTree writeNotificationMap (SamplerContext& ctx, const juce::String& id, int numSamples)
{
    std::vector<juce::AudioBuffer<float>> material;

    for (int i = 0; i < numSamples; ++i)
        material.push_back (streaming::makeExactMaterial (2, 2048, (uint32_t) (i + 1)));

    return velmora::test::writeMonolithMap (ctx.samples.getFolder(), id, { material });
}

/** The map as an XML file of the folder, named by a reference to its absolute path. */
PoolHelpers::Reference writeMapFile (SamplerContext& ctx, const juce::ValueTree& map, const juce::String& fileName)
{
    const auto file = ctx.samples.getChildFile (fileName);
    file.deleteFile();
    EXPECT_TRUE (map.createXml()->writeTo (file));
    return PoolHelpers::Reference (&ctx.mc, file.getFullPathName(), FileHandlerBase::SampleMaps);
}
} // namespace

TEST (SampleMapNotification, LoopStartOfAHundredSamplesAppliesInOnePassOnTheLoadingThread)
{
    constexpr int numSamples = 100;
    SamplerContext ctx;
    auto* map = ctx.sampler->getSampleMap();
    map->load (writeNotificationMap (ctx, "Many", numSamples));

    auto sounds = ctx.getSounds();
    ASSERT_EQ ((int) sounds.size(), numSamples);
    auto& notifier = map->getNotifier();
    const int passesBefore = notifier.getNumHeavyweightPasses();

    {
        RunningEngine engine (ctx.mc);
        const int preloadRunsBefore = ctx.mc.getSampleManager().getNumFinishedPreloadRuns();

        for (int i = 0; i < numSamples; ++i)
            map->getValueTree().getChild (i).setProperty (ids::LoopStart, 100 + i, nullptr);

        // The second edit of one sample wins.
        map->getValueTree().getChild (7).setProperty (ids::LoopStart, 1500, nullptr);

        // Nothing is applied on the editing thread: the edits wait for the collector.
        EXPECT_TRUE (notifier.hasPendingHeavyweightChanges());
        EXPECT_EQ (sounds[7]->getFirstStreamingSound()->getLoopStart(), 0);

        ASSERT_TRUE (pumpUntil ([&] { return notifier.getNumHeavyweightPasses() > passesBefore; }, 5000));
        pumpFor (100);

        EXPECT_EQ (notifier.getNumHeavyweightPasses(), passesBefore + 1) << "one pass for every edit";
        EXPECT_FALSE (notifier.hasPendingHeavyweightChanges());

        // With the engine running only the loading thread's deferred-work job applies it.
        EXPECT_GT (ctx.mc.getSampleManager().getNumFinishedPreloadRuns(), preloadRunsBefore);
    }

    for (int i = 0; i < numSamples; ++i)
        ASSERT_EQ (sounds[(size_t) i]->getFirstStreamingSound()->getLoopStart(), i == 7 ? 1500 : 100 + i) << i;
}

TEST (SampleMapNotification, HeavyWeightEditOfARemovedSoundIsSkipped)
{
    SamplerContext ctx;
    auto* map = ctx.sampler->getSampleMap();
    map->load (writeNotificationMap (ctx, "Removed", 2));

    auto sounds = ctx.getSounds();
    ASSERT_EQ (sounds.size(), 2u);
    auto& notifier = map->getNotifier();

    map->getValueTree().getChild (0).setProperty (ids::SampleStart, 300, nullptr);
    map->getValueTree().getChild (1).setProperty (ids::SampleStart, 400, nullptr);
    ASSERT_TRUE (notifier.hasPendingHeavyweightChanges());

    // The engine does not run: the removal happens at once, before the collector's pass.
    juce::ValueTree (map->getValueTree()).removeChild (0, nullptr);
    ASSERT_EQ (ctx.getSounds().size(), 1u);

    const int passes = notifier.getNumHeavyweightPasses();
    ASSERT_TRUE (pumpUntil ([&] { return notifier.getNumHeavyweightPasses() > passes; }));
    EXPECT_EQ (sounds[0]->getFirstStreamingSound()->getSampleStart(), 0);
    EXPECT_EQ (sounds[1]->getFirstStreamingSound()->getSampleStart(), 400);
}

TEST (SampleMapNotification, VolumeAppliesAtOnceAndListenersHearEachPendingPairOnTheMessageThread)
{
    SamplerContext ctx;
    auto* map = ctx.sampler->getSampleMap();
    map->load (writeNotificationMap (ctx, "Light", 3));
    const auto sounds = ctx.getSounds();
    ASSERT_EQ (sounds.size(), 3u);

    Recorder recorder;
    map->addListener (&recorder);
    pumpFor (50);
    recorder.properties.clear();

    // Edited on another thread while the message thread is busy: the gain changes at once, the
    // announcements wait for the message thread.
    std::thread editor ([&] {
        auto sample = map->getValueTree().getChild (1);
        sample.setProperty (ids::Volume, -12.0, nullptr);
        sample.setProperty (ids::Pan, 50, nullptr);
        sample.setProperty (ids::Volume, -6.0, nullptr);
        sample.setProperty (ids::LoopXFade, 10, nullptr); // heavy: never announced
    });
    editor.join();

    EXPECT_NEAR (sounds[1]->getGain(), juce::Decibels::decibelsToGain (-6.0f), 1.0e-5f);
    EXPECT_NEAR (sounds[1]->getBalanceGain (true), std::sqrt (2.0f) * std::cos (0.75f * juce::MathConstants<float>::pi / 2.0f), 1.0e-5f);
    EXPECT_TRUE (recorder.properties.empty());

    ASSERT_TRUE (pumpUntil ([&] { return recorder.properties.size() >= 2; }));
    pumpFor (100);

    ASSERT_EQ (recorder.properties.size(), 2u) << "one call per pending pair, the last value winning";
    EXPECT_EQ (recorder.properties[0].sound, sounds[1].get());
    EXPECT_EQ (recorder.properties[0].id, ids::Volume);
    EXPECT_EQ ((double) recorder.properties[0].value, -6.0);
    EXPECT_EQ (recorder.properties[1].id, ids::Pan);
    EXPECT_EQ ((int) recorder.properties[1].value, 50);
    EXPECT_TRUE (recorder.onMessageThread);

    map->removeListener (&recorder);
}

TEST (SampleMapNotification, PropertyEditsQueuedBehindACountChangeStillReachListeners)
{
    SamplerContext ctx;
    auto* map = ctx.sampler->getSampleMap();
    auto tree = writeNotificationMap (ctx, "Behind", 2);
    auto second = tree.getChild (1).createCopy();
    tree.removeChild (1, nullptr);
    map->load (tree);

    Recorder recorder;
    map->addListener (&recorder);
    pumpFor (50);
    recorder.countChanges = 0;

    // One update announces one thing: the count change first, the edit in an update of its own.
    std::thread editor ([&] {
        juce::ValueTree (map->getValueTree()).appendChild (second, nullptr);
        map->getValueTree().getChild (0).setProperty (ids::Volume, -4.0, nullptr);
    });
    editor.join();

    ASSERT_TRUE (pumpUntil ([&] { return recorder.countChanges >= 1 && ! recorder.properties.empty(); }));
    EXPECT_EQ (recorder.properties[0].id, ids::Volume);
    EXPECT_EQ ((double) recorder.properties[0].value, -4.0);
    EXPECT_TRUE (recorder.onMessageThread);

    map->removeListener (&recorder);
}

TEST (SampleMapNotification, ChildrenAddAndRemoveSoundsAndTheCountIsAnnounced)
{
    SamplerContext ctx;
    auto* map = ctx.sampler->getSampleMap();
    auto tree = writeNotificationMap (ctx, "Children", 3);
    auto third = tree.getChild (2);
    tree.removeChild (2, nullptr);
    map->load (tree);
    ASSERT_EQ (ctx.getSounds().size(), 2u);

    Recorder recorder;
    map->addListener (&recorder);
    pumpFor (50);
    recorder.countChanges = 0;

    // A child of a "sample" (a microphone position) builds nothing.
    map->getValueTree().getChild (0).appendChild (juce::ValueTree ("file"), nullptr);
    EXPECT_EQ (ctx.getSounds().size(), 2u);

    juce::ValueTree (map->getValueTree()).appendChild (third.createCopy(), nullptr);
    const auto sounds = ctx.getSounds();
    ASSERT_EQ (sounds.size(), 3u);
    EXPECT_EQ (sounds[2]->getData(), map->getValueTree().getChild (2));
    ASSERT_TRUE (pumpUntil ([&] { return recorder.countChanges >= 1; }));

    juce::ValueTree (map->getValueTree()).removeChild (0, nullptr);
    const auto left = ctx.getSounds();
    ASSERT_EQ (left.size(), 2u);
    EXPECT_EQ (left[0], sounds[1]);
    EXPECT_EQ (left[1], sounds[2]);
    ASSERT_TRUE (pumpUntil ([&] { return recorder.countChanges >= 2; }));
    EXPECT_TRUE (recorder.onMessageThread);

    map->removeListener (&recorder);
}

TEST (SampleMapNotification, DirectEditAddsAtOnceWhileOtherEditsGoToTheLoadingThread)
{
    SamplerContext ctx;
    auto* map = ctx.sampler->getSampleMap();
    auto tree = writeNotificationMap (ctx, "Direct", 3);
    auto second = tree.getChild (1).createCopy();
    auto third = tree.getChild (2).createCopy();
    tree.removeChild (2, nullptr);
    tree.removeChild (1, nullptr);
    map->load (tree);

    Recorder recorder;
    map->addListener (&recorder);

    {
        RunningEngine engine (ctx.mc);

        map->setIsDirectEdit (true);
        juce::ValueTree (map->getValueTree()).appendChild (second, nullptr);
        map->setIsDirectEdit (false);
        EXPECT_EQ (ctx.getSounds().size(), 2u) << "built on the calling thread";

        const int countsBefore = recorder.countChanges;
        juce::ValueTree (map->getValueTree()).appendChild (third, nullptr);

        // The sound is built on the loading thread after the engine went quiet; the count change
        // reaches the listeners on the message thread after it.
        ASSERT_TRUE (pumpUntil ([&] { return recorder.countChanges > countsBefore && ctx.getSounds().size() == 3u; }, 5000));
    }

    EXPECT_EQ (ctx.getSounds()[2]->getData(), third);
    EXPECT_TRUE (recorder.onMessageThread);
    map->removeListener (&recorder);
}

TEST (SampleMapNotification, PooledMapIsSavedAsReferenceUntilItIsEdited)
{
    SamplerContext ctx;
    auto* map = ctx.sampler->getSampleMap();
    const auto ref = writeMapFile (ctx, writeNotificationMap (ctx, "Pooled/Map", 2), "Pooled.xml");

    Recorder recorder;
    map->addListener (&recorder);

    ctx.sampler->loadSampleMapReference (ref);
    const auto sounds = ctx.getSounds();
    ASSERT_EQ (sounds.size(), 2u);
    EXPECT_TRUE (map->isUsingPooledMap());
    EXPECT_EQ (map->getId(), "Pooled/Map");
    ASSERT_TRUE (pumpUntil ([&] { return ! recorder.mapReplaced.empty(); }));
    pumpFor (50);
    ASSERT_EQ (recorder.mapReplaced.size(), 1u);
    EXPECT_EQ (recorder.mapReplaced[0], ref.getReferenceText());

    {
        juce::ValueTree saved ("Processor");
        map->exportToSamplerTree (saved);
        EXPECT_EQ (saved.getProperty ("SampleMapID").toString(), ref.getReferenceText());
        EXPECT_FALSE (saved.getChildWithName ("samplemap").isValid());
    }

    // The same reference again changes nothing: same sounds, no announcement.
    ctx.sampler->loadSampleMapReference (ref);
    pumpFor (100);
    EXPECT_EQ (ctx.getSounds(), sounds);
    EXPECT_EQ (recorder.mapReplaced.size(), 1u);

    // One edit: the map is saved as its tree from now on.
    map->getValueTree().getChild (0).setProperty (ids::Volume, -3.0, nullptr);
    {
        juce::ValueTree saved ("Processor");
        map->exportToSamplerTree (saved);
        EXPECT_FALSE (saved.hasProperty ("SampleMapID"));
        const auto embedded = saved.getChildWithName ("samplemap");
        ASSERT_TRUE (embedded.isValid());
        EXPECT_TRUE (embedded.isEquivalentTo (map->getValueTree()));
        EXPECT_EQ ((double) embedded.getChild (0).getProperty (ids::Volume), -3.0);
    }

    map->removeListener (&recorder);
}

TEST (SampleMapNotification, EmbeddedMapIsSavedAsItsTree)
{
    SamplerContext ctx;
    auto* map = ctx.sampler->getSampleMap();
    const auto tree = writeNotificationMap (ctx, "Embedded", 2);

    Recorder recorder;
    map->addListener (&recorder);
    map->loadEmbeddedValueTree (tree);
    EXPECT_EQ (ctx.getSounds().size(), 2u);
    EXPECT_FALSE (map->isUsingPooledMap());
    ASSERT_TRUE (pumpUntil ([&] { return ! recorder.mapReplaced.empty(); }));
    EXPECT_EQ (recorder.mapReplaced.back(), juce::String());

    juce::ValueTree saved ("Processor");
    map->exportToSamplerTree (saved);
    EXPECT_FALSE (saved.hasProperty ("SampleMapID"));
    EXPECT_TRUE (saved.getChildWithName ("samplemap").isEquivalentTo (map->getValueTree()));

    // An empty map without a pool entry saves an empty reference.
    map->clear (juce::dontSendNotification);
    juce::ValueTree empty ("Processor");
    map->exportToSamplerTree (empty);
    EXPECT_TRUE (empty.hasProperty ("SampleMapID"));
    EXPECT_EQ (empty.getProperty ("SampleMapID").toString(), juce::String());
    EXPECT_EQ (empty.getNumChildren(), 0);

    map->removeListener (&recorder);
}

TEST (SampleMapNotification, ReloadedPoolEntryReloadsTheMap)
{
    SamplerContext ctx;
    auto* map = ctx.sampler->getSampleMap();
    auto tree = writeNotificationMap (ctx, "Reload", 3);
    auto third = tree.getChild (2).createCopy();
    tree.removeChild (2, nullptr);
    const auto ref = writeMapFile (ctx, tree, "Reload.xml");

    ctx.sampler->loadSampleMapReference (ref);
    ASSERT_EQ (ctx.getSounds().size(), 2u);

    tree.appendChild (third, nullptr);
    writeMapFile (ctx, tree, "Reload.xml");
    auto* pool = PoolCollection::getProjectPoolCollection (&ctx.mc)->getSampleMapPool();
    pool->loadFromReference (ref, ReloadWeak);

    EXPECT_EQ (ctx.getSounds().size(), 3u);
    EXPECT_TRUE (map->isUsingPooledMap());
    EXPECT_EQ (map->getReference().getReferenceText(), ref.getReferenceText());
    EXPECT_EQ (map->getValueTree().getNumChildren(), 3);
}

TEST (SampleMapNotification, UnloadableReferenceLeavesAnEmptyMapAndIsLogged)
{
    struct Case
    {
        const char* name;
        std::function<juce::String (SamplerContext&)> referenceText;
    };

    const std::vector<Case> cases {
        { "missing file", [] (SamplerContext& ctx) { return ctx.samples.getChildFile ("Nowhere.xml").getFullPathName(); } },
        { "id missing from the embedded data", [] (SamplerContext&) { return juce::String ("Not/There"); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SamplerContext ctx;
        auto* map = ctx.sampler->getSampleMap();
        map->load (writeNotificationMap (ctx, "Before", 2));
        ASSERT_EQ (ctx.getSounds().size(), 2u);

        const PoolHelpers::Reference ref (&ctx.mc, c.referenceText (ctx), FileHandlerBase::SampleMaps);
        ctx.sampler->loadSampleMapReference (ref);

        EXPECT_EQ (ctx.sampler->getNumSounds(), 0);
        EXPECT_EQ (map->getValueTree().getNumChildren(), 0);
        EXPECT_FALSE (map->isUsingPooledMap());
        EXPECT_EQ (map->getSaveMode(), 0);
        EXPECT_TRUE (flushDebugLog (ctx.mc).contains (ref.getReferenceText() + " wasn't found."));
    }
}

TEST (SampleMapNotification, CantFindMonolithPostsOverlayTenAndLosesNothing)
{
    SamplerContext ctx;
    auto* map = ctx.sampler->getSampleMap();

    // A monolith map whose file is missing: the info cannot be built, so the first sample throws.
    auto tree = writeNotificationMap (ctx, "Lost", 2);
    ctx.samples.getChildFile ("Lost.ch1").deleteFile();
    map->load (tree);

    EXPECT_EQ (ctx.mc.getOverlayState(), (int) OverlayMessageBroadcaster::SamplesNotFound);
    EXPECT_EQ (ctx.sampler->getNumSounds(), 0);
    EXPECT_EQ (map->getValueTree().getNumChildren(), 2) << "the tree keeps every sample";

    // A sample added later fails the same way, and the map's tree still holds it.
    ctx.mc.postOverlayMessage (OverlayMessageBroadcaster::CustomInformation, "reset");
    juce::ValueTree (map->getValueTree()).appendChild (tree.getChild (0).createCopy(), nullptr);
    EXPECT_EQ (ctx.mc.getOverlayState(), (int) OverlayMessageBroadcaster::SamplesNotFound);
    EXPECT_EQ (ctx.sampler->getNumSounds(), 0);
    EXPECT_EQ (map->getValueTree().getNumChildren(), 3);

    juce::ValueTree saved ("Processor");
    map->exportToSamplerTree (saved);
    EXPECT_EQ (saved.getChildWithName ("samplemap").getNumChildren(), 3);
}
