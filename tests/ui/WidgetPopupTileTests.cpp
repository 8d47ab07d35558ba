// The floating-tile component in a shown interface, and the popup tiles a script button or panel
// opens from its popup data.

#include "scripting/ProbedScriptProcessor.h"
#include "support/ComponentImages.h"
#include "support/MessageThread.h"
#include "support/TestSynths.h"
#include "ui/ShownScriptContent.h"
#include "ui/scripted/DisplayWrappers.h"
#include "ui/scripted/PanelWrapper.h"
#include "ui/scripted/ScriptContentComponent.h"
#include "ui/scripted/ScriptCreatedComponentWrappers.h"
#include "ui/tiles/FloatingTile.h"
#include "ui/tiles/FloatingTileContent.h"
#include "ui/tiles/FloatingTilePopup.h"
#include "ui/widgets/MouseCallbackComponent.h"
#include "ui/widgets/TvToggleButton.h"

#include <gtest/gtest.h>

using namespace velmora::test;
using namespace tovel;

namespace
{
using WidgetPopupTiles = ShownScriptContent;

// A left click (press and release) at the widget's centre.
void clickWidget (juce::Component& c)
{
    // The handlers are called directly, without the desktop's hit testing or any mouse listeners.
    // A widget therefore gets the click even if another component covers it.
    const auto now = juce::Time::getCurrentTime();
    const auto p = c.getLocalBounds().getCentre().toFloat();
    const juce::MouseEvent e (juce::Desktop::getInstance().getMainMouseSource(), p, leftButton, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, p, now, 1, false);
    c.mouseDown (e);
    c.mouseUp (e.withNewPosition (p));
}

// Asks the widget itself, not the root tile, which popup it believes is open. Buttons and panels
// share no common type for this, so both are tried.
FloatingTilePopup* popupOf (juce::Component& widget)
{
    if (auto* b = dynamic_cast<TvToggleButton*> (&widget))
        return b->getCurrentPopup();

    // This casts a reference, so a widget of any other type throws std::bad_cast instead of
    // passing for one without a popup.
    return dynamic_cast<MouseCallbackComponent&> (widget).getCurrentPopup();
}
} // namespace

TEST_F (WidgetPopupTiles, AFloatingTileShowsItsPanelInTheColourOfItsData)
{
    // The two tiles take different routes to the same result: A gets one data object with its
    // colour nested in ColourData, B gets single properties. Both must end up with a Spacer panel
    // in their own colour.
    compile (R"(const var a = Content.addFloatingTile("A", 0, 0);
                a.setContentData({"Type": "Spacer", "ColourData": {"bgColour": 0xff123456}});
                const var b = Content.addFloatingTile("B", 200, 0);
                b.set("ContentType", "Spacer");
                b.set("bgColour", 0xff654321);)");
    show();

    struct Case
    {
        const char* name;
        juce::uint32 colour;
    };

    for (const auto& c : { Case { "A", 0xff123456 }, Case { "B", 0xff654321 } })
    {
        auto* w = wrapper<ScriptCreatedComponentWrappers::FloatingTileWrapper> (c.name);
        ASSERT_NE (w, nullptr) << c.name;
        auto* shown = dynamic_cast<FloatingTile*> (w->getComponent());
        ASSERT_NE (shown, nullptr);
        ASSERT_NE (shown->getCurrentFloatingPanel(), nullptr);
        EXPECT_EQ (shown->getCurrentFloatingPanel()->getPanelTypeId(), juce::Identifier ("Spacer")) << c.name;

        // Spacer has no text to get in the way here, so the centre pixel must match the background
        // colour exactly, alpha included.
        const auto image = paintOf (*shown);
        EXPECT_EQ (image.getPixelAt (image.getWidth() / 2, image.getHeight() / 2).getARGB(), c.colour) << c.name;
    }

    // The type choices are the front-end panel factory's ids, in its order.
    FloatingTileContent::Factory frontend;
    frontend.registerFrontendPanelTypes();
    juce::StringArray ids;

    for (const auto& id : frontend.getIdList())
        ids.add (id.toString());

    // Comparing string arrays checks length and order as well as content, so a panel type added to
    // the factory must show up here in the same place.
    EXPECT_EQ (content().getComponentWithName ("A")->getPropertyChoices ("ContentType"), ids);
}

