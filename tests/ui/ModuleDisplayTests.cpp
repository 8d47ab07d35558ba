// The module displays rendered headlessly: the waveform display and its broadcaster's updater,
// the envelope graph, the goniometer, oscilloscope and spectrum display over an analyser ring,
// the level meter, and the plotter and ring fed from a simulated audio thread while they paint.

#include "core/modulation/Plotter.h"
#include "support/AllocationGuard.h"
#include "support/MessageThread.h"
#include "support/SimulatedAudioThread.h"
#include "support/TestMainController.h"
#include "support/TestProcessors.h"
#include "tv_modules/effects/AnalyserEffect.h"
#include "tv_modules/modulators/AhdsrEnvelope.h"
#include "ui/widgets/AhdsrGraph.h"
#include "ui/widgets/AudioAnalyserComponent.h"
#include "ui/widgets/VuMeter.h"
#include "ui/widgets/WaveformComponent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

using namespace tovel;
using namespace velmora::test;

namespace
{
/** A module that publishes one table (index 0). */
struct DisplayTableModule : public TestProcessor,
                            public WaveformBroadcaster
{
    DisplayTableModule (MainController* mc, std::vector<float> values) : TestProcessor (mc, "table"), table (std::move (values)) {}

    // Any other index gives a null pointer and a count of 0. The pointer leads straight into the
    // vector, so tests may change values in place but must not resize the table while a display
    // uses it.
    void getWaveformTableValues (int index, float const** values, int& numValues, float& normalizeValue) override
    {
        *values = index == 0 ? table.data() : nullptr;
        numValues = index == 0 ? (int) table.size() : 0;
        normalizeValue = 1.0f;
    }

    std::vector<float> table;
};

// Collects the end points of straight lines only. The starting point of a sub-path is not
// included, which matters wherever a test counts points or picks one by index.
std::vector<juce::Point<float>> displayLinePoints (const juce::Path& p)
{
    std::vector<juce::Point<float>> points;

    for (juce::Path::Iterator it (p); it.next();)
        if (it.elementType == juce::Path::Iterator::lineTo)
            points.emplace_back (it.x1, it.y1);

    return points;
}

// Calls paint() directly on a cleared, transparent image. Neither a window nor the message loop is
// needed, children are not drawn, and a pixel that paint() leaves alone stays at zero.
juce::Image renderDisplay (juce::Component& c)
{
    juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    juce::Graphics g (image);
    c.paint (g);
    return image;
}

// Blank means that nothing was painted: an opaque black background has the value 0xff000000 and so
// does not count as blank.
bool isBlankDisplay (const juce::Image& image)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getARGB() != 0)
                return false;

    return true;
}
} // namespace

//==============================================================================
TEST (WaveformComponent, DrawsTheTableScaledAndStepsWithoutInterpolation)
{
    TestMainController mc;

    {
        // The display is declared after its module in each of these blocks, so it is destroyed
        // first.
        DisplayTableModule module (&mc, { 0.5f });
        module.setTransformFunction ({}); // an empty transform is the identity
        WaveformComponent display (&module, -1);
        display.setSize (10, 100);

        const auto bounds = display.getPath().getBounds();
        // In a height of 100, the value 0 lies at y 50 and 1 at y 1, a margin of one pixel. So 0.5
        // gives 50 - 0.5 * 49 = 25.5.
        EXPECT_FLOAT_EQ (bounds.getY(), 25.5f);
        EXPECT_FLOAT_EQ (bounds.getBottom(), 50.0f);
        // The display was built with -1, which is taken as table 0.
        EXPECT_EQ (display.getDisplayIndex(), 0);
    }

    {
        DisplayTableModule module (&mc, { 0.0f, 1.0f });
        module.setInterpolation (0);
        WaveformComponent display (&module, 0);
        display.setSize (4, 100);

        const auto points = displayLinePoints (display.getPath());
        ASSERT_EQ (points.size(), 5u); // four columns and the end at (w, h / 2)
        // Four columns over two values: columns 0 and 1 read the first value and columns 2 and 3
        // the second, with a hard step and no slope between them.
        const float expectedY[] = { 50.0f, 50.0f, 1.0f, 1.0f };

        for (int i = 0; i < 4; ++i)
        {
            EXPECT_FLOAT_EQ (points[(size_t) i].x, (float) i);
            EXPECT_FLOAT_EQ (points[(size_t) i].y, expectedY[i]) << "column " << i;
        }
    }
}

