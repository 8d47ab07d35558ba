// The script panel on screen: its recorded drawing, its cursor, modal popups and dragging.

#include "scripting/ProbedScriptProcessor.h"
#include "support/ComponentImages.h"
#include "support/TestSynths.h"
#include "ui/InterfaceSetup.h"
#include "ui/ShownScriptContent.h"
#include "ui/scripted/PanelWrapper.h"
#include "ui/scripted/ScriptContentComponent.h"
#include "ui/tiles/FloatingTile.h"
#include "ui/widgets/TovelRLottieManager.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using namespace velmora::test;
using namespace tovel;

namespace
{
using Content = ScriptingApi::Content;
using PanelWrapper = ScriptCreatedComponentWrappers::PanelWrapper;

// Builds a left-button event for calling a component's mouse handlers directly. Both positions are
// in c's own coordinates, as c is event component and originator at once. A press passes the same
// point twice; a drag or release keeps the first press in downPosition, so that the handler can
// work out the distance moved.
juce::MouseEvent pressAt (juce::Component& c, juce::Point<float> position, juce::Point<float> downPosition)
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), position, leftButton, juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, downPosition, now, 1, false };
}

// An interface script with panels, shown inside a floating tile.
struct PanelWrapperTest : public ShownScriptContent
{
    // The cast result is dereferenced unchecked, so the name must belong to a script panel in the
    // compiled content.
    Content::ScriptPanel& panel (const char* name) { return *dynamic_cast<Content::ScriptPanel*> (content().getComponentWithName (name)); }
    // Goes from the name to the component's index and from there to its wrapper. It reads view, so
    // call it only after show() and before view.reset().
    PanelWrapper* wrapper (const char* name) { return dynamic_cast<PanelWrapper*> (view->getWrapper (content().indexOfComponent (juce::Identifier (name)))); }
    // Gives null when the widget is not a BorderPanel, which is why the tests assert on it before
    // use.
    BorderPanel* widget (const char* name) { return dynamic_cast<BorderPanel*> (view->getWidgetFor (name)); }
};
} // namespace

TEST_F (PanelWrapperTest, ThePaintRoutinesDrawingReachesTheScreen)
{
    // The colour is opaque red, so the later pixel test can compare the whole ARGB value.
    compile (R"(const var p = Content.addPanel("P", 10, 10);
                p.setPaintRoutine(function(g) { g.fillAll(0xffff0000); });)");
    show();
    auto* w = widget ("P");
    ASSERT_NE (w, nullptr);

    // Takes a new snapshot on each call. The pixel near the corner shows that the fill covers the
    // panel and not just its middle.
    const auto isRed = [w] {
        const auto image = snapshotOf (*w);
        return image.getPixelAt (50, 25).getARGB() == 0xffff0000 && image.getPixelAt (1, 1).getARGB() == 0xffff0000;
    };

    // Polled, so the drawing may also arrive some time after show() has returned.
    EXPECT_TRUE (pumpUntil (isRed)) << "the routine ran and the widget replays it";
}

