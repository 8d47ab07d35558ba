// Replaying recorded drawing: layers and their pixel effects, and the handler that hands the
// published list from the recording thread to the painting one.

#include "GraphicsFixture.h"
#include "support/MessageThread.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

using namespace velmora::test;
using namespace tovel;

namespace
{
// Each test records drawing calls by name, publishes them and paints the result into a fresh
// image, then compares pixels with exact colours or, for noise, with statistics. Recording alone
// shows nothing: replay() paints what was last published, so a publish or flush has to stand
// between the calls and the check. A layer collects drawing so that effects such as masks, noise
// and shadows can work on its pixels, and most checks target that boundary. The last tests go past
// single images to the reference counts of replaced lists, listener messages delivered through the
// message loop, and a thread that records while the test thread paints.
struct DrawActionReplay : public GraphicsFixture
{
    /** Replays the published list into a cleared 100 x 100 image. */
    juce::Image replay (int size = 100)
    {
        // Cleared pixels read as 0, so "nothing drawn" can be told apart from opaque black, which
        // reads as 0xff000000.
        juce::Image image (juce::Image::ARGB, size, size, true);
        juce::Graphics target (image);
        DrawActions::replay (&g.getDrawHandler(), target, size, size);
        return image;
    }

    // Without a builder the path stays empty, which the mask test uses as its empty mask.
    juce::var path (std::function<void (ScriptingObjects::PathObject&)> build = {})
    {
        auto* p = new ScriptingObjects::PathObject (nullptr);
        // The var takes its reference before the builder gets the object, so a temporary reference
        // made while building cannot drop the count to zero and delete it.
        juce::var v (p);

        if (build)
            build (*p);

        return v;
    }

    // Packed as 0xAARRGGBB, the same notation as the recorded colour strings, so the two can be
    // compared by eye.
    static juce::uint32 at (const juce::Image& image, int x, int y) { return image.getPixelAt (x, y).getARGB(); }
};

/** Counts the paints and answers the listener call with a repaint, as the panel widget does. */
struct ReplayingComponent : public juce::Component,
                            public DrawActions::Handler::Listener
{
    explicit ReplayingComponent (DrawActions::Handler& h) : handler (h)
    {
        setSize (20, 20);
        // The handler is held by reference and used again in the destructor, so it must outlive
        // this component.
        handler.addListener (this);
    }

    ~ReplayingComponent() override { handler.removeListener (this); }

    // Keeps no copy of the list: whatever the handler has published by the time of the paint is
    // drawn, even if it was published before this component existed.
    void paint (juce::Graphics& g) override { DrawActions::replay (&handler, g, getWidth(), getHeight()); }
    void newPaintActionsAvailable() override { ++numNotifications; }

    DrawActions::Handler& handler;
    int numNotifications = 0;
};
} // namespace