TEST (WaveformComponent, BypassEmptiesOnTheNextChangeMessageAndAnIndexBeyondTheTablesStaysEmpty)
{
    TestMainController mc;
    DisplayTableModule module (&mc, { 0.5f, -0.5f });
    WaveformComponent display (&module, 0), beyond (&module, 3);
    display.setSize (20, 40);
    beyond.setSize (20, 40);
    ASSERT_FALSE (display.getPath().isEmpty());
    // The display with index 3 is counted as well, although it has no table to show.
    EXPECT_EQ (module.getNumConnectedDisplays(), 2);

    module.setBypassed (true);
    EXPECT_FALSE (display.getPath().isEmpty()) << "nothing changes before the change message";
    module.sendSynchronousChangeMessage();
    EXPECT_TRUE (display.getPath().isEmpty());

    module.setBypassed (false);
    module.sendSynchronousChangeMessage();
    EXPECT_FALSE (display.getPath().isEmpty());

    // updateData() marks the change and updateDisplays() passes it on. The second call must also
    // clear the mark, which the last check looks for.
    module.updateData();
    module.updateDisplays();
    EXPECT_TRUE (beyond.getPath().isEmpty());
    EXPECT_FALSE (module.isChanged());
}

TEST (WaveformComponent, AChangeMarkedOnAnotherThreadIsDrawnWithinOneTick)
{
    TestMainController mc;
    DisplayTableModule module (&mc, { 0.5f });
    WaveformComponent display (&module, 0);
    display.setSize (10, 100);
    ASSERT_TRUE (module.getUpdater().isTimerRunning());
    EXPECT_EQ (module.getUpdater().getStoredInterval(), 30);

    module.table[0] = 1.0f; // the module keeps its table alive and changes it in place
    // Only the mark is made on the other thread. The join comes before the wait, so the change is
    // complete and the time spent on the thread itself is not measured.
    std::thread other ([&] { module.updateData(); });
    other.join();

    const auto start = juce::Time::getMillisecondCounterHiRes();
    // The path's top moves from 25.5 to exactly 1.0, the height of a full-scale value, so the
    // comparison cannot succeed on the old drawing.
    ASSERT_TRUE (pumpUntil ([&] { return display.getPath().getBounds().getY() == 1.0f; }, 1000));
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 30.0 + 100.0); // one tick, with slack for a loaded machine
}

TEST (WaveformComponent, ADeletedModuleStopsTheDisplayWithoutARepaint)
{
    TestMainController mc;
    // Held by pointer so that the module can go before its display, the reverse of the order in
    // the other tests.
    auto module = std::make_unique<DisplayTableModule> (&mc, std::vector<float> { 0.5f });
    WaveformComponent display (module.get(), 0);
    display.setSize (10, 100);
    // Read after setSize(), so that requests made by the first layout are not counted.
    const int repaints = display.getNumRepaintRequests();

    module.reset();
    display.setSize (20, 100);
    EXPECT_TRUE (display.getPath().isEmpty());
    EXPECT_EQ (display.getNumRepaintRequests(), repaints);
    // The callback has to cope with a null source while the module is gone, again without asking
    // for a repaint.
    display.changeListenerCallback (nullptr);
    EXPECT_EQ (display.getNumRepaintRequests(), repaints);
}

TEST (WaveformComponent, NonFiniteOrHugeTableValuesDrawInsideTheComponent)
{
    // The rasteriser crashes on infinite coordinates; a table gone bad must still paint.
    TestMainController mc;
    const float inf = std::numeric_limits<float>::infinity();

    // 1.0e30 is finite, so a check for infinity or NaN is not enough; the values also have to be
    // limited to the visible range.
    for (const float bad : { std::nanf (""), inf, -inf, 1.0e30f })
    {
        DisplayTableModule module (&mc, { 0.0f, bad, 0.5f, bad });

        // Both drawing styles get the same table, since each takes its own way through the
        // painting code.
        for (const bool flat : { true, false })
        {
            WaveformComponent display (&module, 0);
            display.setUseFlatDesign (flat);
            display.setSize (50, 40);
            // The image is not looked at; getting through the rasteriser is the test.
            renderDisplay (display);

            const auto bounds = display.getPath().getBounds();
            // A NaN bound fails these comparisons too, because every ordered comparison with NaN
            // is false.
            EXPECT_GE (bounds.getY(), 0.0f) << bad;
            EXPECT_LE (bounds.getBottom(), 40.0f) << bad;
        }
    }
}

TEST (WaveformComponent, FactoryNamesItsIcons)
{
    WaveformComponent::WaveformFactory factory;
    EXPECT_EQ (factory.getId(), "Waveform Icons");

    for (const char* name : { "sine", "triangle", "saw", "square", "noise" })
        EXPECT_FALSE (factory.createPath (name).isEmpty()) << name;

    EXPECT_EQ (factory.getIds(), juce::StringArray ({ "sine", "triangle", "saw", "square", "noise" }));
    EXPECT_TRUE (factory.createPath ("organ").isEmpty());
}

