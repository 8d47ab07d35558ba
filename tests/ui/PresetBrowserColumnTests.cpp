// The preset browser's columns, their list models over a scratch preset tree, the tag list, and
// the browser's default drawing.

#include "resources/Expansion.h"
#include "resources/ExpansionHandler.h"
#include "support/ExternalTools.h"
#include "support/MessageThread.h"
#include "support/ScriptedUserInteraction.h"
#include "support/TemporaryHome.h"
#include "support/TestMainController.h"
#include "support/TimeBounds.h"
#include "ui/frontend/PresetBrowser.h"
#include "ui/frontend/PresetBrowserColumn.h"
#include "ui/frontend/PresetBrowserSearchBar.h"
#include "ui/frontend/TagList.h"

#include <gtest/gtest.h>

using namespace tovel;
using namespace velmora::test;

namespace
{
// Makes the folders on the way to f, then writes a minimal preset there. The Tags attribute is
// left out when tags is empty, so a preset without tags has none at all; several tags are joined
// with semicolons, as in "Bright;Soft". Returning f lets a caller create a file and keep its path
// in one expression, as the member initialisers of the tree below do. Column models, tag cache and
// export then walk these real files.
juce::File writeScratchPreset (const juce::File& f, const juce::String& tags = {})
{
    f.getParentDirectory().createDirectory();
    const auto tagAttribute = tags.isEmpty() ? juce::String() : " Tags=\"" + tags + "\"";
    f.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Preset Version=\"1.5.0\"" + tagAttribute + "/>\n");
    return f;
}

/** root/Bank/Category/Name.preset with leads in every bank, a foreign-case extension, a dot
    folder and a dot file. */
struct ScratchPresetTree
{
    // Members are initialised in the order they are declared: the folder must come before root,
    // and root before the presets that are written under it.
    ScopedTemporaryFolder tmp;
    juce::File root = tmp.getChildFile ("User Presets");
    juce::File leadA = writeScratchPreset (root.getChildFile ("Alpha/Keys/Soft Lead.preset"), "Bright;Soft");
    juce::File padA = writeScratchPreset (root.getChildFile ("Alpha/Keys/Pad.preset"), "Soft");
    // The capitals differ from the other leads, so a search that respects case would miss this
    // one.
    juce::File leadB = writeScratchPreset (root.getChildFile ("Beta/Synth/LEAD Saw.preset"), "Bright");
    juce::File leadC = writeScratchPreset (root.getChildFile ("Gamma/Mono/old lead.preset"), "Bright;Soft;Dark");
    // Carries two tags and a name that matches "lead", so its extension in capitals is what keeps
    // it out of the lists.
    juce::File upper = writeScratchPreset (root.getChildFile ("Beta/Synth/Lead.PRESET"), "Bright;Soft");
    juce::File dotFile = writeScratchPreset (root.getChildFile ("Beta/Synth/.Lead hidden.preset"), "Bright;Soft");
    // A folder with a leading dot is still walked, unlike a file with one. This preset therefore
    // counts in a recursive listing: Pad, Soft Lead, LEAD Saw, old lead and Any make five.
    juce::File dotFolderPreset = writeScratchPreset (root.getChildFile (".hidden/Cat/Any.preset"));
};

/** Records what a column reports. */
struct ColumnSelectionRecorder : public PresetBrowserColumn::ColumnListModel::Listener
{
    struct Selection
    {
        int column, row;
        juce::File file;
    };

    // Stores each report in the order it arrives, including those with row -1 and an empty file
    // that stand for "nothing selected". Delete and rename reports are dropped.
    void newItemSelected (int column, int row, const juce::File& f) override { selections.push_back ({ column, row, f }); }
    void deleteEntry (int, const juce::File&) override {}
    void renameEntry (int, int, const juce::String&) override {}

    std::vector<Selection> selections;
};

// Keeps the order of the files, so comparing the result with an expected list checks the sorting
// as well as the content.
juce::StringArray fileNamesOf (const juce::Array<juce::File>& files)
{
    juce::StringArray names;

    for (const auto& f : files)
        names.add (f.getFileName());

    return names;
}

// Builds a single click without a drag, made without modifier keys. The position is relative to c
// and also serves as the mouse-down position; c is both the event's component and its originator,
// so it must outlive the event.
juce::MouseEvent rowClickAt (juce::Component& c, juce::Point<float> p)
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), p, juce::ModifierKeys(), 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, p, now, 1, false };
}

/** Leftmost column of pixels with any ink, or -1. */
int leftmostInkColumn (const juce::Image& image)
{
    // Columns form the outer loop, so the first pixel found with any alpha is already the
    // leftmost. The image has to start out transparent for this to mean anything.
    for (int x = 0; x < image.getWidth(); ++x)
        for (int y = 0; y < image.getHeight(); ++y)
            if (image.getPixelAt (x, y).getAlpha() > 0)
                return x;

    return -1;
}

// Walks the width and height of a, so both images must have the same size. The tag test draws each
// of its images at 120 by 30.
bool sameDrawnPixels (const juce::Image& a, const juce::Image& b)
{
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;

    return true;
}
} // namespace

