/*
 * Builds documentation panels from JSON inside a floating tile and reads back their properties,
 * browser parts, styles and first page. The update tests run against a loopback server and pump
 * the message thread until requests or callbacks arrive, and one of them takes panel, controller
 * and server down in the middle of a download. The editing tests work on a preview without a tile,
 * with a temporary folder, a fixed clock and scripted answers to dialogs. The last test lays out
 * node comments, including at widths that are not usable numbers.
 */
#include "DocumentationFixture.h"
#include "core/controller/MainController.h"
#include "markdown/MarkdownPreviewPanel.h"
#include "markdown/NodeCommentRenderer.h"
#include "markdown/ProjectDocDatabaseHolder.h"
#include "support/DesktopWindows.h"
#include "support/FileSizeLimit.h"
#include "support/LoopbackDocServer.h"
#include "support/MessageThread.h"
#include "support/ScriptedUserInteraction.h"
#include "support/TestMainController.h"
#include "support/TimeBounds.h"
#include "ui/tiles/FloatingTile.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>

using namespace tovel;
using namespace velmora::test;

namespace
{
/** A documentation panel in a tile of a test controller, made from its JSON. */
struct MppPanel
{
    // The comma operator runs install() before the tile is constructed, so the panel type is known
    // by the time setContent() reads the JSON.
    explicit MppPanel (TestMainController& mc, const juce::String& json = R"({"Type": "MarkdownPanel"})")
        : tile ((MarkdownPreviewPanel::install(), &mc), nullptr)
    {
        tile.setSize (900, 600);
        tile.setContent (juce::JSON::parse (json));
        // Null when the JSON made another kind of panel. The panel belongs to the tile's content,
        // so use this pointer only while that content stays.
        panel = dynamic_cast<MarkdownPreviewPanel*> (tile.getCurrentFloatingPanel());
    }

    MarkdownPreview& preview() const { return *panel->getPreview(); }

    // Joins the copyable text of the page's elements, which lets a test look for words without
    // knowing how the page was split into blocks.
    juce::String pageText() const
    {
        juce::String text;

        for (auto* e : preview().getRenderer().getElements())
            text << e->getTextToCopy();

        return text;
    }

    FloatingTile tile;
    MarkdownPreviewPanel* panel = nullptr;
};

// Gives a void var for anything that is not an object, so a panel that saved nothing fails the
// comparison and doesn't crash the test.
juce::var mppProperty (const juce::var& object, const char* id)
{
    return object.getDynamicObject() != nullptr ? object.getDynamicObject()->getProperty (id) : juce::var();
}
} // namespace

TEST (MarkdownPreviewPanel, PropertiesAndTheirDefaults)
{
    TestMainController mc;
    MppPanel p (mc);
    ASSERT_NE (p.panel, nullptr) << "\"MarkdownPanel\" makes the documentation panel";
    auto& panel = *p.panel;
    EXPECT_EQ (panel.getPanelTypeId().toString(), "MarkdownPanel");
    // Indices 0 to 6 are answered by the base class and 7 to 13 by this panel, 14 together, so 14
    // is the first index out of range.
    EXPECT_EQ (panel.getNumDefaultableProperties(), 14);

    struct Case
    {
        int index;
        const char* id;
        juce::var defaultValue;
    };

    const Case cases[] = {
        { 7, "ShowToc", true },
        { 8, "ShowSearch", true },
        { 9, "ShowBack", true },
        { 10, "BoldFontName", "" },
        { 11, "FixTocWidth", -1 },
        { 12, "StartURL", "/" },
        { 13, "ServerUpdateURL", "" },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (panel.getDefaultablePropertyId (c.index).toString(), c.id);
        EXPECT_EQ (panel.getDefaultProperty (c.index), c.defaultValue) << c.id;
    }

    EXPECT_EQ (panel.getDefaultablePropertyId (6).toString(), "FontSize") << "the base answers 0..6";
    EXPECT_TRUE (panel.getDefaultablePropertyId (14).isNull());
    EXPECT_TRUE (panel.getDefaultProperty (14).isUndefined() || panel.getDefaultProperty (14).isVoid());

    // Since defaults are left out of the saved data, changing a default also changes what a panel
    // saved without that property loads as.
    const auto saved = panel.toDynamicObject();
    for (const auto& c : cases)
        EXPECT_FALSE (saved.getDynamicObject()->hasProperty (c.id)) << c.id << ": a default is not written";

    MppPanel changed (mc, R"({"Type": "MarkdownPanel", "ShowToc": false, "FixTocWidth": 120, "StartURL": "/other", "BoldFontName": "Serif"})");
    const auto written = changed.panel->toDynamicObject();
    EXPECT_EQ (mppProperty (written, "ShowToc"), juce::var (false));
    EXPECT_EQ (mppProperty (written, "FixTocWidth"), juce::var (120));
    EXPECT_EQ (mppProperty (written, "StartURL"), juce::var ("/other"));
    EXPECT_EQ (mppProperty (written, "BoldFontName"), juce::var ("Serif"));
    EXPECT_FALSE (written.getDynamicObject()->hasProperty ("ShowSearch"));
}

