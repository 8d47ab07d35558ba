// The interface a script builds, on screen: the queued property delivery, the content component
// that makes one widget per script component, the slider's widget and the value popup.

#include "core/controller/MacroManager.h"
#include "scripting/AudioWorker.h"
#include "scripting/ProbedScriptProcessor.h"
#include "support/AllocationGuard.h"
#include "support/ComponentImages.h"
#include "support/SimulatedAudioThread.h"
#include "support/TestSynths.h"
#include "ui/scripted/DisplayWrappers.h"
#include "ui/scripted/ScriptComponentWrapperFactory.h"
#include "ui/scripted/ScriptContentComponent.h"
#include "ui/scripted/ScriptCreatedComponentWrappers.h"
#include "ui/tiles/FloatingTile.h"
#include "ui/widgets/FilmstripLookAndFeel.h"
#include "ui/widgets/MultilineLabel.h"
#include "ui/widgets/SharedFontSet.h"
#include "ui/widgets/TvComboBox.h"
#include "ui/widgets/TvSlider.h"
#include "ui/widgets/TvToggleButton.h"

#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <thread>

using namespace velmora::test;
using namespace tovel;

namespace
{
using velmora::test::leftButton;
using velmora::test::snapshotOf;

using Content = ScriptingApi::Content;
using SliderWrapper = ScriptCreatedComponentWrappers::SliderWrapper;
using Popup = ScriptCreatedComponentWrapper::ValuePopup;

// Makes a left button event as the mouse would send it to c, with both positions in c's own
// coordinates. A drag is told by passing the same downPosition to the down, drag and up events,
// since the toolkit measures a drag from there.
juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> position, juce::Point<float> downPosition)
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), position, leftButton, juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, downPosition, now, 1, false };
}

// A viewport widget for the viewed-content cases, registered only while a test needs it.
struct ViewportWrapper : public ScriptCreatedComponentWrapper
{
    // The viewport needs the component's name because parents are searched by widget name.
    // setWidget() comes before applyStoredProperties(), which has a widget to write to only after
    // it.
    ViewportWrapper (ScriptContentComponent& content, int index) : ScriptCreatedComponentWrapper (content, index)
    {
        auto viewport = std::make_unique<juce::Viewport>();
        viewport->setName (getScriptComponent()->getName().toString());
        setWidget (std::move (viewport));
        applyStoredProperties();
    }
};

struct ScopedViewportWrappers
{
    // The factory keeps its makers by type name for the whole program, so this replaces the
    // interface's own viewport until the destructor puts it back. The replacement has to be in
    // place before show(), which is when the widgets are made.
    ScopedViewportWrappers()
    {
        ScriptComponentWrapperFactory::registerType ("ScriptedViewport", [] (ScriptContentComponent& c, int i) -> std::unique_ptr<ScriptCreatedComponentWrapper> { return std::make_unique<ViewportWrapper> (c, i); });
    }

    // The interface's own viewport wrapper comes back for the tests that follow.
    ~ScopedViewportWrappers()
    {
        ScriptComponentWrapperFactory::registerType ("ScriptedViewport", [] (ScriptContentComponent& c, int i) -> std::unique_ptr<ScriptCreatedComponentWrapper> { return std::make_unique<ScriptCreatedComponentWrappers::ViewportWrapper> (c, i); });
    }
};

// An interface script below a main controller, its interface shown inside a floating tile.
struct ScriptInterface : public ::testing::Test
{
    // Hooks the root chain into the controller and its macro manager; both are given an address
    // that the destructor takes back. The tile gets a size so that show() has bounds to hand on to
    // the view.
    ScriptInterface()
    {
        mc.root = &root;
        mc.getMacroManager().setMacroChain (&root);
        tile.setSize (600, 400);
    }

    // The order matters. The view goes first, while the script it shows and the tile around it
    // still exist, and 30 ms of messages let work it left in the queue run. Members then go in
    // reverse order, root before mc, so the two pointers to root are cleared here before they
    // would dangle.
    ~ScriptInterface() override
    {
        view.reset();
        pumpFor (30);
        mc.getMacroManager().setMacroChain (nullptr);
        mc.root = nullptr;
    }

    // Sets both callbacks on each call, so leaving out onControlCode removes an earlier one; other
    // callbacks, such as onNoteOn, keep their code. A failed compile returns from this function
    // only, so the test goes on after recording the failure.
    void compile (const juce::String& onInitCode, const juce::String& onControlCode = {})
    {
        script.setCode (onInit, onInitCode);
        script.setCode (onControl, onControlCode);
        const auto r = compileAndWait (script);
        ASSERT_TRUE (r.r.wasOk()) << r.r.getErrorMessage();
    }

    // Building the view also makes the widgets, so the script has to be compiled first. On a
    // second call the new view is made before the old one is deleted, because the assignment runs
    // after make_unique; tests that need the old one gone first reset it themselves.
    ScriptContentComponent& show()
    {
        view = std::make_unique<ScriptContentComponent> (&script);
        tile.addAndMakeVisible (*view);
        view->setBounds (tile.getLocalBounds());
        return *view;
    }

    Content& content() { return *script.getScriptingContent(); }
    Content::ScriptComponent& component (const char* name) { return *content().getComponentWithName (name); }

    /** One tick of the Content's dispatcher: every queued property change reaches its widget. */
    void deliver() { content().getUpdateDispatcher()->timerCallback(); }

    template <class T = juce::Component>
    T* widget (const char* name)
    {
        return dynamic_cast<T*> (view->getWidgetFor (name));
    }

    ScriptCreatedComponentWrapper* wrapper (const char* name) { return view->getWrapper (content().indexOfComponent (juce::Identifier (name))); }

    ControllerWithSettings mc;
    TestRootChain root { &mc };
    ProbedScriptProcessor script { &mc, "Interface" };
    FloatingTile tile { &mc, nullptr, {} };
    std::unique_ptr<ScriptContentComponent> view;
};
} // namespace

//==============================================================================
TEST (PropertyDelivery, BurstsOfOnePropertyApplyOnceWithTheLastValueAndPairsKeepTheirOrder)
{
    // Notes each delivered change as name=value. The value is read from the tree at delivery, not
    // at the write, which is how a merged change can show the latest one.
    struct Recorder : public AsyncValueTreePropertyListener
    {
        using AsyncValueTreePropertyListener::AsyncValueTreePropertyListener;
        void handleQueuedPropertyChange (juce::ValueTree& t, const juce::Identifier& id) override { log.add (id.toString() + "=" + t[id].toString()); }
        juce::StringArray log;
    };

    TestMainController mc;
    UpdateDispatcher dispatcher (&mc);
    juce::ValueTree tree ("Component");
    Recorder recorder (tree, &dispatcher);

    for (int i = 1; i <= 10; ++i)
        tree.setProperty ("x", i, nullptr);

    EXPECT_EQ (recorder.getNumPendingChanges(), 1);
    dispatcher.timerCallback();
    EXPECT_EQ (recorder.log, juce::StringArray ({ "x=10" }));

    recorder.log.clear();
    // A second write of y keeps the place of the first and only brings a newer value, so y=5 comes
    // before width=50 although it was written last.
    tree.setProperty ("y", 4, nullptr);
    tree.setProperty ("width", 50, nullptr);
    tree.setProperty ("y", 5, nullptr);
    dispatcher.timerCallback();
    EXPECT_EQ (recorder.log, juce::StringArray ({ "y=5", "width=50" }));

    recorder.log.clear();
    tree.setProperty ("x", 1, nullptr);
    // This listener also hears the second change to x, then goes before the tick. The dispatcher
    // must not call it any more, while the first recorder gets x=1 and x=2 as one change.
    std::unique_ptr<Recorder> gone = std::make_unique<Recorder> (tree, &dispatcher);
    tree.setProperty ("x", 2, nullptr);
    gone.reset();
    dispatcher.timerCallback();
    EXPECT_EQ (recorder.log, juce::StringArray ({ "x=2" })) << "a deleted listener is skipped";
}