//==============================================================================
TEST (PresetBrowserColumns, SearchFindsPresetsInEveryBankIgnoringCase)
{
    TestMainController mc;
    ScratchPresetTree tree;
    PresetBrowserColumn::ColumnListModel model (nullptr, 2, nullptr, &mc);
    // The model lists folders unless told otherwise; a preset column has to switch to files.
    model.displayDirectories = false;
    model.totalRoot = tree.root;

    model.wildcard = "lead";
    // getNumRows() rebuilds the entries as well as counting them, so it has to run before
    // getEntries() is read. Of the five files with "lead" in their names, Lead.PRESET falls out by
    // its extension and .Lead hidden.preset by its dot, which leaves three.
    EXPECT_EQ (model.getNumRows(), 3);
    EXPECT_EQ (fileNamesOf (model.getEntries()), juce::StringArray ({ "Soft Lead.preset", "LEAD Saw.preset", "old lead.preset" }));
    EXPECT_FALSE (model.getEntries().contains (tree.upper));
    EXPECT_FALSE (model.getEntries().contains (tree.dotFile));

    // Rows come sorted by full path, case-sensitive.
    for (int i = 1; i < model.getEntries().size(); ++i)
        EXPECT_LT (model.getEntries()[i - 1].getFullPathName(), model.getEntries()[i].getFullPathName());

    model.wildcard = "no such preset";
    EXPECT_EQ (model.getNumRows(), 0);
    EXPECT_TRUE (model.empty);

    // Favourites only, with a search: only favourites among the matches.
    model.wildcard = "LEAD";
    model.showFavoritesOnly = true;
    // A fresh object holds the favourites, so the two set below are the only ones.
    model.database = juce::var (new juce::DynamicObject());
    PresetBrowser::setFavorite (model.database, tree.leadB, true);
    PresetBrowser::setFavorite (model.database, tree.padA, true);
    // Two favourites exist, but Pad does not contain "lead", so LEAD Saw alone passes both
    // filters.
    EXPECT_EQ (model.getNumRows(), 1);
    EXPECT_EQ (model.getFileForIndex (0), tree.leadB);

    // Without the search the favourites are listed over the whole root.
    model.wildcard = {};
    // The model has no root of its own here, only totalRoot, and still finds favourites from two
    // different banks.
    EXPECT_EQ (model.getNumRows(), 2);
    EXPECT_EQ (model.getEntries(), juce::Array<juce::File> ({ tree.padA, tree.leadB }));
}

TEST (PresetBrowserColumns, TagFilterOverALargeLibraryTakesLinearTime)
{
    // Each listed file is looked up in the tag database: one scan of it per file took seconds
    // for a large library, on every keystroke and every refresh of the list.
    TestMainController mc;
    ScopedTemporaryFolder tmp;
    const auto folder = tmp.getChildFile ("Root/Bank/Cat");
    ASSERT_TRUE (folder.createDirectory());
    auto& cache = mc.getUserPresetHandler().getTagCache();
    // The entries are filled in by hand below, so the cache gets its root and is marked as up to
    // date instead of being rebuilt from the files.
    cache.root = tmp.getChildFile ("Root");
    cache.dirty = false;

    MainController::UserPresetHandler::TagCache::Entry other;
    other.matches = true;

    // A million filler entries with the hashes 0 to 999999 come before the real ones, so a scan
    // from the front passes all of them for each file. With 5000 files that is five thousand
    // million comparisons.
    for (int i = 0; i < 1000000; ++i)
    {
        other.hash = i;
        cache.entries.add (other);
    }

    constexpr int numPresets = 5000;

    for (int i = 0; i < numPresets; ++i)
    {
        // The files are written without tags. Whether a preset is listed therefore rests on the
        // matches flag of its cache entry, not on what the file says.
        const auto f = writeScratchPreset (folder.getChildFile ("P" + juce::String (i) + ".preset"));
        MainController::UserPresetHandler::TagCache::Entry e;
        // The hash of the full path is the key by which the cache knows a file, so it must be
        // taken from the same path that the model will list.
        e.hash = f.getFullPathName().hashCode64();
        // Even numbers match: P0 is listed, P1 is not, and 2500 of the 5000 remain.
        e.matches = i % 2 == 0;
        cache.entries.add (e);
    }

    PresetBrowserColumn::ColumnListModel model (nullptr, 2, nullptr, &mc);
    model.displayDirectories = false;
    model.totalRoot = tmp.getChildFile ("Root");
    // One active tag is enough to switch the tag filter on. Its name appears in none of the files.
    model.currentlyActiveTags.add ("Soft");

    // The quadratic scan takes minutes here; the listing alone is about a second, more on a busy machine.
    const auto start = juce::Time::getMillisecondCounterHiRes();
    EXPECT_EQ (model.getNumRows(), numPresets / 2);
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 10000.0 * timeBoundScale);
    EXPECT_TRUE (model.getEntries().contains (folder.getChildFile ("P0.preset")));
    EXPECT_FALSE (model.getEntries().contains (folder.getChildFile ("P1.preset")));
}

TEST (PresetBrowserColumns, LinksBackIntoThePresetFolderAreWalkedOnce)
{
    // Two links back to the root made every walk branch at each level: it never ended. A bank
    // linked in from elsewhere is still listed.
    TestMainController mc;
    ScratchPresetTree tree;
    // Elsewhere lies beside the preset root, not inside it, so its preset can be reached only
    // through the link "Far".
    writeScratchPreset (tree.tmp.getChildFile ("Elsewhere/Cat/Far Lead.preset"));
    ASSERT_TRUE (tree.tmp.getChildFile ("Elsewhere").createSymbolicLink (tree.root.getChildFile ("Far"), false));
    // Called on the target with the link as argument: Alpha/again and Beta/Synth/back both lead
    // back to the root, each from a different depth.
    ASSERT_TRUE (tree.root.createSymbolicLink (tree.root.getChildFile ("Alpha/again"), false));
    ASSERT_TRUE (tree.root.createSymbolicLink (tree.root.getChildFile ("Beta/Synth/back"), false));
    mc.getUserPresetHandler().getTagCache().root = tree.root;

    const auto start = juce::Time::getMillisecondCounterHiRes();

    PresetBrowserColumn::ColumnListModel model (nullptr, 2, nullptr, &mc);
    model.displayDirectories = false;
    model.totalRoot = tree.root;
    model.wildcard = "lead";
    // The three leads of the tree plus Far Lead. A walk that followed the links back would list
    // the same leads again under longer paths.
    EXPECT_EQ (model.getNumRows(), 4);

    model.wildcard = {};
    model.root = tree.root;
    // With no search text, a recursive listing starts from root rather than totalRoot. It finds
    // the five presets of the tree and the linked one.
    model.allowRecursiveSearch = true;
    EXPECT_EQ (model.getNumRows(), 6);

    // The cache does its own walk over its own root, so the links are checked for it separately.
    // The same six files must come out.
    mc.getUserPresetHandler().getTagCache().rebuild();
    EXPECT_EQ (mc.getUserPresetHandler().getTagCache().entries.size(), 6);

    ScriptedUserInteraction user;
    // The answer is queued before the export starts, since the export runs within the next
    // statement and has to find it there.
    user.thenOk();
    EXPECT_EQ (PresetBrowser::exportPresetCollection (tree.root, {}).getNumChildren(), 6);

    // One bound covers the search, the recursive listing, the cache rebuild and the export
    // together.
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 5000.0 * timeBoundScale);
}

