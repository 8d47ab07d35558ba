/*
 * Builds tile layouts from JSON text and checks what comes out: bounds, resizer bars, drags, JSON
 * round trips, popups, tab menus, icon bars and sampler connections. Many tests go through Layout,
 * which parses the text, sizes the root tile so its container lays out, and then hands out the
 * child tiles. Button clicks and deferred deletions arrive through the message loop, so those
 * tests run pumpFor before they read the result. Menus and questions take their answers from a
 * queue that must be filled before the call that opens them. New content for a root tile replaces
 * its panel, so pointers into the old layout are not used after that.
 */
#include "core/controller/CodeHandler.h"
#include "core/threading/LockFreeDispatcher.h"
#include "sampler/ModulatorSampler.h"
#include "support/ComponentImages.h"
#include "support/ExternalTools.h"
#include "support/MessageThread.h"
#include "support/ScriptedUserInteraction.h"
#include "support/TestMainController.h"
#include "support/TestSynths.h"
#include "support/TimeBounds.h"
#include "ui/tiles/FloatingTile.h"
#include "ui/tiles/FloatingTileContainer.h"
#include "ui/tiles/FloatingTilePopup.h"
#include "ui/tiles/NotePanel.h"
#include "ui/tiles/PanelWithProcessorConnection.h"
#include "ui/tiles/PopoutButtonPanel.h"
#include "ui/tiles/VisibilityToggleBar.h"

#include <gtest/gtest.h>

using namespace velmora::test;
using namespace tovel;

namespace
{
// Parses a layout and fails the running test if the text is not valid JSON. It uses EXPECT because
// ASSERT macros return void and so do not compile in a function that returns a value; after a
// failure the caller goes on with a void var.
juce::var layoutJson (const juce::String& json)
{
    auto v = juce::JSON::parse (json);
    EXPECT_FALSE (v.isVoid()) << json;
    return v;
}

// Builds a mouse event by hand so a handler can be called directly, without real input. Both
// positions are relative to c, and a drag handler sees the offset between them: position { 10, 204
// } with downPosition { 10, 2 } is a drag of 202 px down.
juce::MouseEvent tileMouse (juce::Component& c, juce::Point<float> position, juce::Point<float> downPosition, juce::ModifierKeys mods = leftButton)
{
    const auto now = juce::Time::getCurrentTime();
    // The press and the event share one timestamp, and the event counts as a single click that has
    // not been dragged.
    return { juce::Desktop::getInstance().getMainMouseSource(), position, mods, juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, downPosition, now, 1, false };
}

// Gives the tile's panel as a T, or null if the panel is of another type, so the tests use it both
// to reach a panel and to check which kind a tile holds.
template <class T>
T* panelOf (FloatingTile& tile)
{
    return dynamic_cast<T*> (tile.getCurrentFloatingPanel());
}

// Searches direct children only and returns the first match, or null. Visibility plays no part, so
// a hidden Close button is found too and can be checked for being hidden.
juce::Component* childNamed (juce::Component& parent, const juce::String& name)
{
    for (auto* c : parent.getChildren())
        if (c->getName() == name)
            return c;

    return nullptr;
}

// A root tile holding the layout, sized so the container lays its tiles out.
struct Layout
{
    // A constructor cannot use ASSERT, so a root that is not a container only records a failure
    // here and leaves container null; the tests that dereference it rely on their JSON naming a
    // container type.
    Layout (const juce::String& json, int w, int h) : tile (nullptr, nullptr, layoutJson (json))
    {
        // Sizing comes after the content is loaded, so the tiles are placed for the real size and
        // their bounds can be read as soon as the constructor returns.
        tile.setSize (w, h);
        container = dynamic_cast<FloatingTileContainer*> (tile.getCurrentFloatingPanel());
        EXPECT_NE (container, nullptr) << json;
    }

    // Needs a non-null container and an index below getNumComponents(). It looks the tile up on
    // each call, so it stays right after tiles are added or removed, unlike a stored reference.
    FloatingTile& child (int i) { return *container->getComponent (i); }
    // Null when the container is not a resizable one, which is how the load test further down
    // tells a row from a set of tabs.
    ResizableFloatingTileContainer* resizable() { return dynamic_cast<ResizableFloatingTileContainer*> (container); }

    FloatingTile tile;
    // Points into the tile's current panel and does not own it. It goes stale once the tile gets
    // new content.
    FloatingTileContainer* container = nullptr;
};

// Takes the members of LayoutData without their braces: "Size": 72 becomes {"Type": "Spacer",
// "LayoutData": {"Size": 72}}. The result is one entry for a container's Content array.
juce::String spacer (const juce::String& layout) { return R"({"Type": "Spacer", "LayoutData": {)" + layout + "}}"; }
} // namespace

