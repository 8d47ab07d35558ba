// The script panel's own calls: its popup data with the rectangle checks, its dragging bounds,
// the undoable value change, its repaint routing and popup state, each reached from a script as
// well.

#include "ScriptContentFixture.h"
#include "core/threading/LockHelpers.h"
#include "scripting/api/DrawActions.h"
#include "scripting/api/GraphicsObject.h"
#include "scripting/processors/JavascriptThreadPool.h"
#include "support/AllocationGuard.h"
#include "support/SimulatedAudioThread.h"

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

using namespace velmora::test;
using namespace tovel;

using ScriptPanelCalls = ScriptContentFixture;

// Rejected and accepted rectangles run through the same steps: compile a script that passes the
// position, compare the outcome, then read the panel natively. A rejected rectangle has to surface
// as a script error, unlike the wrong arguments of the image and callback methods further down,
// which are dropped quietly.
TEST_F (ScriptPanelCalls, PopupDataKeepsTheDataAndChecksTheRectangle)
{
    struct Case
    {
        const char* position;
        const char* error; // empty: accepted
        juce::Rectangle<int> expected {};
    };

    // The numbers show two separate rules. A finite value out of range is clamped, so 1e300
    // becomes 1000000 and 2147483647 does too, while infinity and the square root of -1 read as 0.
    // A string is parsed, so "7" gives 7, but a nested array or an object gives 0. A wrong count
    // is refused in both directions, with 3 and with 5 elements.
    const Case cases[] = {
        { "[1, 2, 30, 40]", "", { 1, 2, 30, 40 } },
        // What is no number reads as 0; huge numbers stop at a million, as drawing coordinates do.
        { "[Math.sqrt(-1), 1e300, -1e300, 1.0 / 0.0]", "", { 0, 1000000, -1000000, 0 } },
        { "[\"7\", [1], {}, 2147483647]", "", { 7, 0, 0, 1000000 } },
        { "5", "Rectangle data is not an array" },
        { "\"text\"", "Rectangle data is not an array" },
        { "[1, 2, 3]", "Rectangle array needs 4 elements" },
        { "[1, 2, 3, 4, 5]", "Rectangle array needs 4 elements" },
    };

    for (const auto& c : cases)
    {
        // The position is pasted into the source as script text, so the engine evaluates
        // expressions such as 1.0 / 0.0 before the panel sees them.
        const auto r = compileInit (juce::String ("const p = Content.addPanel(\"P\", 0, 0);\n") + "p.setPopupData({\"Type\": \"Note\"}, " + c.position + ");\n");
        EXPECT_EQ (r.wasOk(), juce::String (c.error).isEmpty()) << c.position;
        EXPECT_TRUE (r.getErrorMessage().contains (c.error)) << c.position << ": " << r.getErrorMessage();

        // The panel is looked up again in each round, as each compile builds a new one. The lookup
        // has to succeed for rejected rectangles as well: the error comes after addPanel has run.
        auto* panel = dynamic_cast<ScriptingApi::Content::ScriptPanel*> (component ("P"));
        ASSERT_NE (panel, nullptr);
        // Checked outside the wasOk branch, so it also holds when the rectangle is refused: the
        // error must not keep the data from being stored.
        EXPECT_EQ (panel->getPopupData()["Type"].toString(), "Note") << "the data is stored first";

        if (r.wasOk())
        {
            EXPECT_EQ (panel->getPopupPosition(), c.expected) << c.position;
        }
    }
}

// The array is read as x, y, width, height. A later value that is no rectangle does not leave the
// old bounds in place; it clears them, and empty bounds let the panel be dragged anywhere.
TEST_F (ScriptPanelCalls, DraggingBoundsAreKept)
{
    ASSERT_TRUE (compileInit ("const p = Content.addPanel(\"P\", 0, 0);\n"
                              "p.setDraggingBounds([0, 0, 100, 100]);\n")
                     .wasOk());
    auto* panel = dynamic_cast<ScriptingApi::Content::ScriptPanel*> (component ("P"));
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (panel->getDraggingBounds(), juce::Rectangle<int> (0, 0, 100, 100));

    // Called from native code, with no script to receive an error, so the outcome can be read from
    // the bounds alone.
    panel->setDraggingBounds ("nonsense");
    EXPECT_TRUE (panel->getDraggingBounds().isEmpty()) << "no limit";
}

// The arguments are the old value, the new value and a name. The call applies the new value at
// once and records a step whose undo writes the old value that was passed in.
TEST_F (ScriptPanelCalls, SetValueWithUndoIsOneStepOnThePanelsAttribute)
{
    auto* panel = addClosed<ScriptingApi::Content::ScriptPanel> ("P");
    // A component's place in the Content's list doubles as the number of its attribute on the
    // script module, which is how the value is read back below.
    const int index = content().indexOfComponent (panel);
    ASSERT_GE (index, 0);
    auto* um = mc.getControlUndoManager();
    // The history starts empty, so whatever canUndo() reports later comes from the calls that
    // follow.
    um->clearUndoHistory();

    // 0.5 differs from both values handed to the next call. If undo went back to the value the
    // panel really had, the check below would see 0.5 and not 0.2.
    panel->setValue (0.5);
    panel->setValueWithUndo (0.2, 0.8, "x");
    EXPECT_FLOAT_EQ (script.getAttribute (index), 0.8f);
    EXPECT_FLOAT_EQ ((float) panel->getValue(), 0.8f);

    ASSERT_TRUE (um->undo());
    EXPECT_FLOAT_EQ ((float) panel->getValue(), 0.2f) << "back to the given old value";
    // The history was cleared before setValue (0.5), so this also shows that a plain setValue
    // records no step.
    EXPECT_FALSE (um->canUndo()) << "one step";
    ASSERT_TRUE (um->redo());
    EXPECT_FLOAT_EQ ((float) panel->getValue(), 0.8f);

    // From a script: the three-argument form is the panel's.
    um->clearUndoHistory();
    // The call runs during onInit, and both the value and the undo step have to be there when the
    // compile returns.
    ASSERT_TRUE (compileInit ("const q = Content.addPanel(\"Q\", 0, 0);\n"
                              "q.setValueWithUndo(0.1, 0.6, \"name\");\n")
                     .wasOk());
    EXPECT_FLOAT_EQ ((float) component ("Q")->getValue(), 0.6f);
    EXPECT_TRUE (um->canUndo());
}

// The panel is constructed directly and not through addPanel, so no script or stored position has
// touched its properties.
TEST_F (ScriptPanelCalls, APanelWithoutAPositionInItsRecordTakesThePanelsOwnDefaults)
{
    // The counted pointer owns the panel, which the Content does not list; it goes when the test
    // ends.
    const juce::ReferenceCountedObjectPtr<ScriptingApi::Content::ScriptPanel> panel (new ScriptingApi::Content::ScriptPanel (&script, "P"));

    const std::pair<const char*, juce::var> expected[] = {
        { "x", 3 },
        { "y", 4 },
        { "width", 100 },
        { "height", 50 },
        { "saveInPreset", false },
        { "textColour", (juce::int64) 0x23ffffff },
        { "itemColour", (juce::int64) 0x30000000 },
        { "borderSize", 2.0 },
        { "borderRadius", 6.0 },
        { "allowCallbacks", "No Callbacks" },
        { "popupOnRightClick", true },
        { "selectedPopupIndex", -1 },
        { "stepSize", 0.0 },
        { "holdIsRightClick", true },
        { "isPopupPanel", false },
    };

    // The comparison is between juce::var values, which compare numbers by value across types: an
    // int 2 would match 2.0. The table fixes the values, not the type they are stored in.
    for (const auto& [id, value] : expected)
        EXPECT_EQ (panel->getPropertyValue (id), value) << id;
}