TEST (PresetBrowserColumns, SearchIgnoresThePathAboveThePresetRoot)
{
    // A home folder named like the search text must not make every preset match; the bank and
    // category names below the root still do.
    ScopedTemporaryFolder tmp ("velmora-leader");
    // "lead" occurs in both folder names above the root, so a match on the full path would return
    // all three presets for the first case.
    const auto root = tmp.getChildFile ("Leader/User Presets");
    const auto lead = writeScratchPreset (root.getChildFile ("Alpha/Keys/Soft Lead.preset"));
    const auto pad = writeScratchPreset (root.getChildFile ("Alpha/Keys/Pad.preset"));
    const auto bass = writeScratchPreset (root.getChildFile ("Beta/Bass/Deep.preset"));

    PresetBrowserColumn::ColumnListModel model (nullptr, 2, nullptr);
    model.displayDirectories = false;
    model.totalRoot = root;

    // The expected files stand in path order, so Pad comes before Soft Lead under "alpha". The
    // root's own name, "user presets", matches nothing, while a bank name, a category name and a
    // file name with its extension do match.
    const std::pair<const char*, juce::Array<juce::File>> cases[] = {
        { "lead", { lead } },
        { "user presets", {} },
        { "velmora", {} },
        { "alpha", { pad, lead } },
        { "BASS", { bass } },
        { "Pad.preset", { pad } },
    };

    for (const auto& [text, expected] : cases)
    {
        model.wildcard = text;
        // The count is not used; the call refills the entries for the new search text.
        model.getNumRows();
        EXPECT_EQ (fileNamesOf (model.getEntries()), fileNamesOf (expected)) << text;
    }
}

TEST (PresetBrowserColumns, FoldersAndFilesOfOneColumn)
{
    TestMainController mc;
    ScratchPresetTree tree;

    PresetBrowserColumn::ColumnListModel banks (nullptr, 0, nullptr, &mc);
    // Both roots are set because the column lists the direct children of root, while totalRoot is
    // the top that searches start from.
    banks.root = banks.totalRoot = tree.root;
    EXPECT_EQ (banks.getNumRows(), 4);
    // The dot folder is listed like any other bank and sorts first, since "." comes before the
    // capital letters.
    EXPECT_EQ (fileNamesOf (banks.getEntries()), juce::StringArray ({ ".hidden", "Alpha", "Beta", "Gamma" }));

    PresetBrowserColumn::ColumnListModel presets (nullptr, 2, nullptr, &mc);
    presets.displayDirectories = false;
    presets.root = tree.leadB.getParentDirectory();
    // Setting the root lists nothing by itself: the entries stay empty until getNumRows() is
    // called.
    EXPECT_EQ (fileNamesOf (presets.getEntries()), juce::StringArray());
    // Beta/Synth holds three files. The extension in capitals and the leading dot each rule one
    // out, as they do in a search.
    EXPECT_EQ (presets.getNumRows(), 1);
    EXPECT_EQ (presets.getFileForIndex (0), tree.leadB);

    // Recursive listing of the preset column keeps out the same files.
    presets.root = tree.root;
    presets.allowRecursiveSearch = true;
    // Five, because .hidden/Cat/Any.preset counts while the capital-extension file and the dot
    // file do not.
    EXPECT_EQ (presets.getNumRows(), 5);
    EXPECT_FALSE (presets.getEntries().contains (tree.upper));

    presets.root = tree.root.getChildFile ("Missing");
    // A root that does not exist must clear the rows of the previous one rather than leave them
    // standing.
    EXPECT_EQ (presets.getNumRows(), 0);
}

TEST (PresetBrowserColumns, TwoTagsListPresetsCarryingBoth)
{
    VELMORA_REQUIRE_PROGRAM (python, "python3", "python3");
    TestMainController mc;
    ScratchPresetTree tree;
    // A browser points the shared cache at its own root: this one is made before the cache is
    // pointed at the scratch tree.
    PresetBrowser browser (&mc);
    auto& cache = mc.getUserPresetHandler().getTagCache();
    // Root and tag list are set before the rebuild, which reads the presets below that root. The
    // TagList made later takes its three tags from the same list.
    cache.root = tree.root;
    cache.tagList = { "Bright", "Soft", "Dark" };
    cache.rebuild();

    // The cache finds presets by the toolkit's string hash of the full path: h = h * 101 + c
    // over the code points, wrapping at 64 bits.
    const auto script = "import sys\n"
                        "h = 0\n"
                        "for c in sys.argv[1]: h = (h * 101 + ord(c)) % (1 << 64)\n"
                        "print(h - (1 << 64) if h >= (1 << 63) else h)\n";

    // The script computes the hash independently of the code under test. For "ab" it gives 97,
    // then 97 * 101 + 98 = 9895. Python's integers do not overflow, so the modulo imitates the
    // 64-bit wrap, and the last line turns values from 2^63 upwards into the negative numbers that
    // a signed hash prints.
    for (const auto& f : { tree.leadA, tree.leadC })
    {
        const auto* entry = cache.getEntry (f);
        ASSERT_NE (entry, nullptr);
        juce::String out;
        ASSERT_EQ (runProgram ({ python, "-c", script, f.getFullPathName() }, out), 0);
        EXPECT_EQ (out.trim(), juce::String (entry->hash)) << f.getFullPathName();
    }

    TagList tags (&mc, &browser);
    // The column is given the top of the tree but no folder of its own. Whatever it lists below
    // comes from the tag filter working over the whole tree.
    PresetBrowserColumn column (&mc, &browser, 2, tree.root, nullptr);
    // The column hears of tag changes only as a listener, so it is registered before the first
    // toggle.
    tags.addTagListener (&column);
    ASSERT_EQ (tags.getNumTags(), 3);

    tags.toggleTag (*tags.getTag (0));
    // "Bright" alone gives Soft Lead, LEAD Saw and old lead. The two excluded files carry the tag
    // too and must still stay out.
    EXPECT_EQ (column.getModel().getNumRows(), 3);

    tags.toggleTag (*tags.getTag (1));
    EXPECT_EQ (tags.getSelectedTags(), juce::StringArray ({ "Bright", "Soft" }));
    // A second tag narrows the list instead of widening it: LEAD Saw has "Bright" but not "Soft"
    // and drops out, and so does Pad, which has only "Soft".
    EXPECT_EQ (column.getModel().getNumRows(), 2);
    EXPECT_EQ (column.getModel().getEntries(), juce::Array<juce::File> ({ tree.leadA, tree.leadC }));

    // With a search text as well, both filters hold.
    column.getModel().wildcard = "old";
    EXPECT_EQ (column.getModel().getNumRows(), 1);

    column.getModel().wildcard = {};
    tags.toggleTag (*tags.getTag (0));
    tags.toggleTag (*tags.getTag (1));
    EXPECT_TRUE (tags.getSelectedTags().isEmpty());
    EXPECT_EQ (column.getModel().getNumRows(), 0) << "the root of a preset column is its own until a category is chosen";
    // The column was declared after the tag list and is destroyed before it, so it is unregistered
    // while both still exist.
    tags.removeTagListener (&column);
}