// The part switches were added together: search and back share the top-bar bit, whose two
// copies carried into a bit no part names and left the top bar out.
TEST (MarkdownPreviewPanel, PartSwitchesChooseTheBrowsersParts)
{
    // Comparing the rows below gives the bits in options: contents 0x40, search 0x04, back 0x02,
    // and 0x80 for the top bar, which either search or back switches on. 0x08 is set in all rows.
    struct Case
    {
        const char* json;
        int options;
        bool topbar, search, back, toc;
    };

    // Joined with a bitwise or, search as 0x84 and back as 0x82 give 0x86, and with 0x48 that is
    // 0xCE. Added up they would give 0x106, where the 0x80 bit is gone. With both off just 0x48 is
    // left and the bar is hidden.
    const Case cases[] = {
        { R"({"Type": "MarkdownPanel"})", 0xCE, true, true, true, true },
        { R"({"Type": "MarkdownPanel", "ShowSearch": false, "ShowBack": false})", 0x48, false, false, false, true },
        { R"({"Type": "MarkdownPanel", "ShowSearch": false})", 0xCA, true, false, true, true },
        { R"({"Type": "MarkdownPanel", "ShowBack": false})", 0xCC, true, true, false, true },
        { R"({"Type": "MarkdownPanel", "ShowToc": false})", 0x8E, true, true, true, false },
    };

    TestMainController mc;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.json);
        MppPanel p (mc, c.json);
        ASSERT_NE (p.panel->getPreview(), nullptr);
        auto& preview = p.preview();
        EXPECT_EQ (p.panel->getOptions(), c.options);
        EXPECT_EQ (preview.viewOptions, c.options);
        auto& bar = preview.getTopbar();
        EXPECT_EQ (bar.isVisible(), c.topbar);
        // isVisible() tells a component's own flag and not its parent's, so a child can report
        // true inside a hidden bar. Asking the bar first gives what a user would see.
        EXPECT_EQ (bar.isVisible() && bar.searchBar.isVisible(), c.search);
        EXPECT_EQ (bar.isVisible() && bar.backButton.isVisible(), c.back);
        EXPECT_EQ (bar.isVisible() && bar.forwardButton.isVisible(), c.back);
        EXPECT_EQ ((preview.viewOptions & MarkdownPreview::TableOfContents) != 0, c.toc);
        EXPECT_EQ (preview.getBounds(), p.tile.getContentBounds());
    }

    // Later changes are stored, and the browser keeps its parts.
    MppPanel p (mc);
    auto* preview = p.panel->getPreview();
    p.panel->fromDynamicObject (juce::JSON::parse (R"({"Type": "MarkdownPanel", "ShowToc": false})"));
    EXPECT_EQ (p.panel->getPreview(), preview) << "the browser is built once";
    // A browser rebuilt with the new switch would have 0x8E here. The changed value lives in the
    // panel's data and shows up when the panel is saved.
    EXPECT_EQ (preview->viewOptions, 0xCE);
    EXPECT_EQ (mppProperty (p.panel->toDynamicObject(), "ShowToc"), juce::var (false));
}

