// Small operations of the engine's services: the channel filter from its bit mask, embedded
// script texts by name with "{DEVICE}", the script look-and-feel reference, preload listeners
// registered once, the priority-inversion failure, the callstack setting, the sample manager's
// teardown with functions still queued, and the depth-recording tree walk.

#include "core/controller/SampleManager.h"
#include "core/controller/TovelSettingsData.h"
#include "core/diagnostics/DebugLogger.h"
#include "core/midi/ChannelFilterData.h"
#include "core/processors/ProcessorIterator.h"
#include "support/BlockingJob.h"
#include "support/TemporaryHome.h"
#include "support/TestProcessors.h"
#include "support/TestSynths.h"

#include <memory>
#include <thread>

using namespace tovel;
using namespace velmora::test;

// Bit 0 of the mask is the all-channels flag and bit n is the flag of channel n, so 17 bits are in
// use. Mask 6 (binary 110) selects channels 1 and 2, and 1026 = 1024 + 2 selects channels 10 and
// 1.
TEST (ChannelFilterData, TheMaskOverwritesAllSeventeenFlags)
{
    struct Case
    {
        int mask;
        bool all;
        std::vector<int> channels;
    };

    const Case cases[] = {
        { 1, true, {} },
        { 6, false, { 1, 2 } },
        { 1026, false, { 1, 10 } },
        { 0, false, {} },
        { 0x1ffff, true, { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16 } },
        { 1 << 16 | 1, true, { 16 } },
    };

    ChannelFilterData filter;
    EXPECT_TRUE (filter.areAllChannelsEnabled()) << "all channels pass at the start";

    for (const auto& c : cases)
    {
        // Start from the opposite of what the case expects, so every flag must be written.
        ChannelFilterData::restoreFromBitMask (filter, ~c.mask);
        ChannelFilterData::restoreFromBitMask (filter, c.mask);

        EXPECT_EQ (filter.areAllChannelsEnabled(), c.all) << c.mask;

        for (int channel = 1; channel <= 16; ++channel)
        {
            const bool expected = std::find (c.channels.begin(), c.channels.end(), channel) != c.channels.end();
            EXPECT_EQ (filter.isChannelFlagSet (channel), expected) << c.mask << " channel " << channel;
            // A channel passes by its own flag or by the all-channels flag. Mask 1 leaves each
            // channel's own flag clear and still lets all 16 channels pass, which is why the two
            // queries are compared separately.
            EXPECT_EQ (filter.isChannelEnabled (channel), expected || c.all) << c.mask << " channel " << channel;
        }

        // Restoring and exporting must be a round trip over bits 0 to 16. The preceding restore
        // from the complement also had higher bits set, and none of them may turn up here.
        EXPECT_EQ (filter.exportAsBitMask(), c.mask & 0x1ffff);
    }
}

TEST (EmbeddedScripts, DeviceNamesResolveAndTheFirstMatchWins)
{
    TestMainController mc;

    juce::ValueTree scripts ("ExternalScripts");

    // "twice.js" is listed twice with different contents, so the result shows which of two equal
    // names the lookup takes.
    for (auto [name, content] : { std::pair { "Desktop.js", "desktop" }, std::pair { "iPad.js", "ipad" }, std::pair { "twice.js", "first" }, std::pair { "twice.js", "second" } })
    {
        juce::ValueTree child ("Script");
        child.setProperty ("FileName", name, nullptr);
        child.setProperty ("Content", content, nullptr);
        scripts.appendChild (child, nullptr);
    }

    mc.setExternalScriptData (scripts);

    // The wildcard is replaced before the names are compared: on a desktop build "{DEVICE}.js"
    // becomes "Desktop.js".
    EXPECT_EQ (mc.getEmbeddedScriptText ("{DEVICE}.js"), "desktop");
    EXPECT_EQ (mc.getExternalScriptFromCollection ("{DEVICE}.js"), "desktop") << "the include resolver reads the same";
    EXPECT_EQ (mc.getEmbeddedScriptText ("iPad.js"), "ipad");
    EXPECT_EQ (mc.getEmbeddedScriptText ("twice.js"), "first");
    // An unknown name and an empty name give an empty string instead of an error, so the result
    // alone does not tell a missing script from one without text.
    EXPECT_EQ (mc.getEmbeddedScriptText ("missing.js"), juce::String());
    EXPECT_EQ (mc.getEmbeddedScriptText ({}), juce::String());
}