TEST (PresetBrowserColumns, HintsOfEmptyColumns)
{
    TestMainController mc;
    ScratchPresetTree tree;
    PresetBrowser browser (&mc);

    // The column index decides what a column shows: 0 for banks, 1 for categories, 2 for presets
    // and -1 for expansions. None of these has a folder yet, so the hints name the choice that is
    // still to be made.
    PresetBrowserColumn banks (&mc, &browser, 0, tree.root, nullptr);
    PresetBrowserColumn categories (&mc, &browser, 1, tree.root, nullptr);
    PresetBrowserColumn presets (&mc, &browser, 2, tree.root, nullptr);
    PresetBrowserColumn expansions (&mc, &browser, -1, tree.root, nullptr);

    EXPECT_EQ (categories.getEmptyText(), "Select a Bank");
    EXPECT_EQ (presets.getEmptyText(), "Select a Column");
    EXPECT_EQ (expansions.getEmptyText(), "");

    const auto emptyCategory = tree.root.getChildFile ("Alpha/Empty");
    ASSERT_TRUE (emptyCategory.createDirectory());
    presets.setNewRootDirectory (emptyCategory);
    // An existing but empty folder gives a different hint from no folder: here the user can add
    // something.
    EXPECT_EQ (presets.getEmptyText(), "Add a Preset");

    banks.setNewRootDirectory (tree.root);
    EXPECT_EQ (banks.getEmptyText(), "");

    presets.setIsResultBar (true);
    presets.getModel().wildcard = "nothing matches this";
    // The search text is written straight into the model, so the rows are counted once by hand
    // before the hint for an empty result is read.
    presets.getModel().getNumRows();
    EXPECT_EQ (presets.getEmptyText(), "No results");

    // With buttons shown: "Add" on a folder root, "Rename" and "Delete" only with a row chosen.
    presets.setIsResultBar (false);
    presets.getModel().wildcard = {};
    presets.setNewRootDirectory (tree.leadA.getParentDirectory());
    EXPECT_TRUE (presets.getAddButton().isVisible());
    EXPECT_FALSE (presets.getDeleteButton().isVisible());
    presets.setSelectedFile (tree.leadA);
    // The file is selected without a notification, so the test asks for the buttons to be updated
    // itself.
    presets.updateButtonVisibility();
    EXPECT_TRUE (presets.getDeleteButton().isVisible());
    presets.setNewRootDirectory (tree.root.getChildFile ("Missing"));
    // A folder that does not exist gives nothing to add to, so the button goes away again.
    EXPECT_FALSE (presets.getAddButton().isVisible());
}

TEST (PresetBrowserColumns, ButtonsLongPressAndDeleteMode)
{
    TestMainController mc;
    ScratchPresetTree tree;
    PresetBrowser browser (&mc);
    ColumnSelectionRecorder listener;
    // A reference, not a copy: each request appended later shows up here, and the indices below
    // follow the order of the clicks.
    auto& requests = browser.getModalWindow().actions;

    PresetBrowserColumn categories (&mc, &browser, 1, tree.root, &listener);
    PresetBrowserColumn presets (&mc, &browser, 2, tree.root, &listener);
    categories.setNewRootDirectory (tree.root.getChildFile ("Alpha"));
    presets.setNewRootDirectory (tree.leadA.getParentDirectory());

    presets.buttonClicked (&presets.getAddButton());
    categories.buttonClicked (&categories.getAddButton());
    ASSERT_EQ (requests.size(), 2);
    EXPECT_EQ (requests[0].type, (int) PresetBrowser::ModalWindow::Add);
    // The same button asks for a preset in column 2 and for a directory in column 1; the column
    // index travels with the request.
    EXPECT_EQ (requests[0].text, "New Preset");
    EXPECT_EQ (requests[0].columnIndex, 2);
    EXPECT_EQ (requests[1].text, "New Directory");
    EXPECT_EQ (requests[1].columnIndex, 1);

    presets.setSelectedFile (tree.padA);
    presets.buttonClicked (&presets.getRenameButton());
    presets.buttonClicked (&presets.getDeleteButton());
    ASSERT_EQ (requests.size(), 4);
    EXPECT_EQ (requests[2].type, (int) PresetBrowser::ModalWindow::Rename);
    // The name offered for renaming comes without the extension, while a delete request carries
    // the whole file in fileB.
    EXPECT_EQ (requests[2].text, "Pad");
    EXPECT_EQ (requests[3].type, (int) PresetBrowser::ModalWindow::Delete);
    EXPECT_EQ (requests[3].fileB, tree.padA);

    // A long press toggles delete mode only while the buttons are hidden.
    presets.touchAndHold ({ 10, 10 });
    EXPECT_FALSE (presets.getModel().deleteMode);
    presets.setShowButtons (false);
    presets.touchAndHold ({ 10, 10 });
    EXPECT_TRUE (presets.getModel().deleteMode);

    // In delete mode the row's right square asks to delete; the rest of the row still selects.
    presets.setSize (200, 300);
    auto& list = presets.getListBox();
    const int width = list.getVisibleRowWidth(), height = list.getRowHeight();
    // The delete area is a square as wide as the row is high. The row has to be wider than that,
    // or no part would be left that selects.
    ASSERT_GT (width, height);
    juce::Component row;
    row.setSize (width, height);

    // Two pixels from the right edge is inside the square. Row 1 is Soft Lead, since Pad sorts
    // before it.
    presets.getModel().listBoxItemClicked (1, rowClickAt (row, { (float) width - 2.0f, 5.0f }));
    ASSERT_EQ (requests.size(), 5);
    EXPECT_EQ (requests[4].type, (int) PresetBrowser::ModalWindow::Delete);
    EXPECT_EQ (requests[4].fileB, presets.getModel().getFileForIndex (1));
    // A click on the square asks for deletion without also selecting the row.
    EXPECT_TRUE (listener.selections.empty());

    presets.getModel().listBoxItemClicked (1, rowClickAt (row, { 20.0f, 5.0f }));
    ASSERT_EQ (listener.selections.size(), 1u);
    EXPECT_EQ (listener.selections[0].file, tree.leadA);

    presets.touchAndHold ({ 10, 10 });
    EXPECT_FALSE (presets.getModel().deleteMode);
    // The same spot selects again once delete mode is off: the requests stay at five and a second
    // selection arrives.
    presets.getModel().listBoxItemClicked (1, rowClickAt (row, { (float) width - 2.0f, 5.0f }));
    EXPECT_EQ (requests.size(), 5);
    EXPECT_EQ (listener.selections.size(), 2u);

    // Selecting an unlisted file with a notification reports no file.
    presets.setSelectedFile (tree.leadB, juce::sendNotificationSync);
    // LEAD Saw lies in another category than the one this column lists, so it has no row here.
    EXPECT_EQ (listener.selections.back().row, -1);
    EXPECT_EQ (listener.selections.back().file, juce::File());
}