//==============================================================================
TEST (TileContainerLayout, NonDynamicRootContainersPlaceTilesAndBarsAlongTheirDirection)
{
    struct Case
    {
        const char* name;
        const char* type;
        juce::StringArray tiles;
        int length;
        std::vector<juce::Range<int>> expected; // start and length along the direction; empty: hidden
        std::vector<bool> barVisible;
    };

    // Bars take 4 px between tiles and the relative tiles share what is left. In the first case
    // 404 - 4 = 400 px are split 0.5 to 1.5, giving 100 and 300. In the second the fixed 72 px and
    // the bar go first, so the other tile gets 400 - 76 = 324. A folded tile takes 16 px. In the
    // minimum size case each share is (304 - 4) / 2 = 150, below 200, so the first tile hides
    // while the second still starts at 154.
    const Case cases[] = {
        { "relative shares", "HorizontalTile", { spacer (R"("Size": -0.5)"), spacer (R"("Size": -1.5)") }, 404, { { 0, 100 }, { 104, 404 } }, { true } },
        { "absolute then relative", "VerticalTile", { spacer (R"("Size": 72)"), spacer (R"("Size": -0.5)") }, 400, { { 0, 72 }, { 76, 400 } }, { false } },
        { "folded", "HorizontalTile", { spacer (R"("Folded": 1)"), spacer (R"("Size": -0.5)") }, 404, { { 0, 16 }, { 20, 404 } }, { false } },
        { "folded in a row", "VerticalTile", { spacer (R"("Folded": 1)"), spacer (R"("Size": -0.5)") }, 404, { { 0, 16 }, { 20, 404 } }, { false } },
        { "min size hides, space kept", "VerticalTile", { spacer (R"("Size": -0.5, "MinSize": 200)"), spacer (R"("Size": -0.5)") }, 304, { {}, { 154, 304 } }, { true } },
        { "lone visible tile", "HorizontalTile", { spacer (R"("Visible": false)"), spacer (R"("Size": -0.5)") }, 404, { {}, { 0, 404 } }, { false } },
        // All sizes 0 ("abc" reads 0) would divide 0 by 0: each tile gets the least length.
        { "all-zero relative sizes", "HorizontalTile", { spacer (R"("Size": 0)"), spacer (R"("Size": "abc")") }, 404, { { 0, 16 }, { 20, 36 } }, { true } },
        // Sizes beyond any screen are clamped before they become ints.
        { "huge size", "VerticalTile", { spacer (R"("Size": 1e300)"), spacer (R"("Size": -0.5)") }, 400, { { 0, 1000000 }, { 1000004, 1000020 } }, { false } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // HorizontalTile places its children one under the other, so the tested direction is y and
        // height; VerticalTile places them side by side, along x and width. The other dimension is
        // always 300.
        const bool stacks = juce::String (c.type) == "HorizontalTile";
        Layout l (juce::String (R"({"Type": ")") + c.type + R"(", "Dynamic": false, "Content": [)" + c.tiles.joinIntoString (", ") + "]}", stacks ? 300 : c.length, stacks ? c.length : 300);
        // Stops the test on a wrong count, since the loop below indexes the children by the size
        // of the expected list.
        ASSERT_EQ (l.container->getNumComponents(), (int) c.expected.size());

        for (int i = 0; i < (int) c.expected.size(); ++i)
        {
            auto& t = l.child (i);
            const auto& e = c.expected[(size_t) i];

            // A default-constructed range means hidden. Bounds are not compared for such a tile,
            // only its visibility.
            if (e.isEmpty())
            {
                EXPECT_FALSE (t.isVisible()) << i;
                continue;
            }

            EXPECT_TRUE (t.isVisible()) << i;
            EXPECT_EQ (stacks ? t.getY() : t.getX(), e.getStart()) << i;
            EXPECT_EQ (stacks ? t.getHeight() : t.getWidth(), e.getLength()) << i;
            EXPECT_EQ (stacks ? t.getWidth() : t.getHeight(), 300) << i;
        }

        // There is one bar between each pair of neighbours whether it shows or not, so the number
        // of bars is fixed by the tiles and only the visibility differs from case to case.
        ASSERT_EQ (l.resizable()->getNumResizers(), (int) c.barVisible.size());

        for (int i = 0; i < (int) c.barVisible.size(); ++i)
            EXPECT_EQ (l.resizable()->getResizer (i)->isVisible(), c.barVisible[(size_t) i]) << "bar " << i;
    }
}

TEST (TileContainerLayout, DraggingABarSharesTheRelativeSizesAndNeverWritesNaN)
{
    {
        Layout l (R"({"Type": "HorizontalTile", "Dynamic": false, "Content": [)" + spacer (R"("Size": -0.5)") + ", " + spacer (R"("Size": -0.5)") + "]}", 300, 404);
        auto* bar = l.resizable()->getResizer (0);
        // 404 px less the 4 px bar leaves 200 for each tile, so the bar starts at 200.
        EXPECT_EQ (bar->getY(), 200);

        bar->mouseDown (tileMouse (*bar, { 10.0f, 2.0f }, { 10.0f, 2.0f }));
        // The drag of 202 px is more than the 200 px the lower tile has, so it tests the limit and
        // not just a plain move.
        bar->mouseDrag (tileMouse (*bar, { 10.0f, 204.0f }, { 10.0f, 2.0f }));
        bar->mouseUp (tileMouse (*bar, { 10.0f, 204.0f }, { 10.0f, 2.0f }));

        // The two sizes sum to -1.0 before the drag. The growing tile ends with that whole sum,
        // while the other stops at -0.001 instead of 0, which keeps it a relative size with a
        // share above nothing.
        EXPECT_DOUBLE_EQ (l.child (0).getLayoutData().getCurrentSize(), -1.0);
        EXPECT_DOUBLE_EQ (l.child (1).getLayoutData().getCurrentSize(), -0.001);
    }

    {
        // Neighbours whose sizes sum to 0 have nothing to share: the drag changes nothing.
        Layout l (R"({"Type": "HorizontalTile", "Dynamic": false, "Content": [)" + spacer (R"("Size": 0)") + ", " + spacer (R"("Size": 0)") + "]}", 300, 404);
        auto* bar = l.resizable()->getResizer (0);
        bar->mouseDown (tileMouse (*bar, { 10.0f, 2.0f }, { 10.0f, 2.0f }));
        bar->mouseDrag (tileMouse (*bar, { 10.0f, 100.0f }, { 10.0f, 2.0f }));

        EXPECT_EQ (l.child (0).getLayoutData().getCurrentSize(), 0.0);
        EXPECT_EQ (l.child (1).getLayoutData().getCurrentSize(), 0.0);
        // The sizes alone would not show what gets stored, so the panel is also written out: a NaN
        // in the text would make a saved layout unreadable.
        const auto json = juce::JSON::toString (l.tile.getCurrentFloatingPanel()->toDynamicObject());
        EXPECT_FALSE (json.containsIgnoreCase ("nan")) << json;
        EXPECT_FALSE (juce::JSON::parse (json).isVoid());
    }
}

TEST (TileContainerRules, CloseButtonsTitlesAndFixedSizesFollowTheContainer)
{
    // Two tiles with real content, so that neither is covered by the rule for a container's only
    // empty tile.
    const auto two = juce::String (R"([{"Type": "Keyboard"}, {"Type": "Keyboard"}])");

    {
        Layout l (R"({"Type": "HorizontalTile", "Content": )" + two + "}", 300, 404);
        auto* close = childNamed (l.child (0), "Close");
        ASSERT_NE (close, nullptr);
        EXPECT_TRUE (close->isVisible());
        // The button's left edge lies 18 px in from the tile's right edge, so it moves with the
        // tile's width.
        EXPECT_EQ (close->getX(), l.child (0).getWidth() - 18);
        EXPECT_EQ (l.child (0).getY(), 20) << "a titled container lays its tiles out below its title";
    }

    {
        // The same two tiles in a container that is not dynamic: no close buttons, and no title,
        // so the first tile starts at 0 instead of 20.
        Layout l (R"({"Type": "HorizontalTile", "Dynamic": false, "Content": )" + two + "}", 300, 404);
        EXPECT_FALSE (childNamed (l.child (0), "Close")->isVisible());
        EXPECT_EQ (l.child (0).getY(), 0);
    }

    {
        Layout l (R"({"Type": "HorizontalTile", "Content": [{"Type": "Empty"}]})", 300, 404);
        EXPECT_FALSE (childNamed (l.child (0), "Close")->isVisible()) << "the only empty tile stays";
    }

    {
        Layout l (R"({"Type": "HorizontalTile", "Dynamic": false, "Content": [{"Type": "Note"}, {"Type": "Keyboard"}]})", 300, 404);
        // The layout gives no size for the note, so the 150 comes from the panel itself. It is
        // positive and therefore an absolute length, which the tile then takes in full.
        EXPECT_EQ (l.child (0).getLayoutData().getCurrentSize(), 150.0);
        EXPECT_EQ (l.child (0).getHeight(), 150);
    }
}

TEST (TileContainerRules, AFoldedTileInARowDrawsItsIconBelowTheFoldButton)
{
    Layout l (R"({"Type": "VerticalTile", "Dynamic": false, "Content": [{"Type": "Note", "LayoutData": {"Folded": 1}}, {"Type": "Keyboard"}]})", 400, 300);
    auto& folded = l.child (0);
    // 16 px is the folded width. The pixel positions below depend on it, so the test stops here if
    // it differs.
    ASSERT_EQ (folded.getWidth(), 16);

    const auto image = snapshotOf (folded);
    // A point far below the icon supplies the background colour, so the test does not depend on a
    // fixed colour. The icon covers y from 17 to 30: the pixel at y 20 must differ from the
    // background and the one at y 34 must match it.
    const auto background = image.getPixelAt (8, 100);
    EXPECT_NE (image.getPixelAt (4, 20), background) << "the icon fills (1, 17, 14, 14)";
    EXPECT_EQ (image.getPixelAt (4, 34), background);
}

TEST (TileContainerRules, OneCloseClickEmptiesATileAndASecondRemovesIt)
{
    Layout l (R"({"Type": "HorizontalTile", "Content": [{"Type": "Keyboard", "LayoutData": {"Size": 72}}, {"Type": "Keyboard"}]})", 300, 404);
    auto& first = l.child (0);

    // triggerClick only posts the click, so nothing has changed until pumpFor has run the message
    // loop.
    static_cast<juce::Button*> (childNamed (first, "Close"))->triggerClick();
    pumpFor (30);
    ASSERT_EQ (l.container->getNumComponents(), 2);
    EXPECT_NE (panelOf<EmptyComponent> (l.child (0)), nullptr);
    // The tile had an absolute size of 72. Emptying it puts back the default relative size of -0.5
    // along with the empty panel.
    EXPECT_EQ (l.child (0).getLayoutData().getCurrentSize(), -0.5) << "the layout is reset";

    // The tile and its button are looked up again, because the first click has replaced the tile's
    // content.
    static_cast<juce::Button*> (childNamed (l.child (0), "Close"))->triggerClick();
    pumpFor (30);
    EXPECT_EQ (l.container->getNumComponents(), 1);
}

TEST (TileLayoutJson, NestedContainersRoundTripWithTheCurrentTab)
{
    const auto json = R"({"Type": "HorizontalTile", "Content": [{"Type": "Keyboard", "LayoutData": {"Size": 72.0}},
        {"Type": "Tabs", "CurrentTab": 1, "Content": [{"Type": "Note", "Text": "x"}, {"Type": "Empty"}]}]})";
    Layout l (json, 400, 400);

    auto* tabs = panelOf<FloatingTabComponent> (l.child (1));
    ASSERT_NE (tabs, nullptr);
    EXPECT_EQ (tabs->getNumTabs(), 2);
    EXPECT_EQ (tabs->getCurrentTabIndex(), 1);
    // Checks that the tab index and the component on display agree, since an index could be
    // restored without its page being shown.
    EXPECT_EQ (tabs->getCurrentContentComponent(), tabs->getComponent (1));

    const auto written = juce::JSON::toString (l.tile.getCurrentFloatingPanel()->toDynamicObject());
    FloatingTile copy (nullptr, nullptr);
    copy.setContent (juce::JSON::parse (written));
    const auto rewritten = juce::JSON::toString (copy.getCurrentFloatingPanel()->toDynamicObject());
    // Writes the layout, loads it into a fresh tile and writes it again; the two texts must match.
    // Passing both through the parser first means only their content is compared. A value lost or
    // changed on loading would show up as a difference.
    EXPECT_EQ (juce::JSON::toString (juce::JSON::parse (written)), juce::JSON::toString (juce::JSON::parse (rewritten)));

    juce::TemporaryFile file (".json");
    ASSERT_TRUE (file.getFile().replaceWithText (written));
    juce::String output;

    // jq gives a second opinion from a parser outside the toolkit. Where it cannot be run or
    // reports an error, the same value is checked with the toolkit's own parser, so the test does
    // not depend on the tool being installed.
    if (runProgram ({ "jq", ".Content[1].CurrentTab", file.getFile().getFullPathName() }, output) == 0)
        EXPECT_EQ (output.trim(), "1");
    else
        EXPECT_EQ ((int) juce::JSON::parse (written)["Content"][1]["CurrentTab"], 1);
}

