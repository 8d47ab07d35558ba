/*
 * Drives the documentation browser as a user would, through mouse events, keys, button clicks and
 * popup searches, over pages and trees kept in memory. A holder supplies the data; the browser
 * fixture rebuilds the holder's database, puts a preview over it into a host window and lays it
 * out. Tree rebuilds and triggered clicks arrive as posted messages, so a test has to dispatch
 * messages before it checks their outcome. Menus, choosers and dialogs are answered by a scripted
 * interaction, whose answers must be queued before the action that asks. The holder has to outlive
 * the browsers built on it.
 */
#include "core/controller/TovelSettingsData.h"
#include "markdown/DocUpdater.h"
#include "markdown/MarkdownElements.h"
#include "markdown/MarkdownPreview.h"
#include "support/DesktopWindows.h"
#include "support/MessageThread.h"
#include "support/ScriptedUserInteraction.h"
#include "support/TimeBounds.h"
#include "ui/tiles/FloatingTile.h"
#include "ui/tiles/FloatingTileContainer.h"
#include "ui/widgets/ModalBaseWindow.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace tovel;
using namespace velmora::test;

namespace
{
using MdpItem = MarkdownDataBase::Item;
using MdpSearchResults = MarkdownPreview::Topbar::SearchResults;

juce::File mdpTempFolder()
{
    // The random name gives each holder a folder of its own, so two holders alive in one test
    // neither share files nor delete each other's.
    auto f = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("velmora-preview-" + juce::Uuid().toString());
    f.createDirectory();
    return f;
}

/** Pages from a table of url -> text. */
struct MdpPageTable : public MarkdownParser::LinkResolver
{
    explicit MdpPageTable (const juce::StringPairArray& p) : pages (p) {}

    // Looks the page up without its anchor, so "/guide/long#far-section" finds the text of
    // "/guide/long". An address that is not in the table gives an empty string.
    juce::String getContent (const MarkdownLink& url) override { return pages[url.toString (MarkdownLink::UrlWithoutAnchor)]; }
    // The clone carries its own copy of the table and does not depend on the life of the resolver
    // it came from. It is allocated here and handed to the caller.
    LinkResolver* clone (MarkdownParser*) const override { return new MdpPageTable (pages); }
    juce::Identifier getId() const override { return "PageTable"; }
    int getPriority() const override { return 5; }

    juce::StringPairArray pages;
};

struct MdpFixedTree : public MarkdownDataBase::ItemGeneratorBase
{
    // Takes a function rather than a finished item, so each createRootItem call makes a new tree
    // from the state the test has set by then.
    MdpFixedTree (const juce::File& root, std::function<MdpItem()> f) : ItemGeneratorBase (root, juce::Colours::white), make (std::move (f)) {}
    MdpItem createRootItem (MarkdownDataBase&) override { return make(); }
    std::function<MdpItem()> make;
};

/** A holder whose tree and pages the test writes; its repository folder exists unless told. */
struct MdpHolder : public MarkdownDatabaseHolder
{
    MdpHolder() { db.createFooter = false; }
    // Also removes what a test has put below the folder, such as the checkout folders of the edit
    // tests.
    ~MdpHolder() override { base.deleteRecursively(); }

    // Hands over a copy of the table as it stands at this call. Pages set afterwards do not reach
    // that processor, so tests fill the table before they make a browser.
    void registerContentProcessor (MarkdownContentProcessor* p) override { p->addLinkResolver (new MdpPageTable (pages)); }
    void registerItemGenerators() override
    {
        // Reads the list at each call, one generator per function. A test can therefore replace
        // the trees and call rebuildDatabase to get a different table of contents.
        for (auto& f : trees)
            addItemGenerator (new MdpFixedTree (root(), f));
    }
    juce::File getCachedDocFolder() const override { return base.getChildFile ("cache"); }
    // Without a repository this names a subfolder that nothing here creates. The base folder
    // itself still exists, so a test can place the folders to choose from in it.
    juce::File getDatabaseRootDirectory() const override { return withRepository ? base : base.getChildFile ("no-repository"); }
    juce::File root() const { return getDatabaseRootDirectory(); }

    juce::File base = mdpTempFolder();
    bool withRepository = true;
    juce::StringPairArray pages;
    std::vector<std::function<MdpItem()>> trees;
};

// Builds one item with its children copied in. The keyword falls back to the title:
// "/guide/second" with "Second" gets the keyword "Second" and the description "About Second". Pass
// a keyword where the search has to match something other than the title.
MdpItem mdpItem (const juce::File& root, const juce::String& url, const juce::String& toc, std::vector<MdpItem> children = {}, const juce::String& keyword = {})
{
    MdpItem i;
    i.url = MarkdownLink (root, url);
    i.tocString = toc;
    i.keywords.add (keyword.isEmpty() ? toc : keyword);
    i.description = "About " + toc;

    for (auto& c : children)
        i.addChild (c);

    return i;
}

/** The editor's window: dialogs are shown inside it. */
struct MdpDialogHost : public juce::Component,
                       public ModalBaseWindow
{
};

/** A browser over a holder, laid out at a size, its tree built. */
struct MdpBrowser
{
    /** onDesktop: in a window of its own, so the search field's editor can hold the focus. */
    explicit MdpBrowser (MdpHolder& h, int w = 1200, int height = 800, bool onDesktop = false) : holder (h)
    {
        // The database is built before the preview exists, so the tree rebuild that the preview
        // posts while it is made already finds data.
        holder.rebuildDatabase();

        // Held by pointer so that the destructor can delete the preview at a chosen moment, before
        // the host goes.
        preview = std::make_unique<MarkdownPreview> (holder);
        host.setSize (w, height);
        host.addAndMakeVisible (*preview);
        preview->setBounds (0, 0, w, height);

        if (onDesktop)
        {
            host.addToDesktop (0);
            host.setVisible (true);
            host.toFront (true);
            // A new window may not be showing as soon as it is asked for, and a component that is
            // not showing cannot take the keyboard focus.
            pumpUntil ([this] { return host.isShowing(); });
        }

        // Delivers the preview's posted tree rebuild. Without it the tree would have no root item
        // when the test begins.
        dispatchPendingMessages();
    }

    // Waits for a running dialog first, then deletes the preview while its parent window and the
    // holder still exist, and lastly delivers what was still posted, so that it does not run into
    // the next test.
    ~MdpBrowser()
    {
        // A fast updater started by a test runs until its crawl is over.
        EXPECT_TRUE (pumpUntil ([this] { return host.getModalComponent() == nullptr; }, (int) (20000 * timeBoundScale)));
        preview.reset();
        if (host.isOnDesktop())
            host.removeFromDesktop();
        dispatchPendingMessages();
    }

    MarkdownPreview& operator*() { return *preview; }
    MarkdownPreview* operator->() { return preview.get(); }
    MarkdownRenderer& renderer() { return preview->getRenderer(); }
    MarkdownPreview::InternalComponent& page() { return preview->getInternalComponent(); }
    MarkdownPreview::Topbar& bar() { return preview->getTopbar(); }
    MarkdownPreview::MarkdownDatabaseTreeview& toc() { return preview->getToc(); }

    // Roots the address at the holder's folder, as the tree's own links are, so that the page
    // shown can be found among the tree's items.
    void show (const juce::String& url) { renderer().gotoLink (MarkdownLink (holder.root(), url)); }

    void layout (int options)
    {
        // Writing the options changes nothing on screen by itself; the resized call applies them.
        preview->viewOptions = options;
        preview->resized();
    }

    /** Opens the popup as showing the field's editor does. The tests share one display, where
        another process's window can take the keyboard focus at any time and the field's editor
        closes when it loses it: only TheFieldsEditorOpensThePopupAndFeedsIt uses the editor. */
    MdpSearchResults* openSearch()
    {
        // Returns the popup that showPopup made. The pointer is good until the popup is closed,
        // which Return, Escape and closeSearchResults do.
        bar().showPopup();
        return bar().getSearchResults();
    }

    /** Tells the bar the field now holds text, as the editor does on every key. */
    void type (const juce::String& text)
    {
        // The false keeps the editor from sending its own change message, so the bar is told
        // exactly once, by the next call.
        field.setText (text, false);
        bar().textEditorTextChanged (field);
    }

    /** Types into the field and runs the search now. */
    MdpSearchResults* search (const juce::String& text)
    {
        // Reuses an open popup, so that successive searches in a test run against the same one and
        // show what is left over from the search before.
        auto* popup = bar().getSearchResults();

        if (popup == nullptr)
            popup = openSearch();

        type (text);
        bar().searchBar.setText (text, juce::dontSendNotification); // what Return reads without an editor
        // Runs the search at once instead of waiting for the 200 ms timer that typing has started.
        popup->timerCallback();
        return popup;
    }

    // Held by reference: declare the holder before the browser, so that it is destroyed after it.
    MdpHolder& holder;
    MdpDialogHost host;
    std::unique_ptr<MarkdownPreview> preview;
    // Stands in for the search bar's own editor. It is not part of any window, so the keyboard
    // focus plays no role.
    juce::TextEditor field;
};

// Makes a single click event in the component's own coordinates. A drag or a release must also be
// given the position where the button went down, since the default is the component's corner.
juce::MouseEvent mdpMouse (juce::Component& c, juce::Point<float> position, juce::ModifierKeys mods, juce::Point<float> downPosition = {})
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), position, mods, juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, downPosition, now, 1, false };
}

juce::MouseWheelDetails mdpWheelBy (float deltaY)
{
    // The other fields have no defaults to rely on, so each one is filled in. A positive deltaY is
    // a turn upwards, which zooms in when the command key is held.
    juce::MouseWheelDetails w;
    w.deltaX = 0.0f;
    w.deltaY = deltaY;
    w.isReversed = false;
    w.isSmooth = false;
    w.isInertial = false;
    return w;
}

const auto mdpLeftButton = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
const auto mdpRightButton = juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier);
// The command modifier is Ctrl on Windows and Linux and the Command key on macOS, so the tests
// hold on each of them.
const auto mdpCtrl = juce::ModifierKeys (juce::ModifierKeys::commandModifier);

