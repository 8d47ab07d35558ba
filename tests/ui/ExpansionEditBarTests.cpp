// The expansion bar and its two popups, the sample-map browser panel and the animation panel
// without its library.

#include "core/processors/ChainBarPathFactory.h"
#include "resources/ExpansionHandler.h"
#include "support/MessageThread.h"
#include "support/ScriptedUserInteraction.h"
#include "support/TemporaryHome.h"
#include "support/TestMainController.h"
#include "ui/InterfaceSetup.h"
#include "ui/tiles/ExpansionEditBar.h"
#include "ui/tiles/FloatingTile.h"
#include "ui/tiles/FloatingTilePopup.h"
#include "ui/tiles/RLottieDevPanel.h"
#include "ui/tiles/SampleMapBrowser.h"
#include "ui/widgets/TovelRLottieManager.h"

#include <gtest/gtest.h>

using namespace velmora::test;
using namespace tovel;

namespace
{
// An expansion whose initialisation fails with a fixed text after reading its info file.
class FailingExpansion : public Expansion
{
public:
    using Expansion::Expansion;
    // Runs the base initialisation for its side effect and discards that result, so this type
    // reports failure even where the base call succeeds.
    juce::Result initialise() override
    {
        Expansion::initialise(); // reads its name
        // The handler popup test expects this text verbatim in the Error column of its table, so
        // the two strings have to change together.
        return juce::Result::fail ("No info here");
    }
};

struct ExpansionBarFixture : public ::testing::Test
{
    // The type is set before a test body runs, so it is in force when the first scan or creation
    // turns a folder into an expansion.
    ExpansionBarFixture() { handler().setExpansionType ("FilesOnly"); }

    // Takes the tile down by hand instead of leaving it to member destruction, so that messages
    // posted by the closing panel can still run while the controller is alive.
    ~ExpansionBarFixture() override
    {
        tile.reset();
        pumpFor (10);
    }

    ExpansionHandler& handler() { return mc.getExpansionHandler(); }

    // Writes the folder and its info file but registers nothing. A test has to call
    // scanForNewExpansions or createExpansionForFile afterwards before the handler knows the
    // expansion.
    juce::File makeExpansion (const juce::String& name)
    {
        const auto folder = handler().getExpansionFolder().getChildFile (name);
        folder.createDirectory();
        // The name goes into the XML unescaped, so it has to be free of quotes, ampersands and
        // angle brackets.
        Expansion::getExpansionInfoFile (folder, 0).replaceWithText ("<ExpansionInfo Name=\"" + name + "\"/>");
        return folder;
    }

    // Returns a pointer into the tile, which owns the panel: it dangles after tile.reset() or
    // another showBar(). EXPECT_NE does not stop the test, so the result can be null and callers
    // assert on it themselves.
    ExpansionEditBar* showBar()
    {
        tile = std::make_unique<FloatingTile> (&mc, nullptr, juce::JSON::parse (R"({"Type": "ExpansionEditBar"})"));
        tile->setSize (400, 300);
        auto* bar = dynamic_cast<ExpansionEditBar*> (tile->getCurrentFloatingPanel());
        EXPECT_NE (bar, nullptr);
        return bar;
    }

    // Joins id and text as "id:text", so one string comparison covers the ids, the names and their
    // order, as in "1:Brass".
    static juce::StringArray itemsOf (juce::ComboBox& box)
    {
        juce::StringArray items;

        for (int i = 0; i < box.getNumItems(); ++i)
            items.add (juce::String (box.getItemId (i)) + ":" + box.getItemText (i));

        return items;
    }

    // Members are built from top to bottom and destroyed in reverse: the temporary home is in
    // place before the controller is constructed and is removed after it.
    ScopedTemporaryHome home;
    TestMainController mc;
    std::unique_ptr<FloatingTile> tile;
};
} // namespace

