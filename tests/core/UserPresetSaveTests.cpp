/*
 * Checks how the preset handler saves relative to the currently loaded file, which names and
 * places it refuses, and how it tells its listeners. A save returns at once and writes about 300
 * ms later from the message loop, so the tests pump messages: until a result appears where a write
 * is expected, or for 400 ms where nothing may happen. The tests that deal with files set up a
 * temporary home before they ask for the preset folder.
 */
#include "core/controller/ProductInfo.h"
#include "core/controller/UserPresetHandler.h"
#include "support/FakeEngineServices.h"
#include "support/MessageThread.h"
#include "support/ScriptedUserInteraction.h"
#include "support/TemporaryHome.h"
#include "support/TestProcessors.h"

using namespace velmora::test;
using namespace tovel;

//==============================================================================
namespace
{
// Counts list changes, so a test can wait for an exact number of notices; loaded presets are
// ignored.
struct PresetListener : public MainController::UserPresetHandler::Listener
{
    void onPresetLoaded (const juce::File&) override {}
    void onPresetListChanged() override { ++listUpdates; }
    int listUpdates = 0;
};

// Creates the folder as well, so that tests can put files into it directly. Call it after the
// temporary home is in place, since the path is asked for anew in each call.
juce::File presetFolder()
{
    auto f = ProductInfo::getUserPresetDirectory();
    f.createDirectory();
    return f;
}
} // namespace

TEST (UserPresetSave, EmptyNameRewritesTheCurrentFileAndANameWritesASibling)
{
    ScopedTemporaryHome home;
    TestMainController mc;
    TestProcessor front (&mc, "Interface");
    mc.installService (std::make_unique<FakeScriptingService>()).interfaceProcessor = &front;
    ScriptedUserInteraction user;
    user.thenOk(); // "Confirm overwrite" of the current file
    auto& handler = mc.getUserPresetHandler();
    PresetListener listener;
    handler.addListener (&listener);

    const auto current = presetFolder().getChildFile ("Bank").getChildFile ("Soft.preset");
    current.getParentDirectory().createDirectory();
    ASSERT_TRUE (current.replaceWithText ("old content"));
    handler.setCurrentlyLoadedFile (current);

    // True comes back before the file is touched: it tells that the save was accepted, not that it
    // is on disk.
    ASSERT_TRUE (handler.savePreset());
    EXPECT_EQ (current.loadFileAsString(), "old content") << "the write waits 300 ms";
    EXPECT_TRUE (pumpUntil ([&] { return current.loadFileAsString() != "old content"; }));

    auto xml = juce::XmlDocument::parse (current);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "Preset");
    EXPECT_EQ (handler.getCurrentlyLoadedFile(), current);
    // The notice gets a wait of its own, as it need not arrive together with the file. The count
    // runs on, so the second save below waits for 2.
    EXPECT_TRUE (pumpUntil ([&] { return listener.listUpdates == 1; }));

    ASSERT_TRUE (handler.savePreset ("Bright"));
    const auto sibling = current.getSiblingFile ("Bright.preset");
    EXPECT_TRUE (pumpUntil ([&] { return sibling.existsAsFile(); }));
    EXPECT_EQ (handler.getCurrentlyLoadedFile(), sibling);
    EXPECT_TRUE (pumpUntil ([&] { return listener.listUpdates == 2; }));
    EXPECT_TRUE (user.allAnswersUsed()) << "only the existing file was confirmed";
}

TEST (UserPresetSave, NamesThatLeadOutOfTheFolderAreRefused)
{
    ScopedTemporaryHome home;
    TestMainController mc;
    auto& handler = mc.getUserPresetHandler();

    const auto folder = presetFolder();
    const auto current = folder.getChildFile ("Soft.preset");
    ASSERT_TRUE (current.replaceWithText ("old content"));
    handler.setCurrentlyLoadedFile (current);

    // The names cover both kinds of separator, an absolute path and the parent folder. "a..b"
    // would stay inside the folder, yet it is refused too because of its two dots in a row.
    for (const auto* name : { "../Evil", "..", "sub/Evil", "sub\\Evil", "/tmp/Evil", "a..b" })
        EXPECT_FALSE (handler.savePreset (name)) << name;

    pumpFor (400);

    juce::Array<juce::File> written;
    // The search starts at the home and goes through its sub-folders, so a preset that landed
    // beside or above the preset folder would be counted too.
    home.getHome().findChildFiles (written, juce::File::findFiles, true, "*.preset");
    EXPECT_EQ (written.size(), 1) << "only the current file exists";
    EXPECT_EQ (current.loadFileAsString(), "old content");
    EXPECT_EQ (handler.getCurrentlyLoadedFile(), current);
}

TEST (UserPresetSave, ACurrentFileOutsideTheFolderIsNeverWritten)
{
    ScopedTemporaryHome home;
    ScopedTemporaryFolder elsewhere;
    TestMainController mc;
    auto& handler = mc.getUserPresetHandler();

    const auto outside = elsewhere.getChildFile ("Outside.preset");
    ASSERT_TRUE (outside.replaceWithText ("keep me"));
    handler.setCurrentlyLoadedFile (outside);

    // Both calls return true although no file is written, so the checks below look at the disk and
    // not at the result.
    EXPECT_TRUE (handler.savePreset());
    EXPECT_TRUE (handler.savePreset ("Sibling"));
    pumpFor (400);

    EXPECT_EQ (outside.loadFileAsString(), "keep me");
    EXPECT_FALSE (elsewhere.getChildFile ("Sibling.preset").existsAsFile());
    EXPECT_EQ (handler.getCurrentlyLoadedFile(), outside);

    // Without a current file nothing is written either.
    handler.setCurrentlyLoadedFile ({});
    EXPECT_TRUE (handler.savePreset ("Loose"));
    pumpFor (400);

    juce::Array<juce::File> written;
    home.getHome().findChildFiles (written, juce::File::findFiles, true, "*.preset");
    EXPECT_TRUE (written.isEmpty());
}

TEST (UserPresetSave, ControllerDeletedBeforeTheDelayedSave)
{
    ScopedTemporaryHome home;
    auto mc = std::make_unique<TestMainController>();
    const auto current = presetFolder().getChildFile ("Soft.preset");
    ASSERT_TRUE (current.replaceWithText ("old content"));
    mc->getUserPresetHandler().setCurrentlyLoadedFile (current);

    EXPECT_TRUE (mc->getUserPresetHandler().savePreset());
    // The save is still pending here. Pumping past its 300 ms shows that the delayed call does not
    // write once its controller is gone.
    mc.reset();
    pumpFor (400);
    EXPECT_EQ (current.loadFileAsString(), "old content");
}

TEST (UserPresetSave, RebuildMessageSkipsDeadListeners)
{
    TestMainController mc;
    auto& handler = mc.getUserPresetHandler();
    PresetListener alive;
    auto dead = std::make_unique<PresetListener>();
    handler.addListener (&alive);
    handler.addListener (dead.get());
    // The listener goes without removeListener, so the handler has to notice by itself that a
    // registered listener no longer exists; calling it would use freed memory.
    dead.reset();

    handler.sendRebuildMessage();
    EXPECT_TRUE (pumpUntil ([&] { return alive.listUpdates == 1; }));
}