/** A guide folder with three pages, one with sections, and a long page. */
void mdpGuide (MdpHolder& h)
{
    h.pages.set ("/guide", "# Guide\n\nThe guide.\n");
    h.pages.set ("/guide/first", "# First\n\nFirst page text.\n\n## Section A\n\nSome text.\n\n## Section B\n\nMore text.\n");
    h.pages.set ("/guide/second", "# Second\n\nSecond page text.\n");

    // Eighty paragraphs come before the section and forty after it. The section therefore starts
    // well below the first screen, and the page can still be scrolled until the section fills the
    // view.
    juce::String longPage ("# Long\n\n");
    for (int i = 0; i < 80; ++i)
        longPage << "Paragraph " << i << " of a long page.\n\n";
    longPage << "## Far Section\n\n";
    for (int i = 0; i < 40; ++i)
        longPage << "After " << i << ".\n\n";
    h.pages.set ("/guide/long", longPage);
    // The same text at a second address, without a tree item. Going from one to the other changes
    // the page but not its height, so a scroll position stays valid across the change.
    h.pages.set ("/guide/long2", longPage);

    // The root is asked when the tree is made, not when this function is stored. A test may thus
    // switch the repository off before or after it calls mdpGuide.
    h.trees.push_back ([&h] {
        const auto r = h.root();
        auto first = mdpItem (r, "/guide/first", "First", { mdpItem (r, "/guide/first#section-a", "Section A"), mdpItem (r, "/guide/first#section-b", "Section B") });
        // An item with an empty title, which the table of contents is expected to leave out.
        auto hidden = mdpItem (r, "/guide/hidden", "");
        return mdpItem (r, "/guide", "Guide", { first, mdpItem (r, "/guide/second", "Second"), mdpItem (r, "/guide/long", "Long", { mdpItem (r, "/guide/long#far-section", "Far Section") }), hidden });
    });
}

// Lists the titles of the direct sub-items in their order. A closed branch may have none, because
// closing deletes them.
juce::StringArray mdpSubTitles (juce::TreeViewItem& i)
{
    juce::StringArray s;
    for (int n = 0; n < i.getNumSubItems(); ++n)
        if (auto* sub = dynamic_cast<MarkdownPreview::MarkdownDatabaseTreeview::Item*> (i.getSubItem (n)))
            s.add (sub->item.tocString);
    return s;
}

// Gives null when nothing is selected, since the cast of a null item is null. Tests check that
// before they use the item.
MarkdownPreview::MarkdownDatabaseTreeview::Item* mdpSelectedTocItem (MdpBrowser& b)
{
    return dynamic_cast<MarkdownPreview::MarkdownDatabaseTreeview::Item*> (b.toc().getTree().getSelectedItem (0));
}
} // namespace

//==============================================================================
TEST (MarkdownPreview, LayoutFollowsTheViewOptions)
{
    struct Case
    {
        const char* name;
        // A fixWidth of -1 leaves the tree's width to its items; a positive value sets it.
        int options, width, fixWidth;
        bool topbar;
        int tocWidth; // 0: hidden
        juce::Rectangle<int> viewport;
        int pageWidth;
    };

    // The thickness is asked of a viewport instead of written down, since it depends on the look
    // and feel in use.
    const int scrollBar = juce::Viewport().getScrollBarThickness();

    // The numbers follow from the margins. With everything shown, the viewport starts at 300 + 32
    // = 332 across and 46 + 16 = 62 down, and it ends 16 before the right and lower edges: 1200 -
    // 332 - 16 = 852 by 800 - 62 - 16 = 722. The page is 800 wide in the viewports from 852 to
    // 1200; at 500 it takes what the scroll bar leaves.
    const Case cases[] = {
        { "everything", 255, 1200, -1, true, 300, { 332, 62, 852, 722 }, 800 },
        { "no top bar", 255 & ~0x80, 1200, -1, false, 300, { 332, 16, 852, 768 }, 800 },
        { "no tree", 255 & ~0x40, 1200, -1, true, 0, { 32, 62, 1152, 722 }, 800 },
        { "a viewport 1200 wide", 0x80, 1248, -1, true, 0, { 32, 62, 1200, 722 }, 800 },
        { "a narrow viewport", 0x80, 548, -1, true, 0, { 32, 62, 500, 722 }, 500 - scrollBar },
        { "a fixed width wins", 255, 1200, 200, true, 200, { 232, 62, 952, 722 }, 800 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MdpHolder holder;
        mdpGuide (holder);
        MdpBrowser b (holder, c.width, 800);
        // Set after the constructor's first layout, so it takes effect with the layout call that
        // follows.
        b.toc().fixWidth = c.fixWidth;
        b.layout (c.options);

        // For the row without a top bar this accepts a bar that is hidden or one that has not the
        // height of 46.
        EXPECT_EQ (b.bar().isVisible() && b.bar().getHeight() == 46, c.topbar) << "the top bar takes 46";
        if ((c.options & 0x40) != 0)
        {
            // Checked only where the tree's option is set. The 0 in the other rows marks a hidden
            // tree and says nothing of the width it keeps.
            EXPECT_EQ (b.toc().getWidth(), c.tocWidth);
        }
        // The position as well as the size is compared, so a margin moved from one side to the
        // other is noticed.
        EXPECT_EQ (b->getViewport().getBounds(), c.viewport);
        EXPECT_EQ (b.page().getWidth(), c.pageWidth);
    }
}

// The tree is as wide as its root item asks, but at least 300. Both sides of that limit are tried,
// first with a short title and then with a long one.
TEST (MarkdownPreview, TreeWidthGrowsWithTheWidestItem)
{
    MdpHolder holder;
    holder.pages.set ("/a", "Text.\n");
    juce::String longTitle;
    holder.trees.push_back ([&] { return mdpItem (holder.root(), "/a", "Short"); });
    MdpBrowser b (holder);

    auto* root = b.toc().getRootItem();
    ASSERT_NE (root, nullptr);
    // If the short title already needed 300 or more, the next check would not show the lower limit
    // at work.
    ASSERT_LT (root->getItemWidth(), 300);
    b.layout (255);
    EXPECT_EQ (b.toc().getWidth(), 300) << "a narrower root gives the least width";

    // Replacing the trees has no effect until the database is rebuilt and the posted tree rebuild
    // has been delivered.
    holder.trees = { [&] { return mdpItem (holder.root(), "/a", "A table of contents title long enough to need more than three hundred"); } };
    holder.rebuildDatabase();
    dispatchPendingMessages();
    // Fetched anew, because the rebuild deletes the old items and the earlier pointer with them.
    root = b.toc().getRootItem();
    const int wide = root->getItemWidth();
    ASSERT_GT (wide, 300);
    // The wider title is applied by this layout; the width is read at layout time.
    b.layout (255);
    EXPECT_EQ (b.toc().getWidth(), wide);
}

TEST (MarkdownPreview, FailedParsePaintsItsMessageAndMissingCacheHidesThePage)
{
    MdpHolder holder;
    mdpGuide (holder);
    MdpBrowser b (holder, 800, 600);
    b.layout (0x80);
    b.show ("/guide/first");
    EXPECT_TRUE (b->getViewport().isVisible());

    // Calls the parser's callback directly with a failure, so the test does not depend on a
    // particular broken text or on the parser's wording.
    b.page().markdownWasParsed (juce::Result::fail ("Broken page"));
    EXPECT_EQ (b.page().errorMessage, "Broken page");

    // The message is centred in the part of the page that can be seen, not in the whole page, so
    // this area is the one to photograph.
    const auto visible = b->getViewport().getLastVisibleArea();
    ASSERT_FALSE (visible.isEmpty());
    // The picture's origin is the corner of the visible area. The centre of the text can therefore
    // be compared with the centre of the image without any offset.
    auto image = b.page().createComponentSnapshot (visible, false, 1.0f);

    // White text centred in the visible area.
    juce::Rectangle<int> white;
    // Grows a box around all pixels brighter than 0.9. The 3 pixels of tolerance below allow for
    // letters that do not fill their line evenly, and a height under 30 shows that the text stands
    // on one line.
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getBrightness() > 0.9f)
                white = white.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : white.getUnion ({ x, y, 1, 1 });
    ASSERT_FALSE (white.isEmpty());
    EXPECT_NEAR (white.getCentreX(), image.getWidth() / 2, 3);
    EXPECT_NEAR (white.getCentreY(), image.getHeight() / 2, 3);
    EXPECT_LT (white.getHeight(), 30);

    // Opens another page, so that a real parse replaces the result that was passed in by hand.
    b.show ("/guide/second");
    EXPECT_TRUE (b.page().errorMessage.isEmpty()) << "the next good parse clears it";

    // A second holder has its own folder and database, so the first browser is not affected.
    MdpHolder missing;
    missing.withRepository = false; // cached data is used, and there is none
    mdpGuide (missing);
    MdpBrowser m (missing, 800, 600);
    // Makes sure that the holder really found no cached data; otherwise the hidden page below
    // would have another cause.
    ASSERT_TRUE (missing.getDatabase().cachedDataMissing);
    m.show ("/guide/first");
    EXPECT_FALSE (m->getViewport().isVisible());
    EXPECT_TRUE (m.bar().isVisible());
}

// With the command key held, the wheel changes the font size and leaves the scrolling alone;
// without it, the reverse.
TEST (MarkdownPreview, CtrlWheelZoomsWithinItsRangeAndAPlainWheelScrolls)
{
    struct Case
    {
        float start, delta, expected;
    };

    // The size moves by one whole point in the direction of the wheel, however far it turned: 25
    // with -0.5 gives 24. It stays between 17 and 30, so a step down from 17 and a step up from 30
    // change nothing.
    const Case cases[] = { { 18.0f, 1.0f, 19.0f }, { 18.0f, -1.0f, 17.0f }, { 30.0f, 1.0f, 30.0f }, { 17.0f, -1.0f, 17.0f }, { 25.0f, -0.5f, 24.0f } };

    MdpHolder holder;
    mdpGuide (holder);
    MdpBrowser b (holder, 800, 400);
    b.show ("/guide/long");

    for (const auto& c : cases)
    {
        // Each row sets its own start, so the rows do not depend on one another or on their order.
        b.page().styleData.fontSize = c.start;
        b.page().mouseWheelMove (mdpMouse (b.page(), { 10.0f, 10.0f }, mdpCtrl), mdpWheelBy (c.delta));
        // Exact comparison is right here, since whole numbers of this size have exact float
        // values.
        EXPECT_EQ (b.page().styleData.fontSize, c.expected) << c.start << " " << c.delta;
        EXPECT_EQ (b.renderer().getStyleData().fontSize, c.expected) << "the renderer gets the style";
    }

    // Back to a known size. As the field is written directly, applyStyle and resized are called by
    // hand to bring the renderer and the page's height in line with it.
    b.page().styleData.fontSize = 18.0f;
    b.page().applyStyle();
    b->resized();
    // A page no higher than its viewport could not scroll, and the last check would fail for the
    // wrong reason.
    ASSERT_GT (b.page().getHeight(), b->getViewport().getHeight());
    // From the very top, any position above 0 later on must come from the wheel.
    b->getViewport().setViewPosition (0, 0);
    b.page().mouseWheelMove (mdpMouse (b.page(), { 10.0f, 10.0f }, {}), mdpWheelBy (-0.5f));
    EXPECT_EQ (b.page().styleData.fontSize, 18.0f);
    EXPECT_GT (b->getViewport().getViewPositionY(), 0) << "a plain wheel scrolls the page";
}