//==============================================================================
namespace
{
// The graph holds a pointer to the envelope, so the member order matters: the graph is destroyed
// first, then the envelope, then the controller. The expected coordinates in the tests rest on the
// size of 200 x 100.
struct AhdsrGraphFixture : public ::testing::Test
{
    AhdsrGraphFixture()
    {
        envelope = std::make_unique<AhdsrEnvelope> (&mc, "env", 8, Modulation::GainMode);
        graph = std::make_unique<AhdsrGraph> (envelope.get());
        graph->setSize (200, 100);
    }

    // Sends no notification, so the graph sees the new value at its next timerCallback(), which
    // most tests call by hand.
    void set (int index, float value) { envelope->setAttribute (index, value, juce::dontSendNotification); }

    TestMainController mc;
    std::unique_ptr<AhdsrEnvelope> envelope;
    std::unique_ptr<AhdsrGraph> graph;
};
} // namespace

TEST_F (AhdsrGraphFixture, LevelsAndTimesPlaceTheCorners)
{
    // Here the sustain at 0 dB is higher than the attack level at -6 dB, so the peak must follow
    // the sustain and reach the top margin at y 3.
    set (AhdsrEnvelope::Sustain, 0.0f);
    set (AhdsrEnvelope::AttackLevel, -6.0f);
    set (AhdsrEnvelope::Decay, 20000.0f);
    graph->timerCallback();
    EXPECT_FLOAT_EQ (graph->getPeakY(), 3.0f) << "the higher of the two levels";
    // The width of 200 less a margin of 3 on both sides leaves 194; 80 % of that is 155.2, and the
    // remaining 38.8 are for the release.
    EXPECT_FLOAT_EQ (graph->getDecayEndX(), 155.2f) << "a long decay ends at the release start";

    for (int i : { AhdsrEnvelope::Attack, AhdsrEnvelope::Hold, AhdsrEnvelope::Decay, AhdsrEnvelope::Release })
        set (i, 0.0f);

    graph->timerCallback();
    EXPECT_FLOAT_EQ (graph->getAttackEndX(), 3.0f);
    EXPECT_FLOAT_EQ (graph->getHoldEndX(), 3.0f);
    // With every time at zero the attack and hold collapse onto the left margin, but the release
    // does not slide left to join them.
    EXPECT_FLOAT_EQ (graph->getReleasePath().getBounds().getX(), 155.2f);
    // The module keeps a shortest release; the edge stands at 80 % of the width all the same.
    const float release = envelope->getAttribute (AhdsrEnvelope::Release);
    // The release is read back from the module because it may differ from the 0 that was set. The
    // fifth root stretches short times: 20000 would fill all 38.8 pixels, and 20 would still get
    // about 9.7.
    EXPECT_NEAR (graph->getReleasePath().getBounds().getWidth(), std::pow (release / 20000.0f, 0.2f) * 38.8f, 1.0e-3f);
}

TEST_F (AhdsrGraphFixture, LevelsAboveZeroDecibelsDrawAsZeroDecibels)
{
    set (AhdsrEnvelope::AttackLevel, 6.0f);
    set (AhdsrEnvelope::Sustain, 6.0f);
    set (AhdsrEnvelope::Attack, 100.0f);
    graph->timerCallback();

    const auto bounds = graph->getEnvelopePath().getBounds();
    EXPECT_TRUE (std::isfinite (bounds.getY()) && std::isfinite (bounds.getHeight()));
    EXPECT_FLOAT_EQ (graph->getPeakY(), 3.0f);
    EXPECT_FLOAT_EQ (graph->getDecayPath().getBounds().getY(), 3.0f);
}

TEST_F (AhdsrGraphFixture, InfiniteTimesAndCurveDrawAFiniteEnvelope)
{
    const float inf = std::numeric_limits<float>::infinity();

    for (int i : { AhdsrEnvelope::Attack, AhdsrEnvelope::Hold, AhdsrEnvelope::Decay, AhdsrEnvelope::Release, AhdsrEnvelope::AttackCurve })
        for (const float bad : { inf, -inf })
        {
            // Each case has an envelope and graph of its own, so one bad value cannot carry over
            // into the next.
            AhdsrEnvelope e (&mc, "bad", 8, Modulation::GainMode);
            AhdsrGraph g (&e);
            g.setSize (200, 100);
            e.setAttribute (i, bad, juce::dontSendNotification);
            g.timerCallback();
            renderDisplay (g);

            const auto bounds = g.getEnvelopePath().getBounds();
            // All four values are tested, since an infinite point may show in the position or only
            // in the size.
            EXPECT_TRUE (std::isfinite (bounds.getX()) && std::isfinite (bounds.getY()) && std::isfinite (bounds.getWidth()) && std::isfinite (bounds.getHeight()))
                << "attribute " << i << " = " << bad;
        }
}