// Selector ids are the handler's index plus one, since a JUCE combo box reserves 0 for "nothing
// selected". The entry for no expansion has the id 4096, which stays clear of that numbering, and
// is listed first.
TEST_F (ExpansionBarFixture, TheSelectorListsNoExpansionThenTheNamesAndChoosingNoExpansionClearsTheCurrentOne)
{
    makeExpansion ("Brass");
    makeExpansion ("Strings");
    handler().scanForNewExpansions();
    ASSERT_EQ (handler().getNumExpansions(), 2);

    auto* bar = showBar();
    ASSERT_NE (bar, nullptr);
    EXPECT_EQ (bar->getPanelFixedHeight(), 28);
    EXPECT_EQ (itemsOf (bar->getSelector()).joinIntoString ("|"), "4096:No expansion|1:Brass|2:Strings");

    // Id 2 stands for index 1, the second expansion. The synchronous notification makes the bar
    // act inside this call, so the handler can be checked on the next line without pumping.
    bar->getSelector().setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (handler().getCurrentExpansion(), handler().getExpansion (1));

    bar->getSelector().setSelectedId (ExpansionEditBar::noExpansionId, juce::sendNotificationSync);
    EXPECT_EQ (handler().getCurrentExpansion(), nullptr);

    // A load elsewhere shows in the selector without choosing again.
    handler().setCurrentExpansion (handler().getExpansion (0), juce::sendNotificationSync);
    EXPECT_EQ (bar->getSelector().getText(), "Brass");
    // Updating the selector from the handler must not feed back as a new choice; the current
    // expansion is still the one set above.
    EXPECT_EQ (handler().getCurrentExpansion(), handler().getExpansion (0));
}

// Three rounds share one expansion folder: a fresh folder, then an occupied folder and a dismissed
// chooser, then a bar that is destroyed during its own request. The expected counts build on each
// other: 1, 1, 2.
TEST_F (ExpansionBarFixture, NewCreatesAnExpansionInAFolderWithoutInfoFileAndListsItAfterTheNotice)
{
    ScriptedUserInteraction user;
    UserInteraction::ScopedOverride useScripted (user);

    auto* bar = showBar();
    ASSERT_NE (bar, nullptr);

    const auto fresh = handler().getExpansionFolder().getChildFile ("Fresh");
    ASSERT_TRUE (fresh.createDirectory());
    // The answer is queued before the click, because the request takes it as soon as the posted
    // click is handled.
    user.thenChoose (fresh);
    bar->getButton (ExpansionEditBar::NewButton).triggerClick();
    // Two items means the "No expansion" entry plus the new one. A timeout is not checked here;
    // the comparison below then fails and shows the actual list.
    pumpUntil ([&] { return bar->getSelector().getNumItems() == 2; });
    EXPECT_EQ (itemsOf (bar->getSelector()).joinIntoString ("|"), "4096:No expansion|1:Fresh");
    ASSERT_FALSE (user.requests.empty());
    EXPECT_EQ (user.requests.back().title, "Create new Expansion");
    EXPECT_TRUE (Expansion::isExpansionFolder (fresh)) << "its initialisation wrote the info file";

    // A folder that already holds an expansion, and a dismissed chooser, change nothing.
    user.thenChoose (fresh).thenChoose ({});
    // The two posted clicks use up the queued answers in order: the occupied folder first, then
    // the empty file that stands for a dismissal.
    bar->getButton (ExpansionEditBar::NewButton).triggerClick();
    bar->getButton (ExpansionEditBar::NewButton).triggerClick();
    // Nothing is expected to change, so there is no condition to wait for and the loop runs for a
    // fixed time.
    pumpFor (20);
    EXPECT_EQ (handler().getNumExpansions(), 1);
    // Shows that both choosers were really opened. Without it the unchanged count could also mean
    // that the clicks had not been handled yet.
    EXPECT_TRUE (user.allAnswersUsed());

    // The bar goes while its chooser is open (the editor closed): the choice is still made.
    const auto later = handler().getExpansionFolder().getChildFile ("Later");
    ASSERT_TRUE (later.createDirectory());
    ScriptedUserInteraction closing;
    UserInteraction::ScopedOverride useClosing (closing);
    // Request 0 is the first one made to this second script. Destroying the tile there removes the
    // bar while its button handler is still on the stack.
    closing.duringRequest (0, [&] { tile.reset(); });
    closing.thenChoose (later);
    // Called directly instead of through a posted click, so the whole request is finished when it
    // returns. The bar no longer exists from here on, so nothing below may use the pointer.
    bar->buttonClicked (&bar->getButton (ExpansionEditBar::NewButton));
    EXPECT_EQ (tile, nullptr);
    EXPECT_EQ (handler().getNumExpansions(), 2);
}