TEST_F (DrawActionReplay, FillsDesaturatesAndMasksLayers)
{
    // This value does not fit a signed 32-bit int, hence the 64-bit number. The other calls pass
    // colours as strings, so both forms are covered.
    call ("fillAll", { (juce::int64) 0xffff0000LL });
    EXPECT_EQ (publish().size(), 1);
    EXPECT_EQ (at (replay(), 50, 50), 0xffff0000u);

    // Integer thirds: white stays white, near black becomes black.
    call ("beginLayer", { false });
    call ("setColour", { "0xffffffff" });
    call ("fillRect", { numbers ({ 0, 0, 50, 100 }) });
    call ("setColour", { "0xff010101" });
    call ("fillRect", { numbers ({ 50, 0, 50, 100 }) });
    // Each channel is divided by three before adding: 255 / 3 = 85 and 3 * 85 = 255, so white
    // survives, while 1 / 3 = 0 turns 0x010101 into pure black. Adding first would leave it at 1.
    call ("desaturate");
    publish();
    auto image = replay();
    EXPECT_EQ (at (image, 10, 10), 0xffffffffu);
    EXPECT_EQ (at (image, 60, 10), 0xff000000u);

    // An empty mask keeps everything when inverted and clears everything otherwise.
    for (const bool invert : { true, false })
    {
        call ("beginLayer", { false });
        call ("fillAll", { "0xff00ff00" });
        call ("applyMask", { path(), numbers ({ 0, 0, 100, 100 }), invert });
        call ("endLayer");
        publish();
        EXPECT_EQ (at (replay(), 50, 50), invert ? 0xff00ff00u : 0u) << invert;
    }

    // A mask covering the left half, replayed twice: the mask image is reused.
    call ("beginLayer", { false });
    call ("fillAll", { "0xff0000ff" });
    // The unit square is stretched to the area, 50 wide and 100 high, so x = 25 lies under the
    // mask and x = 75 outside it.
    call ("applyMask", { path ([] (auto& p) { p.startNewSubPath (0, 0); p.lineTo (1, 0); p.lineTo (1, 1); p.lineTo (0, 1); p.closeSubPath(); }), numbers ({ 0, 0, 50, 100 }), false });
    publish();

    for (int i = 0; i < 2; ++i)
    {
        image = replay();
        EXPECT_EQ (at (image, 25, 50), 0xff0000ffu);
        EXPECT_EQ (at (image, 75, 50), 0u);
    }
}

TEST_F (DrawActionReplay, BlursLeavePixelsAndNestedLayersDrawOntoTheOuterOne)
{
    call ("beginLayer", { false });
    call ("fillAll", { "0xff336699" });
    call ("setColour", { "0xffffffff" });
    call ("fillRect", { numbers ({ 40, 40, 20, 20 }) });
    call ("boxBlur", { 20 });
    call ("gaussianBlur", { 20 });
    call ("beginLayer", { false });
    call ("setColour", { "0xff000000" });
    call ("fillRect", { numbers ({ 0, 0, 10, 10 }) });
    call ("desaturate"); // a nested layer has no pixels of its own to change
    call ("endLayer");
    call ("endLayer");
    publish();

    const auto image = replay();
    EXPECT_EQ (at (image, 50, 50), 0xffffffffu);
    // This pixel touches the white square, which starts at x = 40, so a blur that ran would mix
    // white into it. It also shows that the nested desaturate stayed out of the outer layer:
    // thirds of 0x33, 0x66 and 0x99 are 17 + 34 + 51 = 102, which would give 0xff666666.
    EXPECT_EQ (at (image, 39, 50), 0xff336699u);
    EXPECT_EQ (at (image, 5, 5), 0xff000000u);
}

TEST_F (DrawActionReplay, NoiseKeepsTheMeanAndHasTheSpreadOfItsAmount)
{
    call ("beginLayer", { false });
    // Mid grey leaves room on both sides: 128 ± 64 stays within 64 to 192, so clamping at 0 or 255
    // cannot shift the mean or narrow the spread.
    call ("fillAll", { "0xff808080" });
    call ("addNoise", { 0.5 });
    publish();

    const auto image = replay();
    double sum = 0.0, squares = 0.0;
    const int n = 100 * 100;

    for (int y = 0; y < 100; ++y)
    {
        for (int x = 0; x < 100; ++x)
        {
            const auto c = image.getPixelAt (x, y);
            // One noise value is shared by the three colour channels, so grey stays grey, and
            // alpha is left alone.
            ASSERT_EQ (c.getRed(), c.getGreen());
            ASSERT_EQ (c.getGreen(), c.getBlue());
            ASSERT_EQ (c.getAlpha(), 0xff);
            sum += c.getRed();
            squares += (double) c.getRed() * c.getRed();
        }
    }

    const auto mean = sum / n;
    // Standard deviation as the root of the mean square minus the squared mean, which needs just
    // the two running sums.
    const auto spread = std::sqrt (squares / n - mean * mean);
    // 10,000 pixels of noise spread ±64 give the mean a standard error of 0.37: the bound is five
    // of them, so only a biased noise fails.
    EXPECT_NEAR (mean, 128.0, 2.0);
    // Uniform noise within ±a has a standard deviation of a / sqrt (3). Here a = 0.5 * 128 = 64,
    // so about 36.95 is expected.
    EXPECT_NEAR (spread, 0.5 * 128.0 / std::sqrt (3.0), 2.0);
}