TEST (TileLayoutJson, BadContentAndDeepNestingGiveStableLayouts)
{
    // Content is an object here and not an array. The container must still be created, just
    // without children.
    Layout noArray (R"({"Type": "VerticalTile", "Content": {"Type": "Note"}})", 300, 300);
    EXPECT_EQ (noArray.container->getNumComponents(), 0);

    // 40 nested columns: the tiles below the 32nd level are empty.
    juce::String deep = R"({"Type": "Note"})";

    // Wraps from the inside out, so the Note ends up in the innermost of the 40 columns.
    for (int i = 0; i < 40; ++i)
        deep = R"({"Type": "HorizontalTile", "Content": [)" + deep + "]}";

    FloatingTile root (nullptr, nullptr, layoutJson (deep));
    auto* tile = &root;
    int depth = 0;

    // Follows the only child downwards and counts containers, until it meets a tile whose panel is
    // not one. That tile sits just past the depth limit and must be empty rather than hold the
    // next column.
    while (auto* c = dynamic_cast<FloatingTileContainer*> (tile->getCurrentFloatingPanel()))
    {
        ASSERT_EQ (c->getNumComponents(), 1);
        tile = c->getComponent (0);
        ++depth;
    }

    EXPECT_EQ (depth, FloatingTile::maxNestingDepth);
    EXPECT_NE (panelOf<EmptyComponent> (*tile), nullptr);
}