TEST (PresetBrowserColumns, AddEntryMakesFoldersAndNeverReplacesWithAnUnsavedPreset)
{
    TestMainController mc;
    ScratchPresetTree tree;
    PresetBrowser browser (&mc);
    PresetBrowserColumn banks (&mc, &browser, 0, tree.root, nullptr);
    PresetBrowserColumn presets (&mc, &browser, 2, tree.root, nullptr);

    banks.addEntry ("Nowhere");
    EXPECT_FALSE (tree.root.getChildFile ("Nowhere").exists()) << "no root chosen yet";

    banks.setNewRootDirectory (tree.root);
    banks.addEntry ("Delta");
    EXPECT_TRUE (tree.root.getChildFile ("Delta").isDirectory());
    // The entries are read without calling getNumRows() first, so this also shows that addEntry()
    // refreshed the list itself.
    EXPECT_TRUE (banks.getModel().getEntries().contains (tree.root.getChildFile ("Delta")));

    // Without an interface script nothing can be saved: an existing preset of that name gets no
    // replace question (which would delete it for a file that was never written).
    presets.setNewRootDirectory (tree.padA.getParentDirectory());
    // The content is kept for comparison, because a file that was deleted and written anew would
    // still exist under the same name.
    const auto before = tree.padA.loadFileAsString();
    presets.addEntry ("Pad");
    EXPECT_TRUE (browser.getModalWindow().actions.isEmpty());
    EXPECT_EQ (tree.padA.loadFileAsString(), before);
    EXPECT_FALSE (tree.padA.getSiblingFile ("tempFileBeforeMove.preset").exists());
}

TEST (PresetBrowserColumns, FavoriteStarsOnlyInThePresetColumn)
{
    TestMainController mc;
    ScratchPresetTree tree;
    PresetBrowser browser (&mc);
    PresetBrowserColumn banks (&mc, &browser, 0, tree.root, nullptr);
    PresetBrowserColumn presets (&mc, &browser, 2, tree.root, nullptr);
    presets.setNewRootDirectory (tree.leadA.getParentDirectory());
    banks.setNewRootDirectory (tree.root);

    // The caller owns the component that the model returns for a row, hence the unique_ptr.
    std::unique_ptr<juce::Component> star (presets.getModel().refreshComponentForRow (0, false, nullptr));
    EXPECT_NE (dynamic_cast<PresetBrowserColumn::ColumnListModel::FavoriteOverlay*> (star.get()), nullptr);
    EXPECT_EQ (banks.getModel().refreshComponentForRow (0, false, nullptr), nullptr);

    browser.showFavoritesButton = false;
    // By the contract of juce::ListBoxModel, the model disposes of the old component when it
    // returns a different one. The pointer is therefore released into the call, not merely lent.
    EXPECT_EQ (presets.getModel().refreshComponentForRow (0, false, star.release()), nullptr);

    // A favourites-only list drops a row as soon as its star is switched off.
    browser.showFavoritesButton = true;
    auto& model = presets.getModel();
    PresetBrowser::setFavorite (model.database, tree.padA, true);
    model.showFavoritesOnly = true;
    model.totalRoot = tree.root;
    // The list box creates components for visible rows, so it needs a size and an update before
    // the star of row 0 can be fetched.
    presets.setSize (200, 300);
    presets.getListBox().updateContent();
    ASSERT_EQ (model.getNumRows(), 1);

    auto* overlay = dynamic_cast<PresetBrowserColumn::ColumnListModel::FavoriteOverlay*> (presets.getListBox().getComponentForRowNumber (0));
    ASSERT_NE (overlay, nullptr);
    EXPECT_TRUE (overlay->button.getToggleState());
    overlay->buttonClicked (&overlay->button);
    // Runs whatever the click posted before the result is checked. The row may be gone afterwards,
    // so overlay must not be used from here on.
    dispatchPendingMessages();
    EXPECT_FALSE (PresetBrowser::isFavorite (model.database, tree.padA));
    // Reads the stored entries instead of calling getNumRows(), which would rebuild them and hide
    // a refresh that never came.
    EXPECT_EQ (model.getEntries().size(), 0);
}