namespace
{
// Dereferences the cast at once, so the name must belong to a panel of the latest successful
// compile. Fetch the reference again after a recompile, as the old panel has left the Content by
// then.
ScriptingApi::Content::ScriptPanel& panelNamed (ScriptPanelCalls& f, const char* name)
{
    return *dynamic_cast<ScriptingApi::Content::ScriptPanel*> (f.component (name));
}
} // namespace

// Three panels cover the cases: P has no routine, Q has one but was given a fixed image after it,
// R has a routine alone. The repaint count stands for paints that ran, not for requests made.
TEST_F (ScriptPanelCalls, ARepaintRunsThePaintRoutineOnlyWhenThereIsOneAndNoFixedImage)
{
    // On Q the order matters: setImage comes after setPaintRoutine and therefore wins. The reverse
    // order gives painting back to the routine, as a later test shows.
    ASSERT_TRUE (compileInit (R"(const var p = Content.addPanel("P", 0, 0);
                                 p.repaint();
                                 const var q = Content.addPanel("Q", 0, 0);
                                 q.setPaintRoutine(function(g) { probe("q"); });
                                 q.setImage("image", 0, 0);
                                 q.repaint();
                                 const var r = Content.addPanel("R", 0, 0);
                                 r.setPaintRoutine(function(g) { probe("r"); g.fillAll(0xffff0000); });)")
                     .wasOk());
    // Gives a repaint queued by onInit the time to run. Without the wait the zero below would hold
    // merely because nothing had been processed yet.
    pumpFor (50);
    auto& p = panelNamed (*this, "P");
    auto& q = panelNamed (*this, "Q");
    auto& r = panelNamed (*this, "R");
    EXPECT_EQ (p.getNumRepaints() + q.getNumRepaints() + r.getNumRepaints(), 0) << "nothing painted during onInit";

    for (auto* panel : { &p, &q, &r })
        panel->internalRepaint();

    ASSERT_TRUE (pumpUntil ([this] { return script.getProbes().contains ("r"); }));
    // R's probe alone does not show that Q stayed silent, since Q's paint could still be on its
    // way. The extra time lets it show up.
    pumpFor (50);
    EXPECT_EQ (script.getProbes(), juce::StringArray ("r")) << "the fixed-image panel ignores its routine";
    EXPECT_EQ (p.getNumRepaints(), 0);
    EXPECT_EQ (q.getNumRepaints(), 0);
    EXPECT_EQ (r.getNumRepaints(), 1);
}

// Asking for a repaint on the audio thread may only queue something; the paint routine itself must
// run later on another thread.
TEST_F (ScriptPanelCalls, ARepaintOnTheAudioThreadAllocatesNothingAndPaintsLater)
{
    VELMORA_REQUIRE_ALLOCATION_GUARD();
    ASSERT_TRUE (compileInit (R"(const var p = Content.addPanel("P", 0, 0);
                                 p.setPaintRoutine(function(g) { probe("paint"); });)")
                     .wasOk());
    auto& p = panelNamed (*this, "P");
    // The first block sets up what the audio thread keeps for good (the queue's per-thread
    // state); the second is counted.
    std::atomic<int64_t> allocations { -1 };
    {
        // The lambda runs once per block. The enclosing scope ends the simulated thread before the
        // results are read.
        SimulatedAudioThread audio (
            mc, [&] {
                // The guard counts from its construction, so it is created right before the
                // request.
                AllocationGuard guard;
                p.internalRepaint();
                // Both blocks write here, and the second overwrites the first, so the warm-up
                // block's allocations do not count. The starting value of -1 keeps a lambda that
                // never ran from looking like zero allocations.
                allocations = guard.getNumAllocations();
            },
            SimulatedAudioThread::blocks (2));
        audio.waitForBlocks (2);
    }

    EXPECT_EQ (allocations.load(), 0);
    ASSERT_TRUE (pumpUntil ([this] { return script.getProbes().size() == 2; }));
    EXPECT_EQ (p.getNumRepaints(), 2) << "one paint per request, on the scripting thread's pass";
}

// Covers the queue being full: a request that finds no room must neither allocate nor block later
// painting.
TEST_F (ScriptPanelCalls, AFloodOfRepaintsOnTheAudioThreadAllocatesNothingAndStillPaints)
{
    VELMORA_REQUIRE_ALLOCATION_GUARD();
    ASSERT_TRUE (compileInit (R"(const var p = Content.addPanel("P", 0, 0);
                                 p.setPaintRoutine(function(g) { probe("paint"); });)")
                     .wasOk());
    auto& p = panelNamed (*this, "P");
    std::atomic<int64_t> allocations { -1 };
    {
        // Touched by the audio thread alone, so a plain int is enough. It is declared before the
        // thread object and so outlives it.
        int block = 0;
        SimulatedAudioThread audio (
            mc, [&] {
                // Far more requests in one block than the queue holds, as a script repainting
                // on every note would make while the scripting thread is busy.
                const int requests = block++ == 0 ? 1 : 4 * JavascriptThreadPool::repaintQueueSize;
                // Created after the number of requests is worked out and before the loop, so the
                // whole flood is counted and not just its last request.
                AllocationGuard guard;

                for (int i = 0; i < requests; ++i)
                    p.internalRepaint();

                allocations = guard.getNumAllocations();
            },
            SimulatedAudioThread::blocks (2));
        audio.waitForBlocks (2);
    }

    EXPECT_EQ (allocations.load(), 0);
    // How many paints the flood yields depends on how the requests are merged and drained, so no
    // exact number is asked for. The first block made a single request, so a count above 1 has to
    // come from the flood.
    EXPECT_TRUE (pumpUntil ([&p] { return p.getNumRepaints() > 1; }));
}

TEST_F (ScriptPanelCalls, RepaintsQueuedFromTheAudioThreadNeverRunOnAModuleThatGoes)
{
    // The scripting thread drains a full queue of paints while the module is taken apart at the
    // end of the test: the sanitizer builds see any paint that meets a freed part of it.
    ASSERT_TRUE (compileInit (R"(const var p = Content.addPanel("P", 0, 0);
                                 p.setPaintRoutine(function(g) { probe("paint"); });)")
                     .wasOk());
    auto& p = panelNamed (*this, "P");
    {
        SimulatedAudioThread audio (
            mc, [&] {
                // Fills the queue to its size in a single block, leaving the scripting thread as
                // much pending work as the queue can hold.
                for (int i = 0; i < JavascriptThreadPool::repaintQueueSize; ++i)
                    p.internalRepaint();
            },
            SimulatedAudioThread::blocks (1));
        audio.waitForBlocks (1);
    }

    // Waits for the first paint and no longer. The test body then ends while others may still be
    // queued, which is the state the teardown has to cope with.
    EXPECT_TRUE (pumpUntil ([&p] { return p.getNumRepaints() > 0; }));
}