TEST_F (DrawActionReplay, ShadowFromAlphaShowsInALayerOnly)
{
    call ("addDropShadowFromAlpha", { "0xff000000", 5 });
    publish();
    EXPECT_EQ (at (replay(), 50, 50), 0u) << "no image to shadow at top level";

    call ("beginLayer", { false });
    call ("setColour", { "0xffffffff" });
    call ("fillRect", { numbers ({ 40, 40, 20, 20 }) });
    call ("addDropShadowFromAlpha", { "0xff000000", 5 });
    call ("endLayer");
    publish();
    const auto image = replay();
    // x = 37 is three pixels left of the square's edge at 40, within reach of a shadow of 5. The
    // pixel at (10, 10) is 30 away on both axes and has to stay clear.
    EXPECT_GT (image.getPixelAt (37, 50).getAlpha(), 0) << "the shadow spreads beyond the square";
    EXPECT_EQ (at (image, 10, 10), 0u);
}

TEST_F (DrawActionReplay, ReplaysPixelIdenticalToDirectDrawing)
{
    auto* po = new ScriptingObjects::PathObject (nullptr);
    // Owns the path until the end of the test; the raw pointer stays in use for the direct drawing
    // below.
    juce::var p (po);
    po->startNewSubPath (0, 0);
    po->lineTo (10, 4);
    po->lineTo (3, 9);
    po->closeSubPath();

    call ("fillAll", { "0xff202020" });
    call ("setColour", { "0xffff8000" });
    call ("fillRect", { numbers ({ 5, 5, 30, 20 }) });
    call ("drawRect", { numbers ({ 40, 5, 30, 20 }), 2 });
    call ("setFont", { "Arial", 14 });
    call ("setColour", { "0xffffffff" });
    call ("drawText", { "Velmora", numbers ({ 5, 30, 90, 20 }) });
    call ("fillPath", { p, numbers ({ 10, 55, 40, 30 }) });
    call ("rotate", { 0.3, numbers ({ 50, 50 }) });
    call ("drawEllipse", { numbers ({ 55, 55, 30, 20 }), 1.5 });
    call ("fillRoundedRectangle", { numbers ({ 60, 80, 30, 15 }), 4 });
    publish();

    juce::Image expected (juce::Image::ARGB, 100, 100, true);
    {
        // The inner scope destroys this context before the pixels are compared.
        juce::Graphics d (expected);
        d.fillAll (juce::Colour (0xff202020));
        d.setColour (juce::Colour (0xffff8000));
        d.fillRect (juce::Rectangle<float> (5, 5, 30, 20));
        d.drawRect (juce::Rectangle<float> (40, 5, 30, 20), 2.0f);
        d.setFont (juce::Font ("Arial", 14.0f, juce::Font::plain));
        d.setColour (juce::Colours::white);
        // The recorded call names neither a justification nor an ellipsis flag, so centred and
        // true are the defaults it has to match.
        d.drawText ("Velmora", juce::Rectangle<float> (5, 30, 90, 20), juce::Justification::centred, true);
        // Stretched without keeping proportions: the path's bounds are 10 x 9, so x is scaled by 4
        // and y by 30 / 9.
        d.fillPath (po->getPath(), po->getPath().getTransformToScaleToFit ({ 10, 55, 40, 30 }, false));
        // Has to come at the same point as the recorded rotate: it turns only what is drawn after
        // it, the ellipse and the rounded rectangle.
        d.addTransform (juce::AffineTransform::rotation (0.3f, 50.0f, 50.0f));
        d.drawEllipse ({ 55, 55, 30, 20 }, 1.5f);
        d.fillRoundedRectangle ({ 60, 80, 30, 15 }, 4.0f);
    }

    const auto image = replay();
    int differing = 0;

    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x)
            differing += at (image, x, y) != at (expected, x, y) ? 1 : 0;

    EXPECT_EQ (differing, 0);
}