TEST (PropertyDelivery, ColoursFromNumbersAndTexts)
{
    // A colour may arrive as a number, as decimal text or as hex text with 0x; 4278255360 is
    // 0xff00ff00 in decimal and needs 64 bits because it is too large for a signed int. Names,
    // fractions and nothing at all give 0, which is transparent black.
    const std::pair<juce::var, juce::uint32> cases[] = {
        { "0xFF00FF00", 0xff00ff00 },
        { (juce::int64) 4278255360LL, 0xff00ff00 },
        { 255, 255 },
        { "255", 255 },
        { "red", 0 },
        { 1.5, 0 },
        { juce::var(), 0 },
    };

    for (const auto& [value, expected] : cases)
        EXPECT_EQ (ScriptCreatedComponentWrapper::colourFromVar (value), expected) << value.toString();
}

TEST_F (ScriptInterface, HiddenWidgetsKeepTheirEnabledStateAndViewportsScrollTheirContent)
{
    ScopedViewportWrappers viewports;
    compile (R"(const var k = Content.addKnob("K", 10, 10);
                const var v = Content.addViewport("V", 200, 0);
                const var inner = Content.addKnob("Inner", 0, 0);
                inner.set("parentComponent", "V");)");
    auto& v = show();
    auto* k = widget ("K");
    ASSERT_NE (k, nullptr);

    // Enablement is not passed on while the widget is hidden. The record already says disabled,
    // and the widget catches up when it is shown again, so asking a hidden widget for isEnabled()
    // gives the old answer.
    component ("K").set ("visible", false);
    component ("K").set ("enabled", false);
    deliver();
    EXPECT_FALSE (k->isVisible());
    EXPECT_TRUE (k->isEnabled()) << "a hidden widget keeps its old state";

    component ("K").set ("visible", true);
    deliver();
    EXPECT_TRUE (k->isVisible());
    EXPECT_FALSE (k->isEnabled());

    auto* inner = widget ("Inner");
    auto* viewport = widget<juce::Viewport> ("V");
    ASSERT_NE (viewport, nullptr);
    EXPECT_EQ (viewport->getViewedComponent(), inner);
    EXPECT_EQ (inner->getParentComponent(), viewport) << "moved out of the viewport's holder, which has no name";

    // The position of a viewed component belongs to the viewport, so new x and y values are
    // ignored. Width still comes from the script, and setting it must not move the widget to the
    // stored x 40, y 30.
    const auto before = inner->getBounds();
    component ("Inner").set ("x", 40);
    component ("Inner").set ("y", 30);
    deliver();
    EXPECT_EQ (inner->getBounds(), before) << "the viewport scrolls it";

    component ("Inner").set ("width", 77);
    deliver();
    EXPECT_EQ (inner->getWidth(), 77);
    EXPECT_EQ (inner->getPosition(), before.getPosition()) << "the viewport keeps it where it scrolled";

    auto& tree = component ("K").getPropertyTree();
    tree.setProperty ("noSuchProperty", 3, nullptr);
    deliver();
    EXPECT_TRUE (k->isVisible()) << "an unknown property (index -1) changes nothing";
    juce::ignoreUnused (v);
}

//==============================================================================
TEST_F (ScriptInterface, WidgetsNestAsTheirParentsSayAndAChildBeforeItsParentIsAttachedToo)
{
    ScopedViewportWrappers viewports;
    compile (R"(const var early = Content.addKnob("Early", 5, 5);
                const var a = Content.addKnob("A", 10, 10);
                const var b = Content.addKnob("B", 2, 3);
                b.set("parentComponent", "A");
                early.set("parentComponent", "B");
                const var v = Content.addViewport("V", 300, 0);
                Content.addKnob("C0", 0, 0).set("parentComponent", "V");
                Content.addKnob("C1", 0, 0).set("parentComponent", "V");
                Content.addKnob("C2", 0, 0).set("parentComponent", "V");)");
    auto& v = show();

    EXPECT_EQ (widget ("B")->getParentComponent(), widget ("A"));
    EXPECT_EQ (widget ("A")->getParentComponent(), &v);
    EXPECT_EQ (widget ("Early")->getParentComponent(), widget ("B")) << "placed once its parent's widget exists";
    EXPECT_EQ (widget ("Early")->getBounds(), juce::Rectangle<int> (5, 5, 128, 48));
    EXPECT_TRUE (widget ("Early")->isVisible());

    // A viewport views one component at a time, so each knob attached to it takes the place of the
    // one before. C0, pushed out on the way, is left without a parent and so does not show.
    EXPECT_EQ (widget<juce::Viewport> ("V")->getViewedComponent(), widget ("C2")) << "the last one is viewed";
    EXPECT_EQ (widget ("C0")->getParentComponent(), nullptr);
    EXPECT_FALSE (widget ("C0")->isShowing());
}

TEST_F (ScriptInterface, ARangeSliderShowsItsStoredSelectionAfterARefresh)
{
    compile (R"(const var r = Content.addKnob("R", 0, 0);
                r.set("style", "Range");
                r.setMinValue(0.25);
                r.setMaxValue(0.75);)");
    show();
    auto* s = widget<juce::Slider> ("R");
    ASSERT_NE (s, nullptr);
    EXPECT_EQ (s->getSliderStyle(), juce::Slider::TwoValueHorizontal);
    EXPECT_DOUBLE_EQ (s->getMinValue(), 0.25);
    EXPECT_DOUBLE_EQ (s->getMaxValue(), 0.75);

    s->setMinValue (0.1, juce::dontSendNotification);
    view->refreshAllWrappers();
    EXPECT_DOUBLE_EQ (s->getMinValue(), 0.25);
}

TEST_F (ScriptInterface, ResizedMovesNothingWhileAnotherContentIsShownAndBadContentChangesNothing)
{
    compile (R"(Content.addKnob("K", 10, 20);)");
    auto& v = show();
    auto* k = widget ("K");
    const int before = v.getNumWrappers();

    v.showContent (nullptr);
    EXPECT_EQ (v.getNumWrappers(), before);
    EXPECT_EQ (widget ("K"), k);

    // A second Content for the same processor that is not the one the processor uses. resized()
    // lays out widgets only when the shown Content is the processor's own, so the hand-set bounds
    // at 300, 300 must survive the new size.
    Content::Ptr other (new Content (&script));
    other->addComponent<Content::ScriptSlider> ("Other", 1, 2);
    v.showContent (other.get());
    auto* otherWidget = v.getWrapper (0)->getComponent();
    ASSERT_NE (otherWidget, nullptr);
    otherWidget->setBounds (300, 300, 10, 10);
    v.setSize (500, 300);
    EXPECT_EQ (otherWidget->getBounds(), juce::Rectangle<int> (300, 300, 10, 10)) << "not the processor's current Content";

    // A Content deleted with changes still queued delivers nothing.
    other->getComponentByIndex (0)->set ("x", 100);
    EXPECT_EQ (v.getWrapper (0)->getNumPendingChanges(), 1);
    // Drops the last reference while the change to x is waiting. The view does not keep the
    // Content alive: afterwards it reports none, the widget stays at 300, and resized() and the
    // refresh run with nothing to show.
    other = nullptr;
    pumpFor (80);
    EXPECT_EQ (otherWidget->getX(), 300);
    EXPECT_EQ (v.getShownContent(), nullptr);
    v.resized();
    v.refreshAllWrappers();
}

