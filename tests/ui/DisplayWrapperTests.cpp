// Script images, viewports and floating tiles on screen: the image's scale, the list viewport's
// rows, selection and justification, the empty viewport's placeholder, the tile's content.

#include "scripting/ProbedScriptProcessor.h"
#include "support/ComponentImages.h"
#include "support/MessageThread.h"
#include "support/TestSynths.h"
#include "ui/ShownScriptContent.h"
#include "ui/scripted/DisplayWrappers.h"
#include "ui/scripted/ScriptContentComponent.h"
#include "ui/tiles/FloatingTile.h"
#include "ui/tiles/FloatingTileContent.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

using namespace velmora::test;
using namespace tovel;

namespace
{
using ImageWrapper = ScriptCreatedComponentWrappers::ImageWrapper;
using ViewportWrapper = ScriptCreatedComponentWrappers::ViewportWrapper;
using FloatingTileWrapper = ScriptCreatedComponentWrappers::FloatingTileWrapper;

struct DisplayWrappers : public ShownScriptContent
{
    // The lookup result is dereferenced unchecked, so the name must belong to a component the
    // compiled script has added.
    ScriptingApi::Content::ScriptComponent& component (const char* name) { return *content().getComponentWithName (name); }
};

/** The text's horizontal extent in a painted row: first and last column with bright pixels. */
juce::Range<int> textColumns (const juce::Image& image)
{
    // The text is bright on a dark or empty row; its dimmer, smoothed edge pixels fall below the
    // threshold, hence the tolerances in the checks.
    return velmora::test::columnsWhere (image, [] (juce::Colour p) { return p.getBrightness() > 0.5f; });
}
} // namespace

TEST_F (DisplayWrappers, AnImageWithoutFileTakesItsScaleAlphaAndOffset)
{
    // The scale lies below the smallest one drawn, and the menu text holds an empty line and one
    // of two spaces, to see both corrected.
    compile (R"(const var i = Content.addImage("I", 0, 0);
                i.set("width", 40);
                i.set("scale", 0.05);
                i.set("alpha", 0.5);
                i.set("offset", 3);
                i.set("allowCallbacks", "Clicks Only");
                i.set("popupMenuItems", "one\n\n  \ntwo");)");
    show();

    auto* w = wrapper<ImageWrapper> ("I");
    ASSERT_NE (w, nullptr);
    auto* image = w->getImageComponent();
    ASSERT_NE (image, nullptr);

    EXPECT_EQ (image->getScale(), 0.1) << "scales below 0.1 are drawn at 0.1";
    EXPECT_EQ (image->getAlpha(), 0.5f);
    EXPECT_EQ (image->getOffset(), 3);
    EXPECT_EQ (image->getCallbackLevel(), 2);
    // Four lines give two items: the empty line and the blank one are dropped.
    EXPECT_EQ (image->getPopupMenuItems(), juce::StringArray ({ "one", "two" }));

    w->applyAllProperties();
    EXPECT_EQ (image->getImage().getWidth(), 40) << "an empty image of the widget's size";
    // The script sets no height, so this is the default one.
    EXPECT_EQ (image->getImage().getHeight(), 50);
}

