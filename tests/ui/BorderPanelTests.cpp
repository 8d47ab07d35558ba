// The script panel drawn into images: its border area, the replay of recorded draw actions
// (with layers drawing on the parent), the close button; and the script image's region.

#include "support/ComponentImages.h"
#include "ui/widgets/BorderPanel.h"
#include "ui/widgets/ImageComponentWithMouseCallback.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace tovel;

namespace
{
using velmora::test::paintOf;

// The smallest rectangle holding every pixel that is not transparent.
juce::Rectangle<int> paintedArea (const juce::Image& image)
{
    // Stays empty when no pixel is drawn, which the isEmpty() checks in the tests below rely on.
    juce::Rectangle<int> area;

    // Each drawn pixel widens the area by a 1 x 1 rectangle, so corner pixels at (13, 13) and
    // (186, 86) alone give (13, 13, 174, 74). A pixel counts from an alpha of 1 upwards, so faint
    // edge pixels widen the area too.
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() != 0)
                area = area.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : area.getUnion ({ x, y, 1, 1 });

    return area;
}

// Records the first pixel of the image a layer's post effects get.
struct PixelProbe : public DrawActions::PostActionBase
{
    // Reads pixel (0, 0), which the tests keep outside the rectangles they fill, so the colour
    // shows what lay in the layer's image beneath its own drawing.
    void perform (DrawActions::PostGraphicsRenderer& r) override
    {
        seen = r.getPixels().getPixelColour (0, 0);
        ++calls;
    }

    // A default colour is transparent black, the same as an empty pixel; the call count is what
    // tells an empty layer from a probe that never ran.
    juce::Colour seen;
    int calls = 0;
};
} // namespace

TEST (BorderPanel, TheBorderAreaOfPopupAndPlainPanels)
{
    BorderPanel panel;
    panel.setBounds (0, 0, 200, 100);
    // The area is inset by half the border size: 2 / 2 = 1 pixel a side, hence 198 x 98 of 200 x
    // 100. A popup adds 12 more a side: 1 + 12 = 13, 200 - 26 = 174 and 100 - 26 = 74.
    panel.borderSize = 2.0f;
    panel.borderRadius = 0.0f;
    panel.colour1 = panel.colour2 = juce::Colours::red;
    panel.borderColour = juce::Colours::transparentBlack; // the fill alone shows the area

    EXPECT_EQ (paintedArea (paintOf (panel)), juce::Rectangle<int> (1, 1, 198, 98));
    EXPECT_FALSE (panel.closeButton.isVisible());

    panel.setIsPopupPanel (true);
    panel.closeButton.setVisible (false); // only the panel's own drawing
    EXPECT_EQ (paintedArea (paintOf (panel)), juce::Rectangle<int> (13, 13, 174, 74));

    // Called directly because the bounds have not changed. On a popup it shows the button again,
    // undoing the setVisible (false) above, and puts it in the top right corner: 200 - 24 = 176.
    panel.resized();
    EXPECT_TRUE (panel.closeButton.isVisible());
    EXPECT_EQ (panel.closeButton.getBounds(), juce::Rectangle<int> (176, 0, 24, 24));

    // An area that turns empty draws nothing.
    panel.setBounds (0, 0, 20, 20);
    // The new size has just run resized(), which shows the button again, so it must be hidden once
    // more. The popup's insets take 26 pixels from a side of 20, which leaves no area.
    panel.closeButton.setVisible (false);
    EXPECT_TRUE (paintedArea (paintOf (panel)).isEmpty());
}

// Paints 7 x 7 x 2 = 98 combinations of border size, radius and popup state. Apart from the one
// comparison below, a combination passes by being painted without a crash.
TEST (BorderPanel, RadiiAndBorderSizesThatAreNoSizeDrawWithoutFault)
{
    // Script properties. A negative radius is taken as square corners.
    const float values[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(), 1.0e30f, -1.0e30f, -5.0f, 0.0f };

    BorderPanel square;
    square.setBounds (0, 0, 200, 100);
    square.borderSize = 0.0f;
    const auto squareImage = paintOf (square);

    for (const float size : values)
        for (const float radius : values)
            for (const bool popup : { false, true })
            {
                BorderPanel panel;
                panel.setBounds (0, 0, 200, 100);
                panel.borderSize = size;
                panel.borderRadius = radius;
                panel.setIsPopupPanel (popup);
                panel.closeButton.setVisible (false);
                const auto image = paintOf (panel);

                // Holds for the three negative radii, minus infinity, -1.0e30 and -5; a NaN
                // compares false and stays out. Comparing the size with 0.0f exactly works because
                // it comes unchanged from the list.
                if (size == 0.0f && radius < 0.0f && ! popup)
                {
                    EXPECT_EQ (paintedArea (image), paintedArea (squareImage)) << radius;
                }
            }
}