TEST_F (ScriptInterface, TheRebuildVeilAndItsDelayedRepaintOutliveNothing)
{
    compile (R"(Content.addKnob("K", 10, 20);)");
    auto& v = show();
    v.setSize (200, 100);

    // The veil stands in for the widgets while they are rebuilt. Alpha 204 is 0.8 of 255, over
    // black; the text is looked for in the middle of the 200 x 100 view, from 60 to 140 across and
    // 40 to 60 down.
    v.contentRebuildStateChanged (true);
    EXPECT_EQ (v.getNumWrappers(), 0) << "the widgets go at once";

    const auto image = snapshotOf (v);
    const auto corner = image.getPixelAt (2, 2);
    EXPECT_EQ (corner.getAlpha(), 204);
    EXPECT_EQ (corner.getRed(), 0);

    bool whiteText = false;

    for (int y = 40; y < 60; ++y)
        for (int x = 60; x < 140; ++x)
            whiteText = whiteText || image.getPixelAt (x, y).getBrightness() > 0.9f;

    EXPECT_TRUE (whiteText) << "\"Rebuilding...\" in white";

    // The delayed repaint finds the component gone.
    view.reset();
    // Longer than the veil's delay of 100 ms, so a repaint that held on to the deleted view would
    // come due in here.
    pumpFor (200);

    show();
    view->contentRebuildStateChanged (false);
    EXPECT_EQ (snapshotOf (*view).getPixelAt (2, 2).getAlpha(), 0);
}

TEST_F (ScriptInterface, AMacroConnectionFollowsItsControlWhenControlsAreInsertedAndGoesWithIt)
{
    compile (R"(Content.addKnob("A", 0, 0);
                Content.addKnob("B", 0, 0);)");
    root.getMacroControlData (0)->addParameter (&script, 1, "B", { 0.0, 1.0 });
    root.getMacroControlData (1)->addParameter (&script, 0, "A", { 0.0, 1.0 });
    root.getMacroControlData (2)->addParameter (&script, 0, "Gone", { 0.0, 1.0 });

    // A control inserted before both moves them one on (an interface built anew).
    content().clearComponents();
    compile (R"(Content.addKnob("New", 0, 0);
                Content.addKnob("A", 0, 0);
                Content.addKnob("B", 0, 0);)");
    ASSERT_EQ (content().indexOfComponent (juce::Identifier ("B")), 2);
    show();

    ASSERT_EQ (root.getMacroControlData (0)->getNumParameters(), 1);
    // The name decides: B moved from index 1 to 2 and A from 0 to 1, and the stored indexes
    // follow. The third connection still points at index 0, where New now sits under another name,
    // so it is removed.
    EXPECT_EQ (root.getMacroControlData (0)->getParameter (0)->getParameter(), 2);
    EXPECT_EQ (root.getMacroControlData (1)->getParameter (0)->getParameter(), 1);
    EXPECT_EQ (root.getMacroControlData (2)->getNumParameters(), 0) << "no control of that name";
    EXPECT_EQ (root.findMacroIndexForParameter (&script, 2), 0);

    // Controls removed before it: the connection's old index lies past the last control.
    view.reset();
    content().clearComponents();
    compile (R"(Content.addKnob("B", 0, 0);)");
    show();
    ASSERT_EQ (root.getMacroControlData (0)->getNumParameters(), 1);
    EXPECT_EQ (root.getMacroControlData (0)->getParameter (0)->getParameter(), 0);
    // The two ways of not finding a name differ. With an index inside the list, the control there
    // simply has another name and the connection goes; here index 1 lies past the single control
    // B, and the connection is kept as it was.
    ASSERT_EQ (root.getMacroControlData (1)->getNumParameters(), 1) << "past the end and no control named A: kept";
    EXPECT_EQ (root.getMacroControlData (1)->getParameter (0)->getParameter(), 1);
}

//==============================================================================
TEST_F (ScriptInterface, AnInvalidRangeNeverReachesTheSliderAndItStaysDisabledUntilEnabledAgain)
{
    compile (R"(Content.addKnob("K", 0, 0);)");
    show();
    auto* s = widget<TvSlider> ("K");
    auto& k = component ("K");

    // A range of 10 to 10 is empty, so the widget is disabled and keeps its earlier 0 to 1. Once
    // max is 20 both ends arrive together, including the min that was held back.
    k.set ("min", 10);
    k.set ("max", 10);
    deliver();
    EXPECT_FALSE (s->isEnabled());
    EXPECT_EQ (s->getMinimum(), 0.0);
    EXPECT_EQ (s->getMaximum(), 1.0);

    k.set ("max", 20);
    deliver();
    EXPECT_EQ (s->getMinimum(), 10.0);
    EXPECT_EQ (s->getMaximum(), 20.0);
    EXPECT_FALSE (s->isEnabled()) << "until the next enablement update";

    view->refreshAllWrappers();
    EXPECT_TRUE (s->isEnabled());

    // The skew follows from where the middle lies in the range, as log(0.5) / log((middle - min) /
    // (max - min)). A middle of 10 in 10 to 20 would need log(0), so the factor stays 1; 12 gives
    // log(0.5) / log(0.2), about 0.43.
    k.setScriptObjectProperty ("middlePosition", 10, juce::sendNotification);
    deliver();
    EXPECT_EQ (s->getSkewFactor(), 1.0) << "a middle at the minimum";
    k.setScriptObjectProperty ("middlePosition", 12, juce::sendNotification);
    deliver();
    EXPECT_NE (s->getSkewFactor(), 1.0);

    // In this mode the slider has the whole steps 0 to 18, 19 positions in all, so the -3 and 30
    // written afterwards do not widen it.
    k.set ("mode", "TempoSync");
    k.set ("min", -3);
    k.set ("max", 30);
    deliver();
    EXPECT_EQ (s->getMinimum(), 0.0);
    EXPECT_EQ (s->getMaximum(), 18.0);
    EXPECT_EQ (s->getInterval(), 1.0);
    EXPECT_FALSE (s->isDoubleClickReturnEnabled());
}

TEST_F (ScriptInterface, SliderPropertiesReachTheWidget)
{
    compile (R"(const var k = Content.addKnob("K", 0, 0);
                k.set("min", 0);
                k.set("max", 100);
                k.set("stepSize", 1);
                k.set("tooltip", "Gain {VALUE}");)");
    show();
    auto* s = widget<TvSlider> ("K");
    auto& k = component ("K");

    k.set ("mouseSensitivity", 0.001);
    deliver();
    EXPECT_EQ (s->getMouseDragSensitivity(), 1);

    for (int v : { 20, 65 })
    {
        // The value does not travel through deliver(), so the test runs messages until the widget
        // has it. Two values show that the tooltip is filled in from its template each time: had
        // {VALUE} been replaced in the stored text, 65 could not appear.
        k.setValue (v);
        ASSERT_TRUE (pumpUntil ([&] { return s->getValue() == v; })) << "a script setValue moves the widget";
        EXPECT_EQ (s->getTooltip(), "Gain " + s->getTextFromValue (v));
    }

    const std::pair<const char*, juce::Slider::SliderStyle> directions[] = {
        { "Horizontal", juce::Slider::RotaryHorizontalDrag },
        { "Vertical", juce::Slider::RotaryVerticalDrag },
        { "Diagonal", juce::Slider::RotaryHorizontalVerticalDrag },
        { "Sideways", juce::Slider::RotaryHorizontalVerticalDrag },
    };

    for (const auto& [direction, style] : directions)
    {
        k.set ("dragDirection", direction);
        deliver();
        EXPECT_EQ (s->getSliderStyle(), style) << direction;
    }

    // Colours go in as 64-bit numbers and once as hex text; 0xff101010 does not fit a signed int,
    // hence the cast. The first three properties each set two colour ids, one of the toolkit's and
    // one of the program's own, and both have to change.
    k.set ("bgColour", (juce::int64) 0xff101010);
    k.set ("itemColour", "0xff202020");
    k.set ("itemColour2", (juce::int64) 0xff303030);
    k.set ("textColour", (juce::int64) 0xff404040);
    deliver();
    const std::pair<int, juce::uint32> colours[] = {
        { juce::Slider::backgroundColourId, 0xff101010 },
        { (int) 0xff123535, 0xff101010 },
        { juce::Slider::thumbColourId, 0xff202020 },
        { (int) 0xff123533, 0xff202020 },
        { juce::Slider::trackColourId, 0xff303030 },
        { (int) 0xff123534, 0xff303030 },
        { juce::Slider::textBoxTextColourId, 0xff404040 },
    };

    for (const auto& [id, argb] : colours)
        EXPECT_EQ (s->findColour (id).getARGB(), argb) << juce::String::toHexString (id);
}