namespace
{
// Counts the tile itself and everything below it, so a lone tile gives 1 and a container of three
// spacers gives 4.
int countTiles (FloatingTile& tile)
{
    int n = 1;

    if (auto* c = dynamic_cast<FloatingTileContainer*> (tile.getCurrentFloatingPanel()))
        for (int i = 0; i < c->getNumComponents(); ++i)
            n += countTiles (*c->getComponent (i));

    return n;
}

// Puts the same child into the array several times. A var holding an object is a counted
// reference, so the entries share one object and the description stays small however many tiles it
// stands for.
juce::var containerOf (const juce::var& child, int copies)
{
    juce::Array<juce::var> content;

    for (int i = 0; i < copies; ++i)
        content.add (child);

    auto* object = new juce::DynamicObject();
    object->setProperty ("Type", "VerticalTile");
    object->setProperty ("Content", content);
    return juce::var (object);
}
} // namespace

// A script can hand over one object at several places: each level that lists it twice doubles
// the tiles while the description stays a few lines long.
TEST (TileLayoutJson, ALayoutThatRepeatsOneObjectBuildsNoMoreThanTheTileBudget)
{
    struct Case
    {
        const char* name;
        int levels;
        int copies;
        // The number of tiles, root included, if nothing limited the build. With 2 copies and n
        // levels it is 2^(n+1) - 1: 511 for 8 levels and 65535 for 15. One container of 30000
        // copies makes 30001.
        int unboundedTiles;
    };

    const Case cases[] = {
        { "doubling 8 levels deep", 8, 2, 511 },
        { "doubling 15 levels deep", 15, 2, 65535 },
        { "one container of 30000 copies", 1, 30000, 30001 },
    };

    TestMainController mc;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto layout = layoutJson (R"({"Type": "Spacer"})");

        for (int i = 0; i < c.levels; ++i)
            layout = containerOf (layout, c.copies);

        // The controller is shared by all cases, so its messages pile up; only the difference
        // belongs to this build.
        const int messagesBefore = mc.getConsoleHandler().getNumPendingMessages();
        FloatingTile root (&mc, nullptr, layout);
        const int built = countTiles (root);
        const int messages = mc.getConsoleHandler().getNumPendingMessages() - messagesBefore;

        if (c.unboundedTiles <= FloatingTile::maxTilesPerBuild)
        {
            EXPECT_EQ (built, c.unboundedTiles) << "a layout within the budget is built whole";
            EXPECT_EQ (messages, 0);
        }
        else
        {
            EXPECT_LE (built, FloatingTile::maxTilesPerBuild);
            EXPECT_GT (built, FloatingTile::maxTilesPerBuild / 2) << "the budget is used, not refused";
            EXPECT_EQ (messages, 1) << "one message for the build";
        }

        // The budget is each build's own: the next build on the same tile starts afresh.
        root.setContent (containerOf (layoutJson (R"({"Type": "Spacer"})"), 3));
        EXPECT_EQ (countTiles (root), 4);
    }
}

//==============================================================================
TEST (TilePopup, APopupSitsBelowOrAboveItsPointWithTheArrowOnIt)
{
    struct Case
    {
        int rootHeight;
        juce::Point<int> p;
        juce::Point<int> expectedPosition;
        int arrowX;
        bool arrowAtBottom;
    };

    // The popup measures 224 by 156 and is centred on the point: 500 - 112 = 388. At x 790 it is
    // held at 800 - 224 = 576, and the arrow moves to 214 to stay on the point. At y 500 it would
    // end at 656, past the root's 600, so it goes above, at 500 - 156 - 30 = 314. In the 200 px
    // root that gives 180 - 186 = -6, so it is held at 0 and the arrow position is -1.
    const Case cases[] = {
        { 600, { 500, 50 }, { 388, 50 }, 112, false },
        { 600, { 790, 50 }, { 576, 50 }, 214, false },
        { 600, { 500, 500 }, { 388, 314 }, 112, true },
        { 200, { 500, 180 }, { 388, 0 }, -1, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.p.toString());
        FloatingTile root (nullptr, nullptr);
        root.setSize (800, c.rootHeight);
        // The component's name makes the popup show a title. The next test leaves the name out and
        // gets a popup 20 px lower.
        auto* content = new juce::Component ("Named");
        content->setSize (200, 100);

        auto* popup = root.showComponentAsRootPopup (content, &root, c.p);
        ASSERT_NE (popup, nullptr);
        EXPECT_EQ (popup->getBounds(), juce::Rectangle<int> (c.expectedPosition.x, c.expectedPosition.y, 224, 156));
        EXPECT_EQ (popup->getArrowX(), c.arrowX);
        EXPECT_EQ (popup->isArrowAtBottom(), c.arrowAtBottom);
        EXPECT_EQ (popup->getContent()->getPosition(), juce::Point<int> (6, 38));
    }
}