TEST (BorderPanel, ACustomPaintRoutineReplaysTheHandlersActions)
{
    // One handler serves both panels of the loop, so the second finds the green rectangle only if
    // replaying does not use up the recorded actions.
    DrawActions::Handler handler;
    handler.addDrawAction (new ScriptedDrawActions::setColour (juce::Colours::green));
    handler.addDrawAction (new ScriptedDrawActions::fillRect ({ 10.0f, 10.0f, 20.0f, 20.0f }));
    // Recording alone does not reach the panel: flush() publishes the finished list, so it comes
    // after the last action.
    handler.flush();

    for (const bool opaque : { false, true })
    {
        BorderPanel panel (&handler);
        panel.setBounds (0, 0, 50, 50);
        panel.setUsingCustomPaintRoutine (true);
        panel.setOpaque (opaque);

        const auto image = paintOf (panel);
        EXPECT_EQ (image.getPixelAt (15, 15), juce::Colours::green) << opaque;
        // The filled rectangle covers pixels 10 to 29, so (40, 40) shows the ground beneath the
        // replay: black for an opaque panel, nothing for the others.
        EXPECT_EQ (image.getPixelAt (40, 40), opaque ? juce::Colours::black : juce::Colours::transparentBlack) << opaque;
    }

    // With the custom routine on and no handler to replay, the panel must stay blank and not fall
    // back to its ordinary fill and border.
    BorderPanel noHandler;
    noHandler.setBounds (0, 0, 10, 10);
    noHandler.setUsingCustomPaintRoutine (true);
    EXPECT_TRUE (paintedArea (paintOf (noHandler)).isEmpty());
}

TEST (BorderPanel, ALayerDrawingOnItsParentGetsTheParentsPixelsWithoutRecursing)
{
    // Counts its paints. The test paints the panel and not the parent, so a count above 0 can only
    // come from a snapshot the panel took of its parent.
    struct Parent : public juce::Component
    {
        void paint (juce::Graphics& g) override
        {
            ++paints;
            g.fillAll (juce::Colours::blue);
        }

        int paints = 0;
    };

    for (const bool onParent : { true, false })
    {
        DrawActions::Handler handler;
        // The raw pointer is kept to read the result after painting. The handler lives until the
        // end of the round, after the last use of the probe.
        auto* probe = new PixelProbe();
        // The order matters: the layer is opened, filled, given its post action and closed, and
        // then the whole list is published.
        handler.beginLayer (onParent);
        handler.addDrawAction (new ScriptedDrawActions::setColour (juce::Colours::red));
        handler.addDrawAction (new ScriptedDrawActions::fillRect ({ 5.0f, 5.0f, 5.0f, 5.0f }));
        ASSERT_TRUE (handler.addPostAction (probe));
        handler.endLayer();
        handler.flush();

        Parent parent;
        parent.setBounds (0, 0, 100, 100);
        BorderPanel panel (&handler);
        parent.addAndMakeVisible (panel);
        panel.setBounds (20, 20, 40, 40);
        panel.setUsingCustomPaintRoutine (true);

        const auto image = paintOf (panel);
        // The parent's snapshot includes its children, this panel among them. Replaying the layer
        // there as well would run the probe a second time.
        EXPECT_EQ (probe->calls, 1) << "the panel is not drawn again inside its parent's snapshot";
        EXPECT_EQ (probe->seen, onParent ? juce::Colours::blue : juce::Colours::transparentBlack) << onParent;
        EXPECT_EQ (image.getPixelAt (7, 7), juce::Colours::red);
        EXPECT_EQ (parent.paints, onParent ? 1 : 0);
        // The guard belongs to a paint in progress and must be clear again once the image is done.
        EXPECT_FALSE (panel.isPaintGuardSet());
    }
}