TEST (MarkdownPreviewPanel, FontsColoursAndTheFirstPage)
{
    TestMainController mc;
    MppPanel p (mc, R"({"Type": "MarkdownPanel", "FontSize": 14, "StartURL": "/no/such/page", "FixTocWidth": 150,
                        "ColourData": {"bgColour": "0xff101010", "textColour": "0xff202020", "itemColour1": "0xff303030",
                                       "itemColour2": "0xff404040", "itemColour3": "0xff505050"}})");
    auto& style = p.panel->getStyleData();
    EXPECT_EQ (style.fontSize, 14.0f);
    EXPECT_FALSE (style.useSpecifiedBoldFont) << "the bold face follows the regular font";
    EXPECT_EQ (p.preview().getRenderer().getStyleData().fontSize, 14.0f) << "pages are set at 14";
    EXPECT_EQ (p.preview().getInternalComponent().styleData.fontSize, 14.0f);
    // The tile's general colour slots are mapped to page colours: itemColour1 to headlines,
    // itemColour2 to links and itemColour3 to the background of the table of contents.
    EXPECT_EQ (style.backgroundColour, juce::Colour (0xff101010));
    EXPECT_EQ (style.textColour, juce::Colour (0xff202020));
    EXPECT_EQ (style.headlineColour, juce::Colour (0xff303030));
    EXPECT_EQ (style.linkColour, juce::Colour (0xff404040));
    EXPECT_EQ (p.preview().getToc().backgroundColour, 0xff505050u);
    EXPECT_EQ (p.preview().getToc().fixWidth, 150);
    EXPECT_TRUE (p.pageText().contains ("Can't resolve link")) << p.pageText();

    MppPanel bold (mc, R"({"Type": "MarkdownPanel", "BoldFontName": "Some Bold Face"})");
    EXPECT_TRUE (bold.panel->getStyleData().useSpecifiedBoldFont);
    // A named bold font takes its height from the style's font size, so bold and regular text keep
    // one size.
    EXPECT_EQ (bold.panel->getStyleData().boldFont.getHeight(), bold.panel->getStyleData().fontSize);
}

// Tile data comes from presets and scripts: values of the wrong kind or size still make a panel
// that lays out and paints a page.
TEST (MarkdownPreviewPanel, HostileTileDataStillMakesAPanel)
{
    TestMainController mc;
    // Sets the number on the parsed object and writes it out again, so that a size such as 1e300
    // reaches the panel as JSON text like other tile data.
    const auto withFontSize = [] (double size) {
        auto o = juce::JSON::parse (R"({"Type": "MarkdownPanel", "Font": "Serif", "BoldFontName": "Serif"})");
        o.getDynamicObject()->setProperty ("FontSize", size);
        return juce::JSON::toString (o, true);
    };

    const juce::String cases[] = {
        R"({"Type": "MarkdownPanel", "Font": "x", "FontSize": "huge", "ShowToc": "no", "ShowSearch": [1, 2], "ShowBack": {"a": 1},
            "FixTocWidth": 1e300, "StartURL": {"x": 1}, "ServerUpdateURL": 5, "BoldFontName": []})",
        R"({"Type": "MarkdownPanel", "FixTocWidth": -1e300, "StartURL": "../../../../etc/passwd", "ServerUpdateURL": "no address at all"})",
        R"({"Type": "MarkdownPanel", "ColourData": "none", "LayoutData": 3, "StyleData": [], "StartURL": ""})",
        withFontSize (1e300),
        withFontSize (-5.0),
        withFontSize (0.0),
    };

    for (const auto& json : cases)
    {
        SCOPED_TRACE (json);
        MppPanel p (mc, json);
        ASSERT_NE (p.panel, nullptr);
        ASSERT_NE (p.panel->getPreview(), nullptr);
        // 1e300 doesn't fit in a float, whose largest value is about 3.4e38. Zero and negative
        // sizes can't be kept either, since the next check wants a size above 0.
        EXPECT_TRUE (std::isfinite (p.panel->getStyleData().fontSize));
        EXPECT_GT (p.panel->getStyleData().fontSize, 0.0f);
        EXPECT_NE (p.panel->toDynamicObject().getDynamicObject(), nullptr);
        juce::Image image (juce::Image::ARGB, 900, 600, true);
        juce::Graphics g (image);
        p.tile.paintEntireComponent (g, true);
    }
}

