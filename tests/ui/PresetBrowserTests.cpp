// The preset browser itself: loading through the columns, following outside loads, its in-place
// dialog, its layout, the "More" commands, the expansion column with each root's favourites, and
// the panel that sets it up from a layout.

#include "core/controller/UserPresetHandler.h"
#include "resources/Expansion.h"
#include "resources/ExpansionHandler.h"
#include "resources/FrontendHandler.h"
#include "support/DebugLoggerFixture.h"
#include "support/ExternalTools.h"
#include "support/FailingRename.h"
#include "support/FakeEngineServices.h"
#include "support/FileSizeLimit.h"
#include "support/MessageThread.h"
#include "support/ScriptedUserInteraction.h"
#include "support/TemporaryHome.h"
#include "support/TestMainController.h"
#include "support/TestSynths.h"
#include "ui/frontend/PresetBrowser.h"
#include "ui/tiles/FloatingTile.h"
#include "ui/tiles/PresetBrowserPanel.h"

#include <gtest/gtest.h>

using namespace tovel;
using namespace velmora::test;

namespace
{
juce::File writePreset (const juce::File& f, const juce::String& attributes = {})
{
    f.getParentDirectory().createDirectory();
    f.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Preset Version=\"1.5.0\"" + attributes + "><Content/></Preset>\n");
    return f;
}

juce::MemoryBlock bytesOf (const juce::File& f)
{
    juce::MemoryBlock mb;
    f.loadFileAsData (mb);
    return mb;
}

/** The user-preset folder with two banks, cleared again afterwards. */
struct UserPresetFolder
{
    ~UserPresetFolder() { root.deleteRecursively(); }

    juce::File root = [] {
        const auto f = FrontendHandler::getUserPresetDirectory();
        f.deleteRecursively();
        return f;
    }();
    juce::File lead = writePreset (root.getChildFile ("Alpha/Keys/Lead.preset"), " Notes=\"Bright and loud\" Tags=\"Soft\"");
    juce::File pad = writePreset (root.getChildFile ("Alpha/Keys/Pad.preset"));
    juce::File bass = writePreset (root.getChildFile ("Beta/Low/Bass.preset"), " Notes=\"Deep\"");
};

juce::File selectedFileOf (PresetBrowserColumn& c)
{
    const int row = c.getListBox().getSelectedRow();
    return row >= 0 ? c.getModel().getFileForIndex (row) : juce::File();
}

/** Walks the three columns to a preset as clicks do. */
void choose (PresetBrowser& b, const juce::File& preset)
{
    const auto category = preset.getParentDirectory();
    b.getBankColumn().setSelectedFile (category.getParentDirectory(), juce::sendNotificationSync);
    b.getCategoryColumn().setSelectedFile (category, juce::sendNotificationSync);
    b.getPresetColumn().setSelectedFile (preset, juce::sendNotificationSync);
}
} // namespace

//==============================================================================
TEST (PresetBrowser, LoadsTheChosenPresetAndFollowsOutsideLoads)
{
    TestMainController mc;
    UserPresetFolder folder;
    auto& handler = mc.getUserPresetHandler();
    handler.setUseUndoForPresetLoading (true);
    PresetBrowser browser (&mc);

    choose (browser, folder.lead);
    EXPECT_EQ (handler.getCurrentlyLoadedFile(), folder.lead);
    EXPECT_TRUE (mc.getControlUndoManager()->canUndo()) << "loaded with the undo flag";
    EXPECT_EQ (browser.getNoteLabel().getText(), "Bright and loud");
    EXPECT_EQ (browser.getAllPresets()[browser.getCurrentlySelectedIndex()], folder.lead);
    const auto log = flushDebugLog (mc).replace ("\r\n", "\n");
    EXPECT_TRUE (log.contains ("### Loading user preset Lead\n")) << log;

    // Another part of the system loads a preset: the browser follows in all three columns, and
    // an edited note goes into that preset, not into the one chosen before.
    handler.setCurrentlyLoadedFile (folder.bass);
    browser.onPresetLoaded (folder.bass);
    EXPECT_EQ (selectedFileOf (browser.getBankColumn()), folder.root.getChildFile ("Beta"));
    EXPECT_EQ (selectedFileOf (browser.getCategoryColumn()), folder.bass.getParentDirectory());
    EXPECT_EQ (selectedFileOf (browser.getPresetColumn()), folder.bass);
    EXPECT_EQ (browser.getNoteLabel().getText(), "Deep");

    browser.getNoteLabel().setText ("Edited", juce::sendNotificationSync);
    EXPECT_EQ (PresetBrowser::getNoteFromPresetFile (folder.bass), "Edited");
    EXPECT_EQ (PresetBrowser::getNoteFromPresetFile (folder.lead), "Bright and loud");
}