TEST_F (ExpansionBarFixture, TheHandlerPopupListsTheExpansionsAndTheFailedOnesAndClosesWhenAnotherLoads)
{
    makeExpansion ("Brass");
    makeExpansion ("Strings");
    handler().scanForNewExpansions();
    // Strings becomes current so that the table has one bold row and one plain row to compare.
    handler().setCurrentExpansion (handler().getExpansion (1), juce::sendNotificationSync);

    // One that fails: made by another kind of expansion.
    const auto broken = makeExpansion ("Broken");
    // Replaced after the scan, so Brass and Strings were made by the handler's previous function
    // and stay valid; the folder created below gets the failing type.
    handler().setCreateFunction ([this] (const juce::File& f) -> Expansion* { return new FailingExpansion (&mc, f); });
    handler().createExpansionForFile (broken);

    const auto text = ExpansionHandlerPopup::createText (handler());
    // The failed expansion is left out of the count and of the first table, so the text says 2
    // although three folders exist. The two spaces before the first line break are a Markdown hard
    // break and part of the expected text.
    const juce::String expected = "### Global Expansion Properties\n"
                                  "There are 2 expansions that have been initialised successfully.  \n"
                                  "The current expansion is: Strings\n"
                                  "#### Expansion list\n"
                                  "| Expansion | Type |\n"
                                  "| ==== | === |\n"
                                  "| Brass | File-Based |\n"
                                  "| **Strings** | File-Based |\n"
                                  "\n"
                                  "##### Initialisation error details\n"
                                  "| Expansion | Error |\n"
                                  "| === | ======== |\n"
                                  "| Broken | No info here |\n";
    EXPECT_EQ (text, expected);

    auto* bar = showBar();
    ASSERT_NE (bar, nullptr);
    bar->getButton (ExpansionEditBar::RebuildButton).triggerClick(); // a click is posted
    pumpUntil ([&] { return tile->getCurrentPopup() != nullptr; });
    auto* popup = tile->getCurrentPopup();
    ASSERT_NE (popup, nullptr);
    auto* content = dynamic_cast<ExpansionHandlerPopup*> (popup->getContent());
    ASSERT_NE (content, nullptr);
    EXPECT_EQ (content->getWidth(), 500);
    EXPECT_EQ (content->getMarkdownText(), expected);
    EXPECT_EQ (content->getRefreshButton().getButtonText(), "Refresh expansions");

    // Moving from Strings to Brass has to close the open popup. The closing is waited for, as it
    // need not happen inside the call.
    handler().setCurrentExpansion (handler().getExpansion (0), juce::sendNotificationSync);
    EXPECT_TRUE (pumpUntil ([&] { return tile->getCurrentPopup() == nullptr; }));

    // A disabled handler reports no expansions, although the folders are still on disk.
    handler().setEnabled (false);
    EXPECT_TRUE (ExpansionHandlerPopup::createText (handler()).contains ("There are 0 expansions"));
    EXPECT_FALSE (ExpansionHandlerPopup::createText (handler()).contains ("| Brass |"));
}