// Inner is nested in Outer through its parentComponent property, and Other stands beside them to
// show that the repaint stays within the hierarchy.
TEST_F (ScriptPanelCalls, HidingAPanelRepaintsItAndItsNestedPanels)
{
    ASSERT_TRUE (compileInit (R"(const var outer = Content.addPanel("Outer", 0, 0);
                                 const var inner = Content.addPanel("Inner", 0, 0);
                                 inner.set("parentComponent", "Outer");
                                 const var other = Content.addPanel("Other", 0, 0);
                                 outer.setPaintRoutine(function(g) { probe("Outer"); });
                                 inner.setPaintRoutine(function(g) { probe("Inner"); });
                                 other.setPaintRoutine(function(g) { probe("Other"); });)")
                     .wasOk());
    pumpFor (50);

    // Each change asks both for a repaint; a paint job runs the routine only while its panel
    // shows, so the hidden pair paints nothing.
    auto& outer = panelNamed (*this, "Outer");
    // Changes Outer's property alone. Inner's own visible property stays as it was, yet Inner
    // counts as hidden because the check walks up its parents.
    outer.changeProperty ("visible", false);
    pumpFor (50);
    EXPECT_TRUE (script.getProbes().isEmpty());
    EXPECT_FALSE (panelNamed (*this, "Inner").isVisibleInHierarchy (true));

    outer.changeProperty ("visible", true);
    // Waits for at least two probes and not exactly two, so that a surplus paint ends the wait and
    // fails the list comparison below with a readable message.
    ASSERT_TRUE (pumpUntil ([this] { return script.getProbes().size() >= 2; }));
    // Leaves time for a paint of Other, or a second one of Outer or Inner, to arrive before the
    // list is compared.
    pumpFor (50);

    auto probes = script.getProbes();
    // The order in which the two panels paint is not part of the rule, so the names are sorted
    // before the comparison.
    probes.sort (false);
    EXPECT_EQ (probes, juce::StringArray ({ "Inner", "Outer" })) << "both repaint, not the other panel";
}

// The flag of showAsPopup tells whether the popups already open are closed. A and B are shown
// without it and stay open side by side; C is shown with it and closes both.
TEST_F (ScriptPanelCalls, APopupShownClosingTheOthersAndAPopupPanelIsHiddenUntilShown)
{
    ASSERT_TRUE (compileInit (R"(const var a = Content.addPanel("A", 0, 0);
                                 const var b = Content.addPanel("B", 0, 0);
                                 const var c = Content.addPanel("C", 0, 0);
                                 c.set("isPopupPanel", true);)")
                     .wasOk());
    auto& a = panelNamed (*this, "A");
    auto& b = panelNamed (*this, "B");
    auto& c = panelNamed (*this, "C");

    // C's visible property was never changed. Marking it as a popup panel is enough to hide it
    // until showAsPopup is called.
    EXPECT_FALSE (c.isVisibleInHierarchy (true)) << "a popup panel before it is shown";

    a.showAsPopup (false);
    b.showAsPopup (false);
    EXPECT_TRUE (a.isVisibleAsPopup() && b.isVisibleAsPopup());

    c.showAsPopup (true);
    EXPECT_TRUE (c.isVisibleAsPopup());
    EXPECT_TRUE (c.isVisibleInHierarchy (true));
    EXPECT_FALSE (a.isVisibleAsPopup()) << "closed by the one shown closing the others";
    EXPECT_FALSE (b.isVisibleAsPopup());

    // Closing brings back the state from before the first show: a popup panel that is not open is
    // not visible in the hierarchy.
    c.closeAsPopup();
    EXPECT_FALSE (c.isVisibleInHierarchy (true));
}

// A call without a path changes nothing. A call with a path but an unusable hit point keeps the
// hit point from before, so the order of the cases is part of the test.
TEST_F (ScriptPanelCalls, AMouseCursorNeedsAPathAndAHitPointOfTwoNumbers)
{
    struct Case
    {
        const char* call;
        bool hasPath;
        // The point in force after all calls so far. The first case has a valid point but no path,
        // so it stays at the origin. The three malformed points keep 0.5, 0.25 from the second
        // case, and the last case shows that values outside 0 to 1 are taken as they are.
        juce::Point<float> hitPoint;
    };

    // Each call follows the ones before it on the same panel.
    const Case cases[] = {
        { "p.setMouseCursor(0, 0xff00ff00, [0.5, 0.5]);", false, {} },
        { "p.setMouseCursor(path, 0xff00ff00, [0.5, 0.25]);", true, { 0.5f, 0.25f } },
        { "p.setMouseCursor(path, 0xff00ff00, [0.1]);", true, { 0.5f, 0.25f } },
        { "p.setMouseCursor(path, 0xff00ff00, [\"a\", 0.1]);", true, { 0.5f, 0.25f } },
        { "p.setMouseCursor(path, 0xff00ff00, 7);", true, { 0.5f, 0.25f } },
        { "p.setMouseCursor(path, 0xff00ff00, [2, -1]);", true, { 2.0f, -1.0f } },
    };

    // Holds the common start of the script, a panel and a triangle as path, and grows by one call
    // per round.
    juce::String code ("const var p = Content.addPanel(\"P\", 0, 0);\nconst var path = Content.createPath();\npath.startNewSubPath(0, 0);\npath.lineTo(1, 1);\npath.lineTo(0, 1);\n");

    for (const auto& c : cases)
    {
        // Invalid arguments must not fail the compile: the panel ignores them without a script
        // error.
        ASSERT_TRUE (compileInit (code + c.call).wasOk()) << c.call;
        const auto cursor = panelNamed (*this, "P").getMouseCursorInfo();
        EXPECT_EQ (! cursor.path.isEmpty(), c.hasPath) << c.call;
        EXPECT_EQ (cursor.hitPoint, c.hitPoint) << c.call;
        // Each compile builds a fresh panel, so earlier calls have to be replayed to restore its
        // state. By the third case the script runs the first two calls again before the one under
        // test.
        code << c.call << "\n";
    }
}

// The message is posted and delivered later, so it must not rely on the panels still being there.
// If either the sender or the panel it speaks of has gone, the listener hears nothing.
TEST_F (ScriptPanelCalls, ASubComponentMessageReachesTheListenersOnlyWhileBothPanelsExist)
{
    using Panel = ScriptingApi::Content::ScriptPanel;

    struct Listener : public ScriptingApi::Content::ScriptComponent::SubComponentListener
    {
        void subComponentAdded (ScriptingApi::Content::ScriptComponent* c) override { heard.add ("added " + c->getName().toString()); }
        void subComponentRemoved (ScriptingApi::Content::ScriptComponent* c) override { heard.add ("removed " + c->getName().toString()); }

        juce::StringArray heard;
    };

    // The flags pick the message and which panel is dropped before delivery. With both alive the
    // listener hears the name; in the last two cases one of them is gone.
    struct Case
    {
        bool wasAdded;
        bool deleteSub;
        bool deleteOwner;
        const char* expected; // empty: nothing heard
    };

    const Case cases[] = {
        { true, false, false, "added Sub" },
        { false, false, false, "removed Sub" },
        { true, true, false, "" },
        { false, false, true, "" },
    };

    for (const auto& c : cases)
    {
        // A new listener per round, so what it heard starts empty.
        Listener listener;
        // Neither panel is added to the Content, so these two pointers decide how long they live.
        ScriptingApi::Content::ScriptComponent::Ptr owner (new Panel (&script, "Owner"));
        ScriptingApi::Content::ScriptComponent::Ptr sub (new Panel (&script, "Sub"));
        owner->addSubComponentListener (&listener);

        // Posted: it is delivered on the message loop, after the panels may have gone.
        owner->sendSubComponentChangeMessage (sub.get(), c.wasAdded, juce::sendNotificationAsync);

        // Lets go of the test's reference between posting and delivery. A message that kept the
        // panel alive by itself would still report "added Sub" here.
        if (c.deleteSub)
            sub = nullptr;

        if (c.deleteOwner)
            owner = nullptr;

        // Runs the message loop, which is where the posted message is delivered or discarded.
        pumpFor (30);
        EXPECT_EQ (listener.heard.joinIntoString (","), juce::String (c.expected)) << c.wasAdded << c.deleteSub << c.deleteOwner;

        // The listener is a local of this round, so an owner that still exists has to forget it
        // before it goes.
        if (owner != nullptr)
            owner->removeSubComponentListener (&listener);
    }
}