TEST_F (DrawActionReplay, HostileNumbersReplayWithoutFault)
{
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto inf = std::numeric_limits<double>::infinity();
    // The large finite values fit into a float, but their squares do not: 1e27 squared is 1e54,
    // far above the float maximum of about 3.4e38. Lengths and areas computed in float can
    // therefore still become infinite.
    const juce::var hostile[] = { nan, inf, -inf, 1e30, -1e30, 1e27 };

    for (const auto& v : hostile)
    {
        auto* po = new ScriptingObjects::PathObject (nullptr);
        juce::var p (po);
        po->startNewSubPath (v, 0);
        po->lineTo (1e27, v);
        po->quadraticTo (-1e27, 1e27, v, v);
        po->closeSubPath();

        juce::Array<juce::var> area { v, v, v, v };
        juce::Array<juce::var> wide { -1e27, -1e27, 2e27, 2e27 };
        juce::Array<juce::var> point { v, v };
        juce::Array<juce::var> gradient { "0xffff0000", v, v, "0xff0000ff", v, 1.0 };

        call ("setOpacity", { v });
        call ("setGradientFill", { gradient });
        call ("fillRect", { area });
        call ("drawRect", { wide, v });
        call ("drawRoundedRectangle", { area, v, v });
        call ("fillRoundedRectangle", { wide, v });
        call ("drawLine", { v, v, v, v, v });
        call ("drawHorizontalLine", { v, v, v });
        call ("setFont", { "Arial", v });
        call ("drawText", { "text", area });
        call ("drawEllipse", { wide, v });
        call ("fillEllipse", { area });
        call ("drawDropShadow", { area, "0xff000000", v });
        call ("drawTriangle", { wide, v, v });
        call ("fillTriangle", { area, v });
        call ("fillPath", { p });
        call ("fillPath", { p, wide });
        // An undefined area here and a real one in the next call, so drawPath is exercised with
        // and without scaling to a target.
        call ("drawPath", { p, juce::var(), v });
        call ("drawPath", { p, area, 3 });
        call ("beginLayer", { false });
        call ("addDropShadowFromAlpha", { "0xff000000", v });
        call ("addNoise", { v });
        call ("applyMask", { p, wide, false });
        call ("rotate", { v, point });
        call ("fillAll", { "0xff00ff00" });
        call ("endLayer");
        publish();

        // Only painting is timed, not recording. No pixel is checked: the replay has to return,
        // and soon enough that an extent of 2e27 cannot have been walked step by step.
        const auto start = juce::Time::getMillisecondCounterHiRes();
        replay();
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 5000.0) << (double) v;
    }
}

TEST_F (DrawActionReplay, DeeplyNestedLayersReplayAndStayBalanced)
{
    // A script loop can open layers without end; replaying and releasing them must not
    // exhaust the stack, and each end still closes its own begin.
    const int depth = 200000;

    for (int i = 0; i < depth; ++i)
        call ("beginLayer", { false });

    call ("fillAll", { "0xff00ff00" });

    for (int i = 0; i < depth; ++i)
        call ("endLayer");

    // If an end closed the wrong begin, a layer would stay open and swallow the next two calls,
    // and the published list would hold fewer than three actions.
    EXPECT_FALSE (g.getDrawHandler().hasOpenLayer());
    call ("setColour", { "0xffff0000" });
    call ("fillRect", { numbers ({ 0, 0, 10, 10 }) });
    ASSERT_EQ (publish().size(), 3) << "the outer layer, then the two top-level actions";

    const auto image = replay();
    EXPECT_EQ (at (image, 50, 50), 0xff00ff00u);
    EXPECT_EQ (at (image, 5, 5), 0xffff0000u);
}