TEST (PresetBrowser, APresetThatDoesNotParseIsNotLoaded)
{
    TestMainController mc;
    UserPresetFolder folder;
    auto& handler = mc.getUserPresetHandler();
    handler.setUseUndoForPresetLoading (true);
    const auto broken = folder.root.getChildFile ("Alpha/Keys/Broken.preset");
    ASSERT_TRUE (broken.replaceWithText ("<Preset Version=\"1.5.0\"><unclosed"));
    PresetBrowser browser (&mc);

    choose (browser, broken);
    EXPECT_EQ (handler.getCurrentlyLoadedFile(), juce::File());
    EXPECT_FALSE (mc.getControlUndoManager()->canUndo());
    EXPECT_EQ (browser.getNoteLabel().getText(), "");
}

//==============================================================================
TEST (PresetBrowserDialog, TitlesMessagesKeysAndLayout)
{
    TestMainController mc;
    UserPresetFolder folder;
    PresetBrowser browser (&mc);
    auto& dialog = browser.getModalWindow();
    EXPECT_FALSE (dialog.isVisible());

    struct Case
    {
        std::function<void()> request;
        const char* title;
        juce::String message;
        bool asksForName;
    };

    const Case cases[] = {
        { [&] { dialog.addActionToStack (PresetBrowser::ModalWindow::Rename, "Alpha", 0, 0); }, "Rename Bank", "Enter the name", true },
        { [&] { dialog.addActionToStack (PresetBrowser::ModalWindow::Add, "New Preset", 2, -1); }, "Add new User Preset", "Enter the name", true },
        { [&] { dialog.confirmDelete (1, folder.lead.getParentDirectory()); }, "Delete Category", "Are you sure you want to delete the file Keys?", false },
        { [&] { dialog.confirmReplacement (folder.pad, folder.lead); }, "Replace ", "Are you sure you want to replace the file Lead?", false },
    };

    for (const auto& c : cases)
    {
        c.request();
        EXPECT_TRUE (dialog.isVisible()) << c.title;
        EXPECT_EQ (dialog.getTitleText(), c.title);
        EXPECT_EQ (dialog.getMessageText(), c.message);
        EXPECT_EQ (dialog.getInputLabel().isVisible(), c.asksForName) << c.title;
        dialog.buttonClicked (&dialog.getCancelButton());
        EXPECT_FALSE (dialog.isVisible()) << c.title;
    }

    EXPECT_TRUE (folder.lead.existsAsFile() && folder.pad.existsAsFile()) << "Cancel changes nothing";

    // The dialog covers the browser; its field is 300 x 30 in the middle, the buttons under it.
    EXPECT_EQ (dialog.getBounds(), browser.getLocalBounds());
    EXPECT_EQ (dialog.getInputLabel().getBounds(), juce::Rectangle<int> (255, 235, 300, 30));
    EXPECT_EQ (dialog.getOkButton().getBounds(), juce::Rectangle<int> (255, 285, 100, 30));
    EXPECT_EQ (dialog.getCancelButton().getBounds(), juce::Rectangle<int> (455, 285, 100, 30));

    // Return answers OK, Escape Cancel; other keys are not taken.
    dialog.confirmDelete (2, folder.pad);
    EXPECT_FALSE (dialog.keyPressed (juce::KeyPress ('a')));
    EXPECT_TRUE (dialog.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_TRUE (pumpUntil ([&] { return ! dialog.isVisible(); }));
    EXPECT_TRUE (folder.pad.existsAsFile());

    dialog.confirmDelete (2, folder.pad);
    EXPECT_TRUE (dialog.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_TRUE (pumpUntil ([&] { return ! folder.pad.existsAsFile(); }));
    EXPECT_FALSE (dialog.isVisible());
}

TEST (PresetBrowserDialog, ReplaceKeepsTheTargetsNoteAndTagsOrLeavesItUntouched)
{
    VELMORA_REQUIRE_PROGRAM (xmllint, "xmllint", "libxml2-utils");
    TestMainController mc;
    UserPresetFolder folder;
    PresetBrowser browser (&mc);
    auto& dialog = browser.getModalWindow();
    const auto newState = [&] { return writePreset (folder.lead.getSiblingFile ("tempFileBeforeMove.preset"), " Marker=\"new\""); };
    const auto xpath = [&] (const char* path) {
        juce::String out;
        EXPECT_EQ (runProgram ({ xmllint, "--xpath", path, folder.lead.getFullPathName() }, out), 0) << out;
        return out.trim();
    };

    // Cancel: the temporary file goes, the target stays byte for byte.
    const auto before = bytesOf (folder.lead);
    dialog.confirmReplacement (newState(), folder.lead);
    dialog.buttonClicked (&dialog.getCancelButton());
    EXPECT_FALSE (folder.lead.getSiblingFile ("tempFileBeforeMove.preset").exists());
    EXPECT_EQ (bytesOf (folder.lead), before);

    // A rename that fails leaves the target as it was: it is never deleted first.
    {
        const ScopedRenameFailure failure ("Lead.preset");
        dialog.confirmReplacement (newState(), folder.lead);
        dialog.buttonClicked (&dialog.getOkButton());
        EXPECT_GT (failure.getNumRefused(), 0);
    }

    EXPECT_EQ (bytesOf (folder.lead), before);
    EXPECT_FALSE (folder.lead.getSiblingFile ("tempFileBeforeMove.preset").exists());

    // A request made while the replace is shown is answered first; the replace comes back.
    dialog.confirmReplacement (newState(), folder.lead);
    dialog.confirmDelete (2, folder.pad);
    EXPECT_EQ (dialog.getTitleText(), "Delete User Preset");
    dialog.buttonClicked (&dialog.getOkButton());
    EXPECT_FALSE (folder.pad.existsAsFile());
    EXPECT_EQ (dialog.getTitleText(), "Replace ");
    dialog.buttonClicked (&dialog.getOkButton());

    EXPECT_EQ (xpath ("string(/Preset/@Marker)"), "new");
    EXPECT_EQ (xpath ("string(/Preset/@Notes)"), "Bright and loud");
    EXPECT_EQ (xpath ("string(/Preset/@Tags)"), "Soft");
    EXPECT_FALSE (folder.lead.getSiblingFile ("tempFileBeforeMove.preset").exists());
    EXPECT_FALSE (dialog.isVisible());
}

TEST (PresetBrowserDialog, SavingOntoTheCurrentPresetAsksToReplaceIt)
{
    TestMainController mc;
    auto& scripting = mc.installService (std::make_unique<FakeScriptingService>());
    TestRootChain root (&mc);
    mc.root = &root;
    scripting.interfaceProcessor = &root;
    UserPresetFolder folder;
    mc.getUserPresetHandler().setCurrentlyLoadedFile (folder.lead);
    PresetBrowser browser (&mc);
    auto& dialog = browser.getModalWindow();
    const auto temp = folder.lead.getSiblingFile ("tempFileBeforeMove.preset");
    const auto before = bytesOf (folder.lead);

    browser.buttonClicked (&browser.getSaveButton());
    EXPECT_TRUE (temp.existsAsFile());
    EXPECT_EQ (dialog.getTitleText(), "Replace ");
    EXPECT_EQ (dialog.getMessageText(), "Are you sure you want to replace the file Lead?");
    dialog.buttonClicked (&dialog.getCancelButton());
    EXPECT_FALSE (temp.exists());
    EXPECT_EQ (bytesOf (folder.lead), before);

    // A scratch file left over from a crash is not asked about: it is ours.
    ScriptedUserInteraction user;
    writePreset (temp);
    browser.buttonClicked (&browser.getSaveButton());
    EXPECT_TRUE (user.requests.empty()) << user.requests.front().title;
    EXPECT_EQ (dialog.getTitleText(), "Replace ");
    dialog.buttonClicked (&dialog.getOkButton());
    EXPECT_FALSE (temp.exists());
    EXPECT_NE (bytesOf (folder.lead), before);
    EXPECT_EQ (PresetBrowser::getNoteFromPresetFile (folder.lead), "Bright and loud");
    EXPECT_EQ (PresetBrowser::getTagsFromPresetFile (folder.lead), juce::StringArray ({ "Soft" }));
    mc.root = nullptr;
}

//==============================================================================
TEST (PresetBrowser, RenamesAndDeletesThroughTheColumns)
{
    TestMainController mc;
    UserPresetFolder folder;
    const auto alpha = folder.root.getChildFile ("Alpha");
    ASSERT_TRUE (alpha.getChildFile (".cache").createDirectory());
    ASSERT_TRUE (alpha.getChildFile ("Drums").createDirectory());
    PresetBrowser browser (&mc);
    browser.getBankColumn().setSelectedFile (alpha, juce::sendNotificationSync);

    // The row is the one the column lists, the dot folder counted: not the row of a list
    // without it, which would be another folder.
    auto& categories = browser.getCategoryColumn().getModel();
    ASSERT_EQ (categories.getNumRows(), 3);
    const int drumsRow = categories.getIndexOfFile (alpha.getChildFile ("Drums"));
    ASSERT_EQ (drumsRow, 1);
    browser.renameEntry (1, drumsRow, "Percussion");
    EXPECT_TRUE (alpha.getChildFile ("Percussion").isDirectory());
    EXPECT_FALSE (alpha.getChildFile ("Drums").exists());
    EXPECT_TRUE (alpha.getChildFile (".cache").isDirectory());
    EXPECT_TRUE (folder.lead.existsAsFile());

    // Onto an existing folder, or with a name that leaves the folder: nothing happens.
    struct Case
    {
        const char* categoryName;
        const char* bankName;
    };

    for (const auto& c : { Case { "Keys", "Beta" }, Case { "../Escaped", "../Escaped" }, Case { "a/b", "a\\b" }, Case { "..", ".." }, Case { "", "" } })
    {
        browser.getCategoryColumn().setNewRootDirectory (alpha);
        browser.renameEntry (1, categories.getIndexOfFile (alpha.getChildFile ("Percussion")), c.categoryName);
        browser.renameEntry (0, 0, c.bankName);
        EXPECT_TRUE (folder.lead.existsAsFile()) << c.categoryName;
        EXPECT_TRUE (alpha.getChildFile ("Percussion").isDirectory()) << c.categoryName;
        EXPECT_TRUE (alpha.isDirectory()) << c.bankName;
    }

    EXPECT_FALSE (folder.root.getChildFile ("Escaped").exists());
    EXPECT_FALSE (folder.root.getParentDirectory().getChildFile ("Escaped").exists());

    // Deleting a bank (confirmed) takes its presets with it.
    browser.getModalWindow().confirmDelete (0, folder.root.getChildFile ("Beta"));
    browser.getModalWindow().buttonClicked (&browser.getModalWindow().getOkButton());
    EXPECT_FALSE (folder.root.getChildFile ("Beta").exists());
    EXPECT_FALSE (browser.getAllPresets().contains (folder.bass));
    EXPECT_TRUE (browser.getAllPresets().contains (folder.lead));
}

//==============================================================================
TEST (PresetBrowser, Layout)
{
    TestMainController mc;
    UserPresetFolder folder;
    PresetBrowser browser (&mc);
    EXPECT_EQ (browser.getBounds().getWidth(), 810);
    EXPECT_EQ (browser.getBounds().getHeight(), 500);

    PresetBrowser::Options o;
    o.showNotesLabel = false;
    const int w = 810;

    struct Case
    {
        int numColumns;
        juce::Array<juce::var> ratios;
        std::vector<int> widths; // bank, category, preset (as far as shown)
    };

    const Case cases[] = {
        { 3, { 0.5, 0.3, 0.2 }, { 405, 243, 162 } },
        { 3, { 2.0, -1.0, 0.5 }, { 810, 0, 405 } }, // clamped to 0..1
        { 3, { 0.5, 0.5 }, { 270, 270, 270 } },     // count differs: equal widths
        { 2, { 0.2, 0.8 }, { 162, 648 } },
        { 1, {}, { 810 } },
    };

    for (const auto& c : cases)
    {
        o.numColumns = c.numColumns;
        o.columnWidthRatios = c.ratios;
        browser.setOptions (o);
        std::vector<PresetBrowserColumn*> shown;

        for (auto* col : { &browser.getBankColumn(), &browser.getCategoryColumn(), &browser.getPresetColumn() })
            if (col->isVisible())
                shown.push_back (col);

        ASSERT_EQ (shown.size(), c.widths.size()) << c.numColumns;
        int x = 3;

        for (size_t i = 0; i < shown.size(); ++i)
        {
            // Widths are of the browser's width; the list area (3 in from each side) cuts the last.
            const int width = std::min (c.widths[i], w - 3 - x);
            EXPECT_EQ (shown[i]->getBounds(), juce::Rectangle<int> (x, 40, width, 457).reduced (2)) << c.numColumns << " column " << i;
            x += width;
        }
    }

    // The top strip without the close button: save 100 from the right, "More" 100 from the left,
    // the favourites toggle 30 and a gap of 10, the search bar the rest.
    EXPECT_EQ (browser.getSaveButton().getBounds(), juce::Rectangle<int> (w - 103, 6, 100, 30));
    EXPECT_EQ (browser.getMoreButton().getBounds(), juce::Rectangle<int> (3, 6, 100, 30));
    EXPECT_EQ (browser.getFavoriteButton().getBounds(), juce::Rectangle<int> (103, 6, 30, 30));
    EXPECT_EQ (browser.getSearchBar().getBounds(), juce::Rectangle<int> (143, 6, w - 103 - 143, 30));
}

TEST (PresetBrowserPanel, PropertiesColoursAndColumns)
{
    TestMainController mc;
    UserPresetFolder folder;
    FloatingTile tile (&mc, nullptr, {});

    const auto panelFor = [&] (const juce::String& json) {
        tile.setContent (juce::JSON::parse (json));
        auto* panel = dynamic_cast<PresetBrowserPanel*> (tile.getCurrentFloatingPanel());
        EXPECT_NE (panel, nullptr) << json;
        return panel;
    };

    struct Case
    {
        const char* json;
        int columnsShown;
    };

    const Case cases[] = {
        { R"({"Type": "PresetBrowser", "NumColumns": 0})", 1 },
        { R"({"Type": "PresetBrowser", "NumColumns": 7})", 3 },
        { R"({"Type": "PresetBrowser", "NumColumns": 2})", 2 },
    };

    for (const auto& c : cases)
    {
        auto* panel = panelFor (c.json);
        ASSERT_NE (panel, nullptr);
        panel->setSize (810, 500);
        auto* b = panel->getBrowser();
        ASSERT_NE (b, nullptr);
        EXPECT_EQ (b->getNumColumns(), c.columnsShown) << c.json;
        EXPECT_EQ ((int) b->getBankColumn().isVisible() + (int) b->getCategoryColumn().isVisible() + 1, c.columnsShown) << c.json;
    }

    // A ratio that is no array keeps the defaults; the written object holds all eight own keys.
    auto* panel = panelFor (R"({"Type": "PresetBrowser", "ColumnWidthRatio": "wide",
                              "ColourData": {"itemColour1": "0xff112233", "bgColour": "0xff445566", "textColour": "0xff778899"}})");
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (panel->getNumDefaultableProperties(), 15);
    ASSERT_EQ (panel->getOptions().columnWidthRatios.size(), 3);
    EXPECT_EQ ((double) panel->getOptions().columnWidthRatios[0], 1.0 / 3.0);
    EXPECT_EQ (panel->getOptions().highlightColour, juce::Colour (0xff112233));
    EXPECT_EQ (panel->getOptions().backgroundColour, juce::Colour (0xff445566));
    EXPECT_EQ (panel->getOptions().textColour, juce::Colour (0xff778899));
    EXPECT_TRUE (panel->getBrowser()->isOpaque()) << "an opaque background";

    const auto written = panel->toDynamicObject();

    for (const auto* key : { "ShowSaveButton", "ShowExpansionsAsColumn", "ShowFolderButton", "ShowNotes", "ShowEditButtons", "ShowFavoriteIcon",
                             "NumColumns", "ColumnWidthRatio" })
        EXPECT_TRUE (written.hasProperty (key)) << key;

    // Expansions as a column with the three default ratios: four lists of a quarter each.
    panel = panelFor (R"({"Type": "PresetBrowser", "ShowExpansionsAsColumn": true, "ShowNotes": false})");
    ASSERT_NE (panel, nullptr);
    panel->setSize (800, 500);
    auto* b = panel->getBrowser();
    ASSERT_NE (b->getExpansionColumn(), nullptr);

    // Each takes 200 (less 2 a side); the list area, 6 narrower than the browser, cuts the last.
    EXPECT_EQ (b->getExpansionColumn()->getBounds(), juce::Rectangle<int> (5, 42, 196, 453));
    EXPECT_EQ (b->getBankColumn().getBounds(), juce::Rectangle<int> (205, 42, 196, 453));
    EXPECT_EQ (b->getCategoryColumn().getBounds(), juce::Rectangle<int> (405, 42, 196, 453));
    EXPECT_EQ (b->getPresetColumn().getBounds(), juce::Rectangle<int> (605, 42, 190, 453));
}

//==============================================================================
TEST (PresetBrowser, MoreMenuClipboardAndCollections)
{
    TestMainController mc;
    UserPresetFolder folder;
    ScriptedUserInteraction user;
    PresetBrowser browser (&mc);

    const auto lastMessage = [&] { return user.requests.empty() ? juce::String() : user.requests.back().title + " / " + user.requests.back().message; };

    user.clipboard = "some text";
    browser.runMoreMenuCommand (2);
    EXPECT_TRUE (lastMessage().startsWith ("No preset data found in clipboard / ")) << lastMessage();
    EXPECT_EQ (user.requests.back().iconKind, (int) UserInteraction::Error);

    user.clipboard = "[START_PRESETS]not base64 at all[END_PRESETS]";
    browser.runMoreMenuCommand (2);
    EXPECT_EQ (lastMessage(), "Preset Data is corrupt / The preset data can't be parsed from the clipboard data. Aborting...");

    user.thenOk();
    browser.runMoreMenuCommand (4);
    EXPECT_EQ (lastMessage(), "Success / 3 presets were compressed and stored to the clipboard");
    ASSERT_EQ (user.clipboardTexts.size(), 1);
    EXPECT_EQ (PresetBrowser::readClipboardText (user.clipboardTexts[0]).getNumChildren(), 3);

    // "Show Preset Folder" hands the root to the file manager.
    browser.runMoreMenuCommand (1);
    EXPECT_EQ (user.revealedFiles, juce::Array<juce::File> ({ folder.root }));

    // A ".tpa" that cannot be written (a full disk) keeps the old file and says so.
    ScopedTemporaryFolder tmp;
    const auto archive = tmp.getChildFile ("All.tpa");
    ASSERT_TRUE (archive.replaceWithText ("old archive"));
    user.thenOk().thenChoose (archive);

    {
        const ScopedFileSizeLimit limit (16);
        browser.runMoreMenuCommand (5);
    }

    EXPECT_FALSE (lastMessage().startsWith ("Success")) << lastMessage();
    EXPECT_EQ (user.requests.back().iconKind, (int) UserInteraction::Error);
    EXPECT_EQ (archive.loadFileAsString(), "old archive");

    user.thenOk().thenChoose (tmp.getChildFile ("All"));
    browser.runMoreMenuCommand (5);
    EXPECT_EQ (lastMessage(), "Success / 3 presets were compressed and stored to " + archive.getFullPathName());
    EXPECT_EQ (PresetBrowser::readPresetCollectionFile (archive).getNumChildren(), 3);
    EXPECT_TRUE (user.allAnswersUsed());
}

//==============================================================================
TEST (PresetBrowser, ExpansionColumnKeepsEachRootsFavourites)
{
    TestMainController mc;
    UserPresetFolder folder;
    auto& expansions = mc.getExpansionHandler();

    struct RemovedAfterwards
    {
        juce::File folder;
        ~RemovedAfterwards() { folder.getChildFile ("Strings").deleteRecursively(); }
    } cleanup { expansions.getExpansionFolder() };

    const auto strings = expansions.getExpansionFolder().getChildFile ("Strings");
    const auto cello = writePreset (strings.getChildFile ("UserPresets/Solo/Low/Cello.preset"));
    ASSERT_TRUE (Expansion::getExpansionInfoFile (strings, 0).replaceWithText ("<ExpansionInfo Name=\"Strings\"/>"));
    expansions.setExpansionType ("FilesOnly");
    ASSERT_EQ (expansions.getNumExpansions(), 1);

    {
        PresetBrowser browser (&mc);
        PresetBrowser::Options o;
        o.showExpansions = true;
        browser.setOptions (o);
        ASSERT_NE (browser.getExpansionColumn(), nullptr);

        PresetBrowser::setFavorite (browser.getPresetDatabase(), folder.lead, true);

        browser.newItemSelected (-1, 0, strings);
        EXPECT_EQ (browser.getRootFile(), strings.getChildFile ("UserPresets"));
        EXPECT_FALSE (PresetBrowser::isFavorite (browser.getPresetDatabase(), folder.lead));
        EXPECT_EQ (browser.getPresetColumn().getModel().database, browser.getPresetDatabase()) << "the fresh models share the root's favourites";
        PresetBrowser::setFavorite (browser.getPresetColumn().getModel().database, cello, true);

        // The expansion already shown again: nothing changes.
        const auto db = browser.getPresetDatabase();
        browser.newItemSelected (-1, 0, strings);
        EXPECT_EQ (browser.getPresetDatabase(), db);

        // The empty row goes back to the user root and its favourites.
        browser.newItemSelected (-1, -1, {});
        EXPECT_EQ (browser.getRootFile(), folder.root);
        EXPECT_TRUE (PresetBrowser::isFavorite (browser.getPresetDatabase(), folder.lead));

        browser.newItemSelected (-1, 0, strings);
        EXPECT_TRUE (PresetBrowser::isFavorite (browser.getPresetDatabase(), cello));
        browser.getPresetColumn().getModel().showFavoritesOnly = true;
        EXPECT_EQ (browser.getPresetColumn().getModel().getNumRows(), 1);
    }

    // Each root's "db.json" holds its own favourites; the user's are not lost.
    EXPECT_TRUE (PresetBrowser::isFavorite (PresetBrowser::loadPresetDatabase (folder.root), folder.lead));
    EXPECT_TRUE (PresetBrowser::isFavorite (PresetBrowser::loadPresetDatabase (strings.getChildFile ("UserPresets")), cello));
    EXPECT_FALSE (PresetBrowser::isFavorite (PresetBrowser::loadPresetDatabase (folder.root), cello));
}

//==============================================================================
namespace
{
/** A user whose host closes the editor while a menu or question is up: the browser goes
    inside the modal loop, then the answer comes back. */
struct ClosingUser : ScriptedUserInteraction
{
    std::unique_ptr<PresetBrowser> browser;

    int showMenu (const juce::Array<MenuItem>& items, juce::LookAndFeel* laf) override
    {
        browser = nullptr;
        return ScriptedUserInteraction::showMenu (items, laf);
    }

    bool showOkCancelWindow (const juce::String& title, const juce::String& message, int iconKind) override
    {
        browser = nullptr;
        return ScriptedUserInteraction::showOkCancelWindow (title, message, iconKind);
    }
};
} // namespace

TEST (PresetBrowser, ClosedWhileAskingLeavesNoTraceAndRunsNothingOnIt)
{
    TestMainController mc;
    auto& scripting = mc.installService (std::make_unique<FakeScriptingService>());
    TestRootChain root (&mc);
    mc.root = &root;
    scripting.interfaceProcessor = &root;
    UserPresetFolder folder;
    mc.getUserPresetHandler().setCurrentlyLoadedFile (folder.lead);
    const auto temp = folder.lead.getSiblingFile ("tempFileBeforeMove.preset");
    const auto before = bytesOf (folder.lead);

    // Closed while the replace of a save is asked: the saved state was never confirmed, so
    // its temporary file (itself a preset the columns would list) goes with the dialog.
    {
        PresetBrowser browser (&mc);
        browser.buttonClicked (&browser.getSaveButton());
        ASSERT_TRUE (temp.existsAsFile());
    }

    EXPECT_FALSE (temp.exists());
    EXPECT_EQ (bytesOf (folder.lead), before);

    // Closed while the "More" menu is open: the chosen command is not run on the gone browser.
    ClosingUser user;
    user.browser = std::make_unique<PresetBrowser> (&mc);
    user.thenMenuItem (1);
    user.browser->buttonClicked (&user.browser->getMoreButton());
    EXPECT_EQ (user.browser, nullptr);
    EXPECT_TRUE (user.revealedFiles.isEmpty());

    // Closed while the export question is up: the export still works from what was asked.
    user.browser = std::make_unique<PresetBrowser> (&mc);
    user.thenOk();
    user.browser->runMoreMenuCommand (4);
    ASSERT_EQ (user.clipboardTexts.size(), 1);
    EXPECT_EQ (PresetBrowser::readClipboardText (user.clipboardTexts[0]).getNumChildren(), 3);
    EXPECT_TRUE (user.allAnswersUsed());
    mc.root = nullptr;
}

TEST (PresetBrowserDialog, ARenameAskedBeforeAnOutsideLoadRenamesNothingElse)
{
    // The user asks to rename an entry; before OK another part of the system may load a preset
    // elsewhere, and the columns follow it. The typed name must then not land on whatever entry
    // the row or the loaded preset is now.
    struct Case
    {
        int column;
        bool loadElsewhere;
        const char* renamed;
        const char* notRenamed;
    };

    for (const auto& c : { Case { 1, false, "Alpha/Renamed", "Beta/Renamed" }, Case { 1, true, "Alpha/Keys", "Beta/Renamed" },
                           Case { 2, false, "Alpha/Keys/Renamed.preset", "Beta/Low/Renamed.preset" },
                           Case { 2, true, "Alpha/Keys/Lead.preset", "Beta/Low/Renamed.preset" } })
    {
        TestMainController mc;
        UserPresetFolder folder;
        auto& handler = mc.getUserPresetHandler();
        handler.setCurrentlyLoadedFile (folder.lead);
        PresetBrowser browser (&mc);
        choose (browser, folder.lead);
        auto& column = c.column == 1 ? browser.getCategoryColumn() : browser.getPresetColumn();
        const int row = column.getListBox().getSelectedRow();
        ASSERT_GE (row, 0);

        auto& dialog = browser.getModalWindow();
        dialog.addActionToStack (PresetBrowser::ModalWindow::Rename, "x", c.column, row);

        if (c.loadElsewhere)
        {
            handler.setCurrentlyLoadedFile (folder.bass);
            browser.onPresetLoaded (folder.bass);
        }

        dialog.getInputLabel().setText ("Renamed", juce::dontSendNotification);
        dialog.buttonClicked (&dialog.getOkButton());

        EXPECT_TRUE (folder.bass.existsAsFile()) << c.renamed;
        EXPECT_TRUE (folder.root.getChildFile (c.renamed).exists()) << c.renamed;
        EXPECT_FALSE (folder.root.getChildFile (c.notRenamed).exists()) << c.renamed;
        EXPECT_FALSE (dialog.isVisible());
    }
}

TEST (PresetBrowser, AFavouritesFileItCannotReadIsNotOverwrittenWithNothing)
{
    // A hand-edited or half-synced "db.json" the browser cannot read stays as it is when the
    // browser closes or changes roots without a favourite set: writing back the empty database
    // would only throw the user's list away.
    const char* texts[] = { "{ \"Alpha_Keys_Lead\": { \"Favorite\": true }", "[ 1, 2 ]", "{ \"Alpha_Keys_Lead\": \xff\xfe }" };

    for (const auto* text : texts)
    {
        TestMainController mc;
        UserPresetFolder folder;
        const auto db = folder.root.getChildFile ("db.json");
        ASSERT_TRUE (db.replaceWithData (text, strlen (text)));
        const auto before = bytesOf (db);

        {
            PresetBrowser browser (&mc);
            EXPECT_FALSE (PresetBrowser::isFavorite (browser.getPresetDatabase(), folder.lead));
        }

        EXPECT_EQ (bytesOf (db), before) << text;

        // Once the user marks a favourite there is a database worth keeping.
        {
            PresetBrowser browser (&mc);
            PresetBrowser::setFavorite (browser.getPresetDatabase(), folder.pad, true);
        }

        EXPECT_TRUE (PresetBrowser::isFavorite (PresetBrowser::loadPresetDatabase (folder.root), folder.pad)) << text;
    }
}

TEST (PresetBrowserDialog, RenamingOntoAnotherPresetKeepsTheRenamedOneCurrent)
{
    TestMainController mc;
    UserPresetFolder folder;
    auto& handler = mc.getUserPresetHandler();
    writePreset (folder.lead, " Marker=\"lead\"");
    handler.setCurrentlyLoadedFile (folder.lead);
    PresetBrowser browser (&mc);
    auto& dialog = browser.getModalWindow();

    browser.renameEntry (2, -1, "Pad");
    EXPECT_EQ (dialog.getMessageText(), "Are you sure you want to replace the file Pad?");
    dialog.buttonClicked (&dialog.getOkButton());

    // The renamed preset now lives under the other name and stays the one a save goes into.
    EXPECT_FALSE (folder.lead.exists());
    EXPECT_TRUE (folder.pad.loadFileAsString().contains ("Marker=\"lead\""));
    EXPECT_EQ (handler.getCurrentlyLoadedFile(), folder.pad);
    EXPECT_EQ (browser.getAllPresets()[browser.getCurrentlySelectedIndex()], folder.pad);
}