TEST_F (AhdsrGraphFixture, OnlyPlayingStatesHighlightASegmentAndShowTheMarker)
{
    set (AhdsrEnvelope::Attack, 100.0f);
    set (AhdsrEnvelope::Sustain, -6.0f);
    graph->timerCallback();

    float duration = 0.0f;
    juce::Point<float> marker;

    graph->setDisplayState (AhdsrEnvelope::decayState, mc.getUptime());
    // Compares addresses: the active segment is one of the graph's own paths and not a copy, so
    // the pointer is tied to the graph.
    EXPECT_EQ (graph->getActiveSegment (duration), &graph->getDecayPath());
    EXPECT_TRUE (graph->getMarkerPosition (marker));
    const auto playing = renderDisplay (*graph);

    for (int state : { 4, 6 })
    {
        graph->setDisplayState (state, 0.0);
        EXPECT_EQ (graph->getActiveSegment (duration), nullptr) << state;
        EXPECT_FALSE (graph->getMarkerPosition (marker)) << state;
    }

    // The envelope itself has not changed since the first picture, so a differing pixel can come
    // only from the display state.
    graph->setDisplayState (AhdsrEnvelope::idleState, 0.0);
    const auto idle = renderDisplay (*graph);
    bool differs = false;

    // The flag is part of both loop conditions, so the search ends at the first differing pixel.
    for (int y = 0; y < 100 && ! differs; ++y)
        for (int x = 0; x < 200 && ! differs; ++x)
            differs = playing.getPixelAt (x, y) != idle.getPixelAt (x, y);

    EXPECT_TRUE (differs) << "the highlight and marker are what the playing state adds";
}

TEST_F (AhdsrGraphFixture, AParameterChangeIsDrawnWithinOneTick)
{
    graph->startTimer (50);
    set (AhdsrEnvelope::Sustain, -50.0f);
    // Draws the starting state by hand, so the values read next do not depend on when the timer
    // last ran.
    graph->timerCallback();
    const float before = graph->getDecayPath().getBounds().getBottom();
    // Holds the top edge of the whole envelope. Lowering the attack level to the sustain's -50
    // must move this edge, while the bottom of the decay, set by the unchanged sustain, stays
    // where it is.
    const float sustainY = graph->getEnvelopePath().getBounds().getY();

    set (AhdsrEnvelope::AttackLevel, -50.0f);
    const auto start = juce::Time::getMillisecondCounterHiRes();
    ASSERT_TRUE (pumpUntil ([&] { return graph->getEnvelopePath().getBounds().getY() != sustainY; }, 1000));
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 50.0 + 100.0); // one tick, with slack for a loaded machine
    EXPECT_FLOAT_EQ (graph->getDecayPath().getBounds().getBottom(), before);
}

//==============================================================================
namespace
{
// Asks the ring for exactly n samples and then writes n, so nothing of an earlier signal remains
// in view. The function receives the channel first and the sample index second.
void fillDisplayRing (AnalyserRingBuffer& ring, int n, const std::function<float (int, int)>& sample)
{
    ring.setRequestedSize (n);
    juce::AudioSampleBuffer b (2, n);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < n; ++i)
            b.setSample (ch, i, sample (ch, i));

    ring.write (b, 0, n);
}

// One period takes about 126 samples, so 256 samples hold two full periods and reach both peaks.
float displaySine (int i)
{
    return std::sin ((float) i * 0.05f);
}
} // namespace