// The files are written before the scan and the current expansion is set before initialise(),
// which reads both. The popup is first built without a current expansion to cover the empty case.
TEST_F (ExpansionBarFixture, TheEditPopupListsTheInfoPropertiesAndTheContentPerType)
{
    const auto root = makeExpansion ("Brass");
    // 1.5 MB of images in two files, one audio file below a sub-folder.
    const auto images = root.getChildFile ("Images");
    images.createDirectory();
    // One mebibyte of zeroes. With the half written to the second file the folder holds 1,572,864
    // bytes, and divided by 1024 * 1024 that is exactly the 1.5 MB expected below.
    juce::MemoryBlock block (1024 * 1024, true);
    ASSERT_TRUE (images.getChildFile ("a.png").replaceWithData (block.getData(), block.getSize()));
    ASSERT_TRUE (images.getChildFile ("b.png").replaceWithData (block.getData(), block.getSize() / 2));
    const auto audio = root.getChildFile ("AudioFiles/sub");
    audio.createDirectory();
    // Four bytes round to 0.0 MB, while the item count of 1 shows that sub-folders are searched
    // too.
    ASSERT_TRUE (audio.getChildFile ("x.wav").replaceWithText ("RIFF"));
    handler().scanForNewExpansions();
    auto* brass = handler().getExpansion (0);
    ASSERT_NE (brass, nullptr);

    // Without a current expansion the popup stays empty.
    {
        ExpansionEditPopup empty (&mc);
        empty.initialise();
        EXPECT_TRUE (empty.getMarkdownText().isEmpty());
        EXPECT_EQ (empty.getPropertyPanel().getTotalContentHeight(), 0);
    }

    handler().setCurrentExpansion (brass, juce::sendNotificationSync);
    ExpansionEditPopup popup (&mc);
    popup.initialise();
    EXPECT_EQ (popup.getName(), "Edit Brass");
    EXPECT_EQ (popup.getWidth(), 350);

    const auto info = brass->getInfoTree();
    ASSERT_GT (info.getNumProperties(), 0);
    // The Markdown part begins where the property fields end, so its offset equals the height of
    // the panel's content.
    EXPECT_EQ (popup.getMarkdownOffset(), popup.getPropertyPanel().getTotalContentHeight());
    juce::StringArray labels, names;

    // A std::function instead of a plain lambda, because the body calls itself by name to walk the
    // nested child components.
    std::function<void (juce::Component&)> collect = [&] (juce::Component& c) {
        if (auto* p = dynamic_cast<juce::TextPropertyComponent*> (&c))
            labels.add (p->getName());

        for (auto* child : c.getChildren())
            collect (*child);
    };
    collect (popup.getPropertyPanel());

    for (int i = 0; i < info.getNumProperties(); ++i)
        names.add (info.getPropertyName (i).toString());

    EXPECT_EQ (labels, names) << "one text field per info property, in tree order";
    EXPECT_GT (popup.getMarkdownOffset(), 0);

    const auto text = popup.getMarkdownText();
    EXPECT_TRUE (text.startsWith ("### Expansion Content\n| Type | Items | Size |\n| ===== | == | == |\n")) << text;
    EXPECT_TRUE (text.contains ("| **Images** | 2 | `1.5 MB` |\n")) << text;
    EXPECT_TRUE (text.contains ("| **AudioFiles** | 1 | `0.0 MB` |\n")) << text;
    EXPECT_TRUE (text.contains ("| **SampleMaps** | 0 | `0.0 MB` |\n")) << text;
    // The rows follow a fixed order of types, not the alphabet: SampleMaps comes before Images.
    EXPECT_LT (text.indexOf ("AdditionalSourceCode"), text.indexOf ("AudioFiles"));
    EXPECT_LT (text.indexOf ("SampleMaps"), text.indexOf ("Images"));
    EXPECT_LT (text.indexOf ("Images"), text.indexOf ("MidiFiles"));
}

TEST (ExpansionPathFactory, NamesAreNormalisedAndUnknownOnesGiveNoIcon)
{
    ExpansionPathFactory f;
    EXPECT_EQ (f.getId(), "Expansion Pack");
    EXPECT_EQ (ChainBarPathFactory().getId(), "Processor Icons");

    // Capitalised and lower-case spellings both find an icon, but a space is not dropped:
    // "filebased" has a path and "File based" below has none.
    for (auto name : { "New", "Rebuild", "open", "filebased", "undo", "redo" })
        EXPECT_FALSE (f.createPath (name).isEmpty()) << name;

    for (auto name : { "Edit", "File based", "nothing" })
        EXPECT_TRUE (f.createPath (name).isEmpty()) << name;
}