//==============================================================================
TEST_F (DrawActionReplay, FlushPublishesOnceAndReleasesThePreviousList)
{
    EXPECT_EQ (at (replay(), 1, 1), 0u) << "nothing published yet";

    call ("fillAll", { "0xff0000ff" });
    publish();
    EXPECT_EQ (at (replay(), 1, 1), 0xff0000ffu);

    publish();
    EXPECT_EQ (at (replay(), 1, 1), 0u) << "an empty flush removes the drawing";

    // A layer left open still draws.
    call ("beginLayer", { false });
    call ("fillAll", { "0xff00ff00" });
    call ("desaturate");
    publish();
    // Pure green has one channel of 255, and 255 / 3 = 85 = 0x55 then goes to all three.
    EXPECT_EQ (at (replay(), 1, 1), 0xff555555u);

    // Two flushes before a paint: only the second shows; the first's actions go at once.
    call ("fillAll", { "0xffff0000" });
    g.getDrawHandler().flush();
    // The pointer keeps its own reference, so the action outlives both the temporary iterator and
    // the list it came from, and its count can still be read below.
    DrawActions::ActionBase::Ptr first (DrawActions::Handler::Iterator (&g.getDrawHandler()).getNextAction());
    ASSERT_NE (first, nullptr);
    call ("fillAll", { "0xff0000ff" });
    g.getDrawHandler().flush();
    EXPECT_EQ (first->getReferenceCount(), 1) << "only this test holds it";
    EXPECT_EQ (at (replay(), 1, 1), 0xff0000ffu);

    DrawActions::Handler::Iterator none (nullptr);
    EXPECT_EQ (none.getNextAction(), nullptr);
}

TEST_F (DrawActionReplay, ListenersAreToldAndLateComponentsReplayTheLastPublication)
{
    auto early = std::make_unique<ReplayingComponent> (g.getDrawHandler());
    call ("fillAll", { "0xffff00ff" });
    g.getDrawHandler().flush();
    // The notification is waited for by running the message loop, not expected as soon as flush
    // returns.
    ASSERT_TRUE (pumpUntil ([&] { return early->numNotifications == 1; }));

    // Registered after the first notification has arrived, so its count starts at 0 and the 1
    // awaited below can only come from the second flush.
    ReplayingComponent late (g.getDrawHandler());
    const auto snapshot = late.createComponentSnapshot (late.getLocalBounds(), true, 1.0f);
    EXPECT_EQ (snapshot.getPixelAt (5, 5).getARGB(), 0xffff00ffu);

    // A destroyed listener is skipped.
    early.reset();
    // Nothing was recorded since the last flush: an empty publication is announced as well.
    g.getDrawHandler().flush();
    ASSERT_TRUE (pumpUntil ([&] { return late.numNotifications == 1; }));
}

TEST_F (DrawActionReplay, RecordingThreadFlushesWhileTheMessageThreadReplays)
{
    std::atomic<bool> done { false };

    std::thread recorder ([&] {
        for (int frame = 0; frame < 10000; ++frame)
        {
            call ("fillAll", { frame % 2 == 0 ? "0xffff0000" : "0xff0000ff" });
            call ("beginLayer", { false });
            // Covers only the 4 x 4 corner, so the pixel read at (6, 6) depends on fillAll alone.
            call ("fillRect", { numbers ({ 0, 0, 4, 4 }) });
            call ("desaturate");
            g.getDrawHandler().flush();
        }

        done = true;
    });

    int numReplays = 0;

    while (! done)
    {
        const auto c = at (replay (8), 6, 6);
        // 0 means nothing was published yet; otherwise the frame is entirely red or entirely blue.
        // A fatal assertion would return here with the recorder still joinable, and destroying it
        // would terminate the process.
        EXPECT_TRUE (c == 0 || c == 0xffff0000u || c == 0xff0000ffu) << std::hex << c;
        ++numReplays;
    }

    recorder.join();
    // Without a single replay the colour check above would never have run and the test would pass
    // for nothing.
    EXPECT_GT (numReplays, 0);
}