TEST (Analysers, ABusyRingDrawsNothingAndAnEmptyOneOnlyTheBackground)
{
    TestMainController mc;
    AnalyserRingBuffer ring;
    // The goniometer has no module and is handed the ring on each paintRing(), while the
    // oscilloscope takes the ring in its constructor.
    Goniometer gonio (nullptr);
    Oscilloscope scope (nullptr, &ring);

    for (juce::Component* c : { (juce::Component*) &gonio, (juce::Component*) &scope })
    {
        c->setSize (64, 64);
        // Red tells a painted background apart from an image left untouched, which stays
        // transparent.
        c->setColour (AudioAnalyserComponent::bgColour, juce::Colours::red);
    }

    // Empty: no channels before the first resize.
    auto image = juce::Image (juce::Image::ARGB, 64, 64, true);
    {
        // The inner block ends the graphics context before the pixels are read.
        juce::Graphics g (image);
        gonio.paintRing (g, &ring);
    }
    EXPECT_EQ (image.getPixelAt (10, 10), juce::Colours::red) << "the diagonals are not drawn over an empty ring";
    EXPECT_EQ (renderDisplay (scope).getPixelAt (32, 32), juce::Colours::red);

    fillDisplayRing (ring, 512, [] (int, int i) { return displaySine (i); });
    // Holds the write lock on this very thread while both displays paint. They may only try for
    // the lock and give up; waiting for it would hang the test.
    TryOnlyReadWriteLock::ScopedTryWriteLock busy (ring.getLock());
    ASSERT_TRUE (busy.ownsLock());

    image = juce::Image (juce::Image::ARGB, 64, 64, true);
    {
        juce::Graphics g (image);
        gonio.paintRing (g, &ring);
    }
    // Not even the background may appear: a busy ring skips the whole paint, unlike an empty one.
    EXPECT_TRUE (isBlankDisplay (image));
    EXPECT_TRUE (isBlankDisplay (renderDisplay (scope)));
}

TEST (Analysers, SilenceAndPhaseDrawOnTheCentreLines)
{
    TestMainController mc;
    AnalyserRingBuffer ring;
    Goniometer gonio (nullptr);
    Oscilloscope scope (nullptr, &ring);
    gonio.setSize (100, 80); // square of 80 at x 10
    scope.setSize (100, 80);

    // The picture is thrown away. Painting is what computes the point set, and the point set is
    // what the checks read.
    auto paintGonio = [&] {
        juce::Image image (juce::Image::ARGB, 100, 80, true);
        juce::Graphics g (image);
        gonio.paintRing (g, &ring);
    };

    fillDisplayRing (ring, 1024, [] (int, int) { return 0.0f; });
    paintGonio();
    const auto dot = gonio.getPointSet (0).getBounds();
    // The square of 80 starts at x 10, so its centre is at (50, 40). The dot is 2 pixels wide with
    // its corner there, and all 1024 silent samples fall on that one spot.
    EXPECT_EQ (dot, juce::Rectangle<float> (50.0f, 40.0f, 2.0f, 2.0f)) << "one dot in the centre";

    renderDisplay (scope);

    for (int ch = 0; ch < 2; ++ch)
    {
        const auto& lane = scope.getChannelPath (ch);
        EXPECT_EQ (lane.getBounds(), juce::Rectangle<float> (0.0f, ch * 40.0f, 100.0f, 40.0f));
        const auto points = displayLinePoints (lane);

        // The first two points are skipped: even for silence the lane's bounds span its full
        // height, so the path must hold points away from the centre line. The rest lie at y 20 and
        // y 60.
        for (size_t i = 2; i < points.size(); ++i)
            EXPECT_FLOAT_EQ (points[i].y, ch * 40.0f + 20.0f) << "a line at the lane's centre";
    }

    struct Case
    {
        const char* name;
        float rightSign;
        bool vertical;
    };

    for (auto c : { Case { "in phase", 1.0f, true }, Case { "out of phase", -1.0f, false } })
    {
        // Equal channels must cancel sideways and keep x at 50; opposite ones must cancel
        // vertically and keep y at 40.
        fillDisplayRing (ring, 1024, [&] (int ch, int i) { return (ch == 0 ? 1.0f : c.rightSign) * displaySine (i); });
        paintGonio();

        for (const auto& r : gonio.getPointSet (0))
        {
            if (c.vertical)
                EXPECT_FLOAT_EQ (r.getX(), 50.0f) << c.name;
            else
                EXPECT_FLOAT_EQ (r.getY(), 40.0f) << c.name;
        }
    }
}

TEST (Analysers, APeakOfTwoHalvesTheOscilloscopeScale)
{
    std::vector<float> unit (256), twice (256);

    for (int i = 0; i < 256; ++i)
    {
        unit[(size_t) i] = displaySine (i);
        twice[(size_t) i] = 2.0f * displaySine (i);
    }

    juce::Path a, b;
    OscilloscopeBase::buildEnvelopePath (a, unit.data(), 256, 64);
    OscilloscopeBase::buildEnvelopePath (b, twice.data(), 256, 64);
    // The samples peak slightly below 1, so a height of exactly 2 shows that the path covers at
    // least the range from -1 to 1. The doubled sine sets its own height from its samples, just
    // under 4, hence the tolerance below.
    EXPECT_FLOAT_EQ (a.getBounds().getHeight(), 2.0f);
    EXPECT_NEAR (b.getBounds().getHeight(), 4.0f, 1.0e-3f);

    // No samples must leave the path empty, without even the range from -1 to 1.
    juce::Path none;
    OscilloscopeBase::buildEnvelopePath (none, unit.data(), 0, 64);
    EXPECT_TRUE (none.isEmpty());
}