TEST (MarkdownPreview, CtrlCCopiesTheSelectedElements)
{
    MdpHolder holder;
    holder.pages.set ("/p", "First paragraph.\n\nSecond paragraph.\n\nThird paragraph.\n");
    holder.trees.push_back ([&] { return mdpItem (holder.root(), "/p", "P"); });
    MdpBrowser b (holder, 800, 600);
    b.show ("/p");
    // The test reads elements 0 to 2 below, so it stops here if the text was split otherwise.
    ASSERT_EQ (b.renderer().getElements().size(), 3);

    // Collects what is copied, so the checks read its record and not the desktop's clipboard.
    ScriptedUserInteraction ui;
    const juce::KeyPress copy ('C', mdpCtrl, 0);

    // The key counts as handled even when there is nothing to copy.
    EXPECT_TRUE (b->keyPressed (copy));
    EXPECT_TRUE (ui.clipboardTexts.isEmpty()) << "nothing selected leaves the clipboard alone";

    // A drag over the first two paragraphs selects them.
    auto& elements = b.renderer().getElements();
    // The second paragraph starts below the first one's top margin and height and its own top
    // margin. Ending the drag 2 pixels further down touches it but does not reach the third. The
    // heights come from the layout done when the page was shown.
    const float secondTop = (float) elements[0]->getTopMargin() + elements[0]->lastHeight + (float) elements[1]->getTopMargin();
    b.page().mouseDown (mdpMouse (b.page(), { 5.0f, 2.0f }, mdpLeftButton, { 5.0f, 2.0f }));
    // The event repeats the position of the press, since the selection spans from there to the
    // current point.
    b.page().mouseDrag (mdpMouse (b.page(), { 300.0f, secondTop + 2.0f }, mdpLeftButton, { 5.0f, 2.0f }));
    EXPECT_TRUE (elements[0]->selected && elements[1]->selected && ! elements[2]->selected);
    EXPECT_FALSE (b.page().selectionArea.isEmpty());

    EXPECT_TRUE (b->keyPressed (copy));
    ASSERT_EQ (ui.clipboardTexts.size(), 1);
    // Each selected element adds its text and a line break, in page order, also after the last
    // one.
    EXPECT_EQ (ui.clipboard, elements[0]->getTextToCopy() + "\n" + elements[1]->getTextToCopy() + "\n");
    EXPECT_TRUE (ui.clipboard.startsWith ("First paragraph."));
    EXPECT_FALSE (b->keyPressed (juce::KeyPress ('C', {}, 0))) << "only with the command key";
}

TEST (MarkdownPreview, DragModeSelectsNothing)
{
    MdpHolder holder;
    mdpGuide (holder);
    MdpBrowser b (holder, 800, 400);
    b.show ("/guide/long");

    EXPECT_TRUE (b.page().enableSelect);
    // A triggered click is only posted, so messages have to be dispatched before its effect can be
    // seen.
    b.bar().selectButton.triggerClick();
    dispatchPendingMessages();
    EXPECT_TRUE (b.page().enableSelect) << "the first click keeps select mode";
    b.bar().selectButton.triggerClick();
    dispatchPendingMessages();
    // From here on a drag should scroll. The test stops if the mode was not reached, as the rest
    // would then try select mode.
    ASSERT_FALSE (b.page().enableSelect);
    EXPECT_EQ (b->getViewport().getScrollOnDragMode(), juce::Viewport::ScrollOnDragMode::all) << "a drag scrolls";

    // A drag across several paragraphs, of the kind that selects elements while select mode is on.
    b.page().mouseDown (mdpMouse (b.page(), { 5.0f, 2.0f }, mdpLeftButton, { 5.0f, 2.0f }));
    b.page().mouseDrag (mdpMouse (b.page(), { 300.0f, 300.0f }, mdpLeftButton, { 5.0f, 2.0f }));
    EXPECT_TRUE (b.page().selectionArea.isEmpty());
    for (auto* e : b.renderer().getElements())
        EXPECT_FALSE (e->selected);
}

// Opening a plain address puts the view at the top. An address with an anchor leaves the position
// as it is, so that a jump to the section is not overruled.
TEST (MarkdownPreview, AnAnchoredPageIsNotScrolledToTheTop)
{
    MdpHolder holder;
    mdpGuide (holder);
    MdpBrowser b (holder, 800, 400);
    b.show ("/guide/long");
    b->getViewport().setViewPosition (0, 300);
    // Confirms that the page is long enough for this position; the viewport would otherwise have
    // limited it to a smaller one.
    ASSERT_EQ (b->getViewport().getViewPositionY(), 300);

    // Goes to the twin page, which is equally long. A position of 300 afterwards cannot be the
    // result of a shorter page.
    b.show ("/guide/long2#far-section");
    ASSERT_EQ (b.renderer().lastLink.toString (MarkdownLink::UrlFull), "/guide/long2#far-section");
    EXPECT_EQ (b->getViewport().getViewPositionY(), 300) << "the anchor decides, not the top";

    b.show ("/guide/long");
    EXPECT_EQ (b->getViewport().getViewPositionY(), 0);
}

TEST (MarkdownPreview, SideMouseButtonsWalkTheHistory)
{
    MdpHolder holder;
    mdpGuide (holder);
    MdpBrowser b (holder, 800, 400);
    b.show ("/guide/first");
    b.show ("/guide/second");

    // These are the flags under which the preview sees the side buttons; the checks below show
    // which one goes back and which one forward.
    const juce::ModifierKeys back (0x80), forward (0x100);
    b.page().mouseDown (mdpMouse (b.page(), { 5.0f, 5.0f }, back));
    EXPECT_EQ (b.renderer().lastLink.toString (MarkdownLink::UrlFull), "/guide/first");
    b.page().mouseDown (mdpMouse (b.page(), { 5.0f, 5.0f }, forward));
    EXPECT_EQ (b.renderer().lastLink.toString (MarkdownLink::UrlFull), "/guide/second");
    // The same press on the browser's own area, outside the page component, has to walk the same
    // history.
    b->mouseDown (mdpMouse (*b, { 5.0f, 5.0f }, back));
    EXPECT_EQ (b.renderer().lastLink.toString (MarkdownLink::UrlFull), "/guide/first") << "the browser itself too";

    // The top bar's buttons share that history: forward is possible here because the press before
    // went back.
    b.bar().forwardButton.triggerClick();
    dispatchPendingMessages();
    EXPECT_EQ (b.renderer().lastLink.toString (MarkdownLink::UrlFull), "/guide/second");
    b.bar().backButton.triggerClick();
    dispatchPendingMessages();
    EXPECT_EQ (b.renderer().lastLink.toString (MarkdownLink::UrlFull), "/guide/first");
}

TEST (MarkdownPreview, ALeftClickOnALinkFollowsIt)
{
    MdpHolder holder;
    mdpGuide (holder);
    holder.pages.set ("/links", "See [the second page](/guide/second) here.\n");
    MdpBrowser b (holder, 800, 400);
    b.show ("/links");

    ASSERT_FALSE (b.renderer().getElements().isEmpty());
    // With exactly one link, index 0 below is the link meant.
    ASSERT_EQ (b.renderer().getElements()[0]->hyperLinks.size(), 1);
    // The middle of the link's area, taken after layout, keeps the click on the link whatever font
    // is in use.
    const auto onLink = b.renderer().getElements()[0]->hyperLinks[0].area.getCentre();

    ScriptedUserInteraction ui;
    // The right click opens a menu; 0 is the result of a menu closed without a choice.
    ui.thenMenuItem (0);
    b.page().mouseDown (mdpMouse (b.page(), onLink, mdpRightButton, onLink));
    b.page().mouseUp (mdpMouse (b.page(), onLink, mdpRightButton, onLink));
    EXPECT_EQ (b.renderer().lastLink.toString (MarkdownLink::UrlFull), "/links") << "a right click follows nothing";

    // The button goes down on the link and comes up 300 pixels below it. The place of the release
    // decides, so nothing is followed.
    b.page().mouseUp (mdpMouse (b.page(), onLink + juce::Point<float> (0.0f, 300.0f), mdpLeftButton, onLink));
    EXPECT_EQ (b.renderer().lastLink.toString (MarkdownLink::UrlFull), "/links") << "no link under the release";

    b.page().mouseUp (mdpMouse (b.page(), onLink, mdpLeftButton, onLink));
    EXPECT_EQ (b.renderer().lastLink.toString (MarkdownLink::UrlFull), "/guide/second");
    // The link in the text names no folder. It has to get the browser's root, or it would not
    // equal the tree's links.
    EXPECT_EQ (b.renderer().lastLink.getRoot(), holder.root()) << "re-rooted at the browser's folder";
}

// A listener may be destroyed without being removed. The viewport's entry for it is noticed and
// dropped while it calls the others.
TEST (ViewportWithScrollCallback, ADeadListenerIsDroppedAtTheNextScroll)
{
    struct Counter : public ViewportWithScrollCallback::Listener
    {
        void scrolled (juce::Rectangle<int>) override { ++calls; }
        int calls = 0;
    };

    ViewportWithScrollCallback viewport;
    juce::Component content;
    content.setSize (100, 1000);
    // The false leaves the content in the test's ownership, as it lives on the stack.
    viewport.setViewedComponent (&content, false);
    viewport.setSize (100, 100);

    Counter alive;
    auto dying = std::make_unique<Counter>();
    // The dying listener is added first, so the walk meets the dead entry before it gets to the
    // live one.
    viewport.addScrollListener (dying.get());
    viewport.addScrollListener (&alive);
    // Destruction alone does not shorten the list: both entries are still held until the next
    // scroll.
    dying.reset();
    ASSERT_EQ (viewport.getNumHeldReferences(), 2);

    viewport.setViewPosition (0, 50);
    EXPECT_EQ (viewport.getNumHeldReferences(), 1);
    EXPECT_EQ (alive.calls, 1) << "the walk goes on past the dead one";
    EXPECT_EQ (viewport.getLastVisibleArea().getY(), 50);
}