TEST_F (WidgetPopupTiles, AButtonOrPanelOpensItsPopupTileThereAndClosesItOnTheNextClick)
{
    // The popup areas are relative to the widget that opens them, not to the interface. Negative
    // offsets are allowed: P's area starts 20 pixels left of the panel.
    compile (R"(const var b = Content.addButton("B", 10, 10);
                b.setPopupData({"Type": "Spacer", "Title": "Notes"}, [0, 30, 200, 100]);
                const var p = Content.addPanel("P", 300, 10);
                p.set("allowCallbacks", "Clicks Only");
                p.setPopupData({"Type": "Spacer", "Title": "Levels"}, [-20, 40, 150, 80]);
                const var q = Content.addPanel("Q", 100, 200);
                q.set("allowCallbacks", "Context Menu");
                q.setPopupData({"Type": "Spacer", "Title": "Menu only"}, [0, 0, 100, 50]);)");
    show();

    struct Case
    {
        juce::Component* widget;
        juce::Rectangle<int> area;
        const char* title;
    };

    auto* buttonWrapper = wrapper<ScriptCreatedComponentWrappers::ButtonWrapper> ("B");
    auto* panelWrapper = wrapper<ScriptCreatedComponentWrappers::PanelWrapper> ("P");
    auto* menuPanelWrapper = wrapper<ScriptCreatedComponentWrappers::PanelWrapper> ("Q");
    ASSERT_NE (buttonWrapper, nullptr);
    ASSERT_NE (panelWrapper, nullptr);
    ASSERT_NE (menuPanelWrapper, nullptr);

    // A panel that only shows a context menu still opens its tile on a click.
    for (const auto& c : { Case { buttonWrapper->getComponent(), { 0, 30, 200, 100 }, "Notes" }, Case { panelWrapper->getComponent(), { -20, 40, 150, 80 }, "Levels" },
                           Case { menuPanelWrapper->getComponent(), { 0, 0, 100, 50 }, "Menu only" } })
    {
        ASSERT_NE (c.widget, nullptr);
        clickWidget (*c.widget);

        auto* popup = tile.getCurrentPopup();
        ASSERT_NE (popup, nullptr) << c.title;
        // Root tile and widget each keep track of the popup, and the popup points back to the
        // widget. All three must agree, or the next click could not find what it has to close.
        EXPECT_EQ (popupOf (*c.widget), popup);
        EXPECT_EQ (popup->getAttachedComponent(), c.widget);

        auto* popupTile = dynamic_cast<FloatingTile*> (popup->getContent());
        ASSERT_NE (popupTile, nullptr);
        // The content has the size of the area but not its position, which goes into placing the
        // popup: for B that is 200 x 100 at the origin.
        EXPECT_EQ (popupTile->getLocalBounds(), c.area.withZeroOrigin());
        EXPECT_EQ (popupTile->getName(), c.title);
        // An opaque component would have to fill its bounds by itself; this one lets what the
        // popup paints behind it show through.
        EXPECT_FALSE (popupTile->isOpaque());

        // The arrow points at the top centre of the area.
        const auto anchor = tile.getLocalPoint (c.widget, juce::Point<int> (c.area.getCentreX(), c.area.getY()));
        // For P the anchor is x = -20 + 150 / 2 = 55 and y = 40 in the panel's coordinates,
        // converted to the root tile's. getArrowX() counts from the popup's left edge, so the
        // popup's own x is added.
        EXPECT_EQ (popup->getX() + popup->getArrowX(), anchor.x) << c.title;
        EXPECT_EQ (popup->getY(), anchor.y) << c.title;

        clickWidget (*c.widget);
        // Closing has to clear both sides; a pointer left in the widget would refer to a popup
        // that is gone.
        EXPECT_EQ (tile.getCurrentPopup(), nullptr) << c.title;
        EXPECT_EQ (popupOf (*c.widget), nullptr);
        pumpFor (20);
    }
}