TEST (Analysers, SixFramesFadeAtTheirAlphas)
{
    TestMainController mc;
    AnalyserRingBuffer ring;
    Goniometer gonio (nullptr);
    gonio.setSize (64, 64);

    const float alphas[] = { 1.0f, 0.5f, 0.3f, 0.2f, 0.1f, 0.05f };

    for (int i = 0; i < 6; ++i)
        EXPECT_FLOAT_EQ (Goniometer::getPointSetAlpha (i), alphas[i]);

    // Frame f shows a mono level of f / 10, so its points sit higher the later it is.
    std::vector<float> ys;

    // Seven frames go into six point sets, so the first is overwritten and the wrap-around of the
    // sets is tested too.
    for (int f = 1; f <= 7; ++f)
    {
        fillDisplayRing (ring, 256, [f] (int, int) { return (float) f / 10.0f; });
        juce::Image image (juce::Image::ARGB, 64, 64, true);
        juce::Graphics g (image);
        gonio.paintRing (g, &ring);
    }

    // Newest is frame 7, the set after it the oldest (frame 2), the last the previous (frame 6).
    const int framesAtOffset[] = { 7, 2, 3, 4, 5, 6 };

    for (int offset = 0; offset < 6; ++offset)
    {
        // The display takes the square root of the level. Frame 7 has sqrt (0.7) = 0.837 and so y
        // = (0.5 - 0.418) * 64 = 5.2; frame 2 has 0.447 and y 17.7.
        const float l = std::sqrt ((float) framesAtOffset[offset] / 10.0f);
        EXPECT_FLOAT_EQ (gonio.getPointSet (offset).getBounds().getY(), (0.5f - l / 2.0f) * 64.0f) << offset;
    }
}

TEST (Analysers, NonFiniteAndHugeAudioDrawsInsideTheDisplays)
{
    TestMainController mc;
    const float inf = std::numeric_limits<float>::infinity();

    for (const float bad : { std::nanf (""), inf, -inf, 1.0e30f })
    {
        AnalyserRingBuffer ring;
        // The left channel is usable at every third sample and the right at every fifth, so bad
        // values meet good ones on either side: sample 3 is good on the left only, 5 on the right
        // only, and 15 on both.
        fillDisplayRing (ring, 512, [bad] (int ch, int i) { return i % (3 + 2 * ch) != 0 ? (ch == 0 ? bad : -bad) : 0.1f; });
        Goniometer gonio (nullptr);
        Oscilloscope scope (nullptr, &ring);
        gonio.setSize (64, 64);
        scope.setSize (64, 64);

        juce::Image image (juce::Image::ARGB, 64, 64, true);
        {
            juce::Graphics g (image);
            gonio.paintRing (g, &ring);
        }
        renderDisplay (scope);

        const auto points = gonio.getPointSet (0).getBounds();
        // The dots are 2 pixels in size, so one at the edge may reach that far over it. NaN bounds
        // fail here as well.
        EXPECT_TRUE (points.getX() >= -2.0f && points.getBottom() <= 66.0f) << bad;

        for (int ch = 0; ch < 2; ++ch)
        {
            const auto lane = scope.getChannelPath (ch).getBounds();
            EXPECT_TRUE (lane.getY() >= 0.0f && lane.getBottom() <= 64.0f) << bad << " lane " << ch;
        }
    }
}

TEST (Analysers, DisplaysOfADeletedModuleDrawTheBackgroundOnly)
{
    TestMainController mc;
    auto fx = std::make_unique<AnalyserEffect> (&mc, "analyser");
    Oscilloscope scope (fx.get());
    FFTDisplay spectrum (fx.get());
    scope.setSize (64, 64);
    spectrum.setSize (64, 64);
    scope.setColour (AudioAnalyserComponent::bgColour, juce::Colours::red);
    // Painted once with the module alive, so that the empty path found later is one that was
    // cleared and not one that was never built.
    renderDisplay (scope);

    // The display's timer keeps painting after the module has gone.
    fx.reset();
    EXPECT_EQ (renderDisplay (scope).getPixelAt (32, 32), juce::Colours::red);
    EXPECT_TRUE (scope.getChannelPath (0).isEmpty());
    // The picture is not checked; the paint only has to get through without the module.
    renderDisplay (spectrum);
}