TEST_F (PanelWrapperTest, TheCursorIsDrawnIntoItsSquareWithTheHitPointAsHotSpot)
{
    struct Case
    {
        // Script line appended after the path has been built, so it can use both p and path.
        const char* call;
        bool hasImage;
        // Expected hot spot in pixels of the cursor image, not as the fraction passed by the
        // script.
        juce::Point<int> hotSpot;
    };

    // The hit point is a fraction of the square: 0.5 gives pixel 40. Results are held within 0 to
    // 79, so 2.0 ends at 79 and -1.0 at 0. NaN gives 0 and 1e300 gives 79. A hit point that is not
    // an array of two numbers leaves (0, 0), but the image is still made.
    const Case cases[] = {
        { "p.setMouseCursor(path, 0xff00ff00, [0.5, 0.5]);", true, { 40, 40 } },
        { "p.setMouseCursor(0, 0xff00ff00, [0.5, 0.5]);", false, {} },
        { "p.setMouseCursor(path, 0xff00ff00, [0.5]);", true, { 0, 0 } },
        { "p.setMouseCursor(path, 0xff00ff00, \"middle\");", true, { 0, 0 } },
        { "p.setMouseCursor(path, 0xff00ff00, [2.0, -1.0]);", true, { 79, 0 } }, // inside the image
        { "p.setMouseCursor(path, 0xff00ff00, [Math.sqrt(-1), 1e300]);", true, { 0, 79 } },
    };

    // A panel of its own per case: a recompile keeps a panel of the same name with its cursor.
    for (const auto& c : cases)
    {
        // The index comes from the address of c, so the loop variable has to stay a reference into
        // the array. The names run from P0 to P5.
        const juce::String name ("P" + juce::String (&c - cases));
        // The path is a unit square from (0, 0) to (1, 1), which has to be scaled up to cover the
        // cursor image.
        compile (juce::String ("const var p = Content.addPanel(\"" + name + "\", 0, 0);\nconst var path = Content.createPath();\n"
                                                                            "path.startNewSubPath(0, 0);\npath.lineTo(1, 0);\npath.lineTo(1, 1);\npath.lineTo(0, 1);\npath.closeSubPath();\n") +
                 c.call);
        show();
        auto* w = wrapper (name.toRawUTF8());
        ASSERT_NE (w, nullptr) << c.call;

        const auto& image = w->getCursorImage();
        EXPECT_EQ (image.isValid(), c.hasImage) << c.call;
        // Checked without an image too: the expected {} is then the point (0, 0).
        EXPECT_EQ (w->getCursorHotSpot(), c.hotSpot) << c.call;

        // Size and colour only mean something for a valid image, so the case with path 0 skips
        // them.
        if (c.hasImage)
        {
            EXPECT_EQ (image.getWidth(), PanelWrapper::cursorSize);
            EXPECT_EQ (image.getPixelAt (40, 40).getARGB(), 0xff00ff00) << "the path fills the square in its colour";
        }

        // Drops the view before the next script compiles; w and image must not be used after this.
        view.reset();
    }
}

TEST_F (PanelWrapperTest, ModalPanelsShareTheOverlayAndTheOverlayOrTheCloseButtonEndsThem)
{
    // A and B are hidden by the script itself. A modal panel left visible would take the overlay
    // as soon as the interface is shown. C is a popup panel but not a modal one.
    compile (R"(const var a = Content.addPanel("A", 0, 0);
                a.setIsModalPopup(true);
                a.set("visible", false);
                const var b = Content.addPanel("B", 100, 0);
                b.setIsModalPopup(true);
                b.set("visible", false);
                const var c = Content.addPanel("C", 0, 100);
                c.set("width", 200);
                c.set("height", 100);
                c.set("isPopupPanel", true);)");
    // This local reference hides the fixture's member of the same name; widget() goes on using the
    // member.
    auto& view = show();
    auto& overlay = view.getModalOverlay();
    auto *a = widget ("A"), *b = widget ("B"), *c = widget ("C");
    ASSERT_TRUE (a != nullptr && b != nullptr && c != nullptr);
    // The or inside EXPECT_FALSE means that one visible component of the three is enough to fail.
    EXPECT_FALSE (a->isVisible() || b->isVisible() || overlay.isVisible());

    panel ("A").set ("visible", true);
    // The property change reaches the widgets through the queue, so it has to be delivered before
    // the overlay is looked at.
    deliver();
    EXPECT_TRUE (overlay.isVisible() && a->isVisible());
    EXPECT_TRUE (panel ("A").isVisibleAsPopup());
    EXPECT_EQ (overlay.shownPanel.get(), &panel ("A"));

    panel ("B").set ("visible", true);
    deliver();
    EXPECT_EQ (overlay.shownPanel.get(), &panel ("B")) << "the second modal panel takes the overlay";
    EXPECT_FALSE (panel ("A").isVisibleAsPopup()) << "and closes the first";
    EXPECT_FALSE (a->isVisible());
    EXPECT_TRUE (b->isVisible() && overlay.isVisible());

    // Goes straight to the overlay's handler. No deliver() follows, so the popup must have ended
    // by the time the handler returns.
    overlay.mouseDown (pressAt (overlay, { 1.0f, 1.0f }, { 1.0f, 1.0f }));
    EXPECT_FALSE (overlay.isVisible() || b->isVisible());
    EXPECT_FALSE (panel ("B").isVisibleAsPopup());
    EXPECT_EQ (overlay.shownPanel.get(), nullptr);

    // A popup panel's close button, at its top right, ends its popup.
    panel ("C").showAsPopup (false);
    ASSERT_TRUE (c->closeButton.isVisible());
    // C is 200 wide, so the button's left edge is 200 minus its own size.
    EXPECT_EQ (c->closeButton.getBounds(), juce::Rectangle<int> (200 - BorderPanel::closeButtonSize, 0, BorderPanel::closeButtonSize, BorderPanel::closeButtonSize));
    // triggerClick() only posts the click, hence the pumping in the next check.
    c->closeButton.triggerClick();
    EXPECT_TRUE (pumpUntil ([this] { return ! panel ("C").isVisibleAsPopup(); }));
}