TEST (MarkdownPreview, ContextMenusCopyTheLink)
{
    MdpHolder holder;
    mdpGuide (holder);
    MdpBrowser b (holder, 800, 400);
    b.show ("/guide/first");

    ScriptedUserInteraction ui;
    // The answer is queued first, because the menu is shown and answered within the mouseDown
    // call.
    ui.thenMenuItem (1002);
    b->mouseDown (mdpMouse (*b, { 5.0f, 5.0f }, mdpRightButton));
    // Outside the page the menu has a single entry, unlike the page's own menu below.
    ASSERT_EQ (ui.lastMenu.size(), 1);
    EXPECT_EQ (ui.lastMenu[0].id, 1002);
    EXPECT_EQ (ui.lastMenu[0].text, "Copy link");
    EXPECT_EQ (ui.clipboard, b.renderer().lastLink.toString (MarkdownLink::Everything));

    // The page's menu adds Back and Forward, and copies the section under the mouse.
    b.show ("/guide/long");
    ui.thenMenuItem (1002);
    // Five pixels above the end of the long page lies within its last section, so the copied link
    // must carry that section's anchor.
    const float far = (float) b.page().getHeight() - 5.0f;
    b.page().mouseDown (mdpMouse (b.page(), { 5.0f, far }, mdpRightButton));
    ASSERT_EQ (ui.lastMenu.size(), 3);
    EXPECT_EQ (ui.lastMenu[0].text, "Back");
    // The page shown before can be gone back to. No step back has been taken yet, so Forward is
    // disabled.
    EXPECT_TRUE (ui.lastMenu[0].enabled);
    EXPECT_EQ (ui.lastMenu[1].text, "Forward");
    EXPECT_FALSE (ui.lastMenu[1].enabled);
    EXPECT_EQ (ui.clipboard, "/guide/long#far-section");

    // An id that belongs to no entry is reported as not handled.
    EXPECT_FALSE (b->performContextMenuAction (7, b.renderer().lastLink));
    EXPECT_TRUE (ui.allAnswersUsed());
}

//==============================================================================
TEST (MarkdownPreviewTopbar, ViewOptionsChooseTheButtons)
{
    struct Case
    {
        int options;
        juce::StringArray shown;
        bool search;
    };

    // The names stand in the order of the button list in the loop, so the comparison also fails if
    // a button is missing or shown in excess. Select appears in each of these rows; the other
    // buttons depend on the options.
    const Case cases[] = {
        { 0x80, { "Night", "Select" }, false },
        { 255, { "TOC", "Back", "Forward", "Night", "Select", "Rebuild", "Edit" }, true },
        { 0x10 | 0x04, { "Night", "Select" }, true },
        { 0x02 | 0x08, { "Back", "Forward", "Select", "Rebuild", "Edit" }, false },
    };

    MdpHolder holder;
    mdpGuide (holder);
    MdpBrowser b (holder);
    auto& bar = b.bar();

    for (const auto& c : cases)
    {
        b->viewOptions = c.options;
        // The size is the same in each round, and a component does not lay itself out again when
        // its size is unchanged. Hence the explicit resized call.
        bar.setSize (1000, 46);
        bar.resized();

        juce::StringArray shown;
        // The list holds pointers to the bar's own buttons; their component names are what the
        // table above compares.
        for (auto* button : { &bar.tocButton, &bar.homeButton, &bar.backButton, &bar.forwardButton, &bar.lightSchemeButton, &bar.selectButton, &bar.refreshButton, &bar.editButton })
            if (button->isVisible())
                shown.add (button->getName());

        EXPECT_EQ (shown, c.shown) << c.options;
        EXPECT_EQ (bar.searchBar.isVisible(), c.search) << c.options;
        // The path of the search symbol has to be empty just when the field is hidden, or the
        // symbol would be drawn alone.
        EXPECT_EQ (bar.searchPath.isEmpty(), ! c.search);
        EXPECT_FALSE (bar.homeButton.isVisible()) << "Home never shows";
    }

    // Slots are 46 wide, and 12 on each side leaves 22 for the symbol. The first button starts at
    // 12 and the second at 46 + 12 = 58, as hidden buttons take no slot.
    b.layout (0x80);
    EXPECT_EQ (bar.lightSchemeButton.getBounds(), juce::Rectangle<int> (12, 12, 22, 22)) << "slots of the bar's height with a 12 border";
    EXPECT_EQ (bar.selectButton.getBounds(), juce::Rectangle<int> (58, 12, 22, 22));
}

TEST (MarkdownPreviewTopbar, TocButtonHidesAndShowsTheTree)
{
    MdpHolder holder;
    mdpGuide (holder);
    MdpBrowser b (holder);
    b.layout (255);
    // The width with the tree open, against which both later states are measured.
    const int narrow = b->getViewport().getWidth();

    b.bar().tocButton.triggerClick();
    dispatchPendingMessages();
    EXPECT_FALSE (b.toc().isVisible());
    // The page gains exactly the tree's 300; the margin next to it stays.
    EXPECT_EQ (b->getViewport().getWidth(), narrow + 300);
    EXPECT_FALSE (b.bar().tocButton.getToggleState()) << "TOC does not toggle";

    b.bar().tocButton.triggerClick();
    dispatchPendingMessages();
    EXPECT_TRUE (b.toc().isVisible());
    EXPECT_EQ (b->getViewport().getWidth(), narrow);
}

// The two styles are fixed sets that replace the current style as a whole, so the font size goes
// back to 18 together with the change of colours.
TEST (MarkdownPreviewTopbar, NightButtonSwitchesStylesAndUndoesTheZoom)
{
    MdpHolder holder;
    mdpGuide (holder);
    MdpBrowser b (holder, 800, 400);
    b.show ("/guide/first");

    // Two steps from the initial 18 give 20, a size that the style change must visibly undo.
    b.page().mouseWheelMove (mdpMouse (b.page(), { 10.0f, 10.0f }, mdpCtrl), mdpWheelBy (1.0f));
    b.page().mouseWheelMove (mdpMouse (b.page(), { 10.0f, 10.0f }, mdpCtrl), mdpWheelBy (1.0f));
    ASSERT_EQ (b.page().styleData.fontSize, 20.0f);

    b.bar().lightSchemeButton.triggerClick();
    dispatchPendingMessages();
    ASSERT_TRUE (b.bar().lightSchemeButton.getToggleState());

    const auto& s = b.renderer().getStyleData();
    EXPECT_EQ (s.fontSize, 18.0f);
    EXPECT_EQ (s.textColour, juce::Colour (0xff333333));
    EXPECT_EQ (s.codeColour, juce::Colour (0xff333333));
    EXPECT_EQ (s.linkColour, juce::Colour (0xff000044));
    EXPECT_EQ (s.headlineColour, juce::Colour (0xff444444));
    EXPECT_EQ (s.backgroundColour, juce::Colour (0xffeeeeee));
    // The page keeps its own style data next to the renderer's. If the two differed, the next zoom
    // would bring the old colours back.
    EXPECT_EQ (b.page().styleData.backgroundColour, juce::Colour (0xffeeeeee));

    b.bar().lightSchemeButton.triggerClick();
    dispatchPendingMessages();
    // The second click returns to a default-made style, so the expected background is read from
    // one and not written down.
    EXPECT_EQ (b.renderer().getStyleData().backgroundColour, MarkdownStyleData().backgroundColour);
    EXPECT_EQ (b.renderer().getStyleData().textColour, juce::Colour (0xffffffff));
}

namespace
{
/** A panel that shows a browser, so the browser lies in a tile. */
struct MdpBrowserPanel : public juce::Component,
                         public FloatingTileContent
{
    // The tile is passed to the content base class, which links the panel to it. The preview is a
    // plain member and is destroyed with the panel.
    MdpBrowserPanel (FloatingTile* parent, MdpHolder& h) : FloatingTileContent (parent), preview (h) { addAndMakeVisible (preview); }
    juce::Identifier getPanelTypeId() const override { return "BrowserTestPanel"; }
    void resized() override { preview.setBounds (getLocalBounds()); }

    MarkdownPreview preview;
};

/** The window with a side-by-side container: two spacers and the browser's tile. */
struct MdpTiledBrowser
{
    // Starts with three spacers and then turns the third into the browser's panel, so the tile has
    // two neighbours whose visibility can be watched.
    explicit MdpTiledBrowser (MdpHolder& h) : root (nullptr, nullptr, juce::JSON::parse (R"({"Type": "HorizontalTile", "Content": [{"Type": "Spacer"}, {"Type": "Spacer"}, {"Type": "Spacer"}]})"))
    {
        h.rebuildDatabase();
        host.setSize (1200, 800);
        host.addAndMakeVisible (root);
        root.setBounds (host.getLocalBounds());
        auto* container = dynamic_cast<FloatingTileContainer*> (root.getCurrentFloatingPanel());
        tile = container->getComponent (2);
        // The type has to be registered with this tile's factory before setContentById asks for it
        // by name. The factory keeps a reference to the holder, which must outlive the tile.
        tile->getPanelFactory().registerType ("BrowserTestPanel", 0, [&h] (FloatingTile* parent) -> FloatingTileContent* { return new MdpBrowserPanel (parent, h); });
        tile->setContentById ("BrowserTestPanel");
        panel = dynamic_cast<MdpBrowserPanel*> (tile->getCurrentFloatingPanel());
        // Delivers the preview's first tree rebuild, as the plain browser fixture does.
        dispatchPendingMessages();
    }

    ~MdpTiledBrowser()
    {
        // The updater is shown inside the host, so the host must not go while it still runs.
        EXPECT_TRUE (pumpUntil ([this] { return host.getModalComponent() == nullptr; }, (int) (20000 * timeBoundScale)));
    }

    bool spacersVisible (bool expected) const
    {
        auto* container = dynamic_cast<FloatingTileContainer*> (root.getCurrentFloatingPanel());
        // Both spacers have to be in the expected state. Asking for false therefore means that
        // both are hidden, not just one.
        return container->getComponent (0)->getLayoutData().isVisible() == expected && container->getComponent (1)->getLayoutData().isVisible() == expected;
    }

    MdpDialogHost host;
    // Declared after the host, so it is destroyed first and the host is still there when its child
    // goes.
    FloatingTile root;
    // Both pointers refer to objects owned by the root tile and are not deleted here.
    FloatingTile* tile = nullptr;
    MdpBrowserPanel* panel = nullptr;
};

bool mdpIsFastUpdater (juce::Component* c)
{
    // A null component gives false, so the result of getModalComponent can be passed on unchecked.
    // The fast kind is recognised by its lack of an "action" box.
    auto* u = dynamic_cast<DocUpdater*> (c);
    return u != nullptr && u->getComboBoxComponent ("action") == nullptr;
}
} // namespace