TEST_F (ScriptInterface, ADragOnTheRenderedKnobRunsTheControlCallback)
{
    compile (R"(const var k = Content.addKnob("K", 20, 20);)", "function onControl(number, value)\n{\n  probe(\"K=\" + value);\n}\n");
    show();
    auto* s = widget<TvSlider> ("K");
    ASSERT_TRUE (s->isVisible());

    const auto image = snapshotOf (tile);
    bool drawn = false;

    for (int y = 20; y < 68; ++y)
        for (int x = 20; x < 148; ++x)
            drawn = drawn || image.getPixelAt (x, y).getAlpha() > 0;

    EXPECT_TRUE (drawn) << "the knob paints";

    // Dragging up by 30 pixels raises the value above 0. The callback runs later than the mouse
    // calls, so the probe is waited for. A drag can set off more than one callback; the last probe
    // is the one compared with the value the drag ended on.
    const juce::Point<float> start (40.0f, 40.0f), end (40.0f, 10.0f);
    s->mouseDown (mouseAt (*s, start, start));
    s->mouseDrag (mouseAt (*s, end, start));
    s->mouseUp (mouseAt (*s, end, start));

    const double dragged = s->getValue();
    EXPECT_GT (dragged, 0.0);
    ASSERT_TRUE (pumpUntil ([&] { return script.getProbes().size() > 0; }));
    const auto probe = script.getProbes()[script.getProbes().size() - 1];
    EXPECT_TRUE (probe.startsWith ("K=")) << probe;
    EXPECT_NEAR (probe.fromFirstOccurrenceOf ("=", false, false).getDoubleValue(), dragged, 1.0e-6);
    EXPECT_NEAR ((double) component ("K").getValue(), dragged, 1.0e-6);
}

//==============================================================================
TEST_F (ScriptInterface, ThePopupSitsWhereTheSliderSaysAndIsSizedToItsText)
{
    compile (R"(const var k = Content.addKnob("K", 100, 50);
                k.set("width", 60);
                k.set("height", 40);
                k.set("min", 0);
                k.set("max", 100);
                k.set("stepSize", 0.1);
                k.set("showValuePopup", "Above");
                k.setValue(50);)");
    show();
    auto* w = dynamic_cast<SliderWrapper*> (wrapper ("K"));
    ASSERT_NE (w, nullptr);
    // Calls the listener method itself, which opens the popup without a mouse. The popup becomes a
    // child of the tile, not of the slider or the view, so it can reach over their edges, and its
    // position is in the tile's coordinates.
    w->sliderDragStarted (w->getSlider());
    auto* popup = w->getValuePopup();
    ASSERT_NE (popup, nullptr);
    EXPECT_EQ (popup->getParentComponent(), &tile);
    EXPECT_EQ (popup->getCurrentText(), "50.0");

    const auto font = mc.getFontFromString ("Default", 14.0f);
    // The size is the text plus a margin of 3 on both sides, and 5 more in width: 2 x 3 + 5 = 11
    // and 2 x 3 = 6. Text width and font height are cut to whole pixels before the sum.
    EXPECT_EQ (popup->getWidth(), (int) font.getStringWidthFloat ("50.0") + 11);
    EXPECT_EQ (popup->getHeight(), 6 + (int) font.getHeight());
    EXPECT_EQ (popup->getPosition(), juce::Point<int> (100 + 30 - popup->getWidth() / 2, 25));

    const int repaints = popup->getNumRepaintRequests();
    popup->timerCallback();
    EXPECT_EQ (popup->getNumRepaintRequests(), repaints) << "same text, no repaint";

    popup->setSize (30, 20);
    const juce::Rectangle<int> b (100, 50, 60, 40);
    // Worked for a popup of 30 x 20 against this slider. Centred across it, x is 130 - 15 = 115;
    // centred down it, y is 70 - 10 = 60. To the left it is 100 - 30 - 10 = 60 and to the right
    // 160 + 10 = 170. Below starts at the bottom edge, 90, and 10 lower for a horizontal slider.
    const std::tuple<const char*, const char*, juce::Point<int>> places[] = {
        { "Above", "Knob", { 115, 25 } },
        { "Left", "Knob", { 60, 60 } },
        { "Right", "Knob", { 170, 60 } },
        { "Below", "Knob", { 115, 90 } },
        { "Below", "Horizontal", { 115, 100 } },
    };

    for (const auto& [where, style, expected] : places)
    {
        component ("K").set ("showValuePopup", where);
        component ("K").set ("style", style);
        // No deliver() comes between, so the position is worked out from the script component's
        // properties and not from the widget.
        EXPECT_EQ (w->getPopupPosition (b), expected) << where << " " << style;
    }

    // Border over a translucent dark fill.
    popup->setSize (40, 20);
    const auto image = snapshotOf (*popup);
    EXPECT_EQ (image.getPixelAt (20, 0).getARGB(), 0xffffffff);
    const auto fill = image.getPixelAt (3, 3);
    EXPECT_EQ (fill.getAlpha(), 0xaa);
    EXPECT_EQ (fill.getRed(), 0x22);
}

TEST_F (ScriptInterface, ThePopupMarginIsWholePixels)
{
    compile (R"(Content.setValuePopupData({"margin": 2.7});
                const var k = Content.addKnob("K", 0, 0);
                k.set("showValuePopup", "Below");)");
    show();
    auto* w = dynamic_cast<SliderWrapper*> (wrapper ("K"));
    w->openValuePopup();
    auto* popup = w->getValuePopup();
    ASSERT_NE (popup, nullptr);

    // A margin of 2.7 counts as 2, so 4 pixels are added in height and 4 + 5 in width. Were it
    // kept as a fraction, both sides together would come to 5.4.
    const auto& font = view->getValuePopupProperties()->getFont();
    EXPECT_EQ (popup->getWidth(), (int) font.getStringWidthFloat (popup->getCurrentText()) + 2 * 2 + 5);
    EXPECT_EQ (popup->getHeight(), 2 * 2 + (int) font.getHeight());
}

TEST_F (ScriptInterface, ThePopupGoesAfterTheDragButNotWhenANewDragBeganMeanwhile)
{
    compile (R"(const var k = Content.addKnob("K", 0, 0);
                k.set("showValuePopup", "Above");)");
    show();
    auto* w = dynamic_cast<SliderWrapper*> (wrapper ("K"));
    auto* s = w->getSlider();

    w->sliderDragStarted (s);
    w->sliderDragEnded (s);
    // Waited for, not timed: the toolkit's timer thread fires early after it was held up (a loaded
    // machine, a sanitizer), so only a drag begun meanwhile below shows the popup is kept.
    ASSERT_NE (w->getValuePopup(), nullptr);
    ASSERT_TRUE (pumpUntil ([&] { return w->getValuePopup() == nullptr; }, 400)) << "gone 200 ms after the drag";
    EXPECT_FALSE (w->getPopupHandlerTimer().isTimerRunning());

    // A drag begun within those 200 ms keeps its popup.
    w->sliderDragStarted (s);
    w->sliderDragEnded (s);
    pumpFor (60);
    // The removal planned 60 ms ago is still due in about 140 ms. The new drag has to cancel it,
    // which is why the popup must still be there after another 350 ms.
    w->sliderDragStarted (s);
    auto* second = w->getValuePopup();
    ASSERT_NE (second, nullptr);
    pumpFor (350);
    EXPECT_EQ (w->getValuePopup(), second);
    w->sliderDragEnded (s);
    ASSERT_TRUE (pumpUntil ([&] { return w->getValuePopup() == nullptr; }, 400));
}