TEST (TilePopup, DeletingTheAttachedComponentClosesThePopup)
{
    FloatingTile root (nullptr, nullptr);
    root.setSize (800, 600);
    auto attached = std::make_unique<juce::Component>();
    root.addAndMakeVisible (*attached);
    attached->setBounds (100, 100, 50, 20);

    auto* content = new juce::Component();
    content->setSize (200, 100);
    // Watches the content without owning it and turns null when it is deleted, which a raw pointer
    // could not show.
    juce::Component::SafePointer<juce::Component> watch (content);
    auto* popup = root.showComponentAsRootPopup (content, attached.get(), { 25, 20 });
    ASSERT_NE (popup, nullptr);
    EXPECT_EQ (popup->getHeight(), 136) << "no title: 20 px less";
    // The point is relative to the attached component: (100, 100) plus (25, 20) is (125, 120) in
    // the root, and half the popup's width of 224 is taken off x.
    EXPECT_EQ (popup->getPosition(), juce::Point<int> (125 - 112, 120));

    attached.reset();
    // The root lets go of the popup at once, while the content is only checked after the message
    // loop has run.
    EXPECT_EQ (root.getCurrentPopup(), nullptr);
    pumpFor (30);
    EXPECT_EQ (watch.getComponent(), nullptr) << "the content goes with the popup";

    // A popup still closing when its component goes leaves the one shown after it open.
    auto first = std::make_unique<juce::Component>(), second = std::make_unique<juce::Component>();
    root.addAndMakeVisible (*first);
    root.addAndMakeVisible (*second);

    // Nothing pumps the message loop between the two calls, so the first popup is still closing
    // when the second opens. After the loop popup points to the second one.
    for (auto* c : { first.get(), second.get() })
    {
        auto* shown = new juce::Component();
        shown->setSize (100, 50);
        popup = root.showComponentAsRootPopup (shown, c, { 5, 5 });
    }

    first.reset();
    EXPECT_EQ (root.getCurrentPopup(), popup);
    pumpFor (30);
}

//==============================================================================
struct TabMenu : public ::testing::Test
{
    TabMenu() : l (R"({"Type": "Tabs", "Content": [{"Type": "Keyboard", "Title": "Keys"}, {"Type": "Note"}, {"Type": "Empty"}]})", 600, 400)
    {
        tabs = dynamic_cast<FloatingTabComponent*> (l.container);
    }

    // Declared before the layout, so it is constructed first and destroyed last: the scripted
    // answers exist for as long as the tabs do.
    ScriptedUserInteraction ui;
    Layout l;
    FloatingTabComponent* tabs = nullptr;
};

TEST_F (TabMenu, ExportAndReplaceGoThroughTheClipboard)
{
    ASSERT_NE (tabs, nullptr);
    // The answer is queued before the menu opens, because popupMenuClickOnTab returns only after
    // the menu has been answered. Item 1 renames, 2 exports and 3 replaces.
    ui.thenMenuItem (2);
    tabs->popupMenuClickOnTab (0, "Keys");
    ASSERT_EQ (ui.lastMenu.size(), 4);
    EXPECT_EQ (ui.lastMenu[0].text, "Rename Tab");
    // The entry with id 0 is not a command; it sits between Rename and the two JSON commands.
    EXPECT_EQ (ui.lastMenu[1].id, 0);
    EXPECT_EQ (ui.lastMenu[2].text, "Export Tab as JSON");
    EXPECT_EQ (ui.lastMenu[3].text, "Replace Tab with JSON in clipboard");
    ASSERT_EQ (ui.clipboardTexts.size(), 1);
    EXPECT_EQ (juce::JSON::parse (ui.clipboardTexts[0])["Type"].toString(), "Keyboard");

    juce::String tooDeep = "1";

    for (int i = 0; i < 70; ++i)
        tooDeep = "[" + tooDeep + "]";

    // Three ways to be refused: text that does not parse, valid JSON that is not an object, and an
    // object of a known type with arrays nested 70 deep inside it. The tab has to keep its
    // Keyboard each time.
    for (const auto& invalid : { juce::String ("{broken"), juce::String ("5"), R"({"Type": "Note", "X": )" + tooDeep + "}" })
    {
        ui.clipboard = invalid;
        ui.thenMenuItem (3);
        tabs->popupMenuClickOnTab (0, "Keys");
        EXPECT_EQ (tabs->getComponent (0)->getCurrentFloatingPanel()->getPanelTypeId().toString(), "Keyboard") << invalid;
    }

    ui.clipboard = R"({"Type": "Note", "Text": "pasted"})";
    ui.thenMenuItem (3);
    tabs->popupMenuClickOnTab (0, "Keys");
    auto* note = dynamic_cast<Note*> (tabs->getComponent (0)->getCurrentFloatingPanel());
    ASSERT_NE (note, nullptr);
    EXPECT_EQ (note->getEditor().getText(), "pasted");
    EXPECT_TRUE (ui.allAnswersUsed());
}