TEST (BorderPanel, OverlappingPanelsWithLayersOnTheParentTakeNoSnapshotsInsideSnapshots)
{
    // Each panel's snapshot draws the others; were they to take snapshots of their own, the
    // work would grow with the factorial of the number of panels (seconds at seven).
    struct Counter : public DrawActions::PostActionBase
    {
        // Holds a reference to the test's counter, so all seven panels add to one total; the
        // counter is declared before the handlers and outlives them.
        explicit Counter (int& c) : calls (c) {}
        void perform (DrawActions::PostGraphicsRenderer&) override { ++calls; }
        int& calls;
    };

    constexpr int numPanels = 7;
    int calls = 0;
    juce::Component parent;
    parent.setBounds (0, 0, 100, 100);
    // Declared after the parent and before the panels: destruction runs backwards, so the panels
    // go first, while the handlers they point to and their parent still exist.
    juce::OwnedArray<DrawActions::Handler> handlers;
    juce::OwnedArray<BorderPanel> panels;

    for (int i = 0; i < numPanels; ++i)
    {
        auto* h = handlers.add (new DrawActions::Handler());
        h->beginLayer (true);
        h->addDrawAction (new ScriptedDrawActions::setColour (juce::Colours::red));
        h->addDrawAction (new ScriptedDrawActions::fillRect ({ 5.0f, 5.0f, 5.0f, 5.0f }));
        h->addPostAction (new Counter (calls));
        h->endLayer();
        h->flush();

        auto* p = panels.add (new BorderPanel (h));
        parent.addAndMakeVisible (p);
        p->setBounds (0, 0, 90, 90);
        p->setUsingCustomPaintRoutine (true);
    }

    const auto image = paintOf (parent);
    // 7 own replays and 7 x 6 = 42 in the snapshots of the others make 49. Nested snapshots would
    // head for 7! = 5040. It is an upper bound, so fewer replays pass too.
    EXPECT_LE (calls, numPanels * numPanels) << "each panel's layer once, and once in each other panel's snapshot";
    EXPECT_EQ (image.getPixelAt (7, 7), juce::Colours::red);
    // The parent paints nothing, so outside the red square the snapshots must leave no ground of
    // their own.
    EXPECT_EQ (image.getPixelAt (50, 50), juce::Colours::transparentBlack);
}

TEST (BorderPanel, ALayerOnTheParentKeepsThePanelsSizeAndPlaceWhereThePanelLeavesTheParent)
{
    struct Case
    {
        juce::Rectangle<int> bounds;
        juce::Colour atTopLeft, atCentre; // the layer's image beneath its own drawing
    };

    // The parent covers 0 to 99. For a panel at (80, 80), its pixel (0, 0) is the parent's (80,
    // 80), blue, while its centre (20, 20) is (100, 100), just outside. At (-20, -20) the centre
    // falls on the parent's (0, 0), so the two swap.
    const Case cases[] = {
        { { 80, 80, 40, 40 }, juce::Colours::blue, juce::Colours::transparentBlack },
        { { -20, -20, 40, 40 }, juce::Colours::transparentBlack, juce::Colours::blue },
        { { 200, 200, 40, 40 }, juce::Colours::transparentBlack, juce::Colours::transparentBlack },
    };

    for (const auto& c : cases)
    {
        DrawActions::Handler handler;
        auto* probe = new PixelProbe();
        handler.beginLayer (true);
        handler.addDrawAction (new ScriptedDrawActions::setColour (juce::Colours::red));
        // Covers pixels 25 to 29 and so leaves both checked points, (0, 0) and (20, 20), to the
        // parent's pixels.
        handler.addDrawAction (new ScriptedDrawActions::fillRect ({ 25.0f, 25.0f, 5.0f, 5.0f }));
        ASSERT_TRUE (handler.addPostAction (probe));
        handler.endLayer();
        handler.flush();

        struct Parent : public juce::Component
        {
            void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::blue); }
        } parent;

        parent.setBounds (0, 0, 100, 100);
        BorderPanel panel (&handler);
        parent.addAndMakeVisible (panel);
        panel.setBounds (c.bounds);
        panel.setUsingCustomPaintRoutine (true);

        const auto image = paintOf (panel);
        EXPECT_EQ (probe->seen, c.atTopLeft) << c.bounds.toString();
        // Red at its recorded place shows that the layer is neither shifted nor cropped to the
        // part shared with the parent, even for the panel wholly outside.
        EXPECT_EQ (image.getPixelAt (27, 27), juce::Colours::red) << c.bounds.toString();
        EXPECT_EQ (image.getPixelAt (20, 20), c.atCentre) << c.bounds.toString();
    }
}