TEST_F (ScriptInterface, NoTileNoPopupAndTheRemovalStopsAnyway)
{
    compile (R"(const var k = Content.addKnob("K", 0, 0);
                k.set("showValuePopup", "Above");)");
    // Shown without a tile, unlike in show(). The popup needs a tile as its parent, so the drag
    // opens none, but its end starts the removal timer as usual, and that timer has to stop even
    // with nothing to remove.
    view = std::make_unique<ScriptContentComponent> (&script);
    view->setSize (300, 200);
    auto* w = dynamic_cast<SliderWrapper*> (wrapper ("K"));

    w->sliderDragStarted (w->getSlider());
    EXPECT_EQ (w->getValuePopup(), nullptr);
    w->sliderDragEnded (w->getSlider());
    EXPECT_TRUE (w->getPopupHandlerTimer().isTimerRunning());
    pumpFor (300);
    EXPECT_FALSE (w->getPopupHandlerTimer().isTimerRunning()) << "it does not run forever";
}

TEST_F (ScriptInterface, OnlyTheSkinsNameStripCountAndScaleMakeANewFilmstripLook)
{
    const auto file = juce::File::createTempFile (".png");
    {
        // The strip is 16 x 64, so four strips make frames of 16 x 16. The stream lives in its own
        // block and is closed, with its data written out, before the script names the file.
        juce::Image strip (juce::Image::ARGB, 16, 64, true);
        strip.clear (strip.getBounds(), juce::Colours::orange);
        juce::FileOutputStream out (file);
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (strip, out));
    }

    compile ("const var k = Content.addKnob(\"K\", 0, 0);\nk.set(\"filmstripImage\", \"" + file.getFullPathName() + "\");\nk.set(\"numStrips\", 4);");
    auto& slider = dynamic_cast<Content::ScriptSlider&> (component ("K"));

    ASSERT_TRUE (slider.getImage().isValid()) << "the image pool reads the file";

    show();
    auto* s = widget<TvSlider> ("K");
    // The look is compared by address: the same object after a change that does not concern it,
    // another after numStrips goes from 4 to 8. Making a look for each property change would throw
    // away one that still fits.
    auto* look = dynamic_cast<FilmstripLookAndFeel*> (&s->getLookAndFeel());
    ASSERT_NE (look, nullptr);
    EXPECT_EQ (s->getTextBoxPosition(), juce::Slider::NoTextBox);

    slider.setScriptObjectProperty ("isVertical", false, juce::sendNotification);
    deliver();
    EXPECT_EQ (&s->getLookAndFeel(), look) << "the orientation alone makes no new look";

    slider.setScriptObjectProperty ("numStrips", 8, juce::sendNotification);
    deliver();
    EXPECT_NE (&s->getLookAndFeel(), look);
    EXPECT_NE (dynamic_cast<FilmstripLookAndFeel*> (&s->getLookAndFeel()), nullptr);
    file.deleteFile();
}

//==============================================================================
TEST_F (ScriptInterface, NumbersNoWidgetCanTakeAreReadSafely)
{
    compile (R"(const var k = Content.addKnob("K", 10, 10);
                const var h = Content.addKnob("H", 10, 10);
                h.set("style", "Horizontal");
                h.set("showValuePopup", "Below");
                k.set("showValuePopup", "Right");)");
    show();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The values fail an int in different ways: not a number, infinite, far too large, just past
    // the 32-bit limit of about 2.1e9, a 64-bit integer of 2 to the power of 40, and text.
    // Converting such a double straight to int is undefined in C++.
    const juce::var values[] = { nan, inf, -inf, 1.0e300, -1.0e300, 3.0e9, -3.0e9, (juce::int64) 1 << 40, "abc" };

    for (const char* name : { "K", "H" })
    {
        auto* w = dynamic_cast<SliderWrapper*> (wrapper (name));
        auto* s = w->getSlider();

        for (const auto& v : values)
        {
            for (const char* p : { "x", "y", "width", "height", "min", "max", "stepSize", "middlePosition", "defaultValue", "mouseSensitivity" })
                component (name).set (p, v);

            deliver();
            view->refreshAllWrappers();
            view->resized();
            snapshotOf (tile);
            w->openValuePopup();
            ASSERT_NE (w->getValuePopup(), nullptr);
            snapshotOf (*w->getValuePopup());

            const auto b = s->getBounds();
            // Widened to 64 bits before std::abs because the absolute value of the smallest int
            // does not fit in an int.
            EXPECT_TRUE (std::abs ((juce::int64) b.getX()) <= 1000000 && std::abs ((juce::int64) b.getY()) <= 1000000 && b.getWidth() <= 1000000 && b.getHeight() <= 1000000) << v.toString();
            EXPECT_TRUE (std::isfinite (s->getMinimum()) && std::isfinite (s->getMaximum()) && std::isfinite (s->getValue())) << v.toString();
            EXPECT_GE (s->getMouseDragSensitivity(), 1);
        }
    }
}

TEST_F (ScriptInterface, PopupStylesThatAreNotNumbersGiveAPopupOfSomeSize)
{
    const char* styles[] = {
        R"({"margin": Math.sqrt(-1), "fontSize": Math.sqrt(-1), "borderSize": Math.sqrt(-1), "borderRadius": -5})",
        R"({"margin": 1e300, "fontSize": 1e300, "borderSize": -1e300})",
        R"({"margin": -1e9, "fontSize": -20, "borderSize": 1e9})",
    };

    for (const char* style : styles)
    {
        compile (juce::String ("Content.setValuePopupData(") + style + ");\nconst var k = Content.addKnob(\"K\", 0, 0);\nk.set(\"showValuePopup\", \"Below\");");
        show();
        auto* w = dynamic_cast<SliderWrapper*> (wrapper ("K"));
        w->openValuePopup();
        auto* popup = w->getValuePopup();
        ASSERT_NE (popup, nullptr) << style;
        EXPECT_TRUE (popup->getWidth() >= 0 && popup->getWidth() <= 3000000 && popup->getHeight() >= 0 && popup->getHeight() <= 3000000) << style;
        // A popup may be up to 3000000 pixels wide here, and a picture of that size would be far
        // too large, so it is cut to 400 before it is painted.
        popup->setSize (juce::jmin (popup->getWidth(), 400), juce::jmin (popup->getHeight(), 400));
        snapshotOf (*popup);
        view.reset();
        content().clearComponents();
    }
}

TEST_F (ScriptInterface, AScriptChangingTheMiddleSkinOrDefaultAfterShowingReachesTheWidget)
{
    juce::TemporaryFile files[2] { juce::TemporaryFile (".png"), juce::TemporaryFile (".png") };

    for (int i = 0; i < 2; ++i)
    {
        auto& f = files[i];
        juce::Image strip (juce::Image::ARGB, 16 * (i + 1), 64, true);
        strip.clear (strip.getBounds(), juce::Colours::orange);
        juce::FileOutputStream out (f.getFile());
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (strip, out));
    }

    compile (R"(const var k = Content.addKnob("K", 0, 0);
                k.set("min", 0);
                k.set("max", 100);
                k.set("middlePosition", 50);
                k.set("defaultValue", 10);
                k.set("numStrips", 4);)");
    show();
    auto* s = widget<TvSlider> ("K");
    auto& k = component ("K");

    // Each twice: the second write of a stored property is the one that went unheard.
    for (double middle : { 20.0, 30.0 })
    {
        k.set ("middlePosition", middle);
        deliver();
        // Half of the slider's length must stand for the middle: with 20 in a range of 0 to 100,
        // position 0.5 gives 20 and not 50.
        EXPECT_NEAR (s->proportionOfLengthToValue (0.5), middle, 1.0e-6);
    }

    for (double value : { 40.0, 60.0 })
    {
        k.set ("defaultValue", value);
        deliver();
        EXPECT_EQ (s->getDoubleClickReturnValue(), value);
    }

    for (int i = 0; i < 2; ++i)
    {
        k.set ("filmstripImage", files[i].getFile().getFullPathName());
        deliver();
        auto* look = dynamic_cast<FilmstripLookAndFeel*> (&s->getLookAndFeel());
        ASSERT_NE (look, nullptr) << i;
        EXPECT_EQ (look->getFrameWidth(), 16 * (i + 1)) << "the skin just set";
    }
}