TEST_F (PanelWrapperTest, ADraggedPanelWritesItsPositionBackThroughThePropertyQueue)
{
    struct Case
    {
        // Script text of the array passed to setDraggingBounds().
        const char* bounds;
        juce::Point<int> expected;
    };

    // The panel is 100 x 50 at (10, 10), dragged by (20, 30).
    const Case cases[] = {
        { "[0, 0, 300, 300]", { 30, 40 } },
        { "[0, 0, 100, 300]", { 0, 40 } }, // its right edge stays inside the area
    };

    for (const auto& c : cases)
    {
        compile (juce::String ("const var p = Content.addPanel(\"P\", 10, 10);\np.set(\"allowDragging\", 1);\np.setDraggingBounds(") + c.bounds + ");");
        show();
        auto* w = widget ("P");
        ASSERT_NE (w, nullptr);
        // The expected positions are worked out from this start: 10 + 20 = 30 and 10 + 30 = 40.
        ASSERT_EQ (w->getBounds(), juce::Rectangle<int> (10, 10, 100, 50));

        // The pointer goes from (5, 5) to (25, 35) inside the widget, which makes the offset of
        // (20, 30).
        w->mouseDown (pressAt (*w, { 5.0f, 5.0f }, { 5.0f, 5.0f }));
        w->mouseDrag (pressAt (*w, { 25.0f, 35.0f }, { 5.0f, 5.0f }));
        w->mouseUp (pressAt (*w, { 25.0f, 35.0f }, { 5.0f, 5.0f }));

        // Read before deliver(): the script's property already holds the new position when the
        // mouse is released.
        EXPECT_EQ ((int) panel ("P").get ("x"), c.expected.x) << c.bounds;
        EXPECT_EQ ((int) panel ("P").get ("y"), c.expected.y) << c.bounds;

        // Moves the widget away by hand, so the last check passes only if the queued change places
        // it again.
        w->setTopLeftPosition (0, 0);
        deliver();
        EXPECT_EQ (w->getPosition(), c.expected) << "the queued change places the widget: " << c.bounds;
        view.reset();
    }
}

TEST_F (PanelWrapperTest, AnAnimationFrameStaysWithinTheFrameCountAndTheWidgetDrawsIt)
{
    auto* services = InterfaceServices::findFor (&mc);
    ASSERT_NE (services, nullptr);
    auto manager = services->getRLottieManager();
    // The folder has to be set before init(), and both come before compile(), since the script
    // loads its animations while it runs. An empty init result means success.
    manager->setLibraryFolder (juce::File (VELMORA_FAKE_RLOTTIE_DIR));
    manager->init();
    ASSERT_EQ (manager->getInitResult(), "");

    // The frame count comes from op and the rate from fr. Frames 1000 and 1e300 are held at 60, so
    // the count itself is a permitted frame. Q has no animation left when its frame is set and
    // stays at 0.
    compile (R"(const var p = Content.addPanel("P", 0, 0);
                p.setAnimation("{\"op\": 60, \"fr\": 30}");
                p.setAnimationFrame(1000);
                const var q = Content.addPanel("Q", 0, 100);
                q.setAnimation("{\"op\": 60, \"fr\": 30}");
                q.setAnimation("");
                q.setAnimationFrame(5);
                const var r = Content.addPanel("R", 0, 200);
                r.setAnimation("{\"op\": 60, \"fr\": 30}");
                r.setAnimationFrame(7);
                r.setAnimationFrame(Math.sqrt(-1));
                const var s = Content.addPanel("S", 0, 300);
                s.setAnimation("{\"op\": 60, \"fr\": 30}");
                s.setAnimationFrame(1e300);)");

    struct Case
    {
        const char* name;
        bool active;
        int currentFrame, numFrames;
        double frameRate;
    };

    const Case cases[] = {
        { "P", true, 60, 60, 30.0 },
        { "Q", false, 0, 0, 0.0 },  // empty text removed it
        { "R", true, 7, 60, 30.0 }, // NaN is no frame
        { "S", true, 60, 60, 30.0 },
    };

    for (const auto& c : cases)
    {
        // Read before show(), so the data must be there without a widget.
        const auto data = panel (c.name).getAnimationData();
        EXPECT_EQ ((bool) data["active"], c.active) << c.name;
        EXPECT_EQ ((int) data["currentFrame"], c.currentFrame) << c.name;
        EXPECT_EQ ((int) data["numFrames"], c.numFrames) << c.name;
        EXPECT_EQ ((double) data["frameRate"], c.frameRate) << c.name;
    }

    show();
    auto* w = widget ("P");
    ASSERT_NE (w, nullptr);

    // The fake library fills frame N with red N.
    const auto pixel = snapshotOf (*w).getPixelAt (50, 25);
    // The red byte 0x3c is 60, the frame that the request for 1000 was limited to.
    EXPECT_EQ (pixel.getARGB(), 0xff3c4080) << "frame 60 on screen";
}