namespace
{
/** An image whose pixel at (x, y) tells where it came from: red and green hold y, blue x. */
juce::Image panelCallsCoordinateImage (int w, int h)
{
    juce::Image image (juce::Image::ARGB, w, h, true);

    // The row is split over two channels and the column has one. For example (600, 900) gives red
    // 132, green 3 and blue 88, as 900 is 3 * 256 + 132 and 600 is 2 * 256 + 88. Columns 256 apart
    // therefore look alike, while rows differ up to 65535. Full alpha keeps the colours exact in
    // an ARGB image, which stores them premultiplied.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixelAt (x, y, juce::Colour ((juce::uint8) (y % 256), (juce::uint8) (y / 256), (juce::uint8) (x % 256), (juce::uint8) 255));

    return image;
}

// Reads the list a drawing client would get: what was last published by a flush, not what a
// running paint routine is still recording.
DrawActions::ActionBase::List panelCallsPublished (ScriptingApi::Content::ScriptPanel& panel)
{
    DrawActions::Handler::Iterator it (&panel.getGraphics().getDrawHandler());
    return it.getActions();
}
} // namespace

// The region spans the image's full width or full height and takes its other side from the panel's
// ratio. For a 100x50 panel, a 200x1000 image gives 200 wide and 200 * 50 / 100 = 100 high; a
// 1000x200 image gives 200 high and 200 * 100 / 50 = 400 wide. The offset moves the region along
// the longer side and stops at the end: 950 becomes 1000 - 100 = 900 for the tall image and 1000 -
// 400 = 600 for the wide one.
TEST_F (ScriptPanelCalls, AFixedImageShowsTheRegionThatKeepsThePanelsProportions)
{
    struct Case
    {
        int panelW, panelH, imageW, imageH;
        const char* name;
        int xOffset, yOffset;
        // Empty for offsets on both axes (10, 20), for a name that was not loaded and for a panel
        // with no width or no height.
        juce::Rectangle<int> region; // empty: nothing published
    };

    const Case cases[] = {
        { 100, 50, 200, 1000, "img", 0, 0, { 0, 0, 200, 100 } },
        { 100, 50, 200, 1000, "img", 0, 950, { 0, 900, 200, 100 } },
        { 100, 50, 200, 1000, "img", 0, 300, { 0, 300, 200, 100 } },
        { 100, 50, 1000, 200, "img", 950, 0, { 600, 0, 400, 200 } },
        { 100, 50, 1000, 200, "img", 100, 0, { 100, 0, 400, 200 } },
        { 100, 50, 200, 1000, "img", 10, 20, {} },
        { 100, 50, 200, 1000, "missing", 0, 0, {} },
        // A panel without area has no proportions: nothing is drawn, nothing divides by zero.
        { 0, 50, 200, 1000, "img", 0, 0, {} },
        { 100, 0, 1000, 200, "img", 5, 0, {} },
    };

    for (const auto& c : cases)
    {
        // Goes into each failure message, as the cases share the same checks and would otherwise
        // be hard to tell apart.
        const juce::String label = juce::String (c.panelW) + "x" + juce::String (c.panelH) + " " + c.name + " " + juce::String (c.xOffset) + "," + juce::String (c.yOffset);
        const juce::ReferenceCountedObjectPtr<ScriptingApi::Content::ScriptPanel> panel (new ScriptingApi::Content::ScriptPanel (&script, "P"));
        // The size is set before setImage, because the region is worked out from the panel's
        // proportions at that call.
        panel->changeProperty ("width", c.panelW, juce::dontSendNotification);
        panel->changeProperty ("height", c.panelH, juce::dontSendNotification);
        panel->addLoadedImage ("img", panelCallsCoordinateImage (c.imageW, c.imageH));

        // Something published before: the fixed image replaces it.
        panel->getGraphics().getDrawHandler().addDrawAction (new ScriptedDrawActions::fillAll (juce::Colours::red));
        // Publishes the red fill. Without it an empty list later on would not tell a cleared frame
        // from one that never existed.
        panel->getGraphics().getDrawHandler().flush();

        panel->setImage (c.name, c.xOffset, c.yOffset);
        // The panel switches to its fixed image even when nothing can be drawn, for instance for
        // an unknown name, so the paint routine stays out of use in those cases too.
        EXPECT_TRUE (panel->usesFixedImageState()) << label;
        const auto list = panelCallsPublished (*panel);

        if (c.region.isEmpty())
        {
            // The red fill has to be gone as well: a fixed image that cannot be shown leaves an
            // empty panel, not the previous frame.
            EXPECT_EQ (list.size(), 0) << label;
            continue;
        }

        ASSERT_EQ (list.size(), 1) << label;
        // The size and first pixel checked below identify the region: the action's image is
        // already cut to it and is drawn over the whole panel area.
        auto* action = dynamic_cast<ScriptedDrawActions::drawImageWithin*> (list[0].get());
        ASSERT_NE (action, nullptr) << label;
        EXPECT_EQ (action->area, juce::Rectangle<int> (0, 0, c.panelW, c.panelH)) << label;
        EXPECT_EQ (action->image.getBounds().getWidth(), c.region.getWidth()) << label;
        EXPECT_EQ (action->image.getBounds().getHeight(), c.region.getHeight()) << label;
        // The first pixel tells where the cut begins, thanks to the coordinate colours. For the
        // region at y = 900 it must carry red 132 and green 3.
        EXPECT_EQ (action->image.getPixelAt (0, 0), panelCallsCoordinateImage (c.imageW, c.imageH).getPixelAt (c.region.getX(), c.region.getY())) << label;
    }
}

// The last of the two calls decides. Here the routine is set after the image and switches the
// fixed state off, the reverse of panel Q in the repaint test.
TEST_F (ScriptPanelCalls, APaintRoutineSetAfterAFixedImageBringsPaintingBack)
{
    ASSERT_TRUE (compileInit (R"(const var p = Content.addPanel("P", 0, 0);
                                 p.setImage("img", 0, 0);
                                 p.setPaintRoutine(function(g) { probe("paint"); });)")
                     .wasOk());
    auto& p = panelNamed (*this, "P");
    EXPECT_FALSE (p.usesFixedImageState());
    p.internalRepaint();
    ASSERT_TRUE (pumpUntil ([this] { return script.getProbes().contains ("paint"); }));
}