TEST_F (ScriptInterface, ARecompileOrARestoreWhileShownWithChangesQueuedAndAPopupOpenLeavesNothingBehind)
{
    // Then: deleted at once, deleted within the veil's 100 ms, deleted after a state restore.
    for (int round = 0; round < 3; ++round)
    {
        compile (R"(const var k = Content.addKnob("K", 0, 0);
                    k.set("showValuePopup", "Above");
                    for (i = 0; i < 3000; i++) k.set("x", i % 200);)");
        show();
        auto* w = dynamic_cast<SliderWrapper*> (wrapper ("K"));
        // Starting and ending the drag leaves the popup's removal pending, and the loop below
        // fills the queue with changes to x. Both belong to a wrapper that the recompile replaces,
        // so neither may reach it afterwards.
        w->sliderDragStarted (w->getSlider());
        w->sliderDragEnded (w->getSlider());

        for (int i = 0; i < 2000; ++i)
            component ("K").set ("x", i % 300);

        // The new script puts K2 first, so K moves to index 1 and its old index now belongs to
        // another widget. The components are not cleared by the test here, and the view rebuilds
        // itself on the message loop.
        script.setCode (onInit, R"(Content.addKnob("K2", 0, 0);
                                   Content.addKnob("K", 5, 5);)");
        ASSERT_TRUE (compileAndWait (script).r.wasOk());
        ASSERT_TRUE (pumpUntil ([&] { return view->getNumWrappers() == 2 && widget ("K") != nullptr; })) << "rebuilt while shown";
        EXPECT_EQ (widget ("K")->getPosition(), juce::Point<int> (5, 5));

        if (round == 1)
            view->contentRebuildStateChanged (true);

        if (round == 2)
        {
            juce::ValueTree state ("State");
            script.saveContent (state);
            script.restoreContent (state);
        }

        view.reset();
        // Round 0 goes on with next to no time for pending work; the others wait 250 ms, longer
        // than the popup's 200 and the veil's 100.
        pumpFor (round == 0 ? 0 : 250);
        content().clearComponents();
    }
}

TEST (PropertyDelivery, WritesFromAnotherThreadAreDeliveredOnTheMessageThread)
{
    struct Recorder : public AsyncValueTreePropertyListener
    {
        using AsyncValueTreePropertyListener::AsyncValueTreePropertyListener;
        void handleQueuedPropertyChange (juce::ValueTree&, const juce::Identifier& id) override
        {
            ASSERT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());
            seen.insert (id.toString());
        }
        std::set<juce::String> seen;
    };

    TestMainController mc;
    UpdateDispatcher dispatcher (&mc);
    juce::ValueTree tree ("Component");
    Recorder recorder (tree, &dispatcher);
    std::atomic<bool> done { false };

    std::thread writer ([&] {
        // 20000 writes go to just 50 names, p0 to p49, so a write may find its name still queued
        // and be merged with it. However they fall, each name has to arrive at least once.
        for (int i = 0; i < 20000; ++i)
            tree.setProperty (juce::Identifier ("p" + juce::String (i % 50)), i, nullptr);
        done = true;
    });

    // Messages run while the writer is busy, so that writes and deliveries overlap. The result is
    // not checked because join() waits for the thread in any case; the last changes may still be
    // queued, hence the second wait.
    pumpUntil ([&] { return done.load(); }, 20000);
    writer.join();
    ASSERT_TRUE (pumpUntil ([&] { return recorder.seen.size() == 50u; }, 2000));
}

TEST_F (ScriptInterface, APopupAndItsTileGoInAnyOrder)
{
    compile (R"(const var k = Content.addKnob("K", 0, 0);
                k.set("showValuePopup", "Above");)");
    // The popup is a child of the tile but is closed by the wrapper in the view, so either can go
    // first. Round 0 deletes the tile during the drag; rounds 1 and 2 end the drag and wait just
    // over 200 ms, when the popup is on its way out, then delete the tile first or the view first.
    for (int round = 0; round < 3; ++round)
    {
        auto localTile = std::make_unique<FloatingTile> (&mc, nullptr, juce::var());
        localTile->setSize (400, 300);
        view = std::make_unique<ScriptContentComponent> (&script);
        localTile->addAndMakeVisible (*view);
        view->setBounds (localTile->getLocalBounds());
        auto* w = dynamic_cast<SliderWrapper*> (wrapper ("K"));
        w->sliderDragStarted (w->getSlider());
        ASSERT_NE (w->getValuePopup(), nullptr);
        pumpFor (50);
        if (round == 0)
        {
            localTile.reset();
            w->sliderDragEnded (w->getSlider());
            pumpFor (300);
            view.reset();
        }
        else if (round == 1)
        {
            w->sliderDragEnded (w->getSlider());
            pumpFor (220);
            localTile.reset();
            pumpFor (300);
            view.reset();
        }
        else
        {
            w->sliderDragEnded (w->getSlider());
            pumpFor (210);
            view.reset();
            localTile.reset();
            pumpFor (300);
        }
    }
}

TEST_F (ScriptInterface, StateRestoredWhilePlayingWithTheInterfaceOpen)
{
    compile (R"(const var k = Content.addKnob("K", 20, 20);
                const var t = Content.addKnob("T", 200, 20);)",
             "function onControl(number, value)\n{\n  t.set(\"x\", 200 + value * 100);\n  t.set(\"text\", \"v\" + value);\n  t.setValue(value);\n  probe(\"c\");\n}\n");
    show();
    SimulatedEngineLoop engine (mc);
    auto* w = dynamic_cast<SliderWrapper*> (wrapper ("K"));

    // The callbacks move and rename another control while the state is restored now and then.
    for (int i = 0; i < 100; ++i)
    {
        // Pushes 0 to 0.99 through the slider, and the callback sets x of T to 200 plus 100 times
        // the value, 250 for 0.5. The restores come at steps 0, 25, 50 and 75, when callbacks from
        // earlier steps may still be running.
        w->pushValueToComponent (i / 100.0);
        pumpFor (2);

        if (i % 25 == 0)
        {
            juce::ValueTree state ("State");
            script.saveContent (state);
            script.restoreContent (state);
            snapshotOf (tile);
        }
    }

    ASSERT_TRUE (pumpUntil ([&] { return script.getProbes().size() >= 1; }));
    ASSERT_TRUE (pumpUntil ([&] { return widget ("T") != nullptr && widget ("T")->getX() == (int) (200 + (double) component ("T").getValue() * 100); })) << "the interface follows the callbacks";
}