TEST (MarkdownPreviewPanel, UsesOrCreatesTheControllersDocumentation)
{
    TestMainController bare;
    ASSERT_EQ (bare.getDocumentationService(), nullptr);
    MppPanel first (bare);
    // The controller starts without a service; building the panel creates one and leaves it with
    // the controller. The second panel then finds that one, which the address comparisons prove.
    ASSERT_NE (bare.getDocumentationService(), nullptr) << "the first panel gives the controller its holder";
    auto& holder = bare.getDocumentationService()->getDocumentationHolder();
    EXPECT_EQ (&first.preview().getHolder(), &holder);
    EXPECT_TRUE (holder.getForceCachedDataUse());

    MppPanel second (bare);
    EXPECT_EQ (&second.preview().getHolder(), &holder) << "panels share it";
}

TEST (MarkdownPreviewPanel, ServerAddressUpdatesOncePerAddress)
{
    VELMORA_SKIP_WITHOUT_DISPLAY(); // the updater is an alert window
    TestMainController mc;
    LoopbackDocServer server;
    // Only the hash file is served. With a content-hash of 0 the update can finish without a
    // content file; the next test uses 5 to have cache/content.dat requested.
    server.serve ("cache/hash.json", juce::String ("{\"content-hash\": 0, \"image-hash\": 0}"));
    DocAddressSettings settings;
    settings.setConnectivityChecks ({ server.baseUrl() + "cache/hash.json" });
    // Installed before a panel exists, so the panel uses this holder, with the settings and
    // listener given to it here, and doesn't create its own.
    auto& holder = mc.installService (std::make_unique<ProjectDocDatabaseHolder> (&mc));
    holder.setSettingsData (&settings.data);

    struct Listener : public MarkdownDatabaseHolder::ServerUpdateListener
    {
        void serverUpdateFinished (bool) override { ++finished; }
        std::atomic<int> finished { 0 };
    } listener;
    holder.addServerUpdateListener (&listener);

    // A word without a dot is no address, though the toolkit's test takes one of up to three
    // letters for a top-level domain.
    for (const auto* invalid : { R"("not an address")", R"("abc")", "5", R"("a:b")", R"("http://")" })
    {
        // The value is pasted in as raw JSON, so 5 arrives as a number and the others bring their
        // own quotes. Pumping afterwards gives an update that was started by mistake time to show
        // up in the requests.
        MppPanel p (mc, juce::String (R"({"Type": "MarkdownPanel", "ServerUpdateURL": )") + invalid + "}");
        pumpFor (200);
        EXPECT_TRUE (server.getRequests().isEmpty()) << invalid << ": an invalid address is ignored";
        EXPECT_EQ (holder.getBaseURL().toString (false), "") << invalid;
    }

    const auto json = R"({"Type": "MarkdownPanel", "ServerUpdateURL": ")" + server.baseUrl() + R"("})";
    MppPanel p (mc, json);
    ASSERT_TRUE (pumpUntil ([&] { return listener.finished == 1; }, (int) (20000 * timeBoundScale))) << "one fast update at the first show";
    EXPECT_EQ (holder.getBaseURL().toString (false), server.baseUrl());
    // The count after the first update is the baseline. Hiding and showing the panel, and making a
    // second one with the same address, must leave it unchanged.
    const auto requests = server.getRequests().size();

    p.panel->setVisible (false);
    p.panel->setVisible (true);
    MppPanel again (mc, json);
    pumpFor (300);
    EXPECT_EQ (server.getRequests().size(), requests) << "the same address starts nothing";
    EXPECT_EQ (listener.finished.load(), 1);
    // The listener was declared after the controller and dies before it, so it has to be taken out
    // of the holder first.
    holder.removeServerUpdateListener (&listener);
    holder.getCachedDocFolder().deleteRecursively();
}

// A host closes the editor, then the plug-in, while the first show's update still downloads.
TEST (MarkdownPreviewPanel, PanelAndControllerGoWhileTheUpdateRuns)
{
    VELMORA_SKIP_WITHOUT_DISPLAY(); // the updater is an alert window
    auto server = std::make_unique<LoopbackDocServer>();
    server->serve ("cache/hash.json", juce::String ("{\"content-hash\": 5, \"image-hash\": 0}"));
    server->serve ("cache/content.dat", juce::String ("a download that never ends"));
    server->stallPath ("cache/content.dat");
    DocAddressSettings settings;
    settings.setConnectivityChecks ({ server->baseUrl() + "cache/hash.json" });

    auto mc = std::make_unique<TestMainController>();
    auto& holder = mc->installService (std::make_unique<ProjectDocDatabaseHolder> (mc.get()));
    holder.setSettingsData (&settings.data);
    // Copied now, because the holder goes with the controller and the folder is still needed
    // afterwards.
    const auto folder = holder.getCachedDocFolder();

    auto p = std::make_unique<MppPanel> (*mc, R"({"Type": "MarkdownPanel", "ServerUpdateURL": ")" + server->baseUrl() + R"("})");
    // Waiting for this request makes sure the download is under way when the panel goes. Without
    // it the teardown could come before the update had asked for anything.
    ASSERT_TRUE (pumpUntil ([&] { return server->getRequests().contains ("cache/content.dat"); }, (int) (20000 * timeBoundScale)));

    // The order matters: panel, controller, then server. Deleting the server ends the stalled
    // download when panel and controller are already gone, and the last pump gives a late callback
    // the chance to run before the folder is checked.
    p.reset();
    pumpFor (100);
    mc.reset();
    server.reset(); // the stalled download ends now
    pumpFor (300);
    EXPECT_FALSE (folder.getChildFile ("hash.json").existsAsFile()) << "nothing written after the controller went";
    folder.deleteRecursively();
}

//==============================================================================
namespace
{
struct MppEditFixture
{
    MppEditFixture()
    {
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("velmora-edit-" + juce::Uuid().toString());
        folder.createDirectory();
        // juce::Time counts months from 0, so the 1 is February and the template shows month 02.
        preview.currentTime = [] { return juce::Time (2026, 1, 5, 10, 30); };
        preview.authorName = "Ana";
    }

    ~MppEditFixture() { folder.deleteRecursively(); }

    juce::File folder;
    TestMainController mc;
    // Members are built in the order they are declared: the holder needs the controller and the
    // preview needs the holder, so keep this order.
    ProjectDocDatabaseHolder holder { &mc };
    MarkdownPreview preview { holder };
};

// The expected text of a new page, character for character, including the two spaces at line ends.
// A change to the page template has to be made here as well.
juce::String mppTemplate (const juce::String& title, const juce::String& summary)
{
    return "---\nkeywords: " + title + "\nsummary:  " + summary + "\nauthor:   Ana\nmodified: 05.02.2026\n---\n  \n"
                                                                  "![warning](/images/icon_warning:64px)  \n"
                                                                  "> Oops, this document has not been created yet. Luckily, you can help out. If you want to learn how to "
                                                                  "contribute to the documentation, please visit [this site](glossary/contributing#contributing) to learn more.  \n";
}
} // namespace

TEST (MarkdownPreviewEditing, ContextMenuOffersTheToolsWhileEditing)
{
    MppEditFixture f;
    juce::Array<UserInteraction::MenuItem> items;
    f.preview.addContextMenuItems (items);
    ASSERT_EQ (items.size(), 1);
    EXPECT_EQ (items[0].id, 1002);

    f.preview.editingEnabled = true;
    items.clear();
    f.preview.addContextMenuItems (items);
    juce::StringArray shown;
    for (const auto& i : items)
        shown.add (juce::String (i.id) + " " + i.text);

    // Checks ids, texts and order together. The entry with id 0 stands as a heading above the
    // editing tools.
    EXPECT_EQ (shown, juce::StringArray ({ "1002 Copy link", "0 Editing Tools", "1000 Edit this page in new editor tab", "1001 Create markdown formatted link", "1003 Show file", "1004 Debug current content" }));

    ScriptedUserInteraction ui;
    const MarkdownLink page (f.folder, "/my-page");
    EXPECT_TRUE (f.preview.performContextMenuAction (1001, page));
    EXPECT_EQ (ui.clipboard, page.toString (MarkdownLink::FormattedLinkMarkdown));

    // "Show file": the link's folder, else its page file, else nothing.
    EXPECT_TRUE (f.preview.performContextMenuAction (1003, page));
    // The action counts as handled even when there is nothing to reveal. The next steps add the
    // page file and then the folder, and the folder wins although the file is still there.
    EXPECT_TRUE (ui.revealedFiles.isEmpty());
    f.folder.getChildFile ("my-page.md").replaceWithText ("Text");
    f.preview.performContextMenuAction (1003, page);
    ASSERT_EQ (ui.revealedFiles.size(), 1);
    EXPECT_EQ (ui.revealedFiles[0], f.folder.getChildFile ("my-page.md"));
    f.folder.getChildFile ("my-page").createDirectory();
    f.preview.performContextMenuAction (1003, page);
    ASSERT_EQ (ui.revealedFiles.size(), 2);
    EXPECT_EQ (ui.revealedFiles[1], f.folder.getChildFile ("my-page"));

    EXPECT_TRUE (f.preview.performContextMenuAction (1004, page));
    EXPECT_TRUE (ui.requests.empty()) << "the current text needs no file";
    EXPECT_FALSE (f.preview.performContextMenuAction (999, page));
}

TEST (MarkdownPreviewEditing, NewPagesComeFromTheTemplate)
{
    MppEditFixture f;
    const auto sub = f.folder.getChildFile ("my-folder");

    // A Readme takes its title from the folder, so my-folder becomes My Folder. The other page
    // uses its own name as it is, and its empty summary is replaced by a prompt.
    const auto readme = f.preview.createNewMarkdownFile (sub, "Readme", "About it.");
    EXPECT_EQ (readme, sub.getChildFile ("Readme.md"));
    EXPECT_EQ (readme.loadFileAsString(), mppTemplate ("My Folder", "About it."));

    const auto page = f.preview.createNewMarkdownFile (sub, "intro", "");
    EXPECT_EQ (page.loadFileAsString(), mppTemplate ("intro", "[Enter summary]"));

    page.replaceWithText ("Mine.");
    EXPECT_EQ (f.preview.createNewMarkdownFile (sub, "intro", "Other."), page);
    EXPECT_EQ (page.loadFileAsString(), "Mine.") << "an existing file comes back unchanged";
}

// A page name comes from a link in a page: it must not reach outside its folder, and a write a
// full disk cuts short must leave no page behind (an existing page is never written again).
TEST (MarkdownPreviewEditing, NewPagesStayInTheirFolderAndAreWrittenWhole)
{
    MppEditFixture f;
    const auto sub = f.folder.getChildFile ("inner");

    // The names step out of the folder, contain a separator, are empty or absolute, or at 5000
    // characters are longer than common file systems allow.
    for (const auto& name : { juce::String ("../escaped"), juce::String ("a/b"), juce::String ("../.."), juce::String(),
                              f.folder.getChildFile ("absolute").getFullPathName(), juce::String::repeatedString ("n", 5000) })
    {
        SCOPED_TRACE (name.substring (0, 60));
        EXPECT_EQ (f.preview.createNewMarkdownFile (sub, name, "d"), juce::File());
    }

    // Searches the whole temporary folder and not just inner, because a file made for ../escaped
    // would land one level up.
    for (const auto& file : f.folder.findChildFiles (juce::File::findFiles, true, "*"))
        ADD_FAILURE() << "written: " << file.getFullPathName();

    {
        // The header lines alone take 70 bytes for this title and summary, so a limit of 64 cuts
        // the write short. The limit ends with the block, which lets the later attempt with the
        // same name succeed.
        ScopedFileSizeLimit full (64);
        EXPECT_EQ (f.preview.createNewMarkdownFile (sub, "full", "d"), juce::File()) << "a cut-short page is a failure";
    }

    EXPECT_TRUE (sub.findChildFiles (juce::File::findFiles, true, "*").isEmpty()) << "no half page, no temporary file";
    const auto page = f.preview.createNewMarkdownFile (sub, "full", "d");
    EXPECT_EQ (page.loadFileAsString(), mppTemplate ("full", "d")) << "the next try writes the template";

    ScriptedUserInteraction ui;
    ui.thenOk();
    f.preview.rootDirectory = f.folder;
    ScopedFileSizeLimit full (64);
    EXPECT_EQ (f.preview.editCurrentPage (MarkdownLink (f.folder, "/inner/other"), false), juce::File());
    // The two requests are the question whether to create the page, answered with OK by the
    // script, and the message about the failed write.
    ASSERT_EQ (ui.requests.size(), 2u);
    EXPECT_EQ (ui.requests[1].title, "File not found") << "the failure is told";
}

TEST (MarkdownPreviewEditing, EditingAMissingPageAsksToCreateIt)
{
    MppEditFixture f;
    f.preview.rootDirectory = f.folder;
    const MarkdownLink link (f.folder, "/guide/start");
    const auto expected = link.getMarkdownFile (f.folder);

    {
        ScriptedUserInteraction ui;
        ui.thenCancel();
        EXPECT_EQ (f.preview.editCurrentPage (link, false), juce::File());
        ASSERT_EQ (ui.requests.size(), 1u);
        EXPECT_EQ (ui.requests[0].title, "No file found");
        EXPECT_EQ (ui.requests[0].message, "Do you want to create the file " + expected.getFullPathName());
        EXPECT_EQ (ui.requests[0].iconKind, 2);
        EXPECT_FALSE (expected.exists()) << "a cancelled dialog changes nothing";
    }

    {
        ScriptedUserInteraction ui;
        ui.thenOk();
        EXPECT_EQ (f.preview.editCurrentPage (link, false), expected);
        EXPECT_EQ (expected.loadFileAsString(), mppTemplate (expected.getFileNameWithoutExtension(), "Please enter a brief description."));
        EXPECT_EQ (ui.requests.size(), 1u);
    }

    {
        ScriptedUserInteraction ui;
        EXPECT_EQ (f.preview.editCurrentPage (link, false), expected) << "an existing page asks nothing";
        EXPECT_TRUE (ui.requests.empty());
    }

    {
        // The page's folder is a file: the page cannot be created.
        const MarkdownLink blocked (f.folder, "/blocked/page");
        f.folder.getChildFile ("blocked").replaceWithText ("in the way");
        ScriptedUserInteraction ui;
        ui.thenOk();
        EXPECT_EQ (f.preview.editCurrentPage (blocked, false), juce::File());
        ASSERT_EQ (ui.requests.size(), 2u);
        EXPECT_EQ (ui.requests[1].title, "File not found");
        EXPECT_EQ (ui.requests[1].message, "The file for the URL " + blocked.toString (MarkdownLink::Everything) + " wasn't found.");
        EXPECT_EQ (ui.requests[1].iconKind, 0);
    }
}

TEST (NodeCommentRenderer, CommentsAreMarkdownPagesInTheNodesColour)
{
    NodeCommentRenderer r;
    const auto oneLine = r.layout ("A comment.", juce::Colour (0xff112233), 300.0f);
    EXPECT_GT (oneLine, 0.0f);
    EXPECT_EQ (r.getRenderer().getStyleData().fontSize, 15.0f);
    EXPECT_EQ (r.getRenderer().getStyleData().textColour, juce::Colour (0xff112233));
    EXPECT_GT (r.layout (juce::String::repeatedString ("A longer comment. ", 20), juce::Colour (0xff112233), 300.0f), oneLine) << "a longer text takes more lines";

    // A width from a node's tree of any value lays the comment out in finite room.
    for (const auto width : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -5.0f, 0.0f, 1.0e9f })
    {
        // NaN fails comparisons, so a check for a width below 0 lets it through, and it has to be
        // caught separately. The same goes for the returned height, which is why isfinite() is
        // asked as well.
        const auto height = r.layout ("A comment with a few words.", juce::Colour (0xff112233), width);
        EXPECT_TRUE (std::isfinite (height) && height >= 0.0f) << width << ": " << height;
    }

    // Changes the colour without being given a width, and the font size of 15 stays as it was.
    r.setTextColour ("A comment.", juce::Colour (0xff445566));
    EXPECT_EQ (r.getRenderer().getStyleData().textColour, juce::Colour (0xff445566));
    EXPECT_EQ (r.getRenderer().getStyleData().fontSize, 15.0f);
}