// Three paints of the same routine: the first succeeds, the second records one fill and then
// throws, the third succeeds again. Recorded actions may be published only when the whole routine
// has run, and those of the failed run must be discarded.
TEST_F (ScriptPanelCalls, APaintRoutineThatThrowsKeepsTheLastFrameAndLeavesNothingForTheNext)
{
    // Compares the error text and not just the result flag, so a failed compile prints its reason.
    // The second run fails because 5 is no rectangle, which setPopupData reports as an error.
    ASSERT_EQ (std::string(), compileInit (R"(var n = 0;
                                 const var p = Content.addPanel("P", 0, 0);
                                 p.setPaintRoutine(function(g)
                                 {
                                     n++;
                                     g.fillAll(0xff00ff00);
                                     if (n == 2)
                                         p.setPopupData({}, 5); // an error the call throws
                                     g.fillAll(0xff0000ff);
                                 });)")
                                  .getErrorMessage()
                                  .toStdString());
    auto& p = panelNamed (*this, "P");

    p.internalRepaint();
    ASSERT_TRUE (pumpUntil ([&p] { return p.getNumRepaints() == 1; }));
    // Keeps the first frame's actions for comparison by identity with the later frames.
    const auto first = panelCallsPublished (p);
    ASSERT_EQ (first.size(), 2);

    p.internalRepaint();
    // The failed run counts as a repaint too, so the counter still tells when it has happened.
    ASSERT_TRUE (pumpUntil ([&p] { return p.getNumRepaints() == 2; }));
    pumpFor (20);
    const auto kept = panelCallsPublished (p);
    ASSERT_EQ (kept.size(), 2) << "the last frame stays";
    // The very same action objects, not equal ones recorded anew: the published list was left
    // alone.
    EXPECT_EQ (kept[0], first[0]);
    EXPECT_EQ (kept[1], first[1]);

    p.internalRepaint();
    ASSERT_TRUE (pumpUntil ([&p] { return p.getNumRepaints() == 3; }));
    pumpFor (20);
    const auto next = panelCallsPublished (p);
    // Had the second run's first fill stayed behind, the list would hold three actions here.
    ASSERT_EQ (next.size(), 2) << "no half-recorded actions of the failed run";
    // A different object shows that the third run's frame really replaced the kept one.
    EXPECT_NE (next[0], first[0]);
}

// The name is the key: loading under a known name swaps the image and leaves the count alone, a
// new name adds an entry, and a file that cannot be loaded changes nothing.
TEST_F (ScriptPanelCalls, LoadImageKeepsOneEntryPerNameAndReplacesItInPlace)
{
    // Only reserves an unused path, which is then turned into a folder for the test's images.
    const juce::TemporaryFile dirHolder;
    const auto dir = dirHolder.getFile();
    ASSERT_TRUE (dir.createDirectory());
    // The stream is a local of the lambda, so it is flushed and closed when the lambda returns,
    // before loadImage reads the file.
    const auto writePng = [&dir] (const char* name, juce::Colour colour, int size) {
        juce::Image image (juce::Image::ARGB, size, size, true);
        image.clear (image.getBounds(), colour);
        const auto file = dir.getChildFile (name);
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
        return file.getFullPathName();
    };
    // The two images differ in size, 4 and 8 pixels, so the width alone tells which one a name
    // refers to.
    const auto red = writePng ("red.png", juce::Colours::red, 4);
    const auto green = writePng ("green.png", juce::Colours::green, 8);

    auto* panel = addClosed<ScriptingApi::Content::ScriptPanel> ("P");
    panel->loadImage (red, "img");
    ASSERT_EQ (panel->getNumLoadedImages(), 1);
    EXPECT_EQ (panel->getLoadedImage ("img").getWidth(), 4);

    panel->loadImage (red, "img");
    EXPECT_EQ (panel->getNumLoadedImages(), 1) << "same reference, same name";

    panel->loadImage (green, "img");
    EXPECT_EQ (panel->getNumLoadedImages(), 1) << "replaced in place";
    EXPECT_EQ (panel->getLoadedImage ("img").getWidth(), 8);

    panel->loadImage (dir.getChildFile ("none.png").getFullPathName(), "other");
    EXPECT_EQ (panel->getNumLoadedImages(), 1) << "what does not load adds nothing";
    EXPECT_FALSE (panel->getLoadedImage ("other").isValid());

    panel->loadImage (red, "second");
    EXPECT_EQ (panel->getNumLoadedImages(), 2);

    // Lookup by name takes the first entry of that name.
    panel->addLoadedImage ("second", juce::Image (juce::Image::ARGB, 16, 16, true));
    // 4 is the width of the red file loaded first; the image added afterwards under the same name
    // is 16 wide.
    EXPECT_EQ (panel->getLoadedImage ("second").getWidth(), 4);
    // Has to come before the holder goes: its destructor deletes a file or an empty folder, but
    // not a folder that still has files in it.
    dir.deleteRecursively();
}

// Scripts and stored properties refer to the levels by their text, so both wording and order are
// compared.
TEST_F (ScriptPanelCalls, AllowCallbacksOffersTheSixLevelsAndHiddenPropertiesAreNotListed)
{
    auto* panel = addClosed<ScriptingApi::Content::ScriptPanel> ("P");
    const juce::StringArray levels { "No Callbacks", "Context Menu", "Clicks Only", "Clicks & Hover", "Clicks, Hover & Dragging", "All Callbacks" };
    EXPECT_EQ (panel->getPropertyChoices ("allowCallbacks"), levels);

    const auto all = panel->getAllProperties();
    // getArray() returns null for a var that is no array, so this has to be settled before the
    // lines below use it.
    ASSERT_TRUE (all.isArray());
    EXPECT_FALSE (all.getArray()->contains ("linkedTo"));
    EXPECT_FALSE (all.getArray()->contains ("isPluginParameter"));
    // Shows that the list really holds property names, without which the two absences above would
    // mean little.
    EXPECT_TRUE (all.getArray()->contains ("allowCallbacks"));
}

// At least one argument of each call has the wrong type. The whole call is then dropped, even when
// its other arguments would do, and the script carries on.
TEST_F (ScriptPanelCalls, ImageMethodsGivenTheWrongKindOfArgumentAreIgnored)
{
    const char* calls[] = {
        "p.setImage(5, 0, 0);",
        "p.setImage(\"img\", \"a\", 0);",
        "p.setImage(\"img\", 0, {});",
        "p.setImage([], [], []);",
        "p.loadImage(5, \"name\");",
        "p.loadImage(\"ref\", [1]);",
        "p.loadImage({}, {});",
    };

    for (const auto* call : calls)
    {
        const auto r = compileInit (juce::String ("const var p = Content.addPanel(\"P\", 0, 0);\n") + call);
        EXPECT_TRUE (r.wasOk()) << call << ": " << r.getErrorMessage();
        auto& p = panelNamed (*this, "P");
        // setImage with proper types switches to the fixed image even for a name that is not
        // loaded, so false here means that the call was dropped and not that the image was not
        // found.
        EXPECT_FALSE (p.usesFixedImageState()) << call;
        EXPECT_EQ (p.getNumLoadedImages(), 0) << call;
    }
}