TEST_F (TabMenu, RenameAsksForATabNameAndClosingAsksUnlessTheTabIsEmpty)
{
    ASSERT_NE (tabs, nullptr);
    // Renaming makes two requests in a row, the menu and then the name prompt, so both answers are
    // queued in that order.
    ui.thenMenuItem (1).thenName ("Drums");
    tabs->popupMenuClickOnTab (0, "Keys");
    ASSERT_FALSE (ui.requests.empty());
    EXPECT_EQ (ui.requests.back().title, "Tab");
    EXPECT_EQ (ui.requests.back().message, "Enter the tab name");
    EXPECT_EQ (tabs->getTabNames()[0], "Drums");

    ui.thenCancel();
    tabs->closeTab (0);
    EXPECT_EQ (ui.requests.back().title, "Delete tab");
    // The question uses the panel's name, Keyboard, and not the tab's new name Drums.
    EXPECT_EQ (ui.requests.back().message, "Do you want to delete the tab Keyboard");
    EXPECT_EQ (tabs->getNumComponents(), 3);

    // Counting requests proves that no question was asked, because an unexpected one would raise
    // the number even if it were answered.
    const auto before = ui.requests.size();
    tabs->closeTab (2);
    EXPECT_EQ (tabs->getNumComponents(), 2);
    EXPECT_EQ (ui.requests.size(), before) << "an empty tab closes at once";
    EXPECT_TRUE (ui.allAnswersUsed());
}

TEST_F (TabMenu, ForwardAndBackButtonsChangeTabsWithoutWrapping)
{
    ASSERT_NE (tabs, nullptr);
    const juce::ModifierKeys forward (0x100), back (0x80);
    // The layout has no CurrentTab, and a load without one leaves no tab selected, so the test
    // picks the first to have a known start.
    tabs->setCurrentTabIndex (0);
    auto& tile = *tabs->getComponent (0);

    // The third click comes on the last of the three tabs and must leave the index at 2.
    const int expected[] = { 1, 2, 2 };

    for (int e : expected)
    {
        tabs->mouseDown (tileMouse (tile, { 5.0f, 5.0f }, { 5.0f, 5.0f }, forward));
        EXPECT_EQ (tabs->getCurrentTabIndex(), e);
    }

    const int expectedBack[] = { 1, 0, 0 };

    for (int e : expectedBack)
    {
        tabs->mouseDown (tileMouse (tile, { 5.0f, 5.0f }, { 5.0f, 5.0f }, back));
        EXPECT_EQ (tabs->getCurrentTabIndex(), e);
    }
}

// The menu, the name prompt and the question run modal loops, in which the whole layout may be
// replaced (a preset load): the tab's work ends there instead of touching what is gone.
TEST (TabMenuLifetime, ALayoutReplacedWhileAMenuOrQuestionIsOpenIsLeftAlone)
{
    struct Case
    {
        const char* name;
        int menuItem; // 0: the close button's question instead of the menu
        // Index of the request during which the layout is replaced, counted from 0. For a rename 0
        // is the menu and 1 is the name prompt.
        int replacedDuringRequest;
    };

    const Case cases[] = {
        { "rename, during the menu", 1, 0 },
        { "rename, during the name prompt", 1, 1 },
        { "export, during the menu", 2, 0 },
        { "replace, during the menu", 3, 0 },
        { "close, during the question", 0, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ScriptedUserInteraction ui;
        // Valid content, so the replace case would really go through if it carried on after the
        // menu.
        ui.clipboard = R"({"Type": "Note"})";
        Layout l (R"({"Type": "Tabs", "Content": [{"Type": "Keyboard"}, {"Type": "Note"}]})", 600, 400);
        auto* tabs = dynamic_cast<FloatingTabComponent*> (l.container);
        ASSERT_NE (tabs, nullptr);
        // The callback destroys the tabs while one of their own methods is still running. From
        // then on tabs and l.container are stale, so the checks below go through l.tile only.
        ui.duringRequest (c.replacedDuringRequest, [&] { l.tile.setContent (layoutJson (R"({"Type": "Spacer"})")); });

        if (c.menuItem == 0)
        {
            ui.thenOk();
            tabs->closeTab (0);
        }
        else
        {
            ui.thenMenuItem (c.menuItem);

            // The name is queued only if the prompt is reached. When the layout goes during the
            // menu, the rename ends there, and a leftover answer would fail allAnswersUsed.
            if (c.replacedDuringRequest == 1)
                ui.thenName ("Drums");

            tabs->popupMenuClickOnTab (0, "Keyboard");
        }

        EXPECT_EQ (l.tile.getCurrentFloatingPanel()->getPanelTypeId().toString(), "Spacer");
        EXPECT_TRUE (ui.clipboardTexts.isEmpty()) << "nothing exported from a tab that is gone";
        EXPECT_TRUE (ui.allAnswersUsed());
    }
}

//==============================================================================
TEST (VisibilityToggleBarTests, IconsForEveryRealTileCentredInARow)
{
    Layout l (R"({"Type": "HorizontalTile", "Dynamic": false, "Content": [{"Type": "VisibilityToggleBar"},
        {"Type": "Keyboard", "Title": "Keys"}, {"Type": "Empty"}, {"Type": "Spacer"}, {"Type": "Note"}, {"Type": "Keyboard"}]})",
              200, 600);
    auto* bar = panelOf<VisibilityToggleBar> (l.child (0));
    ASSERT_NE (bar, nullptr);
    EXPECT_EQ (bar->getNumDefaultableProperties(), 9);
    EXPECT_EQ (bar->getBounds(), juce::Rectangle<int> (0, 0, 200, 26));
    // Of the five tiles beside the bar, the Empty and the Spacer get no icon, which leaves the two
    // keyboards and the note.
    ASSERT_EQ (bar->getNumIcons(), 3);

    // The first icon starts at (200 - 3 * 26) / 2 = 61, and each next one is 31 px further on: 26
    // for the icon and 5 for the gap.
    const int xs[] = { 61, 92, 123 };

    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (bar->getIcon (i)->getBounds(), juce::Rectangle<int> (xs[i], 0, 26, 26)) << i;

    auto* icon = bar->getIcon (0);
    EXPECT_EQ (icon->getButton().getTooltip(), "Hide Keys");
    icon->getButton().triggerClick();
    pumpFor (30);
    // The click must change both the stored layout value and the component itself; the first is
    // what a saved layout would carry.
    EXPECT_FALSE (l.child (1).getLayoutData().isVisible());
    EXPECT_FALSE (l.child (1).isVisible());
    EXPECT_EQ (bar->getIcon (0)->getButton().getTooltip(), "Show Keys");
}