TEST (EmbeddedScripts, LookAndFeelObjectIsCountedAndReplaced)
{
    TestMainController mc;
    juce::ReferenceCountedObjectPtr<juce::DynamicObject> first (new juce::DynamicObject()), second (new juce::DynamicObject());

    mc.setScriptLookAndFeelObject (first.get());
    // One reference belongs to the local pointer and one to the controller, so the object stays
    // alive there even if the script lets go of it.
    EXPECT_EQ (first->getReferenceCount(), 2);

    mc.setScriptLookAndFeelObject (first.get());
    // A setter that took a new reference without giving back the old one would show 3 here.
    EXPECT_EQ (first->getReferenceCount(), 2) << "the same object again changes nothing";

    mc.setScriptLookAndFeelObject (second.get());
    // Back to 1: replacing the object released the controller's reference, and only the local
    // pointer is left.
    EXPECT_EQ (first->getReferenceCount(), 1);
    EXPECT_EQ (mc.getCurrentScriptLookAndFeelObject(), second.get());

    mc.setScriptLookAndFeelObject (nullptr);
    EXPECT_EQ (second->getReferenceCount(), 1);
    EXPECT_EQ (mc.getCurrentScriptLookAndFeelObject(), nullptr);
}

TEST (SampleManagerHelpers, APreloadListenerIsRegisteredOnce)
{
    TestMainController mc;
    auto& sm = mc.getSampleManager();

    struct Listener : public MainController::SampleManager::PreloadListener
    {
        void preloadStateChanged (bool) override {}
    };

    // The controller may have registered listeners of its own, so the checks below count from this
    // number and not from zero.
    const int before = sm.getNumPreloadListeners();
    Listener a, neverAdded;

    sm.addPreloadListener (&a);
    sm.addPreloadListener (&a);
    EXPECT_EQ (sm.getNumPreloadListeners(), before + 1);

    sm.removePreloadListener (&neverAdded);
    EXPECT_EQ (sm.getNumPreloadListeners(), before + 1) << "removing a stranger changes nothing";

    {
        // The inner scope ends this listener's life while it is still registered. Left in the
        // list, it would be a dangling pointer at the next notification.
        Listener temporary;
        sm.addPreloadListener (&temporary);
        EXPECT_EQ (sm.getNumPreloadListeners(), before + 2);
    }

    EXPECT_EQ (sm.getNumPreloadListeners(), before + 1) << "a listener's destructor removes it";
    // One removal is enough although the listener was added twice, because the second add stored
    // nothing.
    sm.removePreloadListener (&a);
    EXPECT_EQ (sm.getNumPreloadListeners(), before);
}

