// The animation manager's failure step, pointed at folders without a usable library, and the
// pool table panel's glue to its pool.

#include "resources/PoolCollection.h"
#include "resources/ResourcesSetup.h"
#include "support/AudioFixtures.h"
#include "support/TemporaryHome.h"
#include "support/TestMainController.h"
#include "ui/tiles/ExternalFileTableBase.h"
#include "ui/widgets/TovelRLottieManager.h"

#include <memory>

using namespace velmora::test;
using namespace tovel;

// Checks two helpers against real files in temporary folders. The first test gives each broken
// library folder a manager of its own, runs setLibraryFolder and then init, and expects that
// folder's error text together with null function pointers; a last manager has fail called
// directly. The second test binds a panel to a pool and follows the row count from 0 to 1 and back
// to 0 as a file is loaded and the pool is destroyed, then binds the panel to no pool.
TEST (AnimationManager, EveryFailedSetUpStepReleasesTheLibraryAndClearsTheEntryPoints)
{
    TestMainController mc;
    ScopedTemporaryFolder folder { "velmora-rlottie" };

    const auto empty = folder.getChildFile ("empty");
    const auto notALibrary = folder.getChildFile ("text");
    const auto otherLibrary = folder.getChildFile ("other");

    ASSERT_TRUE (empty.createDirectory());
    ASSERT_TRUE (notALibrary.createDirectory());
    // The text file carries the name the manager looks for, so the test for a missing file passes
    // and the failure comes from loading it.
    ASSERT_TRUE (notALibrary.getChildFile ("librlottie.so.0").replaceWithText ("no ELF here"));
    ASSERT_TRUE (otherLibrary.createDirectory());

    // A real shared library that lacks the animation functions, when the system has one.
    const juce::File libm ("/lib/x86_64-linux-gnu/libm.so.6");
    // The link gives the maths library the expected file name. If the library is absent or the
    // link can't be made, haveOther is false and this case is left out instead of failing.
    const bool haveOther = libm.existsAsFile() && libm.createSymbolicLink (otherLibrary.getChildFile ("librlottie.so.0"), true);

    struct Case
    {
        juce::File folder;
        juce::String expected;
    };

    std::vector<Case> cases = {
        { empty, "The file " + empty.getChildFile ("librlottie.so.0").getFullPathName() + " can't be found." },
        { notALibrary, "The file exists, but the rLottie library can't be loaded correctly" },
    };

    if (haveOther)
        cases.push_back ({ otherLibrary, "The init function can't be found. Make sure you've build the library sucessfully." });

    for (const auto& c : cases)
    {
        TovelRLottieManager manager (&mc);
        manager.setLibraryFolder (c.folder);

        // Stale entry points from an earlier set-up must not survive a failure.
        manager.destroyFunction = [] (void*) {};
        // These two pointers start non-null, so the null checks below can't pass merely because
        // the members were never set.
        manager.totalFrameFunction = [] (const void*) -> size_t { return 1; };

        manager.init();
        EXPECT_EQ (manager.getInitResult(), c.expected);
        EXPECT_FALSE (manager.isInitialised());
        EXPECT_EQ (manager.createFunction, nullptr);
        EXPECT_EQ (manager.destroyFunction, nullptr);
        EXPECT_EQ (manager.renderFunction, nullptr);
        EXPECT_EQ (manager.framerateFunction, nullptr);
        EXPECT_EQ (manager.totalFrameFunction, nullptr);
    }

    TovelRLottieManager manager (&mc);
    EXPECT_EQ (manager.fail ("custom"), "custom") << "the step returns its text";
    EXPECT_EQ (manager.getInitResult(), "custom");
    // Still the default after the setLibraryFolder calls in the loop: a folder set on one manager
    // does not change the static one.
    EXPECT_EQ (TovelRLottieManager::getLibraryFolder().getFullPathName(), "/usr/local/lib");
}

TEST (PoolTablePanel, RowsFollowThePoolAndAGonePoolHasNone)
{
    TestMainController mc;
    ResourcesSetup::installServices (mc); // references resolve through the file handler
    ScopedTemporaryFolder folder { "velmora-pool-table" };
    const auto file = folder.getChildFile ("one.wav");
    ASSERT_TRUE (writeWav (file, juce::AudioBuffer<float> (1, 100), 44100.0));

    // Held by a unique_ptr so that the test can destroy the pool while the panel is still alive.
    auto pool = std::make_unique<PoolCollection::AudioSampleBufferPool> (&mc, nullptr, FileHandlerBase::AudioFiles);
    FloatingTile tile (&mc, nullptr, juce::JSON::parse (R"({"Type": "AudioFilePool"})"));
    // The tile builds its panel from the JSON type. A panel of another type gives null here, and
    // the assertion stops the test before the dereference.
    auto* shown = dynamic_cast<ExternalFileTableBase<juce::AudioBuffer<float>>*> (tile.getCurrentFloatingPanel());
    ASSERT_NE (shown, nullptr);
    auto& panel = *shown;
    panel.bindToPool (pool.get());
    EXPECT_EQ (panel.getNumRows(), 0);

    auto handle = pool->loadFromReference (PoolHelpers::Reference (&mc, file.getFullPathName(), FileHandlerBase::AudioFiles), LoadStrong);
    ASSERT_TRUE (handle.isValid());
    EXPECT_EQ (panel.getNumRows(), 1);

    panel.selectedRowsChanged (0);
    EXPECT_EQ (panel.getSelectedRow(), 0);

    // The handle is released before its pool, so it never outlives it. The panel is not told to
    // unbind: it got a raw pointer in bindToPool and has to report 0 rows by itself.
    handle.clear();
    pool.reset();
    EXPECT_EQ (panel.getNumRows(), 0);

    // Pool events after the pool is gone still only refresh the table.
    panel.poolEntryAdded();
    panel.poolEntryChanged ({});
    EXPECT_EQ (panel.getNumRows(), 0);

    panel.bindToPool (nullptr);
    auto* withoutPool = &panel;
    EXPECT_EQ (withoutPool->getNumRows(), 0);
    EXPECT_EQ (withoutPool->getPool(), nullptr);
    EXPECT_TRUE (withoutPool->getHeaderText().isEmpty()) << "no header line without a pool";
}