TEST (PresetBrowserColumns, ExpansionColumnAndPresetsNeedingExpansions)
{
    TestMainController mc;
    ScratchPresetTree tree;
    auto& expansions = mc.getExpansionHandler();

    // The expansion folder lies in the process's temporary home: later tests start without these.
    struct RemovedAfterwards
    {
        juce::File folder;
        // A destructor does the cleaning up because a failing ASSERT leaves the test early, and
        // the folders have to go in that case too.
        ~RemovedAfterwards()
        {
            for (const auto* name : { "Strings", "Brass" })
                folder.getChildFile (name).deleteRecursively();
        }
    } cleanup { expansions.getExpansionFolder() };

    for (const auto* name : { "Strings", "Brass" })
    {
        const auto folder = expansions.getExpansionFolder().getChildFile (name);
        ASSERT_TRUE (folder.getChildFile ("UserPresets").createDirectory());
        ASSERT_TRUE (Expansion::getExpansionInfoFile (folder, 0).replaceWithText ("<ExpansionInfo Name=\"" + juce::String (name) + "\"/>"));
    }

    // The folders and their info files must exist before the type is set, as the expansions are
    // counted straight after it.
    expansions.setExpansionType ("FilesOnly");
    ASSERT_EQ (expansions.getNumExpansions(), 2);

    PresetBrowser browser (&mc);
    ColumnSelectionRecorder listener;
    PresetBrowserColumn column (&mc, &browser, -1, {}, &listener);
    // Created with a plain new because the column takes ownership in setModel(). The local pointer
    // stays usable as long as the column keeps this model.
    auto* model = new PresetBrowserColumn::ExpansionColumnModel (&browser, &listener, &mc);
    column.setModel (model, expansions.getExpansionFolder());
    ASSERT_EQ (model->getNumRows(), 2);

    // A click selects an expansion, a second click on it goes back to none.
    juce::Component row;
    row.setSize (100, 20);
    model->listBoxItemClicked (1, rowClickAt (row, { 5.0f, 5.0f }));
    model->listBoxItemClicked (1, rowClickAt (row, { 5.0f, 5.0f }));
    ASSERT_EQ (listener.selections.size(), 2u);
    EXPECT_EQ (listener.selections[0].column, -1);
    EXPECT_EQ (listener.selections[0].row, 1);
    EXPECT_EQ (listener.selections[0].file, model->getFileForIndex (1));
    // The second click reports row -1 with an empty file, so a listener has to take that as "no
    // expansion" and not look up a row.
    EXPECT_EQ (listener.selections[1].row, -1);
    EXPECT_EQ (listener.selections[1].file, juce::File());

    // With expansions on, a preset that needs one that is not installed is not listed.
    const auto needsBrass = writeScratchPreset (tree.root.getChildFile ("Alpha/Keys/Horns.preset"));
    const auto needsPiano = tree.root.getChildFile ("Alpha/Keys/Grand.preset");
    // Brass is installed and Piano is not. One missing expansion out of several is enough to hide
    // the preset.
    needsPiano.replaceWithText ("<Preset Version=\"1.5.0\" RequiredExpansions=\"Brass;Piano\"/>");
    needsBrass.replaceWithText ("<Preset Version=\"1.5.0\" RequiredExpansions=\"Brass\"/>");

    // This model gets the browser as well as the main controller, unlike the plain list models in
    // the earlier tests.
    PresetBrowserColumn::ColumnListModel presets (&browser, 2, nullptr, &mc);
    presets.displayDirectories = false;
    presets.root = needsBrass.getParentDirectory();
    presets.getNumRows();
    // Horns is listed because Brass is installed. Pad and Soft Lead name no expansions and are not
    // affected by the check.
    EXPECT_EQ (presets.getEntries(), juce::Array<juce::File> ({ needsBrass, tree.padA, tree.leadA }));
}

//==============================================================================
TEST (PresetBrowserTags, SelectionEditModeAndBlink)
{
    TestMainController mc;
    ScratchPresetTree tree;
    auto& cache = mc.getUserPresetHandler().getTagCache();
    cache.root = tree.root;
    // Set before the TagList is made, which builds its tags from this list.
    cache.tagList = { "Bright", "Agressive" };

    PresetBrowser browser (&mc);
    TagList tags (&mc, &browser);
    ASSERT_EQ (tags.getNumTags(), 2);
    EXPECT_FALSE (tags.getEditButton().isVisible());

    // In edit mode without a loaded preset a click does nothing.
    tags.buttonClicked (&tags.getEditButton());
    EXPECT_TRUE (tags.isInEditMode());
    tags.toggleTag (*tags.getTag (1));
    EXPECT_FALSE (tags.getTag (1)->active);

    tags.onPresetLoaded (tree.padA);
    EXPECT_TRUE (tags.getEditButton().isVisible());
    // The tags come from the file itself: "Soft" is reported although the cache's tag list does
    // not contain it.
    EXPECT_EQ (tags.getCurrentFileTags(), juce::StringArray ({ "Soft" }));

    tags.toggleTag (*tags.getTag (1));
    EXPECT_TRUE (tags.getTag (1)->active);
    // In edit mode a click writes into the preset. The new tag is appended and "Soft" is kept,
    // even though no button exists for it here.
    EXPECT_EQ (PresetBrowser::getTagsFromPresetFile (tree.padA), juce::StringArray ({ "Soft", "Agressive" }));
    EXPECT_EQ (tags.getTag (1)->getTagName(), "Agressive");
    EXPECT_FALSE (cache.dirty);
    // Editing a preset's tags must not turn them into a filter for the columns.
    EXPECT_TRUE (tags.getSelectedTags().isEmpty());

    // Calls the timer by hand instead of waiting for it; the first tick already switches the
    // blinking on.
    tags.timerCallback();
    EXPECT_TRUE (tags.isBlinking());
    tags.buttonClicked (&tags.getEditButton());
    EXPECT_FALSE (tags.isInEditMode());
    EXPECT_FALSE (tags.isBlinking());

    tags.toggleTag (*tags.getTag (1));
    EXPECT_TRUE (tags.getTag (1)->selected);
    // Outside edit mode the same click changes the filter and leaves the file alone.
    EXPECT_EQ (PresetBrowser::getTagsFromPresetFile (tree.padA), juce::StringArray ({ "Soft", "Agressive" }));
}