TEST (SampleManagerHelpers, TeardownDropsQueuedFunctionsWithoutRunningThem)
{
    TestMainController mc;
    TestProcessor target (&mc, "target");

    // A separate manager instead of the controller's own, so that it can be destroyed here while
    // the controller and the target processor are still alive.
    auto manager = std::make_unique<MainController::SampleManager> (mc);

    // The loading thread is held by a job, so the deferred functions stay queued behind it.
    BlockingJob blocker;
    manager->getGlobalSampleThreadPool()->startThread();
    manager->getGlobalSampleThreadPool()->addJob (&blocker);

    for (int waited = 0; ! blocker.started.load() && waited < 5000; ++waited)
        juce::Thread::sleep (1);

    // If the blocker were not running, the thread would be free to run the deferred functions and
    // the checks after the teardown would mean nothing.
    ASSERT_TRUE (blocker.started.load());

    std::atomic<int> numRuns { 0 };
    // Each queued lambda holds a copy of this pointer, so its use count tells how many of the
    // functions still exist.
    auto token = std::make_shared<int> (0);

    for (int i = 0; i < 3; ++i)
        manager->addDeferredFunction (&target, [&numRuns, token] (Processor*) {
            ++numRuns;
            return SafeFunctionCall::OK;
        });

    EXPECT_TRUE (manager->hasPendingFunctions());
    // The local token plus three captured copies.
    EXPECT_EQ (token.use_count(), 4);

    // The blocker lets go while the teardown waits for the thread.
    std::thread releaser ([&] {
        // The delay gives reset() below time to start waiting for the loading thread before the
        // job ends.
        juce::Thread::sleep (50);
        blocker.release = true;
    });

    manager.reset();
    releaser.join();

    EXPECT_EQ (numRuns.load(), 0);
    EXPECT_EQ (token.use_count(), 1) << "the queued functions were dropped";
}

TEST (DebugLoggerHelpers, OnlyAPriorityInversionCarriesAStackTrace)
{
    using FT = DebugLogger::FailureType;
    // The loop below compares with the literal 11, so a changed enum order is reported here first.
    EXPECT_EQ ((int) FT::PriorityInversion, 11);

    for (int type = 0; type < (int) FT::numFailureTypes; ++type)
    {
        DebugLogger::Failure f;
        f.failureType = (FT) type;
        EXPECT_EQ (f.hasStackTrace(), type == 11) << type;
    }

    EXPECT_FALSE (DebugLogger::Message().hasStackTrace()) << "log events in general";
}

TEST (SettingsHelpers, CallstackSettingNeedsSettingsData)
{
    // Declared before the controller and therefore destroyed after it.
    ScopedTemporaryHome home;
    SettingsMainController mc;
    mc.setSettingsData (nullptr);
    EXPECT_FALSE (mc.isCallstackEnabled());

    mc.setSettingsData (std::make_unique<TovelSettings::Data> (&mc));
    // Compared with the stored setting and not with a fixed value, so the test holds whatever the
    // default is.
    EXPECT_EQ (mc.isCallstackEnabled(), (bool) mc.getSettingsData()->getSetting ("EnableCallstack"));
}

TEST (ProcessorWalks, DepthsAreCountedFromTheStartingProcessor)
{
    /** Stands in for a sampler: a module type the walk looks for, with children. */
    struct SamplerLike : public TestChain
    {
        using TestChain::TestChain;
    };

    TestMainController mc;
    TestChain root (&mc, "root");
    auto* a = new SamplerLike (&mc, "A");
    auto* b = new SamplerLike (&mc, "B");
    auto* other = new TestChain (&mc, "other");

    // The tree is root (0), below it "other" (1) and A (1), and B (2) below A. "other" is a plain
    // TestChain, so the walk passes it without recording its depth.
    root.getHandler()->add (other, nullptr);
    root.getHandler()->add (a, nullptr);
    a->getHandler()->add (b, nullptr);

    ProcessorIterator<SamplerLike> fromRoot (&root);
    EXPECT_EQ (fromRoot.getDepths(), juce::Array<int> ({ 1, 2 }));
    EXPECT_EQ (fromRoot.getNext(), a);
    EXPECT_EQ (fromRoot.getNext(), b);
    EXPECT_EQ (fromRoot.getNext(), nullptr);

    ProcessorIterator<SamplerLike> fromA (a);
    EXPECT_EQ (fromA.getDepths(), juce::Array<int> ({ 0, 1 })) << "the starting processor itself is at depth 0";

    EXPECT_EQ (ProcessorIterator<SamplerLike>::getFirst (&root), a);
    EXPECT_EQ (ProcessorIterator<SamplerLike>::getFirst (other), nullptr);
    // A null start is allowed and finds nothing.
    EXPECT_EQ (ProcessorIterator<SamplerLike>::getFirst (nullptr), nullptr);
}