TEST (VisibilityToggleBarTests, NamedTilesShowAllUntilAllAreFound)
{
    Layout l (R"({"Type": "HorizontalTile", "Dynamic": false, "Content": [{"Type": "VisibilityToggleBar", "IconIds": ["later"]},
        {"Type": "Keyboard"}, {"Type": "Note"}]})",
              200, 600);
    auto* bar = panelOf<VisibilityToggleBar> (l.child (0));
    ASSERT_NE (bar, nullptr);
    // No tile has the ID "later" yet, so the bar falls back to an icon for each of the two real
    // tiles, and writes an empty IconIds list.
    EXPECT_EQ (bar->getNumIcons(), 2);
    EXPECT_EQ (bar->toDynamicObject()["IconIds"].size(), 0);

    // Adding the missing tile must make the bar rebuild its icons without further calls: the
    // fallback gives way to the single named tile, now at index 3.
    l.container->appendTile (new FloatingTile (nullptr, l.container, layoutJson (R"({"Type": "Keyboard", "LayoutData": {"ID": "later"}})")));
    ASSERT_EQ (bar->getNumIcons(), 1);
    EXPECT_EQ (bar->getIcon (0)->getTile(), &l.child (3));
    EXPECT_EQ (juce::JSON::toString (bar->toDynamicObject()["IconIds"]), juce::JSON::toString (layoutJson (R"(["later"])")));
}

// Each icon deleted as a child searched the whole list: a layout naming one tile 100,000 times
// took seconds to close.
TEST (VisibilityToggleBarTests, ThousandsOfNamedIconsGoInLinearTime)
{
    constexpr int numIds = 100000;
    juce::StringArray ids;

    // The quotes belong to the string, so joining the entries with commas gives the inside of a
    // JSON array.
    for (int i = 0; i < numIds; ++i)
        ids.add (R"("n")");

    // Held by pointer so that the destruction can be timed on its own. With a search through half
    // the list on average, 100,000 icons would take about 5 billion steps.
    auto l = std::make_unique<Layout> (R"({"Type": "HorizontalTile", "Dynamic": false, "Content": [{"Type": "VisibilityToggleBar", "IconIds": [)" + ids.joinIntoString (",") + R"(]},
        {"Type": "Note", "LayoutData": {"ID": "n"}}]})",
                                       200, 600);
    auto* bar = panelOf<VisibilityToggleBar> (l->child (0));
    ASSERT_NE (bar, nullptr);
    EXPECT_EQ (bar->getNumIcons(), numIds);

    const auto start = juce::Time::getMillisecondCounterHiRes();
    l.reset();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 2000.0 * timeBoundScale);
}

//==============================================================================
TEST (NotePanelTests, TextWithLineBreaksRoundTripsAndAnEmptyNoteWritesNone)
{
    // In the raw string \n is two characters that the JSON parser turns into a line break. In the
    // ordinary literal compared below it already is one, so the test covers unescaping as well.
    FloatingTile tile (nullptr, nullptr, layoutJson (R"({"Type": "Note", "Text": "first\nsecond\n\nfourth"})"));
    auto* note = panelOf<Note> (tile);
    ASSERT_NE (note, nullptr);
    EXPECT_EQ (note->toDynamicObject()["Text"].toString(), "first\nsecond\n\nfourth");

    FloatingTile empty (nullptr, nullptr, layoutJson (R"({"Type": "Note"})"));
    EXPECT_FALSE (panelOf<Note> (empty)->toDynamicObject().getDynamicObject()->hasProperty ("Text"));
}

TEST (PopoutButtonTests, AClickOpensAnEmptyTileBelowTheButtonAndAllKeysAreWritten)
{
    Layout l (R"({"Type": "HorizontalTile", "Dynamic": false, "Content": [{"Type": "Keyboard"}, {"Type": "PopupButton", "LayoutData": {"Size": 40}}]})", 800, 600);
    auto* panel = panelOf<PopoutButtonPanel> (l.child (1));
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (panel->getNumDefaultableProperties(), 11);

    const auto written = panel->toDynamicObject();

    // The layout sets none of these keys, so they must be written even when they hold their
    // default values.
    for (auto key : { "ButtonText", "PopoutData", "Width", "Height" })
        EXPECT_TRUE (written.getDynamicObject()->hasProperty (key)) << key;

    EXPECT_EQ (written["ButtonText"].toString(), "Popout Button");

    panel->getButton().triggerClick();
    pumpFor (30);

    auto* popup = l.tile.getCurrentPopup();
    ASSERT_NE (popup, nullptr);
    auto* opened = dynamic_cast<FloatingTile*> (popup->getContent());
    ASSERT_NE (opened, nullptr);
    EXPECT_NE (panelOf<EmptyComponent> (*opened), nullptr);
    // The layout gives no Width or Height, so the popup's tile takes the default of 300 by 300.
    EXPECT_EQ (opened->getWidth(), 300);
    EXPECT_EQ (opened->getHeight(), 300);

    auto& button = panel->getButton();
    // Converted to the root's coordinates, because the popup's position is relative to the root
    // while the button sits deeper in the tree.
    const auto bottomCentre = l.tile.getLocalPoint (&button, juce::Point<int> (button.getWidth() / 2, button.getHeight()));
    EXPECT_EQ (popup->getX() + popup->getArrowX(), bottomCentre.x);
}

//==============================================================================
namespace
{
// A panel that shows samplers, standing in for the sampler editors.
struct SamplerTestPanel : public PanelWithProcessorConnection
{
    explicit SamplerTestPanel (FloatingTile* parent) : PanelWithProcessorConnection (parent) {}