TEST_F (ScriptInterface, TheProcessorDeletedWhileItsInterfaceShowsWithAPopupGoing)
{
    auto doomed = std::make_unique<ProbedScriptProcessor> (&mc, "Doomed");
    doomed->setCode (onInit, R"(const var k = Content.addKnob("K", 0, 0); k.set("showValuePopup", "Above");)");
    ASSERT_TRUE (compileAndWait (*doomed).r.wasOk());
    auto v = std::make_unique<ScriptContentComponent> (doomed.get());
    tile.addAndMakeVisible (*v);
    v->setBounds (tile.getLocalBounds());
    auto* w = dynamic_cast<SliderWrapper*> (v->getWrapper (0));
    ASSERT_NE (w, nullptr);
    w->sliderDragStarted (w->getSlider());
    w->sliderDragEnded (w->getSlider());
    // The reference keeps the script component alive beyond its processor. Its x is written before
    // the deletion (40) and after it (50), so the wrapper is left with changes to a component
    // whose processor is gone.
    Content::ScriptComponent::Ptr keep (doomed->getScriptingContent()->getComponentByIndex (0));
    keep->set ("x", 40);
    doomed.reset();
    EXPECT_EQ (v->getContentProcessor(), nullptr);
    pumpFor (300);
    keep->set ("x", 50);
    pumpFor (100);

    // A drag on a widget left behind reaches no deleted processor.
    if (auto* s = dynamic_cast<TvSlider*> (v->getNumWrappers() > 0 ? v->getWrapper (0)->getComponent() : nullptr))
    {
        const juce::Point<float> start (20.0f, 20.0f), end (20.0f, 0.0f);
        s->mouseDown (mouseAt (*s, start, start));
        s->mouseDrag (mouseAt (*s, end, start));
        s->mouseUp (mouseAt (*s, end, start));
        // Besides the drag, a value set from code and a double click are further ways for the
        // widget to call back towards its processor.
        s->setValue (0.3, juce::sendNotificationSync);
        s->mouseDoubleClick (mouseAt (*s, start, start));
        pumpFor (300);
    }

    v->resized();
    v->refreshAllWrappers();
    snapshotOf (tile);
    v.reset();
    keep = nullptr;
    pumpFor (50);
}

TEST_F (ScriptInterface, AWidgetIsNeverPutInsideItselfOrItsOwnChild)
{
    // A slider's widget is named by its text, and the parent is searched by widget name: a
    // text equal to the parent's name makes the widget itself or its child the first match.
    for (const char* namesake : { "C", "D" })
    {
        compile (R"(const var p = Content.addKnob("P", 0, 0);
                    const var c = Content.addKnob("C", 10, 10);
                    c.set("parentComponent", "P");
                    const var d = Content.addKnob("D", 2, 2);
                    d.set("parentComponent", "C");)");
        show();
        // P's widget gives up its name, and C or D takes it. C's stored parent is P, so a search
        // by name now finds C itself or its child D; attaching C there would make a loop in the
        // component tree. The expected nesting is the old one, unchanged.
        component ("P").set ("text", "Renamed");
        component (namesake).set ("text", "P");
        deliver();
        view->refreshAllWrappers();

        auto* c = widget ("C");
        EXPECT_EQ (c->getParentComponent(), widget ("P")) << namesake;
        EXPECT_EQ (widget ("D")->getParentComponent(), c) << namesake;
        snapshotOf (tile);
        view.reset();
        content().clearComponents();
    }
}

TEST_F (ScriptInterface, AComponentMovedToAnotherParentOffTheMessageThreadMovesItsWidgetOnTheMessageThread)
{
    compile (R"(const var p = Content.addKnob("P", 0, 0);
                const var q = Content.addKnob("Q", 100, 0);
                const var c = Content.addKnob("C", 10, 10);
                c.set("parentComponent", "P");)");
    show();
    ASSERT_EQ (widget ("C")->getParentComponent(), widget ("P"));

    // The script's thread moves the record; the widget waits for the message thread. The second
    // move finds the widget's parent unlike the stored name, which is what moved it there.
    std::thread ([&] {
        component ("C").set ("parentComponent", "Q");
        component ("C").set ("parentComponent", "P");
    }).join();
    EXPECT_EQ (widget ("C")->getParentComponent(), widget ("P")) << "not moved by the script's thread";

    std::thread ([&] { component ("C").set ("parentComponent", "Q"); }).join();
    ASSERT_TRUE (pumpUntil ([&] { return widget ("C")->getParentComponent() == widget ("Q"); }, 1000));
}

TEST_F (ScriptInterface, AScriptSettingPropertiesOnItsOwnThreadWhileTheInterfacePaintsAndDeliversCrashesNothing)
{
    compile (R"(const var p = Content.addKnob("P", 0, 0);
                const var k = Content.addKnob("K", 10, 10);
                k.set("parentComponent", "P");)");
    show();
    auto& knob = dynamic_cast<Content::ScriptSlider&> (component ("K"));

    // The script's thread writes text (a string var each time), position, parent, visibility,
    // colours, skin, value and range while this thread delivers and paints them.
    std::atomic<bool> stop { false };
    std::atomic<int> rounds { 0 };
    std::thread writer ([&] {
        // The remainders use different periods, 50 for x, 2 for the parent, 3 for visible and 10
        // for the range, so the settings meet in changing combinations. min stays below max
        // throughout: 0 to 9 against 100 to 109.
        for (int i = 0; ! stop.load(); ++i)
        {
            knob.set ("text", juce::String ("Knob text number ") + juce::String (i));
            knob.set ("x", i % 50);
            knob.set ("parentComponent", (i & 1) != 0 ? "P" : "");
            knob.set ("visible", (i % 3) != 0);
            knob.set ("bgColour", (juce::int64) (0xff000000 | (juce::uint32) i));
            knob.setColour (2, (juce::int64) 0xff112233 + i);
            knob.set ("filmstripImage", (i & 2) != 0 ? "{PROJECT_FOLDER}missing.png" : "Use default skin");
            knob.set ("min", (double) (i % 10));
            knob.set ("max", 100.0 + (i % 10));
            knob.setValue ((double) (i % 100));
            rounds.store (i + 1);
        }
    });

    const auto until = juce::Time::getMillisecondCounterHiRes() + 1500.0;

    while (juce::Time::getMillisecondCounterHiRes() < until)
    {
        deliver();
        snapshotOf (*view);
        view->refreshAllWrappers();
    }

    stop.store (true);
    writer.join();
    EXPECT_GT (rounds.load(), 1) << "the writer ran beside the painting";

    // Once the writer is done, one delivery brings the widget in line with the record.
    deliver();
    auto* w = widget<juce::Slider> ("K");
    ASSERT_NE (w, nullptr);
    // A slider's widget carries the text as its name, so the name shows whether the last text
    // arrived. Comparing with the record works because the writer has been joined and no longer
    // changes it.
    EXPECT_EQ (w->getName(), knob.get ("text").toString());
    EXPECT_EQ (w->getX(), (int) knob.get ("x"));
    EXPECT_EQ (w->getMaximum(), (double) knob.get ("max"));
}

TEST_F (ScriptInterface, AnOnNoteOnSettingALabelsTextAndAKnobsValueWhileShownAllocatesNothing)
{
    VELMORA_REQUIRE_ALLOCATION_GUARD();
    // Set before compile(), which writes only onInit and onControl itself. The note number modulo
    // 2 picks the text, "one" for even and "two" for odd; both strings already exist in the
    // script's array, so the callback does not have to build one.
    script.setCode (onNoteOn, "function onNoteOn()\n{\n  l.set(\"text\", names[Message.getNoteNumber() % 2]);\n  k.setValue(Message.getNoteNumber());\n}\n");
    compile (R"(const var l = Content.addLabel("L", 0, 0);
                const var k = Content.addKnob("K", 100, 0);
                const var names = ["one", "two"];)");
    show();

    AudioWorker audio (mc);
    auto play = [&] (int note) {
        TovelEvent e (TovelEvent::Type::NoteOn, 1, note, 100);
        script.processEvent (e);
    };

    // The first notes add the text to the record; later ones replace it and queue the change.
    audio.run ([&] {
        play (60);
        play (61);
    });
    deliver();

    // Starts at -1, so the check for 0 also fails if the measured block did not run. The guard is
    // created inside the block and read before the block ends, so starting the worker is not part
    // of the count.
    int64_t allocations = -1;
    audio.run ([&] {
        AllocationGuard guard;

        for (int i = 0; i < 200; ++i)
            play (60 + i % 12);

        allocations = guard.getNumAllocations();
    });

    EXPECT_EQ (allocations, 0);
    // The last note is 60 + 199 % 12 = 67: odd, so the text is "two", and 67 is the knob's value.
    EXPECT_EQ (component ("L").get ("text").toString(), "two");
    EXPECT_EQ ((double) component ("K").getValue(), 67.0);
}