TEST (Analysers, TheSpectrumDisplayNamesTheMissingBackEnd)
{
    TestMainController mc;
    AnalyserEffect fx (&mc, "analyser");
    FFTDisplay display (&fx);
    display.setSize (300, 40);
    display.setColour (AudioAnalyserComponent::bgColour, juce::Colours::black);

    const auto image = renderDisplay (display);
    EXPECT_EQ (image.getPixelAt (2, 2), juce::Colours::black);
    int grey = 0;

    // Counts blended edge pixels too, down to a quarter of full brightness, so thin glyphs without
    // one solid pixel still count.
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 300; ++x)
            grey += image.getPixelAt (x, y).getRed() > 0x40 ? 1 : 0;

    EXPECT_GT (grey, 50) << "the text is drawn in grey";
    // The display stands alone here and falls back on its own colour. Inside a panel the same id
    // gives the panel's item colour instead.
    EXPECT_EQ (display.getAnalyserColour (13), juce::Colour (0xff555555));
}

//==============================================================================
TEST (VuMeter, ALedMeterFedSilenceFallsThreeDecibelsPerPeakAndShowsNoSegment)
{
    VuMeter meter;
    meter.setSize (100, 20);
    meter.setType (VuMeter::StereoHorizontal);
    meter.setColours (juce::Colours::black, juce::Colours::transparentBlack, juce::Colour (0xff90bbb8));

    meter.setPeak (1.0f, 1.0f);
    ASSERT_FLOAT_EQ (meter.getLeftPeak(), 0.0f);
    // Scans one row of the upper lane and leaves out 3 pixels at each end, so the border cannot
    // pass for a lit segment.
    auto brightest = [&] {
        const auto image = renderDisplay (meter);
        int b = 0;

        for (int x = 3; x < 97; ++x)
            b = juce::jmax (b, (int) image.getPixelAt (x, 5).getGreen());

        return b;
    };
    const int full = brightest();

    for (int i = 1; i <= 40; ++i)
    {
        meter.setPeak (0.0f, 0.0f);
        // The fall depends on the number of setPeak() calls and not on time: 33 calls reach -99,
        // and the next stops at -100 where -102 would follow.
        EXPECT_FLOAT_EQ (meter.getLeftPeak(), juce::jmax (-100.0f, -3.0f * (float) i));
    }

    EXPECT_FLOAT_EQ (meter.getRightPeak(), -100.0f);
    EXPECT_LT (brightest(), full / 2) << "only the dim lane is left";
}

TEST (VuMeter, AReversedBarFillsFromTheRightAndNonFiniteValuesAreSilence)
{
    VuMeter meter;
    meter.setSize (100, 20);
    meter.setReversed (true);
    meter.setColours (juce::Colours::black, juce::Colours::transparentBlack, juce::Colours::white);
    meter.setPeak (0.5f);

    const auto image = renderDisplay (meter);
    EXPECT_EQ (image.getPixelAt (20, 10), juce::Colours::black);
    EXPECT_NE (image.getPixelAt (80, 10), juce::Colours::black);
    // Half of 96, which is the width of 100 less 4.
    EXPECT_FLOAT_EQ (meter.getLastBarWidth(), 48.0f);

    meter.setPeak (std::nanf (""));
    // The plain bar keeps a linear level and takes the new value at once, so NaN reads as 0 here.
    // The LED types below keep decibels and fall step by step.
    EXPECT_FLOAT_EQ (meter.getLeftPeak(), 0.0f);

    VuMeter leds;
    leds.setType (VuMeter::StereoVertical);
    leds.setPeak (std::numeric_limits<float>::infinity(), std::nanf (""));
    // A new LED meter starts at 0 dB, so a first value treated as silence gives one step down, -3.
    EXPECT_FLOAT_EQ (leds.getLeftPeak(), -3.0f);
    EXPECT_FLOAT_EQ (leds.getRightPeak(), -3.0f);
}