    juce::Identifier getPanelTypeId() const override { return "SamplerTestPanel"; }
    juce::Identifier getConnectableTypeId() const override { return "StreamingSampler"; }
    juce::Component* createPanelComponent (int) override { return new juce::Component(); }
    void listConnectableModules (juce::StringArray&) override {}
    // With an index in use, the connection carries a number as well as a processor, and the test
    // below expects it to be 0.
    bool usesIndex() const override { return true; }
};
} // namespace

TEST (GlobalConnectorInContainer, APresetLoadBindsTheNeighbouringSamplerPanelsToTheFirstSampler)
{
    TestMainController mc;
    TestRootChain root (&mc);
    mc.root = &root;

    {
        // The inner scope destroys the tile and its panels while the samplers they are connected
        // to still exist. The message loop then runs before the root chain goes.
        FloatingTile tile (&mc, nullptr, layoutJson (R"({"Type": "HorizontalTile", "Content": [{"Type": "GlobalConnector"}, {"Type": "Empty"}, {"Type": "Empty"}]})"));
        auto* container = dynamic_cast<FloatingTileContainer*> (tile.getCurrentFloatingPanel());
        ASSERT_NE (container, nullptr);

        juce::Array<SamplerTestPanel*> panels;

        for (int i = 1; i <= 2; ++i)
        {
            auto* child = container->getComponent (i);
            // The type is registered with each tile's own factory, and this must come before
            // setContentById, which looks the name up there.
            child->getPanelFactory().registerType ("SamplerTestPanel", 0, [] (FloatingTile* parent) -> FloatingTileContent* { return new SamplerTestPanel (parent); });
            child->setContentById ("SamplerTestPanel");
            panels.add (dynamic_cast<SamplerTestPanel*> (child->getCurrentFloatingPanel()));
            ASSERT_NE (panels.getLast(), nullptr);
        }

        // The samplers are added after the panels exist, so no panel could find one when it was
        // created.
        auto* firstSampler = new ModulatorSampler (&mc, "Sampler1", 1);
        root.getHandler()->add (firstSampler, nullptr);
        root.getHandler()->add (new ModulatorSampler (&mc, "Sampler2", 1), nullptr);

        auto* connector = dynamic_cast<PanelWithProcessorConnection*> (container->getComponent (0)->getCurrentFloatingPanel());
        ASSERT_NE (connector, nullptr);
        // Calls the listener method directly, through its interface, which has the effect of a
        // finished preset load on the connector without loading one.
        dynamic_cast<MainController::LockFreeDispatcher::PresetLoadListener*> (connector)->newPresetLoaded();

        EXPECT_EQ (connector->getConnectedProcessor(), firstSampler);

        for (auto* p : panels)
        {
            EXPECT_EQ (p->getConnectedProcessor(), firstSampler);
            EXPECT_EQ (p->getConnectedIndex(), 0);
        }
    }

    pumpFor (30);
    // Cleared by hand because root is destroyed before mc, which would otherwise be left with a
    // pointer to it.
    mc.root = nullptr;
}

// Each added tile used to lay out the whole container again, and each bar to list every tile:
// a stored layout with thousands of tiles took hours to open.
TEST (TileLayoutJson, ThousandsOfTilesInOneContainerLoadInOneLayoutPass)
{
    constexpr int numTiles = 5000;
    juce::String content;

    for (int i = 0; i < numTiles; ++i)
        content << (i > 0 ? "," : "") << R"({"Type": "Spacer"})";

    // The toolkit's tab bar lays out all its buttons for each added tab: a load lays the tabs
    // out once at its end, and names them as they are added so that pass renames none.
    for (const char* type : { "VerticalTile", "Tabs" })
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        // The timed part covers parsing, building the tiles and laying them out, all of which
        // happen in the constructor. The height comes to 20000 + 20000 = 40000 px.
        Layout layout (juce::String (R"({"Type": ")") + type + R"(", "Content": [)" + content + "]}", 300, 20000 + 5000 * 4);
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 20000.0 * timeBoundScale) << type;
        ASSERT_EQ (layout.container->getNumComponents(), numTiles) << type;

        if (auto* tabs = dynamic_cast<FloatingTabComponent*> (layout.container))
        {
            EXPECT_EQ (tabs->getNumTabs(), numTiles);
            // Without a CurrentTab the load selects none of the tabs.
            EXPECT_EQ (tabs->getCurrentTabIndex(), -1);
            EXPECT_GT (tabs->getTabbedButtonBar().getTabButton (0)->getWidth(), 48) << "measured once the load ended";
        }

        if (auto* column = layout.resizable())
        {
            EXPECT_EQ (column->getNumResizers(), numTiles - 1);
            EXPECT_TRUE (column->getResizer (0)->isVisible());
            // VerticalTile puts its children side by side, so even the last of the 5000 tiles
            // reaches down to the root's full height.
            EXPECT_EQ (layout.child (numTiles - 1).getBottom(), layout.tile.getHeight());
        }

        const auto clearStart = juce::Time::getMillisecondCounterHiRes();
        // Replacing the content destroys all the tiles, which is timed too. layout.container, tabs
        // and column are stale after this line.
        layout.tile.setContent (layoutJson (R"({"Type": "Spacer"})"));
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - clearStart, 20000.0 * timeBoundScale) << type;
    }
}

// Each size is clamped, but their sum along a long row is not an int any more.
TEST (TileLayoutJson, ARowOfThousandsOfHugeFixedSizesLaysOutWithoutOverflow)
{
    juce::String content;

    // Each size is held at 1,000,000 px, so 2200 of them add up to 2,200,000,000, more than the
    // 2,147,483,647 a 32-bit int can hold. With 2100 tiles the sum would still fit.
    for (int i = 0; i < 2200; ++i)
        content << (i > 0 ? "," : "") << spacer (R"("Size": 1e300)");

    Layout layout (R"({"Type": "VerticalTile", "Content": [)" + content + "]}", 300, 300);
    // The fault is undefined behaviour: the sanitized build of this test is what catches it.
    EXPECT_EQ (layout.container->getNumComponents(), 2200);
}