// Child panels live in their parent's list alone: they have no name, no place in the Content's
// list and hence no attribute index. Adding and removing one is announced to the parent's
// listeners on the message thread.
TEST_F (ScriptPanelCalls, AChildPanelIsOwnedByItsParentAndNeverListedByTheContent)
{
    // Notes the thread along with the event, since the delivery thread is part of what is tested.
    struct Listener : public ScriptingApi::Content::ScriptComponent::SubComponentListener
    {
        void subComponentAdded (ScriptingApi::Content::ScriptComponent*) override { heard.add ("added " + juce::String (juce::MessageManager::getInstance()->isThisTheMessageThread() ? "on message" : "elsewhere")); }
        void subComponentRemoved (ScriptingApi::Content::ScriptComponent*) override { heard.add ("removed " + juce::String (juce::MessageManager::getInstance()->isThisTheMessageThread() ? "on message" : "elsewhere")); }
        juce::StringArray heard;
    };

    Listener listener;
    ASSERT_TRUE (compileInit (R"(const var p = Content.addPanel("P", 0, 0);
                                 var c = p.addChildPanel();
                                 probe("" + Content.getAllComponents(".*").length);
                                 probe("" + (Content.getComponent("") == undefined));
                                 probe("" + p.removeFromParent());
                                 probe("" + (c.getParentPanel() == p));
                                 probe("" + p.getChildPanelList().length);)")
                     .wasOk());
    // In order: the Content lists P alone, a lookup without a name finds nothing, P has no parent
    // to be removed from, the child's parent is P, and P has one child. The script turns true into
    // 1 and false into 0.
    EXPECT_EQ (script.getProbes().joinIntoString (","), "1,1,0,1,1");

    auto& p = panelNamed (*this, "P");
    ASSERT_EQ (p.getNumChildPanels(), 1);
    auto* child = dynamic_cast<ScriptingApi::Content::ScriptPanel*> (p.getChildPanelList()[0].getObject());
    ASSERT_NE (child, nullptr);
    EXPECT_TRUE (child->isChildPanel());
    EXPECT_TRUE (child->getName().isNull());
    EXPECT_LT (content().indexOfComponent (child), 0) << "no attribute index";

    // Made from native code, so the listener is there in time (and misses the script's).
    pumpFor (50);
    p.addSubComponentListener (&listener);
    // The pointer keeps the panel alive after it leaves its parent, so the second removal and the
    // empty parent can still be checked.
    const juce::ReferenceCountedObjectPtr<ScriptingApi::Content::ScriptPanel> second (p.addChildPanel());
    EXPECT_TRUE (second->removeFromParent());
    EXPECT_FALSE (second->removeFromParent()) << "only once";
    EXPECT_TRUE (second->getParentPanel().isVoid());
    // The one left is the child that the script made.
    EXPECT_EQ (p.getNumChildPanels(), 1);
    pumpFor (50);
    EXPECT_EQ (listener.heard.joinIntoString (","), "added on message,removed on message");
    // P stays in the Content after the test body ends, while the listener is a local, so it has to
    // be unregistered here.
    p.removeSubComponentListener (&listener);
}

// The timer and the mouse handler do not call the script themselves. They post jobs, which is why
// each check waits for a probe.
TEST_F (ScriptPanelCalls, TimerTicksAndMouseEventsRunTheirFunctionsAsScriptingThreadJobs)
{
    ASSERT_TRUE (compileInit (R"(const var p = Content.addPanel("P", 0, 0);
                                 p.setTimerCallback(function() { probe("tick"); });
                                 p.setMouseCallback(function(e) { probe("mouse " + e.x); });
                                 p.startTimer(30);)")
                     .wasOk());
    auto& p = panelNamed (*this, "P");
    EXPECT_TRUE (p.isTimerRunning());
    ASSERT_TRUE (pumpUntil ([this] { return script.getProbes().contains ("tick"); }));

    // The juce::var made from it below takes over the counted object, so it needs no delete.
    auto* event = new juce::DynamicObject();
    event->setProperty ("x", 7);
    p.mouseCallback (juce::var (event));
    ASSERT_TRUE (pumpUntil ([this] { return script.getProbes().contains ("mouse 7"); }));

    // A recompile stops the ticks and drops the three functions.
    ASSERT_TRUE (compileInit ("const var p = Content.addPanel(\"P\", 0, 0);").wasOk());
    // Fetched anew, since the recompile replaced the panel that p refers to.
    auto& again = panelNamed (*this, "P");
    EXPECT_FALSE (again.isTimerRunning());
    EXPECT_FALSE (again.hasTimerCallback() || again.hasMouseCallback() || again.hasLoadingCallback());
}

// Ticks and repaints carry no data, so while one is waiting, further ones add nothing. Mouse
// events differ from each other and are all kept.
TEST_F (ScriptPanelCalls, TicksAndRepaintsWhileTheScriptingThreadIsBusyQueueOneJobEachButMouseEventsAllRun)
{
    ASSERT_TRUE (compileInit (R"(const var p = Content.addPanel("P", 0, 0);
                                 p.setTimerCallback(function() { probe("tick"); });
                                 p.setMouseCallback(function(e) { probe("mouse " + e.x); });
                                 p.setPaintRoutine(function(g) { probe("paint"); });)")
                     .wasOk());
    auto& p = panelNamed (*this, "P");

    // Audio runs: jobs from the message thread wait for the scripting thread.
    SimulatedEngineLoop engine (mc);
    auto& pool = mc.getJavascriptThreadPool();
    juce::WaitableEvent release;
    std::atomic<bool> held { false };
    // Occupies the scripting thread until released, so that everything posted meanwhile stays in
    // the queue and can be counted. The 5000 ms limit keeps a failed test from holding the thread
    // for good.
    pool.postTask (JavascriptThreadPool::Task::Compilation, nullptr, [&] (JavascriptProcessor*) {
        held.store (true);
        release.wait (5000);
        return juce::Result::ok();
    });
    // The blocking task must have started first. Otherwise early ticks could run before the queue
    // is held up, and the count below would be off.
    ASSERT_TRUE (pumpUntil ([&] { return held.load(); }));
    const int paintsBefore = p.getNumRepaints();
    const int probesBefore = script.getProbes().size();
    // What ran since the busy spell began, in order.
    auto probes = [&] {
        // Returns a copy without the probes from before the busy spell, so indexes and counts
        // below start at 0.
        auto all = script.getProbes();
        all.removeRange (0, probesBefore);
        return all;
    };

    for (int i = 0; i < 500; ++i)
    {
        // Called directly, without a running timer, so the number of ticks is exactly 500.
        p.timerCallback();
        p.internalRepaint();
    }

    // Each event carries its own data: none may be merged.
    for (int x : { 1, 2, 3 })
    {
        auto* event = new juce::DynamicObject();
        event->setProperty ("x", x);
        p.mouseCallback (juce::var (event));
    }

    // A tick posts its job from a message of its own: once this one ran, every tick's has.
    std::atomic<bool> ticksPosted { false };
    juce::MessageManager::callAsync ([&] { ticksPosted = true; });
    ASSERT_TRUE (pumpUntil ([&] { return ticksPosted.load(); }));
    // The task that blocks the thread is running and no longer pending, so it is not part of the
    // 5. A thousand ticks and repaints have shrunk to two jobs.
    EXPECT_EQ (pool.getNumPendingTasks(), 1 + 1 + 3) << "one tick, one repaint, three mouse events";

    release.signal();
    // Waits for an idle pool as well as for the five probes, so that the requests made afterwards
    // cannot merge with a job that is still finishing.
    ASSERT_TRUE (pumpUntil ([&] { return probes().size() == 5 && pool.getNumPendingTasks() == 0 && ! pool.isBusy(); }))
        << probes().joinIntoString (", ");

    for (const char* probe : { "tick", "paint", "mouse 1", "mouse 2", "mouse 3" })
        EXPECT_TRUE (probes().contains (probe)) << probe;

    // The 500 requests led to a single paint.
    EXPECT_EQ (p.getNumRepaints(), paintsBefore + 1);

    // Neither stays silenced after the busy spell.
    p.timerCallback();
    p.internalRepaint();
    EXPECT_TRUE (pumpUntil ([&] { return probes().size() == 7; })) << probes().joinIntoString (", ");
    // The search starts at index 5, past the five probes of the busy spell, so only the new tick
    // and the new paint can satisfy it.
    EXPECT_TRUE (probes().indexOf ("tick", false, 5) >= 0 && probes().indexOf ("paint", false, 5) >= 0) << "a tick and a repaint run again";
    EXPECT_EQ (p.getNumRepaints(), paintsBefore + 2);
}