TEST_F (PanelWrapperTest, TheScriptingThreadMovesAndReplacesTheAnimationWhileTheWidgetPaintsIt)
{
    auto manager = InterfaceServices::findFor (&mc)->getRLottieManager();
    manager->setLibraryFolder (juce::File (VELMORA_FAKE_RLOTTIE_DIR));
    manager->init();
    ASSERT_EQ (manager->getInitResult(), "");

    compile (R"(const var p = Content.addPanel("P", 0, 0);
                p.setAnimation("{\"op\": 60, \"fr\": 30}");)");
    show();
    auto* w = widget ("P");
    ASSERT_NE (w, nullptr);

    auto& p = panel ("P");
    std::atomic<bool> done { false };

    // No ASSERT may stand between here and join(): it would return from the test and destroy a
    // running std::thread, which ends the program.
    std::thread scripting ([&] {
        for (int i = 0; i < 400; ++i)
        {
            // Runs through 0 to 60, both ends included. Once the 30-frame animation is in place,
            // the higher values have to be limited.
            p.setAnimationFrame (i % 61);
            // Cycles the width through 50, 70, 90, 110 and 130, so the size changes during
            // painting as well.
            p.changeProperty ("width", 50 + (i % 5) * 20, juce::dontSendNotification);

            if (i % 50 == 49)
                p.setAnimation ("{\"op\": 30, \"fr\": 30}");
        }

        done = true;
    });

    while (! done)
        snapshotOf (*w);

    scripting.join();
    // The last step, i = 399, asks for frame 399 % 61 = 33 and then sets the 30-frame animation
    // again, so the frame must end at 30 or below.
    EXPECT_LE ((int) p.getAnimationData()["currentFrame"], 30);
}

TEST_F (PanelWrapperTest, AModalPanelShownWhileTheInterfaceRecompilesIsShownAgainOverTheOverlay)
{
    // A is not hidden here, so it is shown as a popup without any further call.
    const char* code = R"(const var a = Content.addPanel("A", 0, 0);
                          a.setIsModalPopup(true);)";
    compile (code);
    auto& v = show();
    deliver();
    ASSERT_TRUE (v.getModalOverlay().isVisible());

    compile (code);
    // The widget is looked up by name on each poll, because the recompile replaces it and an
    // earlier pointer may be stale.
    ASSERT_TRUE (pumpUntil ([this] { return widget ("A") != nullptr && view->getModalOverlay().shownWidget.getComponent() != nullptr; })) << "the new widget takes the overlay";
    auto* a = widget ("A");
    EXPECT_EQ (v.getModalOverlay().shownWidget.getComponent(), a);
    EXPECT_TRUE (a->isVisible());
    // A higher child index means further to the front in JUCE.
    EXPECT_GT (v.getIndexOfChildComponent (a), v.getIndexOfChildComponent (&v.getModalOverlay())) << "in front of it";
}