TEST_F (DisplayWrappers, AListViewportShowsTheItemsAndSelectsTheValuesRow)
{
    // The value is set in the script, before the list is shown, so the selection has to be taken
    // from it when the wrapper is built. The second script reports each control callback as a
    // probe.
    compile (R"(const var v = Content.addViewport("V", 0, 0);
                v.set("useList", true);
                v.set("width", 200);
                v.set("height", 200);
                v.set("items", "zero\none\ntwo\nthree\nfour");
                v.set("fontSize", 20);
                v.set("textColour", 0xffffffff);
                v.set("bgColour", 0xff000000);
                v.setValue(3);)",
             "function onControl(number, value)\n{\n  probe(\"control \" + value);\n}\n");
    show();

    auto* w = wrapper<ViewportWrapper> ("V");
    ASSERT_NE (w, nullptr);
    ASSERT_TRUE (w->isListMode());
    auto* list = dynamic_cast<juce::ListBox*> (w->getComponent());
    ASSERT_NE (list, nullptr);
    auto* model = w->getModel();

    EXPECT_EQ (model->rows, juce::StringArray ({ "zero", "one", "two", "three", "four" }));
    EXPECT_EQ (list->getSelectedRow(), 3) << "value 3 is the fourth row";
    // The font height is cut to a whole number before the 15 pixels are added: size 20 gives rows
    // of 35.
    EXPECT_EQ (list->getRowHeight(), (int) model->font.getHeight() + 15);
    EXPECT_EQ (model->justification, juce::Justification::centred) << "the default alignment name";

    // A fresh model is left-aligned and vertically centred; "centred" centres the row text.
    EXPECT_EQ (ViewportWrapper::ColumnListBoxModel (*w).justification, juce::Justification::centredLeft);

    // Paints row 0, unselected, into an empty image of its own. It changes the justification of
    // the live model and leaves it at the last value used.
    const auto paintRow = [model] (int justification) {
        juce::Image row (juce::Image::ARGB, 200, 30, true);
        juce::Graphics g (row);
        model->justification = justification;
        model->paintListBoxItem (0, g, 200, 30, false);
        return row;
    };

    const auto left = textColumns (paintRow (juce::Justification::centredLeft));
    const auto centred = textColumns (paintRow (juce::Justification::centred));
    EXPECT_NEAR (left.getStart(), 10, 2) << "10 pixels of margin";
    // Equal margins on both sides make start and end add up to the row's width: text from 80 to
    // 120, for example, gives 200.
    EXPECT_NEAR (centred.getStart() + centred.getEnd(), 200, 3) << "centred in the row";

    // A click on another row changes the selection and clicks it: two control callbacks.
    const auto callbacksForRow1 = [this] {
        // Counts the callbacks that carried the value 1; the initial value 3 does not disturb the
        // count.
        const auto probes = script.getProbes();
        return (int) std::count (probes.begin(), probes.end(), juce::String ("control 1"));
    };

    // Selecting the row gives the first callback. The click is then passed to the model by hand
    // with a made-up mouse event, which gives the second.
    list->selectRow (1);
    model->listBoxItemClicked (1, juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, list, list, juce::Time(), {}, juce::Time(), 1, false));
    EXPECT_EQ ((int) component ("V").getValue(), 1);
    ASSERT_TRUE (pumpUntil ([&] { return callbacksForRow1() == 2; }));
    // The wait above ends at the second callback, so a surplus third one would only show up after
    // some more pumping.
    pumpFor (50);
    EXPECT_EQ (callbacksForRow1(), 2);
}

TEST_F (DisplayWrappers, AnEmptyViewportShowsTheGradientPlaceholder)
{
    compile ("const var v = Content.addViewport(\"V\", 0, 0);\n");
    show();

    // Without useList the wrapper holds a plain viewport instead of a list box.
    auto* viewport = dynamic_cast<juce::Viewport*> (wrapper<ViewportWrapper> ("V")->getComponent());
    ASSERT_NE (viewport, nullptr);
    auto* dummy = dynamic_cast<ViewportWrapper::DummyComponent*> (viewport->getViewedComponent());
    ASSERT_NE (dummy, nullptr);
    EXPECT_EQ (dummy->getBounds(), juce::Rectangle<int> (0, 0, 4000, 4000));

    // Only the two corners are drawn, not the full 4000 by 4000 area. The second piece starts at
    // 3990, so its pixel 9, 9 is the very last one.
    const auto topLeft = dummy->createComponentSnapshot ({ 0, 0, 10, 10 });
    const auto bottomRight = dummy->createComponentSnapshot ({ 3990, 3990, 10, 10 });

    // Over transparent black: the gradient's ends at 0.2, the outline at 0.6 over the gradient.
    const float outlineAlpha = 0.6f + 0.2f * (1.0f - 0.6f);
    // The outline covers 0.6 and lets 0.4 of the gradient's 0.2 through: 0.6 + 0.08 = 0.68.
    EXPECT_NEAR (topLeft.getPixelAt (0, 0).getFloatAlpha(), outlineAlpha, 0.02f);
    EXPECT_NEAR (topLeft.getPixelAt (5, 5).getFloatAlpha(), 0.2f, 0.02f);
    EXPECT_GT (topLeft.getPixelAt (5, 5).getBrightness(), 0.9f) << "white at the top left";
    EXPECT_NEAR (bottomRight.getPixelAt (4, 4).getFloatAlpha(), 0.2f, 0.02f);
    EXPECT_LT (bottomRight.getPixelAt (4, 4).getBrightness(), 0.1f) << "black at the bottom right";
    EXPECT_NEAR (bottomRight.getPixelAt (9, 9).getFloatAlpha(), outlineAlpha, 0.02f);
}