//==============================================================================
TEST (Plotter, MenuFreezesAndResizesTheHistory)
{
    TestMainController mc;
    Plotter plotter;
    std::vector<float> ones (100, 1.0f);
    plotter.pushValues (ones.data(), 100);

    // The action toggles: the same call further down starts the plotter again.
    plotter.performMenuAction (Plotter::freeze);
    EXPECT_FALSE (plotter.isRunning());
    EXPECT_FALSE (plotter.isTimerRunning());
    // Gives the timer time to fire if it were still running, so the unchanged count means
    // something.
    pumpFor (100);
    EXPECT_EQ (plotter.getNumReady(), 100) << "a frozen plotter consumes nothing";
    plotter.performMenuAction (Plotter::freeze);
    EXPECT_TRUE (plotter.isTimerRunning());

    plotter.rebuildPath();
    EXPECT_LT (plotter.getPath().getBounds().getY(), 1.0f) << "the values draw at the top";

    plotter.performMenuAction (Plotter::twoSeconds);
    // Two seconds at 5512 values a second.
    EXPECT_EQ (plotter.getDisplayLength(), 11024);
    plotter.rebuildPath();
    // A new length starts with an empty history: the ones pushed before must no longer show.
    EXPECT_FLOAT_EQ (plotter.getPath().getBounds().getHeight(), 0.0f) << "the display is empty";

    const auto menu = plotter.createMenu();
    std::map<int, bool> ticked;

    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        ticked[it.getItem().itemID] = it.getItem().isTicked;

    // Comparing the whole map fails on an added or lost item too, not only on a wrong tick.
    EXPECT_EQ (ticked, (std::map<int, bool> { { 1, false }, { 2, true }, { 4, false }, { 1024, false } }));
}

TEST (Plotter, LogarithmicModeAndTheHoverReadOut)
{
    TestMainController mc;

    struct Case
    {
        float value;
        float expectedY; // of 200
    };

    // The scale is an octave per 100 pixels around the middle: y = 100 - 100 * log2 (value). So 1
    // is at 100 and 0.5 at 200; 0.25 would be at 300, and 0 has no finite logarithm, so both are
    // held at the bottom edge.
    for (auto c : { Case { 1.0f, 100.0f }, Case { 0.5f, 200.0f }, Case { 0.25f, 200.0f }, Case { 0.0f, 200.0f } })
    {
        Plotter plotter;
        // With the timer stopped, rebuildPath() alone takes the pushed values.
        plotter.stopTimer();
        plotter.setMode (Modulation::PitchMode);
        std::vector<float> values (5512, c.value);
        plotter.pushValues (values.data(), 5512);
        plotter.rebuildPath();

        const auto points = displayLinePoints (plotter.getPath());
        ASSERT_GT (points.size(), 3u);
        EXPECT_FLOAT_EQ (points[1].y, c.expectedY) << c.value;
    }

    Plotter plotter;
    const auto now = juce::Time::getCurrentTime();
    const juce::Point<float> mid (190.0f, 100.0f);
    // The event is built by hand with the plotter as its target, so neither a window nor a real
    // pointer is needed. Halfway down the height of 200 the linear scale reads 50%.
    plotter.mouseMove ({ juce::Desktop::getInstance().getMainMouseSource(), mid, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &plotter, &plotter, now, mid, now, 0, false });
    EXPECT_EQ (plotter.getHoverText(), "50%");
    EXPECT_FALSE (isBlankDisplay (renderDisplay (plotter)));
}

//==============================================================================
TEST (ModuleDisplayThreads, PushesAndRingWritesOnTheAudioThreadWhileTheDisplaysPaint)
{
    TestMainController mc;
    Plotter plotter;
    AnalyserRingBuffer ring;
    // Sized before the audio thread starts, as are the buffers below, so the callback itself has
    // nothing to allocate.
    ring.setRequestedSize (2048);
    Goniometer gonio (nullptr);
    Oscilloscope scope (nullptr, &ring);
    gonio.setSize (64, 64);
    scope.setSize (64, 64);

    std::vector<float> values (512, 0.5f);
    juce::AudioSampleBuffer block (2, 512);
    block.clear();
    // Written on the audio thread and read on this one, hence atomic.
    std::atomic<int64_t> allocations { 0 };

    {
        // The inner block ends this object before the count is read, and before the plotter and
        // ring it feeds are destroyed.
        SimulatedAudioThread audio (
            mc, [&] {
                // A new guard for every block counts both allocations and waits for a lock, so a
                // write that blocks behind a painting display is caught as well.
                AllocationGuard guard;
                plotter.pushValues (values.data(), 512);
                ring.write (block, 0, 512);
                allocations += guard.getNumAllocations() + guard.getNumLockWaits();
            },
            SimulatedAudioThread::everyMillisecond());

        for (int frame = 0; frame < 20; ++frame)
        {
            plotter.rebuildPath();
            renderDisplay (plotter);
            juce::Image image (juce::Image::ARGB, 64, 64, true);
            juce::Graphics g (image);
            gonio.paintRing (g, &ring);
            scope.paint (g);
            // Runs the message loop between frames, so the plotter's own timer takes part next to
            // the direct calls.
            pumpFor (5);
        }

        // The count is a total since the start, so this guarantees at least 20 blocks; a zero from
        // a thread that hardly ran would prove nothing.
        audio.waitForBlocks (20);
    }

    EXPECT_EQ (allocations.load(), 0);
}