// Switching editing on and off with a repository present: each switch ends in a fast update, but
// only switching off asks a question first. The tile's title and its two neighbours follow the
// mode.
TEST (MarkdownPreviewTopbar, EditWithARepositoryStartsAFastUpdaterAndRetitlesTheTile)
{
    VELMORA_SKIP_WITHOUT_DISPLAY(); // the updater is an alert window
    MdpHolder holder;
    mdpGuide (holder);
    MdpTiledBrowser t (holder);
    ASSERT_NE (t.panel, nullptr);
    auto& preview = t.panel->preview;
    ScriptedUserInteraction ui;

    preview.getTopbar().editButton.triggerClick();
    dispatchPendingMessages();
    EXPECT_TRUE (preview.editingEnabled);
    EXPECT_TRUE (ui.requests.empty()) << "nothing asked";
    EXPECT_TRUE (mdpIsFastUpdater (t.host.getModalComponent()));
    EXPECT_EQ (t.panel->getTitleToShow(), "Preview");
    EXPECT_TRUE (t.spacersVisible (true));
    // The first updater has to be gone before the second click. Otherwise the later check could
    // find the old one and pass.
    ASSERT_TRUE (pumpUntil ([&] { return t.host.getModalComponent() == nullptr; }, (int) (20000 * timeBoundScale)));

    // Queued only now, as the first click asks nothing and would have left the answer unused.
    ui.thenCancel();
    preview.getTopbar().editButton.triggerClick();
    dispatchPendingMessages();
    EXPECT_FALSE (preview.editingEnabled);
    ASSERT_EQ (ui.requests.size(), 1u);
    EXPECT_EQ (ui.requests[0].title, "Update local cached documentation");
    EXPECT_EQ (ui.requests[0].message, "Do you want to update the local cached documentation from your edited files");
    EXPECT_EQ (ui.requests[0].iconKind, 2);
    EXPECT_TRUE (mdpIsFastUpdater (t.host.getModalComponent())) << "Cancel: the fast update";
    EXPECT_EQ (t.panel->getTitleToShow(), "TOVEL Documentation");
    EXPECT_TRUE (t.spacersVisible (false));
}