TEST_F (DisplayWrappers, AFloatingTileRebuildsForItsDataButNotForItemColour3)
{
    compile ("const var t = Content.addFloatingTile(\"T\", 0, 0);\n");
    show();

    auto* w = wrapper<FloatingTileWrapper> ("T");
    ASSERT_NE (w, nullptr);
    auto* shown = dynamic_cast<FloatingTile*> (w->getComponent());
    ASSERT_NE (shown, nullptr);
    auto* before = shown->getCurrentFloatingPanel();
    ASSERT_NE (before, nullptr);

    // The panel's address shows whether the content was rebuilt: this colour has to reach the
    // existing panel without replacing it.
    component ("T").changeProperty ("itemColour3", (juce::int64) 0xff00ff00);
    deliver();
    EXPECT_EQ (shown->getCurrentFloatingPanel(), before);

    // New data describes another kind of content, so here the panel has to be replaced. The change
    // takes effect on screen once deliver() has run.
    component ("T").changeProperty ("Data", "{\"Type\": \"Spacer\"}");
    deliver();
    ASSERT_NE (shown->getCurrentFloatingPanel(), before);
    EXPECT_EQ (shown->getCurrentFloatingPanel()->getPanelTypeId(), juce::Identifier ("Spacer"));
}

TEST_F (DisplayWrappers, AListViewportsRowHeightStaysDrawableForAnyFontSize)
{
    compile (R"(const var v = Content.addViewport("V", 0, 0);
                v.set("useList", true);
                v.set("items", "zero\none");)");
    show();

    auto* w = wrapper<ViewportWrapper> ("V");
    ASSERT_NE (w, nullptr);
    auto* list = dynamic_cast<juce::ListBox*> (w->getComponent());
    ASSERT_NE (list, nullptr);

    // Each expected height is the font height actually used plus 15: 20 gives 35, 0 gives 15 and
    // 10000 gives 10015.
    struct Case
    {
        double fontSize;
        int rowHeight;
    };

    // A size a font cannot have counts as 0; a huge one is held at the toolkit's largest font.
    const Case cases[] = { { 20.0, 35 }, { std::numeric_limits<double>::quiet_NaN(), 15 }, { std::numeric_limits<double>::infinity(), 10015 }, { -8.0, 15 }, { 1.0e300, 10015 } };

    for (const auto& c : cases)
    {
        component ("V").changeProperty ("fontSize", c.fontSize);
        deliver();
        EXPECT_EQ (list->getRowHeight(), c.rowHeight) << c.fontSize;

        // No pixels are checked; the point is that a selected row can be painted with each of
        // these fonts.
        juce::Image row (juce::Image::ARGB, 200, 30, true);
        juce::Graphics g (row);
        w->getModel()->paintListBoxItem (0, g, 200, 30, true);
    }
}

TEST_F (DisplayWrappers, AnImageWithoutFileOfAHugeSizeGetsABoundedEmptyImage)
{
    // At four bytes a pixel, an image of this size would need about four terabytes, so it cannot
    // simply follow the component.
    compile (R"(const var i = Content.addImage("I", 0, 0);
                i.set("width", 1000000);
                i.set("height", 1000000);)");
    show();

    auto* w = wrapper<ImageWrapper> ("I");
    ASSERT_NE (w, nullptr);
    w->applyAllProperties();

    const auto image = w->getImageComponent()->getImage();
    // The component keeps the size the script asked for; only the image behind it is limited.
    EXPECT_EQ (w->getImageComponent()->getWidth(), 1000000);
    EXPECT_TRUE (image.isValid());
    EXPECT_LE (image.getWidth(), ImageWrapper::maximumEmptyImageSize);
    EXPECT_LE (image.getHeight(), ImageWrapper::maximumEmptyImageSize);
}