TEST (PresetBrowserTags, LayoutOfTagsAndColumns)
{
    TestMainController mc;
    ScratchPresetTree tree;
    auto& cache = mc.getUserPresetHandler().getTagCache();
    PresetBrowser browser (&mc);

    {
        TagList none (&mc, &browser);
        EXPECT_EQ (none.getNumTags(), 0);
    }

    cache.tagList = { "Bright", "Soft", "A very long tag name that cannot fit" };
    // The file is loaded before the TagList is made, so the list has to pick it up while being
    // constructed. That is why "Soft" is active below without a call to onPresetLoaded().
    mc.getUserPresetHandler().setCurrentlyLoadedFile (tree.padA);
    TagList tags (&mc, &browser);
    tags.setSize (300, 30);

    // "Edit Tags" takes the right 80 (reduced by 3); each tag its text width + 20 (reduced by 5);
    // a tag that does not fit gets no room.
    EXPECT_EQ (tags.getEditButton().getBounds(), juce::Rectangle<int> (223, 3, 74, 24));
    const auto font = browser.getPresetBrowserLookAndFeel().font;
    const int brightWidth = (int) font.getStringWidthFloat ("Bright") + 20;
    EXPECT_EQ (tags.getTag (0)->getBounds(), juce::Rectangle<int> (5, 5, brightWidth - 10, 20));
    EXPECT_EQ (tags.getTag (1)->getX(), brightWidth + 5);
    EXPECT_TRUE (tags.getTag (2)->getBounds().isEmpty());
    EXPECT_TRUE (tags.getTag (1)->active);

    // A column: three buttons in the bottom 28 (reduced by 2), 10 more kept free, the list
    // inside the rest reduced by 3; without buttons the list takes it all.
    PresetBrowserColumn column (&mc, &browser, 1, tree.root, nullptr);
    column.setNewRootDirectory (tree.root.getChildFile ("Alpha"));
    column.setSize (152, 300);
    // The numbers fit a margin of 1, which leaves 150 by 298. The bottom 28 start at y 271;
    // reduced by 2 they become 146 by 24 at (3, 273), and 146 / 3 gives 48 for each button.
    EXPECT_EQ (column.getAddButton().getBounds(), juce::Rectangle<int> (3, 273, 48, 24));
    EXPECT_EQ (column.getRenameButton().getX(), 51);
    // 298 - 28 - 10 leaves a height of 260, and reducing by 3 gives 144 by 254 at (4, 4). With the
    // buttons hidden, the full 298 gives 292.
    EXPECT_EQ (column.getListBox().getBounds(), juce::Rectangle<int> (4, 4, 144, 254));

    column.setShowButtons (false);
    EXPECT_FALSE (column.getAddButton().isVisible());
    EXPECT_EQ (column.getListBox().getBounds(), juce::Rectangle<int> (4, 4, 144, 292));
}

//==============================================================================
TEST (PresetBrowserLook, DefaultDrawing)
{
    DefaultPresetBrowserLookAndFeel look;
    juce::Component browser;
    browser.setSize (60, 40);

    // Each image starts out fully transparent, so any alpha found later was put there by the
    // drawing function under test.
    const auto draw = [] (int w, int h, const std::function<void (juce::Graphics&)>& f) {
        juce::Image image (juce::Image::ARGB, w, h, true);
        juce::Graphics g (image);
        f (g);
        return image;
    };

    // A transparent background draws nothing; an opaque one is brighter at the top.
    const auto none = draw (60, 40, [&] (juce::Graphics& g) { look.drawPresetBrowserBackground (g, &browser); });
    EXPECT_EQ (leftmostInkColumn (none), -1);

    look.backgroundColour = juce::Colour (0xff402020);
    const auto filled = draw (60, 40, [&] (juce::Graphics& g) { look.drawPresetBrowserBackground (g, &browser); });
    EXPECT_EQ (filled.getPixelAt (30, 39).getAlpha(), 255);
    EXPECT_GT (filled.getPixelAt (30, 0).getBrightness(), filled.getPixelAt (30, 39).getBrightness());

    // "Agressive" is drawn as "Aggressive".
    const auto tag = [&] (const juce::String& name) {
        return draw (120, 30, [&] (juce::Graphics& g) { look.drawPresetBrowserTag (g, false, true, false, name, { 0, 0, 120, 30 }); });
    };
    EXPECT_TRUE (sameDrawnPixels (tag ("Agressive"), tag ("Aggressive")));
    // A control: a spelling that is not corrected must look different, or the comparison above
    // would also pass for tags drawn without text.
    EXPECT_FALSE (sameDrawnPixels (tag ("Agressive"), tag ("Agresive")));

    // Item names start at x 36 in the preset column and at 10 elsewhere.
    for (int column : { -1, 0, 1, 2 })
    {
        // The letter H begins with a straight stem, so the first ink lies close to where the text
        // starts. Three pixels are allowed for the font's own side spacing.
        const auto item = draw (200, 30, [&] (juce::Graphics& g) {
            look.drawPresetBrowserListItem (g, column, 0, "HHH", { 0, 1, 200, 28 }, false, false, false);
        });
        const int expected = column == 2 ? 36 : 10;
        EXPECT_GE (leftmostInkColumn (item), expected) << column;
        EXPECT_LE (leftmostInkColumn (item), expected + 3) << column;
    }

    // Delete mode adds the cross at the right end; a selected row is filled.
    const auto deleting = draw (200, 30, [&] (juce::Graphics& g) {
        look.drawPresetBrowserListItem (g, 2, 0, {}, { 0, 1, 200, 28 }, true, true, false);
    });
    // The cross sits in the square at the right end: the row is 28 high, so the square runs from x
    // 172 to 200 with its centre at (186, 15). The name is empty, so the pixel at x 100 shows the
    // translucent row fill alone.
    EXPECT_GT (deleting.getPixelAt (186, 15).getAlpha(), 200);
    EXPECT_LT (deleting.getPixelAt (100, 15).getAlpha(), 100);
    EXPECT_GT (deleting.getPixelAt (100, 15).getAlpha(), 0);

    // The dialog: the modal shade over everything, the box 40 around the area, the label field.
    const auto dialog = draw (300, 300, [&] (juce::Graphics& g) {
        look.drawPresetBrowserDialog (g, { 100, 100, 100, 100 }, { 110, 140, 80, 20 }, "Rename Bank", "Enter the name");
    });
    // The box reaches from 60 to 240 on both axes, so (5, 5) shows the shade by itself and (65,
    // 65) the box outside the content area. (111, 159) lies just inside the bottom left corner of
    // the label field, which must be lighter than the box.
    EXPECT_EQ (dialog.getPixelAt (5, 5).getAlpha(), look.modalBackgroundColour.getAlpha());
    EXPECT_NEAR (dialog.getPixelAt (65, 65).getRed(), 0x21, 2);
    EXPECT_GT (dialog.getPixelAt (111, 159).getRed(), 0x21 + 5);

    // The column's hint is drawn in the middle of the list area, its outline along it.
    const auto column = draw (100, 100, [&] (juce::Graphics& g) { look.drawPresetBrowserColumnBackground (g, { 0, 0, 100, 100 }, "Add a Preset"); });
    EXPECT_GT (column.getPixelAt (0, 50).getAlpha(), 0);
    EXPECT_EQ (column.getPixelAt (50, 10).getAlpha(), 0);
    // The strip starts at x 2 and ends at 98, which leaves out the outline on both sides. Ink
    // found in it belongs to the hint.
    EXPECT_EQ (leftmostInkColumn (column.getClippedImage ({ 2, 40, 96, 20 })) >= 0, true);
}