TEST_F (ScriptPanelCalls, APanelDroppedOnAnotherThreadWhileItsTickWaitsForTheScriptLockIsSafe)
{
    // A recompile or a script letting go of a child panel drops it on the scripting thread,
    // under the script lock, while the message thread is in the panel's tick: the tick must be
    // done with the panel before it goes, and the drop must not wait for a tick that waits for
    // the lock the drop holds.
    ASSERT_TRUE (compileInit ("const var f = function() { probe(\"tick\"); };").wasOk());
    // Holds the function for all three rounds, as the panels built below come and go.
    juce::var f;

    {
        // The engine is used from the test's own thread here, so the script lock is taken for the
        // lookup.
        LockHelpers::ScopedEngineLock sl (&mc, LockHelpers::Type::ScriptLock);
        f = script.getScriptEngine()->evaluate ("f");
    }

    for (int round = 0; round < 3; ++round)
    {
        juce::ReferenceCountedObjectPtr<ScriptingApi::Content::ScriptPanel> panel (new ScriptingApi::Content::ScriptPanel (&script, "T"));
        panel->setTimerCallback (f);
        // The qualified name picks the timer base's startTimer with its interval in milliseconds,
        // not the panel's own method of that name.
        panel->SuspendableTimer::startTimer (1);
        const int ticksBefore = script.getProbes().size();
        // Makes sure that the timer is really ticking before the panel is dropped.
        ASSERT_TRUE (pumpUntil ([&] { return script.getProbes().size() > ticksBefore; })) << round;

        std::atomic<bool> dropped { false };
        // Stands in for the scripting thread. It takes the script lock first and lets go of the
        // panel while still holding it; with a 1 ms timer, a tick is due during the 20 ms sleep.
        std::thread scripting ([&] {
            LockHelpers::ScopedEngineLock sl (&mc, LockHelpers::Type::ScriptLock);
            std::this_thread::sleep_for (std::chrono::milliseconds (20)); // a tick comes meanwhile
            panel = nullptr;
            dropped = true;
        });

        // The message thread has to keep running here. A plain join would block it, and no tick
        // could meet the drop.
        EXPECT_TRUE (pumpUntil ([&] { return dropped.load(); })) << round;
        scripting.join();
        // Gives a tick that was already posted the time to arrive after the panel has gone, before
        // the next round begins.
        pumpFor (20);
    }
}

TEST_F (ScriptPanelCalls, ATimerFunctionSwappedOrDroppedOnTheScriptingThreadWhileTheTimerTicksIsSafe)
{
    // A control callback may give a running panel a new timer function, and a recompile drops
    // it, on the scripting thread while the message thread ticks: a function literal lives only
    // in the panel, and a tick reading it while it goes would touch freed memory.
    ASSERT_TRUE (compileInit ("const var p = Content.addPanel(\"T\", 0, 0);").wasOk());
    auto* panel = dynamic_cast<ScriptingApi::Content::ScriptPanel*> (component ("T"));
    ASSERT_NE (panel, nullptr);
    // Ticking starts before any function is set, so the first ticks find an empty callback.
    panel->SuspendableTimer::startTimer (1);

    std::atomic<bool> done { false };
    std::thread scripting ([&] {
        // 300 rounds with a pause of at least 200 microseconds take 60 ms or more, enough for a 1
        // ms timer to tick many times among the swaps.
        for (int i = 0; i < 300; ++i)
        {
            {
                // Held in a scope of its own, so the lock is free during the pause and ticks can
                // get through.
                LockHelpers::ScopedEngineLock sl (&mc, LockHelpers::Type::ScriptLock);
                // Evaluating the literal makes a new function each time, so setting it releases
                // the one from the round before.
                panel->setTimerCallback (script.getScriptEngine()->evaluate ("(function() {})"));
            }

            std::this_thread::sleep_for (std::chrono::microseconds (200)); // ticks come between
        }

        LockHelpers::ScopedEngineLock sl (&mc, LockHelpers::Type::ScriptLock);
        // Ends the timer on this thread and under the lock, so that stopping meets the ticks just
        // as swapping did.
        panel->stopPendingTimers();
        done = true;
    });

    EXPECT_TRUE (pumpUntil ([&] { return done.load(); }));
    scripting.join();
    pumpFor (20);
}

// Two conditions must hold for a mouse event to reach the script: the panel is in its Content's
// list and the Content is initialised. Each is broken in turn while the callback itself stays set.
TEST_F (ScriptPanelCalls, AMouseEventRunsNothingBeforeInitOrForAPanelThatLeftTheContent)
{
    // The paint routine only hands the function to native code.
    ASSERT_TRUE (compileInit (R"(const var q = Content.addPanel("Q", 0, 0);
                                 const var f = function(e) { probe("mouse"); };
                                 q.setMouseCallback(f);
                                 q.setPaintRoutine(f);)")
                     .wasOk());
    auto& q = panelNamed (*this, "Q");
    // The same function then serves both panels, so a difference in what they do cannot come from
    // the callback.
    const auto f = q.getPaintRoutine();

    // A panel of this module that is not (or no longer) in its Content's list.
    const juce::ReferenceCountedObjectPtr<ScriptingApi::Content::ScriptPanel> gone (new ScriptingApi::Content::ScriptPanel (&script, "Gone"));
    // The panel knows its Content although the Content does not list it. The silence below
    // therefore comes from the list and not from an absent owner.
    ASSERT_EQ (gone->getOwnerContent(), &content());
    ASSERT_LT (content().indexOfComponent (gone.get()), 0);

    gone->setMouseCallback (f);
    // Rules out the simple reason for silence, a callback that was not accepted.
    ASSERT_TRUE (gone->hasMouseCallback());
    gone->mouseCallback (juce::var (new juce::DynamicObject()));
    pumpFor (50);
    EXPECT_TRUE (script.getProbes().isEmpty()) << "a panel that left the Content";

    q.mouseCallback (juce::var (new juce::DynamicObject()));
    // The counterpart to the silent panel: the same function does probe when the panel is listed.
    ASSERT_TRUE (pumpUntil ([this] { return script.getProbes().contains ("mouse"); })) << "the panel in the Content hears it";

    // The Content stops being initialised when its callbacks go, before the next onInit.
    content().releaseScriptCallbacks();
    // Releasing the callbacks has dropped this one too, so it is set again. Otherwise the event
    // would be ignored for want of a function, and the test would say nothing about
    // initialisation.
    q.setMouseCallback (f);
    ASSERT_TRUE (q.hasMouseCallback());
    q.mouseCallback (juce::var (new juce::DynamicObject()));
    pumpFor (50);
    // The one probe is that of the earlier event; the last event added none.
    EXPECT_EQ (script.getProbes().size(), 1) << "before the Content is initialised";
}

// An interval of zero or less acts like stopTimer: it ends the running 30 ms timer and does not
// leave the old interval in force.
TEST_F (ScriptPanelCalls, TheTimerStopsForAnIntervalThatCannotTickAndStopTimer)
{
    const char* stops[] = { "p.startTimer(0);", "p.startTimer(-5);", "p.stopTimer();" };

    for (const auto* stop : stops)
    {
        // The stopping call is appended to a script that has just started the timer, so both
        // happen within one onInit.
        ASSERT_TRUE (compileInit (juce::String (R"(const var p = Content.addPanel("P", 0, 0);
                                                   p.setTimerCallback(function() {});
                                                   p.startTimer(30);)") +
                                  stop)
                         .wasOk())
            << stop;
        EXPECT_FALSE (panelNamed (*this, "P").isTimerRunning()) << stop;
    }
}