TEST (MarkdownPreviewTopbar, EditWithoutARepositoryAsksForIt)
{
    VELMORA_SKIP_WITHOUT_DISPLAY(); // the updater is an alert window
    struct Case
    {
        const char* name;
        bool ok;
        int folder; // 0 none chosen, 1 without "tovel-modules", 2 with it, 3 gone, 4 odd name with it
        bool editing;
        juce::StringArray titles;
    };

    // The titles list the dialogs in the order in which they appear. Cancelling stops after the
    // first, a dismissed chooser after the second, and a chosen folder leads to a third that tells
    // the outcome. A folder of -1 means that the chooser is not reached.
    const Case cases[] = {
        { "cancelled question", false, -1, false, { "Setup documentation repository for editing" } },
        { "wrong folder", true, 1, false, { "Setup documentation repository for editing", "Select tovel_documentation repository folder", "Invalid folder" } },
        { "repository folder", true, 2, true, { "Setup documentation repository for editing", "Select tovel_documentation repository folder", "Success" } },
        { "chooser dismissed", true, 0, true, { "Setup documentation repository for editing", "Select tovel_documentation repository folder" } },
        { "folder gone", true, 3, false, { "Setup documentation repository for editing", "Select tovel_documentation repository folder", "Invalid folder" } },
        { "odd characters", true, 4, true, { "Setup documentation repository for editing", "Select tovel_documentation repository folder", "Success" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MdpHolder holder;
        holder.withRepository = false;
        mdpGuide (holder);
        // The settings live on the stack of this round, and the holder is given only a pointer to
        // them. It is taken back at the end of the round.
        TovelSettings::Data settings (nullptr);
        holder.setSettingsData (&settings);

        const bool repository = c.folder == 2 || c.folder == 4;
        // The odd name holds spaces, quotes, a letter beyond ASCII and signs that a shell would
        // interpret. The stored path has to come back unchanged.
        const auto chosen = holder.base.getChildFile (c.folder == 4 ? juce::String (juce::CharPointer_UTF8 ("check out \xc3\xbc 'q' \"d\" #1;$HOME")) : juce::String ("checkout"));
        // For the folder that is gone, the chooser returns a path that was never created.
        if (c.folder != 3)
            chosen.createDirectory();
        // This subfolder is what marks a folder as the repository's root.
        if (repository)
            chosen.getChildFile ("tovel-modules").createDirectory();

        ScriptedUserInteraction ui;
        // Answers are used up in the order in which they are queued, so the one for the question
        // comes before the one for the chooser.
        c.ok ? ui.thenOk() : ui.thenCancel();
        if (c.folder >= 0)
            ui.thenChoose (c.folder == 0 ? juce::File() : chosen);

        {
            // The inner block destroys the browser while the settings are still attached to the
            // holder.
            MdpBrowser b (holder);
            b.bar().editButton.triggerClick();
            dispatchPendingMessages();

            EXPECT_EQ (b->editingEnabled, c.editing);
            // The button has to show the mode that was reached: after a refused folder it must not
            // stay pressed.
            EXPECT_EQ (b.bar().editButton.getToggleState(), c.editing);

            juce::StringArray titles;
            for (auto& r : ui.requests)
                titles.add (r.title);
            EXPECT_EQ (titles, c.titles);
            EXPECT_EQ (ui.requests[0].iconKind, 2);
            EXPECT_TRUE (ui.requests[0].message.contains ("tovel_documentation"));
            EXPECT_TRUE (ui.allAnswersUsed());

            if (c.folder == 1 || c.folder == 3)
            {
                // Requests 0 and 1 are the question and the chooser, so 2 is the dialog about the
                // result.
                EXPECT_EQ (ui.requests[2].iconKind, 3);
                EXPECT_EQ (ui.requests[2].message, "The directory you specified isn't the repository root folder.\nPlease pull the latest state and select the root folder");
            }

            if (repository)
            {
                EXPECT_EQ (ui.requests[2].iconKind, 0);
            }

            // The path is stored only for an accepted folder. In the other rows the setting stays
            // empty.
            const auto stored = settings.getSetting (TovelSettings::KeyIds::DocRepository).toString();
            EXPECT_EQ (stored, repository ? chosen.getFullPathName() : juce::String());
        }

        // The holder lives longer than the settings, which are destroyed first at the end of the
        // round, so the pointer has to be cleared before that.
        holder.setSettingsData (nullptr);
    }
}

//==============================================================================
TEST (MarkdownPreviewToc, ASingleTopLevelBranchStartsOpen)
{
    MdpHolder holder;
    mdpGuide (holder);
    MdpBrowser b (holder);

    // The root is not shown itself; the top-level branches seen by the user are its sub-items.
    auto* root = b.toc().getRootItem();
    ASSERT_NE (root, nullptr);
    ASSERT_EQ (root->getNumSubItems(), 1);
    auto* guide = root->getSubItem (0);
    EXPECT_TRUE (guide->isOpen());
    // The sub-items exist here because the branch is open.
    EXPECT_EQ (mdpSubTitles (*guide), juce::StringArray ({ "First", "Second", "Long" })) << "the empty title is never listed";
    EXPECT_EQ (guide->getItemHeight(), 26);
    EXPECT_FALSE (b.toc().getTree().isRootItemVisible());

    // With a second top-level branch there is no single one to open, so both start closed after
    // the rebuild.
    holder.trees.push_back ([&] { return mdpItem (holder.root(), "/other", "Other", { mdpItem (holder.root(), "/other/page", "Page") }); });
    holder.rebuildDatabase();
    dispatchPendingMessages();
    // The rebuild has replaced the items, so neither the old root nor its branch may be used any
    // more.
    root = b.toc().getRootItem();
    ASSERT_EQ (root->getNumSubItems(), 2);
    EXPECT_FALSE (root->getSubItem (0)->isOpen());
    EXPECT_FALSE (root->getSubItem (1)->isOpen());
}

// A link set while the tree is still empty is kept as pending and selected by the rebuild. The
// tree's first rebuild is posted, so a page can be asked for before any item exists.
TEST (MarkdownPreviewToc, ALinkAskedBeforeTheFirstRebuildWaitsForIt)
{
    MdpHolder holder;
    mdpGuide (holder);
    holder.rebuildDatabase();

    {
        // The browser posted its first rebuild; this runs before it.
        MarkdownPreview early (holder);
        early.setSize (1000, 600);
        early.getToc().setCurrentLink (MarkdownLink (holder.root(), "/guide/first#section-b"));
        // Shows that the rebuild has indeed not run yet; the test would otherwise prove nothing
        // about waiting.
        EXPECT_EQ (early.getToc().getRootItem(), nullptr);
        dispatchPendingMessages();

        auto* selected = dynamic_cast<MarkdownPreview::MarkdownDatabaseTreeview::Item*> (early.getToc().getTree().getSelectedItem (0));
        // The item is a section two levels below the guide, so selecting it needs its page's
        // branch to be opened first.
        ASSERT_NE (selected, nullptr);
        EXPECT_EQ (selected->item.url.toString (MarkdownLink::UrlFull), "/guide/first#section-b");
        EXPECT_TRUE (selected->getParentItem()->isOpen()) << "its branch is open";
        // The pending link is used up. If it stayed, each later rebuild would pull the selection
        // back to it.
        EXPECT_EQ (early.getToc().pendingLink.getType(), MarkdownLink::Invalid);
    }

    MarkdownPreview slash (holder);
    slash.getToc().setCurrentLink (MarkdownLink (holder.root(), "/"));
    dispatchPendingMessages();
    EXPECT_EQ (slash.getToc().getTree().getNumSelectedItems(), 0) << "a pending \"/\" is not applied";
}

// A closed branch drops its sub-items and makes them again when opened. An item marked as always
// open is the exception.
TEST (MarkdownPreviewToc, AlwaysOpenItemsKeepTheirSubItems)
{
    MdpHolder holder;
    holder.trees.push_back ([&] {
        auto fixed = mdpItem (holder.root(), "/fixed", "Fixed", { mdpItem (holder.root(), "/fixed/a", "A") });
        // The flag must be set before the item is copied into its parent's list.
        fixed.isAlwaysOpen = true;
        auto normal = mdpItem (holder.root(), "/normal", "Normal", { mdpItem (holder.root(), "/normal/b", "B") });
        return mdpItem (holder.root(), "/top", "Top", { fixed, normal });
    });
    MdpBrowser b (holder);

    auto* top = b.toc().getRootItem()->getSubItem (0);
    ASSERT_EQ (top->getNumSubItems(), 2);
    auto* fixed = top->getSubItem (0);
    auto* normal = top->getSubItem (1);
    EXPECT_TRUE (fixed->isOpen()) << "opened as it is made";
    // Opening creates the child that the last check then expects to be deleted.
    normal->setOpen (true);
    ASSERT_EQ (normal->getNumSubItems(), 1);

    fixed->setOpen (false);
    EXPECT_EQ (fixed->getNumSubItems(), 1);
    normal->setOpen (false);
    EXPECT_EQ (normal->getNumSubItems(), 0) << "closing deletes the sub-items";
}

// Scrolling moves the selection to the section at the top of the view, but only if that section
// has an item, which takes an open branch.
TEST (MarkdownPreviewToc, ScrollingSelectsTheSectionOfAnOpenBranch)
{
    MdpHolder holder;
    mdpGuide (holder);
    MdpBrowser b (holder, 1200, 400);
    b.show ("/guide/long");

    auto* selected = mdpSelectedTocItem (b);
    ASSERT_NE (selected, nullptr);
    EXPECT_EQ (selected->item.url.toString (MarkdownLink::UrlFull), "/guide/long") << "the page shown is selected";
    // Selecting the page has opened its branch, so the item of the section exists.
    ASSERT_TRUE (selected->isOpen());

    auto& viewport = b->getViewport();
    int sectionY = 0;
    // Finds the start of the section to within 10 pixels by asking the renderer which anchor holds
    // at each height. The loop ends at the bottom of the page, and the check after it tells
    // whether the section was found.
    while (sectionY < b.page().getHeight() && b.renderer().getAnchorForY (sectionY) != "#far-section")
        sectionY += 10;
    ASSERT_LT (sectionY, b.page().getHeight());
    // Twenty pixels further down puts the top of the view past the heading, whatever the step of
    // the search left over.
    viewport.setViewPosition (0, sectionY + 20);
    selected = mdpSelectedTocItem (b);
    ASSERT_NE (selected, nullptr);
    EXPECT_EQ (selected->item.url.toString (MarkdownLink::UrlFull), "/guide/long#far-section");

    // Closed: the section has no item to select; the selection stays.
    viewport.setViewPosition (0, 0);
    auto* longItem = b.toc().findItem (MarkdownLink (holder.root(), "/guide/long"));
    ASSERT_NE (longItem, nullptr);
    longItem->setSelected (true, true);
    // Deletes the section's item. The old selection pointer refers to it and is not used again.
    longItem->setOpen (false);
    viewport.setViewPosition (0, sectionY + 20);
    EXPECT_EQ (mdpSelectedTocItem (b), longItem);
}

TEST (MarkdownPreviewToc, ReturnOpensTheSelectedItemsPage)
{
    MdpHolder holder;
    mdpGuide (holder);
    MdpBrowser b (holder);

    // findItem works because the guide is the only top-level branch and so starts open.
    auto* second = b.toc().findItem (MarkdownLink (holder.root(), "/guide/second"));
    ASSERT_NE (second, nullptr);
    second->setSelected (true, true);
    auto* first = b.toc().findItem (MarkdownLink (holder.root(), "/guide/first"));

    EXPECT_FALSE (first->keyPressed (juce::KeyPress (juce::KeyPress::returnKey), &b.toc().getTree())) << "only the selected item answers";
    EXPECT_FALSE (second->keyPressed (juce::KeyPress ('a'), &b.toc().getTree()));
    // Return is sent straight to the item, with the tree as its source, so no keyboard focus is
    // needed.
    EXPECT_TRUE (second->keyPressed (juce::KeyPress (juce::KeyPress::returnKey), &b.toc().getTree()));
    EXPECT_EQ (b.renderer().lastLink.toString (MarkdownLink::UrlFull), "/guide/second");
    EXPECT_TRUE (b.page().errorMessage.isEmpty());
}

//==============================================================================
namespace
{
/** 60 pages whose keyword holds "match", weights 1 to 60, and a page with seven hits. */
void mdpSearchable (MdpHolder& h)
{
    juce::String seven;
    for (int i = 0; i < 7; ++i)
        seven << "Seven times, number " << i << ".\n\n";
    // Seven paragraphs with the searched word once in each give seven matches on the page.
    h.pages.set ("/seven", seven);
    h.pages.set ("/twowords", "Joined.\n");

    h.trees.push_back ([&h] {
        std::vector<MdpItem> pages;
        for (int i = 1; i <= 60; ++i)
        {
            // The title serves as the keyword, so "match" finds all sixty, which is more than the
            // popup lists.
            auto p = mdpItem (h.root(), "/match" + juce::String (i), "Match " + juce::String (i));
            // Each page gets a weight of its own, so the order of the results is fully determined.
            p.absoluteWeight = i;
            pages.push_back (p);
        }
        pages.push_back (mdpItem (h.root(), "/seven", "Seven"));
        // The keyword has no space, to show that a search for "two words" still reaches it.
        pages.push_back (mdpItem (h.root(), "/twowords", "Joined", {}, "twowords"));
        // Seventy characters is more than the 64 that a search uses, so a search that fills this
        // limit can still match inside the keyword.
        pages.push_back (mdpItem (h.root(), "/long-keyword", "Long keyword", {}, juce::String::repeatedString ("q", 70)));
        return mdpItem (h.root(), "/", "All", pages);
    });
}
} // namespace

TEST (MarkdownPreviewSearch, TheFieldsEditorOpensThePopupAndFeedsIt)
{
    VELMORA_SKIP_WITHOUT_DISPLAY(); // the field's editor needs the keyboard focus
    VELMORA_SKIP_UNDER_LEAK_CHECK();
    MdpHolder holder;
    mdpSearchable (holder);

    // Another process's window on the shared display may take the focus, which closes the
    // editor: an attempt so spoiled is made again.
    for (int attempt = 0; attempt < 20; ++attempt)
    {
        // Each attempt has a fresh browser in a window of its own, so that nothing is left over
        // from a spoiled one.
        MdpBrowser b (holder, 1200, 800, true);
        auto& searchBar = b.bar().searchBar;
        searchBar.showEditor();
        dispatchPendingMessages();
        // The editor can be deleted whenever messages are delivered. This pointer then turns null,
        // which the two checks below use to detect a lost focus.
        const juce::Component::SafePointer<juce::TextEditor> editor (searchBar.getCurrentTextEditor());

        if (editor == nullptr)
            continue;

        auto* popup = b.bar().getSearchResults();
        ASSERT_NE (popup, nullptr) << "showing the editor opens the popup";
        EXPECT_EQ (popup->getY(), searchBar.getBottom());

        // The true makes the editor report the change as if it had been typed, which is the path
        // under test.
        editor->setText ("/seven", true);
        dispatchPendingMessages(); // the editor tells its listeners asynchronously

        if (editor == nullptr)
            continue;

        EXPECT_EQ (popup->searchString, "/seven");
        EXPECT_TRUE (popup->isTimerRunning());

        // The search timer is still running here: Return on an address opens the page without
        // waiting for the search.
        EXPECT_TRUE (b.bar().keyPressed (juce::KeyPress (juce::KeyPress::returnKey), editor.getComponent()));
        EXPECT_EQ (b.renderer().lastLink.toString (MarkdownLink::UrlFull), "/seven");
        EXPECT_EQ (searchBar.getCurrentTextEditor(), nullptr) << "Return closes the editor";
        EXPECT_TRUE (searchBar.getText().isEmpty());
        EXPECT_EQ (b->currentSearchResults, nullptr);
        return;
    }

    GTEST_SKIP() << "other windows kept taking the shared display's keyboard focus";
}

// Each key restarts the 200 ms timer, so the search runs once, after the last key. The checks
// allow for a machine that is too slow to send the keys in time.
TEST (MarkdownPreviewSearch, KeysWithin200msGiveOneSearchAfterTheLast)
{
    MdpHolder holder;
    mdpSearchable (holder);
    MdpBrowser b (holder, 1200, 800);
    auto* popup = b.openSearch();
    ASSERT_NE (popup, nullptr);
    EXPECT_EQ (popup->getY(), b.bar().searchBar.getBottom());
    EXPECT_EQ (popup->matchList.size(), 0) << "the empty field lists nothing";

    double lastKey = 0.0;
    bool stalled = false;

    for (auto text : { "M", "Ma", "Mat" })
    {
        // Taken before the key is handled, so the time measured later can be slightly too long but
        // not too short.
        lastKey = juce::Time::getMillisecondCounterHiRes(); // before the timer starts
        b.type (text);
        EXPECT_TRUE (popup->isTimerRunning());
        EXPECT_EQ (popup->getTimerInterval(), 200);
        // Three keys 40 ms apart stay well within the 200 ms that start anew with each.
        pumpFor (40);

        // A machine so loaded that the delay passed between two keys searches between them, as
        // it should.
        stalled = stalled || juce::Time::getMillisecondCounterHiRes() - lastKey >= 190.0;

        if (! stalled)
        {
            EXPECT_TRUE (popup->isTimerRunning()) << "no search between the keys";
            EXPECT_EQ (popup->matchList.size(), 0);
        }
    }

    ASSERT_TRUE (pumpUntil ([&] { return ! popup->isTimerRunning(); }, (int) (2000 * timeBoundScale)));
    // The toolkit's timer thread counts the time it slept before a timer started against it:
    // a first call can come up to one of its waits (100 ms at most) early.
    const auto waited = juce::Time::getMillisecondCounterHiRes() - lastKey;
    // The delay of 200 less the 100 that the timer may come early, with 5 to spare.
    EXPECT_GE (waited, 95.0);
    EXPECT_EQ (popup->searchString, "Mat");
    // "Mat" is part of sixty keywords, so the list is cut at its maximum.
    EXPECT_EQ (popup->matchList.size(), MdpSearchResults::maximumRows);
}

TEST (MarkdownPreviewSearch, SixtyMatchesGiveFiftyRowsHeaviestFirst)
{
    MdpHolder holder;
    mdpSearchable (holder);
    MdpBrowser b (holder, 1200, 800);
    auto* popup = b.search ("match");

    // The ten lightest pages, with weights 1 to 10, are the ones left out: row 0 has weight 60 and
    // row 49 has weight 11.
    ASSERT_EQ (popup->itemComponents.size(), 50);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ (popup->itemComponents[i]->item.getWeight(), 60 - i);

    EXPECT_EQ (popup->itemComponents[0]->getY(), 0);
    // The rows lie 2 pixels apart.
    EXPECT_EQ (popup->itemComponents[1]->getY(), popup->itemComponents[0]->getHeight() + 2);
    // The list itself takes at most 350. The other 32 are the strip with the search in the page,
    // which is the popup's height when no rows are shown.
    EXPECT_LE (popup->getHeight(), 350 + 32);

    popup = b.search ("two words");
    ASSERT_EQ (popup->itemComponents.size(), 1) << "spaces are removed on both sides";
    EXPECT_EQ (popup->itemComponents[0]->item.url.toString (MarkdownLink::UrlFull), "/twowords");
}

// The number in the label counts from 1, with 0 for no match chosen yet, while the rectangles
// count from 0. The steps go round at both ends.
TEST (MarkdownPreviewSearch, InPageMatchesStepAndWrap)
{
    MdpHolder holder;
    mdpSearchable (holder);
    MdpBrowser b (holder, 1200, 800);
    b.show ("/seven");

    // Each of the seven paragraphs has an S, so the missing matches are due to the length of the
    // text and not to the page.
    auto* popup = b.search ("S");
    EXPECT_TRUE (popup->matches.isEmpty()) << "one character finds nothing on the page";
    EXPECT_EQ (popup->pageLabel.getText(), "No matches");

    popup = b.search ("Seven");
    ASSERT_EQ (popup->matches.getNumRectangles(), 7);
    EXPECT_EQ (popup->pageLabel.getText(), "Search in current page:0/7");
    // At this point the list of pages is shown below the strip, and the height shows it.
    EXPECT_GT (popup->getHeight(), 32);

    popup->buttonClicked (&popup->nextButton);
    EXPECT_EQ (popup->pageLabel.getText(), "Search in current page:1/7");
    popup->buttonClicked (&popup->nextButton);
    EXPECT_EQ (popup->pageLabel.getText(), "Search in current page:2/7");
    // Stepping through the page folds the list away, so that the popup does not cover the matches.
    EXPECT_EQ (popup->getHeight(), 32);
    // Label 2/7 belongs to rectangle 1.
    EXPECT_EQ (b.page().highlightArea, popup->matches.getRectangle (1));

    // Two steps back from 2/7: the first gives 1/7 and the second goes round to 7/7.
    popup->buttonClicked (&popup->prevButton);
    popup->buttonClicked (&popup->prevButton);
    EXPECT_EQ (popup->pageLabel.getText(), "Search in current page:7/7") << "Back from the first goes to the last";
    popup->buttonClicked (&popup->nextButton);
    EXPECT_EQ (popup->pageLabel.getText(), "Search in current page:1/7") << "Next from the last goes to the first";
    EXPECT_EQ (popup->getHeight(), 32);
}

TEST (MarkdownPreviewSearch, ArrowKeysAndReturnChooseARow)
{
    MdpHolder holder;
    mdpSearchable (holder);
    MdpBrowser b (holder, 1200, 800);
    // Match 1 and Match 10 to 19 contain this text, so there are rows enough to step through.
    auto* popup = b.search ("Match 1");
    ASSERT_GE (popup->itemComponents.size(), 3);
    auto& bar = b.bar();
    const juce::KeyPress up (juce::KeyPress::upKey), down (juce::KeyPress::downKey);

    // The bar gets the keys directly, without a source component, so no editor has to be open.
    EXPECT_TRUE (bar.keyPressed (up, nullptr));
    ASSERT_EQ (popup->getSelectedItem(), popup->itemComponents[0]) << "Up without a selection selects the first row";
    EXPECT_TRUE (popup->itemComponents[0]->hover);
    EXPECT_TRUE (bar.keyPressed (up, nullptr));
    EXPECT_EQ (popup->getSelectedItem(), nullptr) << "Up on the first row leaves none";
    // From no selection, the first Down takes row 0 and the second row 1.
    bar.keyPressed (down, nullptr);
    bar.keyPressed (down, nullptr);
    ASSERT_EQ (popup->getSelectedItem(), popup->itemComponents[1]);
    EXPECT_FALSE (popup->itemComponents[0]->hover);

    // Copied now, since Return closes the popup and the row goes with it.
    const auto url = popup->itemComponents[1]->item.url.toString (MarkdownLink::UrlFull);
    EXPECT_TRUE (bar.keyPressed (juce::KeyPress (juce::KeyPress::returnKey), nullptr));
    EXPECT_EQ (b.renderer().lastLink.toString (MarkdownLink::UrlFull), url);
    // Opening a row posts the close of the popup instead of doing it at once, as the row itself is
    // still in use.
    ASSERT_TRUE (pumpUntil ([&] { return b->currentSearchResults == nullptr; }));
    EXPECT_TRUE (bar.searchBar.getText().isEmpty());
    // Other keys are passed on, so that they can reach the field as text.
    EXPECT_FALSE (bar.keyPressed (juce::KeyPress ('x'), nullptr));
}

// A text that begins with a slash is taken as an address. Return opens it whether or not the list
// has a row for it, and an unknown one shows a message in place of a page.
TEST (MarkdownPreviewSearch, SlashAddressesListThePageAndReturnOpensThem)
{
    struct Case
    {
        const char* address;
        int rows;
        const char* pageStart;
    };

    const Case cases[] = { { "/seven", 1, "Seven times" }, { "/nowhere", 0, "Can't resolve link" } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.address);
        MdpHolder holder;
        mdpSearchable (holder);
        MdpBrowser b (holder, 1200, 800);
        auto* popup = b.search (c.address);
        EXPECT_EQ (popup->itemComponents.size(), c.rows);

        EXPECT_TRUE (b.bar().keyPressed (juce::KeyPress (juce::KeyPress::returnKey), nullptr));
        EXPECT_EQ (b.renderer().lastLink.toString (MarkdownLink::UrlFull), c.address);
        ASSERT_FALSE (b.renderer().getElements().isEmpty());
        // The first element tells which page was rendered; the link alone would be the same for a
        // page that could not be found.
        EXPECT_TRUE (b.renderer().getElements()[0]->getTextToCopy().startsWith (c.pageStart)) << b.renderer().getElements()[0]->getTextToCopy();
        EXPECT_EQ (b->currentSearchResults, nullptr);
        EXPECT_TRUE (b.bar().searchBar.getText().isEmpty());
        EXPECT_EQ (b.bar().searchBar.getCurrentTextEditor(), nullptr);
    }
}

TEST (MarkdownPreviewSearch, HostileSearchesAndARebuildKeepThePopupWorking)
{
    // Uses long texts and control characters, and then replaces the database under an open popup.
    MdpHolder holder;
    mdpSearchable (holder);
    MdpBrowser b (holder, 1200, 800);
    b.show ("/seven");

    juce::String huge;
    for (int i = 0; i < 10000; ++i)
        huge << (juce::juce_wchar) ('a' + i % 26);

    juce::String control;
    // Starts at 1, as a 0 would end the string.
    for (int i = 1; i < 32; ++i)
        control << (juce::juce_wchar) i;

    for (const auto& text : { huge, control, control + "two words" })
    {
        auto* popup = b.search (text);
        // The popup must neither vanish nor list more than its maximum, whatever the text matches.
        ASSERT_NE (popup, nullptr);
        EXPECT_LE (popup->matchList.size(), MdpSearchResults::maximumRows);
    }

    // Only the first 64 prepared characters count: what follows them cannot spoil the match.
    auto* longSearch = b.search (juce::String::repeatedString ("q", 64) + juce::String::repeatedString ("z", 9000));
    ASSERT_EQ (longSearch->itemComponents.size(), 1);
    EXPECT_EQ (longSearch->itemComponents[0]->item.url.toString (MarkdownLink::UrlFull), "/long-keyword");

    auto* popup = b.search ("match");
    ASSERT_EQ (popup->itemComponents.size(), 50);
    // Turns null if the rebuild deletes the popup, so the pointer can be tested before it is used
    // again.
    const juce::Component::SafePointer<juce::Component> alive (popup);

    // After this rebuild the pages that the rows stand for are no longer in the database.
    holder.trees = { [&] { return mdpItem (holder.root(), "/only", "Only match"); } };
    holder.rebuildDatabase();
    dispatchPendingMessages();

    ASSERT_NE (alive, nullptr) << "the popup survives the rebuild";
    EXPECT_EQ (popup->itemComponents[0]->item.getWeight(), 60) << "its rows keep their own copies";
    // Moving the selection over the outdated rows must still work.
    popup->selectNext (true);
    // A new search reads the new database, where a single page matches.
    popup = b.search ("match");
    ASSERT_EQ (popup->itemComponents.size(), 1);
    EXPECT_EQ (popup->itemComponents[0]->item.tocString, "Only match");
}

//==============================================================================
TEST (MarkdownPreviewLifetime, ContextMenusKeepTheLinkTheirLoopDeletes)
{
    MdpHolder holder;
    // The guide and the search pages are two top-level branches, so the tree starts closed and
    // showing the page is what opens the guide's branch.
    mdpGuide (holder);
    mdpSearchable (holder);
    MdpBrowser b (holder);

    // A tree item: the menu's loop delivers the tree's posted rebuild, which deletes the item.
    b.show ("/guide/second");
    auto* second = b.toc().findItem (MarkdownLink (holder.root(), "/guide/second"));
    ASSERT_NE (second, nullptr);
    // The expected text is copied before the click, because the item does not outlive the menu.
    const auto itemLink = second->item.url.toString (MarkdownLink::Everything);

    ScriptedUserInteraction ui;
    // Runs while the first request is open, in place of what a user or a worker could cause in the
    // menu's own message loop.
    ui.duringRequest (0, [&] {
        holder.rebuildDatabase();
        dispatchPendingMessages();
    });
    ui.thenMenuItem (MarkdownPreview::CopyLink);
    // The item is deleted inside this call. What is copied afterwards has to come from a link held
    // apart from the item.
    second->itemClicked (mdpMouse (b.toc(), { 5.0f, 5.0f }, mdpRightButton));
    EXPECT_EQ (ui.clipboard, itemLink);

    // A result row: the popup, and the row with it, is closed while its menu shows.
    b.bar().showPopup();
    auto* popup = b.bar().getSearchResults();
    ASSERT_NE (popup, nullptr);
    // Sets the text and runs the search by hand, which needs neither the field nor the delay.
    popup->searchString = "Match 5";
    popup->timerCallback();
    ASSERT_FALSE (popup->itemComponents.isEmpty());
    auto* row = popup->itemComponents[0];
    const auto rowLink = row->item.url.toString (MarkdownLink::Everything);

    // A second script has its own count of requests, so 0 again means the next menu.
    ScriptedUserInteraction rowUi;
    rowUi.duringRequest (0, [&] { b->closeSearchResults(); });
    rowUi.thenMenuItem (MarkdownPreview::CopyLink);
    row->mouseDown (mdpMouse (*row, { 5.0f, 5.0f }, mdpRightButton));
    EXPECT_EQ (b->currentSearchResults, nullptr);
    EXPECT_EQ (rowUi.clipboard, rowLink);
}

// Ends the popup or the whole browser while a search or a close is still pending, and then lets
// time pass. A timer or message that outlived its target would run in that time.
TEST (MarkdownPreviewLifetime, PendingSearchesAndPostedClosesDieWithTheBrowser)
{
    MdpHolder holder;
    mdpSearchable (holder);
    mdpGuide (holder);

    enum Ending
    {
        escapeInTheField,
        rowOpenedThenBrowserDeleted,
        browserDeleted,
        browserDeletedScrolledIntoASection
    };

    for (auto ending : { escapeInTheField, rowOpenedThenBrowserDeleted, browserDeleted, browserDeletedScrolledIntoASection })
    {
        SCOPED_TRACE (ending);
        // On the heap, so that each ending can choose the moment of deletion.
        auto b = std::make_unique<MdpBrowser> (holder, 1200, 400);
        // An address with a section, so that its page and its branch of the tree are in use when
        // the end comes.
        b->show ("/guide/long#far-section");
        b->bar().showPopup();
        auto* popup = b->bar().getSearchResults();
        ASSERT_NE (popup, nullptr);
        popup->searchString = "match";
        // Leaves a search due in 200 ms, which is the call that must not come after the popup has
        // gone.
        popup->startTimer (200);

        if (ending == escapeInTheField)
        {
            juce::TextEditor field;
            // Closes the popup at once, with the timer running, while the browser lives on.
            b->bar().textEditorEscapeKeyPressed (field);
            EXPECT_EQ ((*b)->currentSearchResults, nullptr);
        }
        else if (ending == rowOpenedThenBrowserDeleted)
        {
            popup->timerCallback();
            ASSERT_FALSE (popup->itemComponents.isEmpty());
            popup->itemComponents[0]->gotoLink(); // posts the popup's close
            // Deleted before any message is delivered, so the posted close comes when there is no
            // popup left.
            b.reset();
        }
        else
        {
            // Half way down the page the scroll reaches the tree's selection, just before the
            // whole browser is deleted.
            if (ending == browserDeletedScrolledIntoASection)
                (*b)->getViewport().setViewPosition (0, b->page().getHeight() / 2);

            b.reset();
        }

        // Longer than the 200 ms of the search, so a timer still alive would have called by the
        // end.
        pumpFor (300); // past the search's delay
    }
}

TEST (MarkdownPreviewLifetime, HostileAddressesAndTheHistoryEnds)
{
    MdpHolder holder;
    mdpGuide (holder);
    // A code block that is opened and not closed makes the parser fail with a message of its own.
    holder.pages.set ("/broken", "```\nno end tag\n");
    MdpBrowser b (holder, 1000, 500);

    // Nothing to walk yet.
    b.bar().backButton.triggerClick();
    b.bar().forwardButton.triggerClick();
    dispatchPendingMessages(); // a triggered click is delivered as a message
    // With an empty history both buttons do nothing, and there is still no valid link.
    EXPECT_EQ (b.renderer().lastLink.getType(), MarkdownLink::Invalid);

    // Empty parts, repeated anchors, paths that climb, control characters, escapes and very long
    // texts. The broken page has to stay last: the message and the final link checked below are
    // its own.
    const juce::String addresses[] = { "/", "/#", "/#/", "//", "/../../../etc/passwd", "/guide/../../x", "/guide/first#", "/guide/first##x", "/a#b#c", "/\x01\x02\x7f", "/ spaces here ", "/%00%2e%2e", "/" + juce::String::repeatedString ("a/", 5000), "/guide/first#" + juce::String::repeatedString ("z", 10000), "/broken" };

    for (const auto& address : addresses)
    {
        SCOPED_TRACE (address.substring (0, 40));
        b.bar().showPopup();
        auto* popup = b.bar().getSearchResults();
        ASSERT_NE (popup, nullptr);
        popup->searchString = address;
        popup->timerCallback();
        EXPECT_LE (popup->itemComponents.size(), 1) << "an address lists its page once at most";

        b.bar().searchBar.setText (address, juce::dontSendNotification);
        // Return has to open whatever stands in the field, even where the search has listed
        // nothing.
        EXPECT_TRUE (b.bar().keyPressed (juce::KeyPress (juce::KeyPress::returnKey), nullptr));
        EXPECT_EQ (b->currentSearchResults, nullptr);
        // Scrolling uses the anchor and the tree's selection, so each odd address goes through
        // that path as well.
        b->getViewport().setViewPosition (0, 100);
        dispatchPendingMessages();
    }

    EXPECT_EQ (b.page().errorMessage, "end tag ``` missing") << "a page that fails to parse shows why";

    // More clicks than there are entries, as there are fifteen addresses. The surplus must stop at
    // the ends of the history.
    for (int i = 0; i < 40; ++i)
        b.bar().backButton.triggerClick();
    dispatchPendingMessages();
    EXPECT_FALSE (b.renderer().undoManager.canUndo());
    for (int i = 0; i < 40; ++i)
        b.bar().forwardButton.triggerClick();
    dispatchPendingMessages();
    EXPECT_FALSE (b.renderer().undoManager.canRedo());
    // After walking all the way back and forward again, the link is the one opened last.
    EXPECT_EQ (b.renderer().lastLink.toString (MarkdownLink::UrlFull), "/broken");
}

TEST (MarkdownPreviewSearch, OddTextsKeepThePopupWorking)
{
    MdpHolder holder;
    mdpSearchable (holder);
    MdpBrowser b (holder);
    b.show ("/seven");
    b.bar().showPopup(); // without the field's editor: no focus needed
    auto* popup = b.bar().getSearchResults();
    ASSERT_NE (popup, nullptr);

    juce::String odd;
    for (juce::juce_wchar c : { 0xfffe, 0xffff, 0xd800, 0xdfff, 0x10ffff, 0x301, 0x202e, 0x7f, 0x85, 0xa0 })
        odd << juce::String::charToString (c);
    const char badUtf8[] = { (char) 0xc3, (char) 0x28, (char) 0xff, (char) 0xfe, (char) 0xe2, (char) 0x82, 'x', 0 };

    // Signs that mean something in patterns, blanks alone and damaged text are searched like any
    // other text. The last one joins a word of the page to the odd characters.
    const juce::String texts[] = { odd, juce::String::fromUTF8 (badUtf8), "(.*)[^a-z]+$\\", "*", "?", "[", "\t\n\r", " ", juce::String::repeatedString (odd, 2000), "Seven" + odd };

    for (const auto& text : texts)
    {
        popup->searchString = text;
        popup->timerCallback();
        EXPECT_LE (popup->matchList.size(), MdpSearchResults::maximumRows);

        for (auto* button : { &popup->nextButton, &popup->nextButton, &popup->prevButton })
            popup->buttonClicked (button);

        // Both directions are tried after each text, also where the list is empty and there is no
        // row to select.
        popup->selectNext (true);
        popup->selectNext (false);
    }

    // An ordinary search at the end shows that nothing of the earlier texts is left behind.
    popup->searchString = "Seven";
    popup->timerCallback();
    EXPECT_EQ (popup->matches.getNumRectangles(), 7) << "the popup still searches";
}

// Fifteen rebuilds on a second thread meet searches, clicks and scrolling on the message thread.
// What the browser shows may become outdated between two messages, but it must stay usable.
TEST (MarkdownPreviewLifetime, AWorkerRebuildsWhileTheBrowserIsUsed)
{
    MdpHolder holder;
    mdpGuide (holder);
    mdpSearchable (holder);
    MdpBrowser b (holder, 1000, 600);

    // As an updater's worker does: the new tree is swapped in under the message manager's lock.
    std::atomic<bool> done { false };
    // Sets the flag after its last rebuild, so the main loop ends only when no rebuild is left.
    std::thread worker ([&] {
        for (int i = 0; i < 15; ++i)
            holder.rebuildDatabase();
        done = true;
    });

    for (int round = 0; ! done; ++round)
    {
        b.bar().showPopup();
        if (auto* popup = b.bar().getSearchResults())
        {
            // Alternates between a search for words and an address, which find their results in
            // different ways.
            popup->searchString = (round % 2) == 0 ? "match" : "/guide/first";
            popup->timerCallback();
            popup->selectNext (true);
        }

        b.show ((round % 3) == 0 ? "/guide/first" : "/guide/long#far-section");
        // The item is looked up again in each round and used before messages are delivered, since
        // a rebuild could delete it at that point. It is null while its branch is closed.
        if (auto* item = b.toc().findItem (MarkdownLink (holder.root(), "/guide/second")))
            item->itemClicked (mdpMouse (b.toc(), { 5.0f, 5.0f }, mdpLeftButton));
        // The position changes from round to round and stays below 500, so the section at the top
        // of the view varies.
        b->getViewport().setViewPosition (0, (round * 37) % 500);
        b->resized();
        // Lets posted tree rebuilds run and gives the worker a chance to take the lock, without
        // which it could not finish.
        pumpFor (5);

        if ((round % 4) == 0)
            b->closeSearchResults();
    }

    // Joined only after the loop. Waiting earlier would block the message thread while the worker
    // waits for its lock, and neither would go on.
    worker.join();
    dispatchPendingMessages();
    ASSERT_NE (b.toc().getRootItem(), nullptr);
    // The guide and the search pages each give one top-level branch.
    EXPECT_EQ (b.toc().getRootItem()->getNumSubItems(), 2) << "the tree shows the last database";
}

TEST (MarkdownPreviewLifetime, TheBrowserClosedDuringAnEditQuestion)
{
    VELMORA_SKIP_WITHOUT_DISPLAY(); // the updater is an alert window
    struct Case
    {
        const char* name;
        bool ok;
        bool repositoryChosen;
    };

    // The questions are modal: their loop lets the host close the browser meanwhile.
    const Case cases[] = { { "setup cancelled", false, false }, { "setup answered", true, true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MdpHolder holder;
        holder.withRepository = false;
        mdpGuide (holder);
        TovelSettings::Data settings (nullptr);
        holder.setSettingsData (&settings);
        const auto chosen = holder.base.getChildFile ("checkout");
        // Makes the checkout folder as well, since createDirectory also creates missing parents.
        chosen.getChildFile ("tovel-modules").createDirectory();

        // On the heap, so that the question's loop can delete the browser while its click is still
        // being handled.
        auto b = std::make_unique<MdpBrowser> (holder);
        ScriptedUserInteraction ui;
        // From this request on, the code behind the button runs without its bar or browser, and
        // may use only what it holds itself.
        ui.duringRequest (0, [&] { b.reset(); });
        c.ok ? ui.thenOk() : ui.thenCancel();
        if (c.repositoryChosen)
            ui.thenChoose (chosen);

        b->bar().editButton.triggerClick();
        dispatchPendingMessages();
        EXPECT_EQ (b, nullptr);
        EXPECT_TRUE (ui.allAnswersUsed());
        // The settings belong to the holder's side and outlive the browser, so a chosen folder is
        // still stored after the browser has gone.
        EXPECT_EQ (settings.getSetting (TovelSettings::KeyIds::DocRepository).toString(), c.repositoryChosen ? chosen.getFullPathName() : juce::String()) << "the choice is kept";
        holder.setSettingsData (nullptr);
    }

    // Leaving edit mode asks whether to update the cache.
    MdpHolder holder;
    mdpGuide (holder);
    auto b = std::make_unique<MdpBrowser> (holder);
    {
        // This script ends with its block, so the next one starts counting requests at 0 with the
        // question about the cache.
        ScriptedUserInteraction ui;
        b->bar().editButton.triggerClick();
        dispatchPendingMessages();
        ASSERT_TRUE ((*b)->editingEnabled);
        // Switching editing on has started a fast updater. It must be over, so that the next click
        // meets no open dialog.
        ASSERT_TRUE (pumpUntil ([&] { return b->host.getModalComponent() == nullptr; }, (int) (20000 * timeBoundScale)));
    }

    ScriptedUserInteraction ui;
    // The browser is deleted while the question is open, and OK is answered after that.
    ui.duringRequest (0, [&] { b.reset(); });
    ui.thenOk();
    b->bar().editButton.triggerClick();
    dispatchPendingMessages();
    EXPECT_EQ (b, nullptr);
    EXPECT_TRUE (ui.allAnswersUsed());
}