TEST (PresetBrowserLook, BrowserLookLabelsAndButtons)
{
    TestMainController mc;
    PresetBrowser browser (&mc);
    auto& own = browser.getPresetBrowserLookAndFeel();
    own.highlightColour = juce::Colours::red;
    own.font = juce::Font (21.0f);

    // Children draw through the browser's look: its own until another one that implements the
    // browser's drawing is set.
    BetterLabel label (&browser);
    // The label copies colour and font from the browser's look when it is updated, so this comes
    // after the look was changed.
    label.update();
    EXPECT_EQ (label.findColour (juce::Label::backgroundColourId), juce::Colours::red.withAlpha (0.1f));
    EXPECT_EQ (label.getFont().getHeight(), 21.0f);

    DefaultPresetBrowserLookAndFeel scripted;
    browser.setLookAndFeel (&scripted);
    // The cast turns the object into the base type that the browser returns, so that both sides
    // compare the same base address.
    EXPECT_EQ (&browser.getPresetBrowserLookAndFeel(), static_cast<PresetBrowserLookAndFeelMethods*> (&scripted));
    juce::LookAndFeel_V4 plain;
    browser.setLookAndFeel (&plain);
    // A look that lacks the browser's drawing methods is passed over, and the browser falls back
    // to its own.
    EXPECT_EQ (&browser.getPresetBrowserLookAndFeel(), &own);
    // Both looks are declared after the browser and are destroyed before it, so the browser has to
    // let go of them here.
    browser.setLookAndFeel (nullptr);

    // A button's background is drawn only while it is on.
    DefaultPresetBrowserLookAndFeel look;
    look.highlightColour = juce::Colours::red;
    juce::TextButton button ("Save");
    button.setSize (80, 24);
    // Draws the button into a fresh image for each state and returns the pixel at its centre, so
    // nothing carries over from the previous state.
    const auto background = [&] (bool on) {
        button.setToggleState (on, juce::dontSendNotification);
        juce::Image image (juce::Image::ARGB, 80, 24, true);
        juce::Graphics g (image);
        look.drawButtonBackground (g, button, {}, false, false);
        return image.getPixelAt (40, 12);
    };
    EXPECT_EQ (background (false).getAlpha(), 0);
    EXPECT_GT (background (true).getAlpha(), 0);

    // The search bar puts its label right of the magnifier.
    PresetBrowserSearchBar bar (&browser);
    bar.setSize (300, 30);
    EXPECT_EQ (bar.getLabel().getBounds(), juce::Rectangle<int> (24, 0, 276, 30));
}

TEST (PresetBrowserColumns, RowsAreTwiceTheWholeFontHeightAndTheOwnModelSurvivesBeingSetAgain)
{
    ScopedTemporaryHome home;
    TestMainController mc;
    PresetBrowser browser (&mc);
    browser.getPresetBrowserLookAndFeel().font = juce::Font (13.9f);
    ColumnSelectionRecorder listener;
    bool deleted = false; // outlives the column, whose model may write it
    PresetBrowserColumn column (&mc, &browser, 0, {}, &listener);

    column.update();
    // The font height is cut to 13 before it is doubled, giving 26. Doubling first would give 27.8
    // and a row of 27.
    EXPECT_EQ (column.getListBox().getRowHeight(), 26);

    // The column owns its model: installing that one again must not delete it.
    struct WatchedModel : public PresetBrowserColumn::ColumnListModel
    {
        // Reports its own destruction through a reference to the test's flag, which can still be
        // read when the model is gone.
        WatchedModel (PresetBrowser* b, ColumnSelectionRecorder* l, bool& d) : ColumnListModel (b, 0, l), deleted (d) {}
        ~WatchedModel() override { deleted = true; }
        bool& deleted;
    };

    auto* watched = new WatchedModel (&browser, &listener, deleted);
    const auto root = juce::File::getSpecialLocation (juce::File::tempDirectory);
    column.setModel (watched, root);
    // The second call passes the pointer that the column already owns. Replacing it blindly would
    // delete the model and then keep using it.
    column.setModel (watched, root);
    // Checked before the pointers below, which say nothing about whether the object behind them is
    // still alive.
    EXPECT_FALSE (deleted);
    EXPECT_EQ (&column.getModel(), watched);
    EXPECT_EQ (column.getListBox().getModel(), watched);
    EXPECT_EQ (watched->totalRoot, root);
}