TEST_F (WidgetPopupTiles, NoPopupTileFromInsideAPopupOrFromDataThatIsNoObject)
{
    compile (R"(const var b = Content.addButton("B", 10, 10);)");
    show();

    auto* button = dynamic_cast<TvToggleButton*> (wrapper<ScriptCreatedComponentWrappers::ButtonWrapper> ("B")->getComponent());
    ASSERT_NE (button, nullptr);

    // The last value is a string that merely contains JSON. It is not parsed on the way in, so it
    // counts as no object, just like the void value and the number.
    for (const auto& data : { juce::var(), juce::var (5), juce::var ("{\"Type\": \"Spacer\"}") })
    {
        button->setPopupData (data, { 0, 0, 100, 100 });
        clickWidget (*button);
        EXPECT_EQ (tile.getCurrentPopup(), nullptr) << data.toString();
    }

    // Widgets inside a popup: clicking them leaves that popup alone.
    auto* holder = new juce::Component();
    holder->setSize (200, 100);
    auto* inner = new TvToggleButton();
    inner->setup (&script, 0, "B");
    auto* innerPanel = new MouseCallbackComponent();
    // Clicks are enabled as in the scripts of the other tests, so that ignored clicks cannot be
    // the reason why no popup opens below.
    innerPanel->setAllowCallback ("Clicks Only");

    for (auto* w : std::initializer_list<juce::Component*> { inner, innerPanel })
    {
        holder->addAndMakeVisible (w);
        // Both widgets lie on top of each other, which does not matter because clickWidget()
        // bypasses hit testing.
        w->setBounds (0, 0, 50, 50);
    }

    // Unlike the string in the loop above, this is a parsed object and thus valid popup data. Only
    // the place of the widgets is left to keep a tile from opening.
    const auto layout = juce::JSON::parse ("{\"Type\": \"Spacer\"}");
    inner->setPopupData (layout, { 0, 0, 100, 100 });
    innerPanel->setPopupData (layout, { 0, 0, 100, 100 });

    auto* popup = tile.showComponentAsRootPopup (holder, button, { 10, 20 });
    ASSERT_NE (popup, nullptr);

    for (auto* w : std::initializer_list<juce::Component*> { inner, innerPanel })
    {
        clickWidget (*w);
        // Comparing with the earlier pointer shows that the outer popup was neither closed nor
        // replaced.
        EXPECT_EQ (tile.getCurrentPopup(), popup);
        EXPECT_EQ (popupOf (*w), nullptr);
    }

    // The popup owns the holder; its children go first.
    holder->deleteAllChildren();
    tile.showComponentAsRootPopup (nullptr, nullptr, {});
    pumpFor (20);
}