TEST (BorderPanel, TheScriptThreadPublishesWhileThePanelReplaysLayersOnItsParent)
{
    struct Parent : public juce::Component
    {
        void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::blue); }
    } parent;

    DrawActions::Handler handler;
    parent.setBounds (0, 0, 100, 100);
    BorderPanel panel (&handler);
    parent.addAndMakeVisible (panel);
    panel.setBounds (20, 20, 40, 40);
    panel.setUsingCustomPaintRoutine (true);

    std::atomic<bool> stop { false };
    std::atomic<int> numFrames { 0 };

    // The recorder touches the handler and the two atomics and no component; painting stays on the
    // test's thread.
    std::thread recorder ([&] {
        for (int frame = 0; ! stop; ++frame)
        {
            handler.addDrawAction (new ScriptedDrawActions::setColour (juce::Colours::green));
            handler.addDrawAction (new ScriptedDrawActions::fillRect ({ 0.0f, 0.0f, 4.0f, 4.0f }));
            // Alternates between layers with and without the parent's pixels, so the panel meets
            // both kinds while lists are being replaced.
            handler.beginLayer (frame % 2 == 0);
            handler.addDrawAction (new ScriptedDrawActions::setColour (juce::Colours::red));
            handler.addDrawAction (new ScriptedDrawActions::fillRect ({ 5.0f, 5.0f, 5.0f, 5.0f }));
            handler.addPostAction (new PixelProbe());
            handler.endLayer();
            handler.flush();
            // Counted after flush(), so a counted frame is a published one.
            ++numFrames;
        }
    });

    // Until both sides have done a good number of rounds (bounded in time, for a busy machine).
    const auto deadline = juce::Time::getMillisecondCounter() + 20000;

    for (int i = 0; (i < 300 || numFrames < 300) && juce::Time::getMillisecondCounter() < deadline; ++i)
    {
        const auto c = paintOf (panel).getPixelAt (7, 7);
        // Pixel (7, 7) is in the layer's square and outside the green one. It is transparent
        // before the first flush and red afterwards; blue would be a parent's snapshot without the
        // red on it. The check is non-fatal, as leaving early would destroy a running thread and
        // end the program.
        EXPECT_TRUE (c == juce::Colours::red || c == juce::Colours::transparentBlack) << c.toString();
    }

    stop = true;
    recorder.join();
    EXPECT_GE (numFrames.load(), 300);
}

TEST (BorderPanel, AnAttachedAnimationWithoutALibraryDrawsItsEmptyImageOnly)
{
    RLottieAnimation::Ptr animation = new RLottieAnimation (nullptr, "{}");
    animation->setSize (10, 10);

    BorderPanel panel;
    panel.setBounds (0, 0, 10, 10);
    panel.colour1 = panel.colour2 = juce::Colours::red;
    panel.setAnimation (animation.get());
    EXPECT_TRUE (paintedArea (paintOf (panel)).isEmpty()) << "the animation replaces the panel's drawing";

    // Drops the test's reference. The panel was given a plain pointer and must neither keep the
    // animation alive nor draw through it, so its red fill returns.
    animation = nullptr;
    EXPECT_FALSE (paintedArea (paintOf (panel)).isEmpty()) << "a gone animation is not drawn";
}

TEST (ImageComponentWithMouseCallback, DrawsTheRegionFromTheOffsetStretchedWithALimitedAlpha)
{
    // Three bands of 100 rows: red, green, blue.
    juce::Image bands (juce::Image::ARGB, 10, 300, true);
    {
        juce::Graphics g (bands);
        g.setColour (juce::Colours::red);
        g.fillRect (0, 0, 10, 100);
        g.setColour (juce::Colours::lime);
        g.fillRect (0, 100, 10, 100);
        g.setColour (juce::Colours::blue);
        g.fillRect (0, 200, 10, 100);
    }

    ImageComponentWithMouseCallback c;
    // The comma expression sets the bounds first and then passes the component itself to paintOf.
    EXPECT_TRUE (paintedArea (paintOf ((c.setBounds (0, 0, 20, 50), c))).isEmpty()) << "no image";

    c.setImage (bands);
    c.setOffset (100);
    // Limited to 1, so the pixels below match the pure band colours exactly.
    c.setAlpha (1.5f);

    // 20 x 50 over an image 10 wide: rows 100 .. 124, stretched.
    auto image = paintOf (c);
    EXPECT_EQ (image.getPixelAt (10, 2), juce::Colours::lime);
    EXPECT_EQ (image.getPixelAt (10, 47), juce::Colours::lime);

    // 20 x 200 from row 150: rows 150 .. 249, green then blue, each over half the height.
    c.setBounds (0, 0, 20, 200);
    c.setOffset (150);
    image = paintOf (c);
    // The scale is 20 / 10 = 2, so y = 20 shows row 150 + 10 = 160, y = 90 row 195 and y = 110 row
    // 205. The bands meet at y = 100.
    EXPECT_EQ (image.getPixelAt (5, 20), juce::Colours::lime);
    EXPECT_EQ (image.getPixelAt (5, 90), juce::Colours::lime);
    EXPECT_EQ (image.getPixelAt (5, 110), juce::Colours::blue);

    c.setAlpha (-1.0f);
    EXPECT_TRUE (paintedArea (paintOf (c)).isEmpty()) << "alpha below 0 draws at 0";

    // Offsets from a script beyond the image, up to the int range: nothing drawn, no fault.
    c.setAlpha (1.0f);
    c.setBounds (0, 0, 1, 1000); // a region 10 000 rows tall

    // 300 starts right below the last row, 299, and -10000 ends right above row 0. At the largest
    // int, adding the region's height would leave the int range.
    for (const int offset : { std::numeric_limits<int>::max(), 300, std::numeric_limits<int>::min(), -10000 })
    {
        c.setOffset (offset);
        EXPECT_TRUE (paintedArea (paintOf (c)).isEmpty()) << offset;
    }
}