TEST (SampleMapBrowserPanel, ALayoutReadKeepsItsSamplerIdAndItsOwnPropertiesAndOutsideAScriptItHasNoProcessor)
{
    TestMainController mc;
    FloatingTile tile (&mc, nullptr, juce::JSON::parse (R"({"Type": "SampleMapBrowser", "Title": "Maps", "SamplerId": "S1", "SampleList": ["a", 2],
                                                            "ColourData": {"textColour": "0xff112233"}})"));
    tile.setSize (200, 100);
    auto* panel = dynamic_cast<SampleMapBrowser*> (tile.getCurrentFloatingPanel());
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (panel->getSamplerId(), "S1");
    EXPECT_EQ (panel->getSampleList().size(), 2);
    EXPECT_EQ (panel->getScriptProcessor(), nullptr);
    // The inherited properties take the indexes 0 to 6 and the panel's own two follow at 7 and 8.
    // Index 9 is one past the end and has to give a null id and a void default.
    EXPECT_EQ (panel->getNumDefaultableProperties(), 9);
    EXPECT_EQ (panel->getDefaultablePropertyId (7).toString(), "SamplerId");
    EXPECT_EQ (panel->getDefaultablePropertyId (8).toString(), "SampleList");
    EXPECT_TRUE (panel->getDefaultablePropertyId (9).isNull());
    EXPECT_TRUE (panel->getDefaultProperty (9).isVoid());

    const auto written = panel->toDynamicObject();
    EXPECT_EQ (written["SamplerId"].toString(), "S1");
    EXPECT_EQ (written["Title"].toString(), "Maps");
    ASSERT_TRUE (written["SampleList"].isArray());
    EXPECT_EQ (written["SampleList"].size(), 2);
    // The colour was read with a "0x" prefix and is written back without it, so the text differs
    // while the value is the same.
    EXPECT_EQ (juce::JSON::toString (written["ColourData"], true), juce::JSON::toString (juce::JSON::parse (R"({"textColour": "ff112233"})"), true));

    // Written again and read back: the same layout.
    FloatingTile again (&mc, nullptr, written);
    auto* second = dynamic_cast<SampleMapBrowser*> (again.getCurrentFloatingPanel());
    ASSERT_NE (second, nullptr);
    EXPECT_EQ (juce::JSON::toString (second->toDynamicObject(), true), juce::JSON::toString (written, true));

    // The panel paints nothing itself.
    panel->setSize (50, 20);
    // The snapshot starts out transparent, so an alpha of 0 in the middle means that nothing was
    // drawn there.
    const auto img = panel->createComponentSnapshot (panel->getLocalBounds(), false);
    EXPECT_EQ (img.getPixelAt (25, 10).getAlpha(), 0);
}

TEST (SampleMapBrowserPanel, ALayoutWithoutOrWithAWrongSampleListReadsAnEmptyOne)
{
    TestMainController mc;

    // The list is missing, a number and an object in turn, and the sampler id is also given as an
    // array and as null. None of these may be taken for a sample list.
    for (const auto* json : { R"({"Type": "SampleMapBrowser"})", R"({"Type": "SampleMapBrowser", "SampleList": 5, "SamplerId": [1, {"a": 2}]})",
                              R"({"Type": "SampleMapBrowser", "SampleList": {"a": [[]]}, "SamplerId": null})" })
    {
        FloatingTile tile (&mc, nullptr, juce::JSON::parse (json));
        auto* panel = dynamic_cast<SampleMapBrowser*> (tile.getCurrentFloatingPanel());
        ASSERT_NE (panel, nullptr) << json;
        EXPECT_TRUE (panel->getSampleList().isEmpty()) << json;
        // An empty list is left out of the written layout altogether. The temporary var keeps its
        // object alive until the end of this statement, so the raw pointer is valid here.
        EXPECT_FALSE (panel->toDynamicObject().getDynamicObject()->hasProperty ("SampleList")) << json;
    }
}

TEST (RLottieDevPanel, WithoutTheLibraryThePanelOpensAndTheManagerReportsItAsOverlay11)
{
    TestMainController mc;
    ScopedTemporaryFolder empty { "velmora-no-rlottie" };
    // Declared before the tile, so it is in force when the panel is opened and is undone after the
    // tile has been destroyed.
    TovelRLottieManager::ScopedLibraryFolderOverride noLibrary (empty.getFolder());

    struct OverlayRecorder : public OverlayMessageBroadcaster::Listener
    {
        void overlayStateChanged (int state, const juce::String& message) override
        {
            states.add (state);
            messages.add (message);
        }

        juce::Array<int> states;
        juce::StringArray messages;
    } recorder;

    // Registered before the tile exists, so a message sent while the panel is being constructed is
    // not missed.
    mc.addOverlayListener (&recorder);
    FloatingTile tile (&mc, nullptr, juce::JSON::parse (R"({"Type": "RLottieDevPanel"})"));
    auto* panel = dynamic_cast<RLottieDevPanel*> (tile.getCurrentFloatingPanel());
    ASSERT_NE (panel, nullptr);
    pumpUntil ([&] { return ! recorder.states.isEmpty(); });
    // The recorder is destroyed before the controller, so it has to be off the listener list by
    // the end of the test.
    mc.removeOverlayListener (&recorder);

    ASSERT_EQ (recorder.states.size(), 1);
    EXPECT_EQ (recorder.states[0], 11);
    EXPECT_TRUE (recorder.messages[0].contains ("can't be found")) << recorder.messages[0];
    EXPECT_FALSE (InterfaceServices::findFor (&mc)->getRLottieManager()->isInitialised());
}