TEST_F (WidgetPopupTiles, AnAreaBeyondTheDrawableSpanOpensAPopupTileOfBoundedSize)
{
    // The script button's area is an error only when it is no array of four.
    script.setCode (onInit, R"(const var b = Content.addButton("B", 10, 10);
                               b.setPopupData({"Type": "Spacer"}, [0, 0, 10]);)");
    // Three numbers instead of four stop the script with an error, whereas the odd values further
    // down compile.
    EXPECT_TRUE (compileAndWait (script).r.getErrorMessage().contains ("position must be an array with this structure: [x, y, w, h]"));

    // The areas cover the largest 32-bit int, 1.0e12, which is several hundred times beyond it,
    // and negative sizes both huge and small. A plain conversion to int would not be defined for
    // the values outside its range.
    compile (R"(const var b = Content.addButton("B", 10, 10);
                b.setPopupData({"Type": "Spacer"}, [0, 0, 2147483647, 2147483647]);
                const var c = Content.addButton("C", 10, 100);
                c.setPopupData({"Type": "Spacer"}, [-1.0e12, 0, 1.0e12, -1.0e12]);
                const var p = Content.addPanel("P", 300, 10);
                p.set("allowCallbacks", "Clicks Only");
                p.setPopupData({"Type": "Spacer"}, [0, 0, 2147483647, 1.0e12]);
                const var q = Content.addPanel("Q", 300, 200);
                q.set("allowCallbacks", "Clicks Only");
                q.setPopupData({"Type": "Spacer"}, [0, 0, -50, -50]);)");
    show();

    for (const char* name : { "B", "C", "P", "Q" })
    {
        // Looked up by index and not by wrapper type, since the names stand for buttons as well as
        // panels.
        auto* widget = view->getWrapper (content().indexOfComponent (juce::Identifier (name)))->getComponent();
        ASSERT_NE (widget, nullptr) << name;
        clickWidget (*widget);

        auto* popup = tile.getCurrentPopup();
        ASSERT_NE (popup, nullptr) << name;
        auto* popupTile = popup->getContent();
        // This JUCE check accepts zero, so a size such as -50 may end up as an empty tile, but not
        // as a negative one.
        EXPECT_TRUE (juce::isPositiveAndNotGreaterThan (popupTile->getWidth(), 1000000)) << name;
        EXPECT_TRUE (juce::isPositiveAndNotGreaterThan (popupTile->getHeight(), 1000000)) << name;

        // The second click closes the popup, so the next name starts from a root without one.
        clickWidget (*widget);
        EXPECT_EQ (tile.getCurrentPopup(), nullptr) << name;
    }
}

TEST_F (WidgetPopupTiles, APopupTileGoesWithItsWidgetAndWithItsRoot)
{
    compile (R"(const var b = Content.addButton("B", 10, 10);
                b.setPopupData({"Type": "Spacer"}, [0, 30, 200, 100]);
                const var b2 = Content.addButton("B2", 10, 100);
                b2.setPopupData({"Type": "Spacer"}, [0, 30, 200, 100]);)");
    show();

    // Two widgets take turns: each click on the other replaces the open popup.
    auto* b = wrapper<ScriptCreatedComponentWrappers::ButtonWrapper> ("B")->getComponent();
    auto* b2 = wrapper<ScriptCreatedComponentWrappers::ButtonWrapper> ("B2")->getComponent();

    // The order covers the change in both directions, and it ends on b2, whose popup stays open
    // for the next step.
    for (auto* w : { b, b2, b, b2 })
    {
        clickWidget (*w);
        ASSERT_NE (tile.getCurrentPopup(), nullptr);
        EXPECT_EQ (tile.getCurrentPopup()->getAttachedComponent(), w);
    }

    // The interface goes while the popup is open: the popup closes with its widget.
    view.reset();
    // The close is awaited with the message loop running, not expected as soon as the view is
    // gone. From here on b and b2 must not be used.
    EXPECT_TRUE (pumpUntil ([this] { return tile.getCurrentPopup() == nullptr; }));

    // The root goes while the popup is open; the widget then opens nothing.
    auto root = std::make_unique<FloatingTile> (&mc, nullptr, juce::var());
    root->setSize (600, 400);
    // The content is only a child of the root; the unique_ptr owns it. That is what lets the
    // widget outlive its root below.
    auto shown = std::make_unique<ScriptContentComponent> (&script);
    root->addAndMakeVisible (*shown);
    shown->setBounds (root->getLocalBounds());
    auto* c = dynamic_cast<TvToggleButton*> (shown->getWrapper (content().indexOfComponent (juce::Identifier ("B")))->getComponent());
    ASSERT_NE (c, nullptr);
    clickWidget (*c);
    ASSERT_NE (root->getCurrentPopup(), nullptr);
    root.reset();
    // The widget must have dropped its pointer when the root took the popup down, or it would now
    // refer to a deleted component.
    EXPECT_EQ (c->getCurrentPopup(), nullptr);
    // The popup data is still set, but there is no root left to host a tile, so the click has to
    // pass without effect.
    clickWidget (*c);
    EXPECT_EQ (c->getCurrentPopup(), nullptr);
    shown.reset();
    pumpFor (20);
}