// Setting a function also registers the panel for preload changes, and setting something that is
// no function undoes both.
TEST_F (ScriptPanelCalls, ALoadingCallbackHearsPreloadChangesAndANumberStopsIt)
{
    ASSERT_TRUE (compileInit (R"(const var p = Content.addPanel("P", 0, 0);
                                 p.setLoadingCallback(function(isLoading) { probe("loading " + isLoading); });)")
                     .wasOk());
    auto& p = panelNamed (*this, "P");
    EXPECT_TRUE (p.isListeningToPreloads());
    // Called directly in place of a real preload. Both changes must be heard, in order and
    // unmerged, since the last one tells the script that loading is over.
    p.preloadStateChanged (true);
    p.preloadStateChanged (false);
    ASSERT_TRUE (pumpUntil ([this] { return script.getProbes().size() == 2; }));
    EXPECT_EQ (script.getProbes().joinIntoString (","), "loading 1,loading 0");

    // The number follows a valid function in the same script, so it has something to remove.
    ASSERT_TRUE (compileInit (R"(const var p = Content.addPanel("P", 0, 0);
                                 p.setLoadingCallback(function(isLoading) {});
                                 p.setLoadingCallback(5);)")
                     .wasOk());
    EXPECT_FALSE (panelNamed (*this, "P").isListeningToPreloads());
    EXPECT_FALSE (panelNamed (*this, "P").hasLoadingCallback());
}

// Here no function was set before, so a wrong argument must leave the panel without callbacks and
// without a timer, and must not raise a script error.
TEST_F (ScriptPanelCalls, CallbackMethodsGivenTheWrongKindOfArgumentAreIgnored)
{
    const char* calls[] = {
        "p.setTimerCallback(5);",
        "p.setMouseCallback(\"text\");",
        "p.setLoadingCallback([]);",
        "p.startTimer(\"fast\");",
        "p.startTimer({});",
    };

    for (const auto* call : calls)
    {
        const auto r = compileInit (juce::String ("const var p = Content.addPanel(\"P\", 0, 0);\n") + call);
        EXPECT_TRUE (r.wasOk()) << call << ": " << r.getErrorMessage();
        auto& p = panelNamed (*this, "P");
        EXPECT_FALSE (p.isTimerRunning() || p.hasTimerCallback() || p.hasMouseCallback() || p.hasLoadingCallback()) << call;
    }
}

// The Content lists only P, so the cleanup has to go down through the child lists: c is a child of
// P, and g is a child of c.
TEST_F (ScriptPanelCalls, ARecompileStopsTheTimersAndDropsTheCallbacksOfChildPanelsToo)
{
    // A child's function that names the child holds it once it ran: only dropping the
    // function frees the two.
    ASSERT_TRUE (compileInit (R"(const var p = Content.addPanel("P", 0, 0);
                                 const var c = p.addChildPanel();
                                 const var g = c.addChildPanel();
                                 c.setMouseCallback(function(e) { probe("c " + c.getChildPanelList().length); });
                                 g.setTimerCallback(function() { probe("g"); });
                                 g.setLoadingCallback(function(b) {});
                                 g.startTimer(20);)")
                     .wasOk());
    using Panel = ScriptingApi::Content::ScriptPanel;
    // These counted pointers keep both panels alive past the recompile, so their state can still
    // be read once P has gone.
    const juce::ReferenceCountedObjectPtr<Panel> c (dynamic_cast<Panel*> (panelNamed (*this, "P").getChildPanelList()[0].getObject()));
    ASSERT_NE (c, nullptr);
    const juce::ReferenceCountedObjectPtr<Panel> g (dynamic_cast<Panel*> (c->getChildPanelList()[0].getObject()));
    ASSERT_NE (g, nullptr);
    c->mouseCallback (juce::var (new juce::DynamicObject()));
    // "c 1" shows that the child's function has run and found its one child; "g" shows that the
    // grandchild's timer is ticking. Both are therefore active when the recompile comes.
    ASSERT_TRUE (pumpUntil ([this] { return script.getProbes().contains ("c 1") && script.getProbes().contains ("g"); }));

    ASSERT_TRUE (compileInit ("const var p = Content.addPanel(\"P\", 0, 0);").wasOk());
    EXPECT_FALSE (c->hasMouseCallback());
    EXPECT_FALSE (g->isTimerRunning() || g->hasTimerCallback() || g->hasLoadingCallback()) << "the grandchild too";
}

// A paint routine that asks for a repaint (an animation) gets the next paint after its own. Run
// inside the paint it would nest a paint per frame until the engine's call depth ends the
// animation, each nested one clearing the frame the outer one records.
TEST_F (ScriptPanelCalls, ARepaintAskedByThePaintRoutineIsAPaintOfItsOwnAfterThisOne)
{
    // The routine asks for another paint until n reaches a multiple of 300, so one outside request
    // gives exactly 300 paints. depth drops again only after the call to repaint, so a paint run
    // inside that call would raise deepest to 2.
    ASSERT_TRUE (compileInit (R"(var n = 0;
                                 var depth = 0;
                                 var deepest = 0;
                                 const var p = Content.addPanel("P", 0, 0);
                                 p.setPaintRoutine(function(g)
                                 {
                                     depth++;
                                     deepest = Math.max(deepest, depth);
                                     n++;
                                     if (n % 300 != 0)
                                         p.repaint();
                                     depth--;
                                     if (n % 300 == 0)
                                         probe("deepest " + deepest);
                                 });)")
                     .wasOk());
    auto& p = panelNamed (*this, "P");

    // Both with the scripting thread running the jobs and with the message thread running them
    // at once (no audio).
    for (bool audioRuns : { true, false })
    {
        SCOPED_TRACE (audioRuns ? "audio runs" : "no audio");
        const int probesBefore = script.getProbes().size();
        std::optional<SimulatedEngineLoop> engine;

        // Created only for the first round and destroyed at its end, so the second round runs
        // without audio.
        if (audioRuns)
            engine.emplace (mc);

        const int before = p.getNumRepaints();
        p.internalRepaint();
        ASSERT_TRUE (pumpUntil ([&] { return script.getProbes().size() == probesBefore + 1; })) << p.getNumRepaints() - before;
        // The probe comes with the 300th paint, after depth has gone back down, and reports the
        // highest nesting seen since the compile.
        EXPECT_EQ (script.getProbes()[probesBefore], "deepest 1");
        // n carries on across the rounds, from 1 to 300 and then from 301 to 600, so both have the
        // same length.
        EXPECT_EQ (p.getNumRepaints() - before, 300);
    }

    // A recompile drops the panel while its next frame's message waits: the message finds it gone.
    SimulatedEngineLoop engine (mc);
    p.internalRepaint();
    // 600 paints are behind it, so a count above 610 means that the third run is under way; it
    // would go on until 900.
    ASSERT_TRUE (pumpUntil ([&] { return p.getNumRepaints() > 610; }));
    // An empty script has no panel, so p must not be used from here on.
    ASSERT_TRUE (compileInit ("").wasOk());
    std::atomic<bool> framesDelivered { false };
    juce::MessageManager::callAsync ([&] { framesDelivered = true; });
    // Messages are delivered in the order they were posted, so once this one has run, a frame's
    // message posted before it has been delivered as well.
    EXPECT_TRUE (pumpUntil ([&] { return framesDelivered.load(); }));
}