TEST_F (ScriptInterface, AComboBoxNumbersItsItemsFromOneAndTakesItsColours)
{
    compile (R"(const var c = Content.addComboBox("C", 0, 0);
                c.set("items", "A\n\n  \nB");
                c.set("bgColour", 0xff101010);
                c.set("itemColour", 0xff202020);
                c.set("itemColour2", 0xff303030);
                c.set("textColour", 0xff404040);
                c.set("fontName", "Default");
                c.set("fontSize", 20);)");
    show();
    auto* box = widget<TvComboBox> ("C");
    ASSERT_NE (box, nullptr);

    ASSERT_EQ (box->getNumItems(), 2) << "blank lines are no items";
    // Ids are counted after the blank lines are dropped, so B is 2 and not 4. They start at 1
    // because the toolkit keeps id 0 for no selection.
    EXPECT_EQ (box->getItemText (0), "A");
    EXPECT_EQ (box->getItemId (0), 1);
    EXPECT_EQ (box->getItemText (1), "B");
    EXPECT_EQ (box->getItemId (1), 2);

    const std::pair<int, juce::uint32> colours[] = { { (int) 0xff123535, 0xff101010 }, { (int) 0xff123533, 0xff202020 }, { (int) 0xff123534, 0xff303030 }, { (int) 0xff123536, 0xff404040 } };

    for (const auto& [id, argb] : colours)
        EXPECT_EQ (box->findColour (id).getARGB(), argb) << juce::String::toHexString (id);

    EXPECT_EQ (box->getLookAndFeel().getComboBoxFont (*box).getHeight(), 20.0f) << "the box draws with its font";
}

TEST_F (ScriptInterface, ALabelMasksAPasswordInTheRegularFontAndStopsEditingWhenNoLongerEditable)
{
    compile (R"(const var l = Content.addLabel("L", 0, 0);
                l.set("text", "secret");
                l.set("fontName", "Default");
                l.set("fontStyle", "Password");
                l.set("textColour", 0xffffff00);
                l.set("bgColour", 0xff000010);
                l.set("itemColour", 0xff00ff00);)",
             "function onControl(number, value)\n{\n  probe(\"control \" + value);\n}\n");
    show();
    auto* label = widget<MultilineLabel> ("L");
    ASSERT_NE (label, nullptr);

    EXPECT_TRUE (label->isPasswordMode());
    EXPECT_EQ (label->getText(), "secret");
    EXPECT_EQ (label->getFont().getTypefaceName(), SharedFontSet::copyRegularFont().getTypefaceName());
    EXPECT_FALSE (label->getFont().isBold()) << "only \"Bold\" takes the bold font";

    // textColour also colours the caret and the selection, bgColour also serves while editing, and
    // itemColour draws both outlines. Selected text is pure black, not the 0xff000010 of bgColour,
    // which is close to it but can be told apart here.
    const std::pair<int, juce::uint32> colours[] = {
        { juce::Label::textColourId, 0xffffff00 },
        { juce::Label::backgroundColourId, 0xff000010 },
        { juce::Label::backgroundWhenEditingColourId, 0xff000010 },
        { juce::Label::textWhenEditingColourId, 0xffffff00 },
        { juce::TextEditor::highlightColourId, 0xffffff00 },
        { juce::TextEditor::highlightedTextColourId, 0xff000000 },
        { juce::TextEditor::focusedOutlineColourId, 0xff00ff00 },
        { juce::CaretComponent::caretColourId, 0xffffff00 },
        { juce::Label::outlineColourId, 0xff00ff00 },
    };

    for (const auto& [id, argb] : colours)
        EXPECT_EQ (label->findColour (id).getARGB(), argb) << juce::String::toHexString (id);

    // An edit becomes the value and runs one control callback.
    ASSERT_TRUE (label->isEditableOnSingleClick());
    label->setText ("typed", juce::sendNotificationSync);
    EXPECT_EQ (component ("L").getValue().toString(), "typed");
    ASSERT_TRUE (pumpUntil ([this] { return script.getProbes().contains ("control typed"); }));
    // The 50 ms give a second callback time to show up; without them a count of 1 might only mean
    // that the other had not come yet.
    pumpFor (50);
    EXPECT_EQ (script.getProbes().size(), 1);

    label->showEditor();
    ASSERT_TRUE (label->isBeingEdited());
    component ("L").set ("editable", false);
    deliver();
    EXPECT_FALSE (label->isBeingEdited());
    EXPECT_FALSE (label->isEditableOnSingleClick() || label->isEditableOnDoubleClick());

    // Both start as true, so the false values must come from the call. With clicks refused for the
    // label and its children, they go to whatever lies beneath.
    bool clicksSelf = true, clicksChildren = true;
    label->getInterceptsMouseClicks (clicksSelf, clicksChildren);
    EXPECT_FALSE (clicksSelf || clicksChildren);
}

TEST_F (ScriptInterface, AButtonThatIsOnJoiningARadioGroupTurnsTheGroupsOthersOff)
{
    compile (R"(const var a = Content.addButton("A", 0, 0);
                a.set("radioGroup", 2);
                const var b = Content.addButton("B", 0, 40);
                const var c = Content.addButton("C", 0, 80);
                c.set("radioGroup", 3);
                a.setValue(1);
                b.setValue(1);
                c.setValue(1);)");
    show();
    auto* a = widget<TvToggleButton> ("A");
    auto* b = widget<TvToggleButton> ("B");
    auto* c = widget<TvToggleButton> ("C");
    ASSERT_TRUE (a != nullptr && b != nullptr && c != nullptr);
    ASSERT_TRUE (a->getToggleState() && b->getToggleState());

    // B is on already when it joins, so no click happens that would switch the others off; the
    // change of group must do it. The newcomer keeps its state and A gives way, since a radio
    // group has at most one button on.
    component ("B").set ("radioGroup", 2);
    deliver();
    EXPECT_EQ (b->getRadioGroupId(), 2);
    EXPECT_TRUE (b->getToggleState());
    EXPECT_FALSE (a->getToggleState()) << "the group's other button";
    EXPECT_TRUE (c->getToggleState()) << "another group";
}

TEST_F (ScriptInterface, AClickOnTheModalOverlayEndsThePanelsPopup)
{
    compile (R"(const var p = Content.addPanel("P", 0, 0);
                p.showAsPopup(false);)");
    auto& view = show();
    auto* panel = dynamic_cast<Content::ScriptPanel*> (&component ("P"));
    ASSERT_TRUE (panel != nullptr && panel->isVisibleAsPopup());

    auto& overlay = view.getModalOverlay();
    // Sets up by hand what the overlay needs: the panel it stands for, and being visible. The
    // click then has three effects: the overlay hides, the panel is no longer a popup, and the
    // overlay lets go of the panel.
    overlay.shownPanel = panel;
    overlay.setVisible (true);
    overlay.mouseDown (mouseAt (overlay, { 1.0f, 1.0f }, { 1.0f, 1.0f }));

    EXPECT_FALSE (overlay.isVisible());
    EXPECT_FALSE (panel->isVisibleAsPopup());
    EXPECT_EQ (overlay.shownPanel.get(), nullptr);
}
