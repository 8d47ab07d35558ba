// The filter response graph and the equaliser's drag overlay, rendered headlessly and driven with
// synthetic mouse and wheel events.

#include "support/AllocationGuard.h"
#include "support/ComponentImages.h"
#include "support/DesktopWindows.h"
#include "support/MessageThread.h"
#include "support/SimulatedAudioThread.h"
#include "support/TestMainController.h"
#include "tv_modules/effects/CurveEq.h"
#include "ui/widgets/FilterDragOverlay.h"
#include "ui/widgets/FilterGraph.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

using namespace tovel;
using namespace velmora::test;

namespace
{
// Builds an event whose positions are in the component's own coordinates. The same point given
// twice makes a press or a hover; two different points make a drag.
juce::MouseEvent graphMouseAt (juce::Component& c, juce::Point<float> position, juce::Point<float> downPosition, juce::ModifierKeys mods = {})
{
    const auto now = juce::Time::getCurrentTime();
    // The last argument is the "was dragged" flag, derived from the two positions so that it
    // cannot contradict them.
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now,
                             downPosition, now, 1, position != downPosition);
}

// Fills in each field, since the JUCE struct has no default values; only the vertical step differs
// between calls.
juce::MouseWheelDetails wheel (float deltaY)
{
    juce::MouseWheelDetails w;
    w.deltaX = 0.0f;
    w.deltaY = deltaY;
    w.isReversed = false;
    w.isSmooth = false;
    w.isInertial = false;
    return w;
}

struct PathShape
{
    std::vector<juce::Point<float>> points;
    bool closed = false;
};

// Keeps the start and line points in drawing order and notes whether the path was closed. Curve
// segments would be dropped, so it suits paths made of straight lines.
PathShape shapeOf (const juce::Path& p)
{
    PathShape s;

    for (juce::Path::Iterator it (p); it.next();)
    {
        if (it.elementType == juce::Path::Iterator::startNewSubPath || it.elementType == juce::Path::Iterator::lineTo)
            s.points.emplace_back (it.x1, it.y1);
        else if (it.elementType == juce::Path::Iterator::closePath)
            s.closed = true;
    }

    return s;
}

// Calls paint() directly, so child components are not drawn and untouched pixels keep alpha 0. The
// component needs a positive width and height, because the image takes its size.
juce::Image render (juce::Component& c)
{
    juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    juce::Graphics g (image);
    c.paint (g);
    return image;
}

// The dsp class stores five values already divided by a0, in the order b0, b1, b2, a1, a2. The
// older class wants a0 as its fourth argument, so 1.0 goes in between.
juce::IIRCoefficients toIIR (const juce::dsp::IIR::Coefficients<double>& c)
{
    const auto* r = c.getRawCoefficients();
    return { r[0], r[1], r[2], 1.0, r[3], r[4] };
}

// A one-sample delay: magnitude 1, phase -w.
const juce::IIRCoefficients delayCoefficients { 0.0, 1.0, 0.0, 1.0, 0.0, 0.0 };

// The filter factory takes a linear factor, not decibels: 6 dB is about 1.995.
const double peakGain = juce::Decibels::decibelsToGain (6.0);
} // namespace

//==============================================================================
TEST (FilterGraph, APeakBiquadMatchesTheToolkitsMagnitudeAndTheTooltipReadsLevelOrPhase)
{
    // No size is set, so the graph keeps the one it gives itself; the figures in the tests below
    // take it as 500 by 300.
    FilterGraph graph (1);
    const auto peak = juce::dsp::IIR::Coefficients<double>::makePeakFilter (44100.0, 1000.0, 1.0, peakGain);
    graph.setCoefficients (0, 44100.0, toIIR (*peak));

    for (double f : { 20.0, 200.0, 1000.0, 4000.0, 19000.0 })
        EXPECT_NEAR (graph.getLevel (f, true), 20.0 * std::log10 (peak->getMagnitudeForFrequency (f, 44100.0)), 0.01) << f;

    EXPECT_NEAR (graph.getLevel (1000.0, true), 6.0, 0.01);

    for (float x : { 10.0f, 250.0f, 333.0f })
    {
        graph.mouseMove (graphMouseAt (graph, { x, 100.0f }, { x, 100.0f }));
        // The pointer sits on whole pixels, so the expected text is built from the frequency at
        // that pixel and not from a round number.
        const double f = graph.xToFreq (x);
        EXPECT_EQ (graph.getTooltip(), juce::String (f, 1) + "Hz, " + juce::String (20.0 * std::log10 (peak->getMagnitudeForFrequency (f, 44100.0)), 1) + "dB");
    }

    // Two one-sample delays: no level, and twice -w as the phase.
    FilterGraph delays (2);
    delays.setCoefficients (0, 48000.0, delayCoefficients);
    delays.setCoefficients (1, 48000.0, delayCoefficients);
    // The trace type decides the second half of the tooltip: a level in dB or, as here, a phase.
    delays.setTraceType (FilterGraph::Phase);

    const float x = delays.freqToX (6000.0);
    delays.mouseMove (graphMouseAt (delays, { x, 10.0f }, { x, 10.0f }));
    const double f = delays.xToFreq (x);
    // One delay turns the phase by -2 * pi * f / rate, two by twice that. In multiples of pi this
    // is -4 * f / rate, which is -4 * 6000 / 48000 = -0.50.
    EXPECT_EQ (delays.getTooltip(), juce::String (f, 1) + "Hz, " + juce::String (-4.0 * f / 48000.0, 2) + juce::String (juce::CharPointer_UTF8 ("\xcf\x80")));
    EXPECT_TRUE (delays.getTooltip().endsWith ("Hz, -0.50" + juce::String (juce::CharPointer_UTF8 ("\xcf\x80"))));
    EXPECT_NEAR (delays.getLevel (f, false), 0.0, 1.0e-9);

    // The tolerance is relative because the pixel position is a float and the axis is uneven:
    // 0.0002 Hz at the low end and 0.2 Hz at 20 kHz. Both ends of the range are included.
    for (double frequency : { 20.0, 63.0, 1000.0, 12345.0, 20000.0 })
        EXPECT_NEAR (graph.xToFreq (graph.freqToX (frequency)), frequency, frequency * 1.0e-5);
}

TEST (FilterGraph, DrawsTheResponseOfTheEnabledFiltersOnlyAndFlatWithoutThem)
{
    FilterGraph graph (2);
    const auto peak = juce::dsp::IIR::Coefficients<double>::makePeakFilter (44100.0, 1000.0, 1.0, peakGain);
    graph.setCoefficients (0, 44100.0, toIIR (*peak));
    graph.setCoefficients (1, 44100.0, toIIR (*peak));
    // Both filters hold the same 6 dB peak, so a disabled filter that still counted would show as
    // 12 dB at 1 kHz.
    graph.setFilterEnabled (1, false);
    render (graph);

    // 6 dB of one filter, on the scale where 18 dB meets the top grid line.
    const float scale = (150.0f - 295.0f / 8.0f - 2.5f) / 18.0f;
    const auto shape = shapeOf (graph.getResponsePath());
    // One point comes before column 0, which is why the checks below read index x + 1 for pixel
    // column x.
    ASSERT_EQ (shape.points.size(), 502u);
    const int x = juce::roundToInt (graph.freqToX (1000.0));
    EXPECT_NEAR (shape.points[(size_t) x + 1].y, 150.0f - scale * (float) graph.getLevel (graph.xToFreq ((float) x), true), 1.0e-3f);
    // The scale is (150 - 36.875 - 2.5) / 18, about 6.15 pixels per dB, so 6 dB lies about 36.9
    // pixels above the middle line at 150. The tolerance is wider than above because column x is
    // rounded and not exactly at 1 kHz.
    EXPECT_NEAR (shape.points[(size_t) x + 1].y, 150.0f - scale * 6.0f, 0.2f);
}

TEST (FilterGraph, WithoutAnEnabledFilterOrWithoutWidthTheShapeIsFlat)
{
    struct Case
    {
        int drawType, width, numFilters;
        bool enabled;
        std::vector<juce::Point<float>> points;
        bool closed;
    };

    // With a height of 300 the flat line lies at 150. Type 1 is an open line running 3 pixels past
    // both sides, type 2 is closed along the graph's edges, and type 3 is closed one pixel outside
    // them. At width 5 the open line therefore ends at 5 + 3 = 8.
    const Case cases[] = {
        { 1, 500, 1, false, { { -3, 150 }, { 503, 150 } }, false },
        { 2, 500, 1, false, { { 0, 300 }, { 0, 150 }, { 500, 150 }, { 500, 300 } }, true },
        { 3, 500, 1, false, { { -1, 301 }, { -1, 150 }, { 501, 150 }, { 501, 301 } }, true },
        { 1, 500, 0, true, { { -3, 150 }, { 503, 150 } }, false },
        { 3, 500, 0, true, { { -1, 301 }, { -1, 150 }, { 501, 150 }, { 501, 301 } }, true },
        // Too narrow for the axis, which divides by width - 5.
        { 1, 5, 1, true, { { -3, 150 }, { 8, 150 } }, false },
        { 2, 3, 1, true, { { 0, 300 }, { 0, 150 }, { 3, 150 }, { 3, 300 } }, true },
        { 3, 0, 1, true, { { -1, 301 }, { -1, 150 }, { 1, 150 }, { 1, 301 } }, true },
    };

    const auto peak = juce::dsp::IIR::Coefficients<double>::makePeakFilter (44100.0, 1000.0, 1.0, peakGain);

    for (const auto& c : cases)
    {
        FilterGraph graph (c.numFilters, c.drawType);
        graph.setSize (c.width, 300);

        // Index 0 exists only when the graph has a filter; the cases with none have nothing to
        // configure.
        if (c.numFilters > 0)
        {
            graph.setCoefficients (0, 44100.0, toIIR (*peak));
            graph.setFilterEnabled (0, c.enabled);
        }

        // An image needs at least one pixel of width, so the case of width 0 is painted into a 1
        // by 300 image instead of going through render().
        if (c.width > 0)
            render (graph);
        else
        {
            juce::Image image (juce::Image::ARGB, 1, 300, true);
            juce::Graphics g (image);
            graph.paint (g);
        }

        // A hover reads a frequency off the same axis, so it is sent to the narrow graphs as well.
        // The shape is read afterwards and must still be the flat one.
        graph.mouseMove (graphMouseAt (graph, { 2.0f, 2.0f }, { 2.0f, 2.0f }));

        const auto shape = shapeOf (graph.getResponsePath());
        EXPECT_EQ (shape.points, c.points) << "type " << c.drawType << ", width " << c.width;
        EXPECT_EQ (shape.closed, c.closed) << "type " << c.drawType << ", width " << c.width;
    }
}

// Reads the grid back from its path: a sub-path starting at x = 0 is a level line, any other start
// is a frequency line whose position is turned back into hertz.
TEST (FilterGraph, TheGridHasSevenLevelLinesTwoLabelsAndALineForEveryStepInsideTheRange)
{
    FilterGraph graph (1);
    render (graph);

    std::vector<float> levelLines;
    std::set<int> frequencyLines;

    for (juce::Path::Iterator it (graph.getGridPath()); it.next();)
    {
        if (it.elementType != juce::Path::Iterator::startNewSubPath)
            continue;

        if (it.x1 == 0.0f)
            levelLines.push_back (it.y1);
        else
        {
            // Frequency lines begin at the top margin of 2.5 pixels, which is also part of the
            // level line formula below.
            EXPECT_EQ (it.y1, 2.5f);
            frequencyLines.insert (juce::roundToInt (graph.xToFreq (it.x1)));
        }
    }

    ASSERT_EQ (levelLines.size(), 7u);

    // The lines are 295 / 8 = 36.875 pixels apart, so the first is at 39.375 and the fourth falls
    // exactly on the middle, 150.
    for (int i = 1; i <= 7; ++i)
        EXPECT_FLOAT_EQ (levelLines[(size_t) i - 1], (float) i * 295.0f / 8.0f + 2.5f);

    std::set<int> expected;

    // The axis begins at 20 Hz, and a line on the border is not drawn, so the first decade starts
    // at 30. That gives 7 + 9 + 9 lines, and with 10 kHz added the total is 26.
    for (int decade : { 10, 100, 1000 })
        for (int step = (decade == 10 ? 3 : 1); step <= 9; ++step)
            expected.insert (step * decade);

    expected.insert (10000);
    EXPECT_EQ (expected.size(), 26u);
    EXPECT_EQ (frequencyLines, expected);

    const auto& labels = graph.getGridLabels();
    ASSERT_EQ (labels.size(), 2);
    EXPECT_EQ (labels[0].text, "18.0dB");
    EXPECT_EQ (labels[1].text, "-18.0dB");
    // The upper label ends at 27.375 + 12 = 39.375, right on the top line. The lower one starts
    // one pixel below the bottom line at 260.625.
    EXPECT_EQ (labels[0].area, juce::Rectangle<float> (6.0f, 295.0f / 8.0f - 9.5f, 45.0f, 12.0f));
    EXPECT_EQ (labels[1].area, juce::Rectangle<float> (6.0f, 7.0f * 295.0f / 8.0f + 3.5f, 45.0f, 12.0f));
}

TEST (FilterGraph, PaintsTheColourIdLookTheGradientLookOrTheDarkFilledLook)
{
    struct Case
    {
        int drawType;
        bool useColourIds;
        juce::Colour corner;
    };

    // The third case asks for the colour ids as well but gets the dark background: draw type 2
    // takes precedence over them.
    const Case cases[] = {
        { 1, true, juce::Colours::red },
        { 1, false, juce::Colour (0xff444444) },
        { 2, true, juce::Colour (0xff111111) },
    };

    for (const auto& c : cases)
    {
        FilterGraph graph (1, c.drawType);
        // A disabled filter leaves the flat line at half height, and the grid is switched off
        // below, so neither touches the corner pixel being sampled.
        graph.setFilterEnabled (0, false);
        graph.setUseColourIds (c.useColourIds);
        graph.setShowGrid (false);
        graph.setColour (FilterGraph::bgColour, juce::Colours::red);
        graph.setColour (FilterGraph::lineColour, juce::Colours::blue);

        const auto image = render (graph);
        const auto pixel = image.getPixelAt (2, 2);
        EXPECT_NEAR (pixel.getRed(), c.corner.getRed(), 2) << c.drawType << " " << c.useColourIds;
        EXPECT_NEAR (pixel.getGreen(), c.corner.getGreen(), 2) << c.drawType << " " << c.useColourIds;
        EXPECT_NEAR (pixel.getBlue(), c.corner.getBlue(), 2) << c.drawType << " " << c.useColourIds;

        // The colour-id look strokes the flat line in colour 1025.
        if (c.useColourIds && c.drawType == 1)
        {
            // The middle of the graph lies on the flat line. The limit is well below 255 because
            // the stroke may be blended with the red background.
            EXPECT_GT (image.getPixelAt (250, 150).getBlue(), 100);
        }
    }
}

TEST (FilterGraph, OutOfRangeIndexesAndRatesChangeNothing)
{
    FilterGraph graph (1);
    const auto peak = juce::dsp::IIR::Coefficients<double>::makePeakFilter (48000.0, 1000.0, 1.0, peakGain);
    graph.setCoefficients (0, 48000.0, toIIR (*peak));

    const double before = graph.getLevel (1000.0, true);

    // One below the range, one just past it for a graph with a single filter, and one far outside.
    for (int index : { -1, 1, 1000 })
    {
        // The rate differs from the stored one, so a call that ignored the coefficients but still
        // took over the rate would be caught by the last check.
        graph.setCoefficients (index, 96000.0, delayCoefficients);
        graph.setFilterEnabled (index, false);
    }

    // The index is valid here and only the rate is not; the call has to be refused as a whole,
    // coefficients included.
    graph.setCoefficients (0, 0.0, delayCoefficients);

    EXPECT_EQ (graph.getNumFilters(), 1);
    // Compared exactly, because an untouched filter must give the same number again.
    EXPECT_EQ (graph.getLevel (1000.0, true), before);
    EXPECT_TRUE (graph.getFilter (0)->enabled);
    EXPECT_EQ (graph.getSampleRate(), 48000.0);
}

//==============================================================================
namespace
{
struct OverlayListener : public FilterDragOverlay::Listener
{
    void bandSelected (int index) override { selected.push_back (index); }

    void bandRemoved (int index) override
    {
        removed.push_back (index);
        // Written inside the callback, so the test can tell on which thread the removal was
        // reported.
        removedOnMessageThread = isMessageThread();
    }

    std::vector<int> selected, removed;
    bool removedOnMessageThread = false;
};

struct MenuEntry
{
    int id;
    juce::String text;
    bool ticked, separator, header, hasIcon;

    bool operator== (const MenuEntry& o) const
    {
        return id == o.id && text == o.text && ticked == o.ticked && separator == o.separator && header == o.header && hasIcon == o.hasIcon;
    }
};

// Lets the test framework print readable entries when two menus differ, instead of raw bytes.
std::ostream& operator<< (std::ostream& os, const MenuEntry& e)
{
    return os << e.id << " \"" << e.text << "\"" << (e.ticked ? " ticked" : "") << (e.separator ? " separator" : "") << (e.header ? " header" : "")
              << (e.hasIcon ? " icon" : "");
}

// Flattens a menu into comparable entries in display order. Separators and section headers are
// included and carry the id 0, so a change in grouping shows up too.
std::vector<MenuEntry> entriesOf (const juce::PopupMenu& menu)
{
    std::vector<MenuEntry> entries;

    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        entries.push_back ({ item.itemID, item.text, item.isTicked, item.isSeparator, item.isSectionHeader, item.image != nullptr });
    }

    return entries;
}

struct FilterOverlayTest : public ::testing::Test
{
    void SetUp() override
    {
        // The overlay already exists when this band is added. Its handle follows through a posted
        // change message, which is why the queue is dispatched at the end.
        eq.addBand (1000.0, 6.0);
        // Leaves a margin of 12 pixels on each side of a 500 by 300 graph. This is where the 12
        // comes from in the coordinate sums of the tests.
        overlay.setSize (524, 324);
        overlay.addListener (&listener);
        dispatchPendingMessages();
    }

    // Dereferences without a check, so the index must belong to an existing handle. The reference
    // should not be kept across anything that rebuilds the handles.
    FilterDragOverlay::FilterDragComponent& handle (int index) { return *overlay.getDragComponent (index); }

    // Attributes of all bands lie in one flat list, so parameter p of a band is at band *
    // numBandParameters + p. For band 0 that is p itself, and the tests therefore pass the bare
    // parameter to setAttribute.
    float attribute (int band, CurveEq::BandParameter p) { return eq.getAttribute (band * CurveEq::numBandParameters + p); }

    // A press on the handle's centre, a drag by the offset and the release.
    void dragHandle (int index, juce::Point<float> offset)
    {
        auto& h = handle (index);
        const juce::Point<float> down (12.0f, 12.0f);
        h.mouseDown (graphMouseAt (h, down, down, leftButton));
        // The positions stay relative to the point of the press, even if the handle moves while it
        // is dragged.
        h.mouseDrag (graphMouseAt (h, down + offset, down, leftButton));
        // The release carries no button modifier, as the button is up by then.
        h.mouseUp (graphMouseAt (h, down + offset, down));
    }

    // Construction order matters: the equaliser needs the controller and the overlay needs the
    // equaliser. Destruction runs the other way, so the overlay goes before the equaliser it
    // shows.
    TestMainController mc;
    CurveEq eq { &mc, "eq" };
    FilterDragOverlay overlay { &eq };
    OverlayListener listener;
};
} // namespace

TEST_F (FilterOverlayTest, AHandleSitsAtItsBandsFrequencyAndGain)
{
    ASSERT_EQ (overlay.getNumDragComponents(), 1);
    EXPECT_EQ (overlay.getFilterGraph().getBounds(), juce::Rectangle<int> (12, 12, 500, 300));

    const auto centre = handle (0).getBounds().getCentre();
    EXPECT_NEAR (centre.x, 12.0f + overlay.getFilterGraph().freqToX (1000.0), 1.0f);
    // The 48 dB range spans 300 pixels with 0 dB in the middle. At 6 dB the factor is 0.5 - 0.125
    // = 0.375, so the centre lies at 12 + 112.5 = 124.5.
    EXPECT_NEAR (centre.y, 12.0f + (0.5f - 6.0f / 48.0f) * 300.0f, 1.0f);

    // Beyond the range the handle stops at the graph's edge.
    eq.setAttribute (0, 30.0f, juce::sendNotificationAsync);
    // Called directly, so the handle is up to date at once and need not wait for the asynchronous
    // notification to be delivered.
    overlay.changeListenerCallback (&eq);
    EXPECT_EQ (handle (0).getBounds().getCentreY(), 12);

    // The band's curve reaches the graph, and the timer follows later edits.
    EXPECT_NEAR (overlay.getFilterGraph().getLevel (1000.0, true), attribute (0, CurveEq::Gain), 0.5);
    // Sent without a notification, so the overlay's timer is what can bring this edit to the
    // graph.
    eq.setAttribute (0, -12.0f, juce::dontSendNotification);
    EXPECT_TRUE (pumpUntil ([&] { return std::abs (overlay.getFilterGraph().getLevel (1000.0, true) + 12.0) < 0.5; }));
}

TEST_F (FilterOverlayTest, DraggingWritesGainAndFrequencyWithinTheirRanges)
{
    struct Case
    {
        juce::Point<float> offset;
        CurveEq::BandParameter parameter;
        float expected;
    };

    // The offsets are far larger than the overlay, so each drag has to stop at a limit. The cases
    // run on the same band, one after the other, and each checks only the parameter it moved.
    const Case cases[] = {
        { { 0.0f, -1000.0f }, CurveEq::Gain, 24.0f },
        { { 0.0f, 1000.0f }, CurveEq::Gain, -24.0f },
        { { -2000.0f, 0.0f }, CurveEq::Freq, 20.0f },
        { { 2000.0f, 0.0f }, CurveEq::Freq, 20000.0f },
    };

    for (const auto& c : cases)
    {
        dragHandle (0, c.offset);
        EXPECT_NEAR (attribute (0, c.parameter), c.expected, 0.01f) << c.offset.toString();
        const float f = attribute (0, CurveEq::Freq);
        EXPECT_TRUE (f >= 20.0f && f <= 20000.0f) << f;
        // The margin is half a handle wide, so a handle whose centre is on the graph's border
        // still fits inside the overlay.
        EXPECT_TRUE (overlay.getLocalBounds().contains (handle (0).getBounds()));
    }

    // A drag to a point inside the graph writes that point's frequency and gain.
    auto& h = handle (0);
    const auto target = juce::Point<float> (112.0f, 87.0f);
    // The earlier drags left the handle in a corner, so the offset is measured from its present
    // centre to the target in overlay coordinates.
    dragHandle (0, target - h.getBounds().getCentre().toFloat());
    EXPECT_NEAR (attribute (0, CurveEq::Freq), overlay.getFrequencyForX (112.0f), 0.5f);
    // The point is (87 - 12) / 300 = a quarter of the way down, which is 24 - 12 = 12 dB.
    EXPECT_NEAR (attribute (0, CurveEq::Gain), 24.0f - 48.0f * (87.0f - 12.0f) / 300.0f, 0.01f);
}

TEST_F (FilterOverlayTest, CtrlWheelStepsQByAFactorWithinItsLimitsAndAPlainWheelLeavesIt)
{
    auto& h = handle (0);
    const auto ctrl = juce::ModifierKeys (juce::ModifierKeys::ctrlModifier);
    const auto at = graphMouseAt (h, { 12.0f, 12.0f }, { 12.0f, 12.0f }, ctrl);

    eq.setAttribute (CurveEq::Q, 1.0f, juce::dontSendNotification);
    h.mouseWheelMove (at, wheel (0.5f));
    // A step up multiplies Q by 1.3 and a step down divides by it, so one of each returns to the
    // start.
    EXPECT_NEAR (attribute (0, CurveEq::Q), 1.3f, 1.0e-5f);
    h.mouseWheelMove (at, wheel (-0.5f));
    EXPECT_NEAR (attribute (0, CurveEq::Q), 1.0f, 1.0e-5f);

    // Twenty steps would multiply Q by about 190, far beyond the upper limit of 8.
    for (int i = 0; i < 20; ++i)
        h.mouseWheelMove (at, wheel (0.5f));

    EXPECT_FLOAT_EQ (attribute (0, CurveEq::Q), 8.0f);

    // Forty steps down are more than enough to reach the lower limit from 8. The check inside the
    // loop holds the overlay's own bound of 0.1 at each step.
    for (int i = 0; i < 40; ++i)
    {
        h.mouseWheelMove (at, wheel (-0.5f));
        EXPECT_GE (attribute (0, CurveEq::Q), 0.1f);
    }

    // The equaliser's own floor lies above the overlay's.
    EXPECT_NEAR (attribute (0, CurveEq::Q), 0.3f, 1.0e-5f);

    eq.setAttribute (CurveEq::Q, 2.0f, juce::dontSendNotification);
    h.mouseWheelMove (graphMouseAt (h, { 12.0f, 12.0f }, { 12.0f, 12.0f }), wheel (0.5f));
    EXPECT_FLOAT_EQ (attribute (0, CurveEq::Q), 2.0f);

    // With this option the same event without Ctrl changes Q: 2.0 * 1.3 = 2.6.
    overlay.setAllowWheelWithoutModifier (true);
    h.mouseWheelMove (graphMouseAt (h, { 12.0f, 12.0f }, { 12.0f, 12.0f }), wheel (0.5f));
    EXPECT_NEAR (attribute (0, CurveEq::Q), 2.6f, 1.0e-5f);
}

TEST_F (FilterOverlayTest, APlainClickAddsAPeakBandUnderTheMouseAndTheTooltipNamesIt)
{
    // The point of 1 kHz and 6 dB in overlay coordinates, including the 12 pixel margin. The small
    // nudge keeps float rounding from landing just below 1000 Hz.
    const float x = 12.0f + overlay.getFilterGraph().freqToX (1000.0) + 0.01f, y = 12.0f + (0.5f - 6.0f / 48.0f) * 300.0f;

    overlay.mouseMove (graphMouseAt (overlay, { x, y }, { x, y }));
    EXPECT_EQ (overlay.getTooltip(), "6.0 dB / 1000 Hz");

    const juce::Point<float> click (300.0f, 60.0f);
    overlay.mouseDown (graphMouseAt (overlay, click, click, leftButton));
    // The band's handle is created by the posted change message, so the overlay is compared after
    // the queue has run.
    dispatchPendingMessages();

    ASSERT_EQ (eq.getNumFilterBands(), 2);
    EXPECT_EQ (overlay.getNumDragComponents(), 2);
    EXPECT_EQ (attribute (1, CurveEq::Type), (float) CurveEq::Peak);
    EXPECT_NEAR (attribute (1, CurveEq::Freq), overlay.getFilterGraph().xToFreq (300.0f - 12.0f), 0.5f);
    // The click is (60 - 12) / 300 = 0.16 of the way down, which gives 24 - 7.68 = 16.32 dB.
    EXPECT_NEAR (attribute (1, CurveEq::Gain), 24.0f - 48.0f * (60.0f - 12.0f) / 300.0f, 0.01f);
    EXPECT_EQ (overlay.getFilterGraph().getNumFilters(), 2);
}

TEST_F (FilterOverlayTest, TheMenusOfferTheirItemsWithTicksAndIcons)
{
    juce::PopupMenu background;
    // The index -1 asks for the background menu; an index from 0 upwards asks for the menu of that
    // band.
    overlay.fillPopupMenu (background, -1);
    EXPECT_EQ (entriesOf (background), (std::vector<MenuEntry> { { 1, "Delete all bands", false, false, false, false },
                                                                 { 2, "Enable Spectrum Analyser", false, false, false, false },
                                                                 { 3, "Cancel", false, false, false, false } }));

    eq.enableSpectrumAnalyser (true);
    juce::PopupMenu analysing;
    overlay.fillPopupMenu (analysing, -1);
    EXPECT_TRUE (entriesOf (analysing)[1].ticked);

    juce::PopupMenu band;
    overlay.fillPopupMenu (band, 0);
    // The type entries have the ids 8000 plus the type number, so the ticked Peak entry is 8004.
    // Both ticks reflect the band as it is: enabled and of the type a new band gets.
    EXPECT_EQ (entriesOf (band), (std::vector<MenuEntry> {
                                     { 9000, "Delete Band", false, false, false, false },
                                     { 10000, "Enable Band", true, false, false, false },
                                     { 0, "", false, true, false, false },
                                     { 0, "Select Type", false, false, true, false },
                                     { 8000, "Low Pass", false, false, false, true },
                                     { 8001, "High Pass", false, false, false, true },
                                     { 8002, "Low Shelf", false, false, false, true },
                                     { 8003, "High Shelf", false, false, false, true },
                                     { 8004, "Peak", true, false, false, true },
                                     { 0, "", false, true, false, false },
                                     { 3, "Cancel", false, false, false, false },
                                 }));

    // The icons are the factory's, one distinct outline per type.
    FilterDragOverlay::Factory factory;
    EXPECT_EQ (factory.getId(), "FilterIcons");
    std::set<juce::String> outlines;

    for (int t = 0; t < 5; ++t)
    {
        const auto p = factory.createPath (FilterDragOverlay::Factory::getIdForType (t));
        EXPECT_FALSE (p.isEmpty()) << t;
        // The outlines are compared as text in a set, so two types sharing one icon would make it
        // smaller than five.
        outlines.insert (p.toString());
    }

    EXPECT_EQ (outlines.size(), 5u);
    EXPECT_EQ (factory.getIds(), juce::StringArray ({ "low-pass", "high-pass", "low-shelf", "high-shelf", "peak" }));
    EXPECT_TRUE (factory.createPath ("notch").isEmpty());
}

TEST_F (FilterOverlayTest, MenuActionsEditTheBandsAndTheAnalyser)
{
    // The ids are written as numbers, the same ones the menu test lists, so a renumbered entry
    // breaks both tests.
    overlay.popupMenuAction (10000, 0);
    EXPECT_EQ (attribute (0, CurveEq::Enabled), 0.0f);
    // The attribute changes at once, but the graph's copy of the enabled flag is refreshed by the
    // posted message.
    dispatchPendingMessages();
    EXPECT_FALSE (overlay.getFilterGraph().getFilter (0)->enabled);
    overlay.popupMenuAction (10000, 0);
    EXPECT_EQ (attribute (0, CurveEq::Enabled), 1.0f);

    overlay.popupMenuAction (8002, 0);
    EXPECT_EQ (attribute (0, CurveEq::Type), 2.0f);

    // Cancel, a dismissal and an unknown result change nothing.
    for (int result : { 0, 3, 8005, 7999 })
        overlay.popupMenuAction (result, 0);

    // The results tried above include 7999 and 8005, one step outside the five type ids on either
    // side, so a missing range check would show as a changed type.
    EXPECT_EQ (attribute (0, CurveEq::Type), 2.0f);
    EXPECT_EQ (attribute (0, CurveEq::Enabled), 1.0f);

    overlay.popupMenuAction (2, -1);
    // The analyser is off when its buffer size is 0; the same menu entry toggles between the two
    // states.
    EXPECT_EQ (eq.getFFTBuffer().getRequestedSize(), 16384);
    overlay.popupMenuAction (2, -1);
    EXPECT_EQ (eq.getFFTBuffer().getRequestedSize(), 0);

    eq.addBand (200.0, 0.0);
    eq.addBand (5000.0, -3.0);
    // Removes all three bands at once, the one from SetUp and the two added here.
    overlay.popupMenuAction (1, -1);
    EXPECT_EQ (eq.getNumFilterBands(), 0);
    dispatchPendingMessages();
    EXPECT_EQ (overlay.getNumDragComponents(), 0);
}

TEST_F (FilterOverlayTest, DeletingABandWaitsForTheMessageLoopAndTellsTheListeners)
{
    eq.addBand (5000.0, -3.0);
    dispatchPendingMessages();
    ASSERT_EQ (overlay.getNumDragComponents(), 2);

    // The menu action only posts the deletion. Until the queue runs, neither the bands nor the
    // listeners see any change.
    overlay.popupMenuAction (9000, 0);
    EXPECT_EQ (eq.getNumFilterBands(), 2) << "the menu closes first";
    EXPECT_TRUE (listener.removed.empty());

    dispatchPendingMessages();
    ASSERT_EQ (eq.getNumFilterBands(), 1);
    // The 1 kHz band is gone and the 5 kHz band has moved up to index 0, so an index held across a
    // deletion can mean another band.
    EXPECT_NEAR (attribute (0, CurveEq::Freq), 5000.0f, 0.01f);
    EXPECT_EQ (listener.removed, std::vector<int> { 0 });
    EXPECT_TRUE (listener.removedOnMessageThread);
    EXPECT_EQ (overlay.getNumDragComponents(), 1);

    // The last band goes too: an empty list, and the listeners still hear its index.
    overlay.popupMenuAction (9000, 0);
    dispatchPendingMessages();
    EXPECT_EQ (eq.getNumFilterBands(), 0);
    // Both removals report index 0: the second band had moved into the first place before it was
    // deleted.
    EXPECT_EQ (listener.removed, (std::vector<int> { 0, 0 }));
}

TEST_F (FilterOverlayTest, SelectingAHandleTellsTheLiveListenersAndOutlinesIt)
{
    OverlayListener gone;
    // Allocated by hand so that it can be deleted while still registered. The overlay must drop
    // such a listener by itself instead of calling it.
    auto* second = new OverlayListener();
    overlay.addListener (second);
    overlay.addListener (&gone);
    overlay.removeListener (&gone);
    delete second;

    auto& h = handle (0);
    const juce::Point<float> centre (12.0f, 12.0f);
    h.mouseDown (graphMouseAt (h, centre, centre, leftButton));
    // The selection lasts only while the button is held: the press sets it and the release below
    // clears it again.
    EXPECT_TRUE (h.isSelected());
    EXPECT_EQ (overlay.getSelectedIndex(), 0);
    h.mouseUp (graphMouseAt (h, centre, centre));
    EXPECT_FALSE (h.isSelected());
    EXPECT_EQ (overlay.getSelectedIndex(), -1);

    overlay.selectDragger (0);
    overlay.selectDragger (-1);
    // One entry comes from the press and one from selectDragger (0). Clearing the selection, by
    // the release or with -1, is not reported.
    EXPECT_EQ (listener.selected, (std::vector<int> { 0, 0 }));
    EXPECT_TRUE (gone.selected.empty());

    // The outline in the handle colour: 2 px selected, 1 px otherwise, faint for a disabled band.
    const auto alphaAt = [&] (int x, int y) { return render (h).getPixelAt (x, y).getAlpha(); };
    // The outline starts 6 pixels inside the handle. Pixel (6, 6) is covered by either width,
    // while (7, 7) is covered only by the 2 pixel one.
    EXPECT_EQ (alphaAt (6, 6), 255);
    EXPECT_NEAR (alphaAt (7, 7), 77, 2) << "the fill at alpha 0.3";
    overlay.selectDragger (0);
    EXPECT_EQ (alphaAt (7, 7), 255);

    eq.setAttribute (CurveEq::Enabled, 0.0f, juce::dontSendNotification);
    // Two layers of alpha 0.3 add up to 1 - 0.7 * 0.7 = 0.51, and 0.51 * 255 is about 130. The
    // handle reads the enabled flag when it paints, so no message has to be dispatched.
    EXPECT_NEAR (alphaAt (6, 6), 130, 2) << "alpha 0.3 over the fill";
}

TEST_F (FilterOverlayTest, TheEqualiserRefusesBandsBeyondItsLimitAndTheOverlayKeepsOneHandlePerBand)
{
    // SetUp has already added one band, so these 512 calls would make 513; the last one has to be
    // refused.
    for (int i = 1; i < 513; ++i)
        eq.addBand (100.0 + i, 0.0);

    dispatchPendingMessages();
    EXPECT_EQ (eq.getNumFilterBands(), 512);
    EXPECT_EQ (overlay.getNumDragComponents(), 512);
    EXPECT_EQ (overlay.getFilterGraph().getNumFilters(), 512);

    const juce::Point<float> click (300.0f, 60.0f);
    // A click goes through the overlay's own way of adding a band and must meet the same limit.
    overlay.mouseDown (graphMouseAt (overlay, click, click, leftButton));
    dispatchPendingMessages();
    EXPECT_EQ (eq.getNumFilterBands(), 512);
    EXPECT_EQ (overlay.getNumDragComponents(), 512);
}

TEST_F (FilterOverlayTest, RightClicksShowTheMenusAndADismissalChangesNothing)
{
    VELMORA_SKIP_WITHOUT_DISPLAY();

    // The overlay is put into a real window here, because the menus are really opened.
    juce::Component window;
    window.setBounds (100, 100, 524, 324);
    window.addToDesktop (0);
    window.setVisible (true);
    window.addAndMakeVisible (overlay);

    const auto right = juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier);
    auto& h = handle (0);
    h.mouseDown (graphMouseAt (h, { 12.0f, 12.0f }, { 12.0f, 12.0f }, right));
    EXPECT_FALSE (h.isSelected());
    // Returns true only if a menu was open, so it serves as the check as well as the clean-up.
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus()) << "the band menu was open";

    const juce::Point<float> click (300.0f, 60.0f);
    // Ctrl with the left button counts as a request for the menu, so this press must not add a
    // band as a plain click would.
    overlay.mouseDown (graphMouseAt (overlay, click, click, juce::ModifierKeys (juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::leftButtonModifier)));
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus()) << "the background menu was open";

    // Gives the menus time to report their dismissal before the band is checked for changes.
    pumpFor (50);
    EXPECT_EQ (eq.getNumFilterBands(), 1);
    EXPECT_EQ (attribute (0, CurveEq::Enabled), 1.0f);
    // The overlay belongs to the fixture and outlives the window, so it is detached first.
    window.removeChildComponent (&overlay);
}

TEST_F (FilterOverlayTest, TheBackgroundIsTheWidgetGradientOrThePlainColourAndTheSpectrumShowsOnlyWhileOn)
{
    // Switches the overlay to the plain background for good, so the gradient image has to be taken
    // before the first call.
    const auto plainImage = [&] {
        overlay.setUsePlainBackground (true);
        overlay.setColour (FilterDragOverlay::bgColour, juce::Colours::red);
        return render (overlay);
    };

    const auto gradient = render (overlay);
    // The pixel lies in the 12 pixel margin beside the graph, where only the overlay's background
    // is drawn.
    EXPECT_NE (gradient.getPixelAt (3, 160), juce::Colour (juce::Colours::red));
    EXPECT_EQ (gradient.getPixelAt (3, 160).getAlpha(), 255);
    EXPECT_EQ (plainImage().getPixelAt (3, 160), juce::Colour (juce::Colours::red));

    auto& fft = overlay.getFFTDisplay();
    EXPECT_EQ (fft.getBounds(), overlay.getFilterGraph().getBounds());
    // Both flags start as true, so a false below must come from the component itself.
    bool clicks = true, childClicks = true;
    fft.getInterceptsMouseClicks (clicks, childClicks);
    EXPECT_FALSE (clicks) << "the overlay takes the mouse";

    const auto isBlank = [] (const juce::Image& image) {
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y).getAlpha() != 0)
                    return false;
        return true;
    };

    EXPECT_TRUE (isBlank (render (fft)));
    eq.enableSpectrumAnalyser (true);
    EXPECT_FALSE (isBlank (render (fft)));
    // Bypassing hides the spectrum although the analyser is still switched on.
    eq.setBypassed (true);
    EXPECT_TRUE (isBlank (render (fft)));
}

TEST_F (FilterOverlayTest, AListenerThatLeavesOrJoinsWhileBeingToldLeavesTheOthersToldOnce)
{
    // Records like its base and then changes the listener list from inside the callback, for both
    // kinds of event.
    struct Restless : public OverlayListener
    {
        void bandSelected (int index) override
        {
            OverlayListener::bandSelected (index);
            act();
        }

        void bandRemoved (int index) override
        {
            OverlayListener::bandRemoved (index);
            act();
        }

        void act()
        {
            if (leave)
                overlay->removeListener (this);

            for (auto* l : joiners)
                overlay->addListener (l);
        }

        FilterDragOverlay* overlay = nullptr;
        bool leave = false;
        std::vector<OverlayListener*> joiners;
    };

    // Enough joiners that the list grows while it is being walked.
    std::vector<std::unique_ptr<OverlayListener>> late (32);
    Restless leaving, joining, other;
    leaving.overlay = joining.overlay = &overlay;
    leaving.leave = true;

    for (auto& l : late)
        l = std::make_unique<OverlayListener>();

    // The leaving listener first, then the joining one with a fresh batch of joiners.
    const auto listen = [&] (size_t firstJoiner) {
        // Everything is taken off first, so that the order of registration is the same for both
        // rounds. The leaving listener removed itself in the first round and has to be added
        // again.
        for (auto* l : std::vector<OverlayListener*> { &listener, &leaving, &joining, &other })
            overlay.removeListener (l);

        for (auto& l : late)
            overlay.removeListener (l.get());

        overlay.addListener (&leaving);
        overlay.addListener (&joining);
        overlay.addListener (&other);
        joining.joiners.clear();

        for (size_t i = firstJoiner; i < firstJoiner + 16; ++i)
            joining.joiners.push_back (late[i].get());
    };

    // The first round uses joiners 0 to 15 for a selection, the second uses 16 to 31 for a
    // removal. Each round thus adds listeners that are really new to the list.
    listen (0);
    overlay.selectDragger (0);
    // One entry in each record means that nobody was skipped when the list shrank and nobody was
    // told twice when it grew. Whether a joiner hears the current event is left open.
    EXPECT_EQ (leaving.selected, std::vector<int> { 0 });
    EXPECT_EQ (joining.selected, std::vector<int> { 0 });
    EXPECT_EQ (other.selected, std::vector<int> { 0 });

    listen (16);
    overlay.popupMenuAction (FilterDragOverlay::deleteBand, 0);
    dispatchPendingMessages();
    EXPECT_EQ (leaving.removed, std::vector<int> { 0 });
    EXPECT_EQ (joining.removed, std::vector<int> { 0 });
    EXPECT_EQ (other.removed, std::vector<int> { 0 });
}

TEST_F (FilterOverlayTest, ANarrowOverlayNeverAddsABandWithoutAFrequencyNorShowsANegativeOne)
{
    // Graphs of 0, 5 (no axis), 6 and 16 pixels: the axis spans a pixel or none.
    for (int width : { 24, 29, 30, 40 })
    {
        overlay.setSize (width, 100);
        // The frequency axis is 5 pixels shorter than the graph, so it needs a width of at least
        // 6.
        const bool hasAxis = overlay.getFilterGraph().getWidth() > 5;

        // Includes both outer edges of the overlay, which lie in the margin and therefore outside
        // the graph.
        for (float x : { 0.0f, 14.5f, 20.0f, (float) width })
        {
            // Cleared before each hover, so a text left over from the previous position cannot
            // pass for a new one.
            overlay.setTooltip ({});
            overlay.mouseMove (graphMouseAt (overlay, { x, 50.0f }, { x, 50.0f }));
            const auto tip = overlay.getTooltip();
            EXPECT_EQ (tip.isEmpty(), ! hasAxis) << width << " " << x << ": " << tip;
            EXPECT_FALSE (tip.contains ("/ -")) << width << " " << x << ": " << tip;

            const int before = eq.getNumFilterBands();
            overlay.mouseDown (graphMouseAt (overlay, { x, 50.0f }, { x, 50.0f }, leftButton));
            // The equaliser's count is right immediately after the press; only the overlay's
            // handles would have to wait for a message.
            EXPECT_EQ (eq.getNumFilterBands(), before + (hasAxis ? 1 : 0)) << width << " " << x;
        }
    }

    // Presses in the margin added bands too, so their frequencies must have been limited to the
    // ends of the range.
    for (int b = 0; b < eq.getNumFilterBands(); ++b)
    {
        const float f = attribute (b, CurveEq::Freq);
        EXPECT_TRUE (f >= 20.0f && f <= 20000.0f) << b << ": " << f;
    }
}

TEST_F (FilterOverlayTest, ASilencedPeakBandDrawsItsDeepCutAndLeavesTheRestOfTheCurve)
{
    eq.setAttribute (CurveEq::Gain, -100.0f, juce::dontSendNotification);
    // Called by hand to bring the silent edit into the graph without waiting for the timer.
    overlay.timerCallback();

    const double q = attribute (0, CurveEq::Q);
    // The reference filter gets the linear factor for -100 dB, 10 ^ (-100 / 20) = 1.0e-5.
    const auto cut = juce::dsp::IIR::Coefficients<double>::makePeakFilter (44100.0, 1000.0, q, 1.0e-5);

    // The cut is deepest at 1 kHz; the two outer frequencies show that the rest of the curve is
    // still computed correctly.
    for (double f : { 20.0, 1000.0, 15000.0 })
    {
        const double level = overlay.getFilterGraph().getLevel (f, true);
        EXPECT_NEAR (level, 20.0 * std::log10 (cut->getMagnitudeForFrequency (f, 44100.0)), 0.1) << f;
    }
}

// The audio callback filters blocks while this thread adds, deletes, drags, toggles and paints.
// Afterwards the overlay, the graph and the equaliser have to agree on the number of bands.
TEST_F (FilterOverlayTest, EditingBandsAndTheAnalyserWhileTheAudioThreadRendersIsSafe)
{
    eq.prepareToPlay (48000.0, 256);
    // Both values are written by the audio thread and read here, hence atomics.
    std::atomic<int64_t> allocations { 0 };
    std::atomic<bool> finite { true };

    auto options = SimulatedAudioThread::locked();
    options.blockIntervalMs = 1;

    {
        SimulatedAudioThread audio (
            mc, [&] {
                // The block is allocated before the guard is created, so only the work inside the
                // guarded part is counted. The two impulses give the filters something to process.
                juce::AudioSampleBuffer block (2, 256);
                block.clear();
                block.setSample (0, 0, 1.0f);
                block.setSample (1, 100, -1.0f);

                AllocationGuard guard;
                eq.applyEffect (block, 0, 256);
                // Waiting for a lock is counted together with allocations, as either could hold up
                // the audio thread.
                allocations += guard.getNumAllocations() + guard.getNumLockWaits();

                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < 256; ++i)
                        if (! std::isfinite (block.getSample (c, i)))
                            finite = false;
            },
            options);

        for (int i = 0; i < 300; ++i)
        {
            // The multipliers 37 and 53 have no factor in common with 500 and 300, so the points
            // spread over the whole graph and are the same on each run.
            const float x = 12.0f + (float) ((i * 37) % 500), y = 12.0f + (float) ((i * 53) % 300);

            if (i % 3 == 0)
                overlay.mouseDown (graphMouseAt (overlay, { x, y }, { x, y }, leftButton));

            if (i % 7 == 0 && eq.getNumFilterBands() > 0)
                overlay.popupMenuAction (FilterDragOverlay::deleteBand, i % eq.getNumFilterBands());

            if (i % 11 == 0)
                overlay.popupMenuAction (FilterDragOverlay::toggleSpectrumAnalyser, -1);

            if (i % 29 == 0)
                overlay.popupMenuAction (FilterDragOverlay::deleteAllBands, -1);

            // The number of handles can lag behind the number of bands, so this check asks the
            // overlay and not the equaliser.
            if (i % 5 == 0 && overlay.getNumDragComponents() > 0)
                dragHandle (0, { (float) (i % 40) - 20.0f, (float) (i % 30) - 15.0f });

            overlay.timerCallback();
            juce::Image image (juce::Image::ARGB, overlay.getWidth(), overlay.getHeight(), true);
            juce::Graphics g (image);
            overlay.paintEntireComponent (g, false);

            // Messages are left to pile up for several rounds, so deletions are carried out after
            // later edits have already changed the bands they were meant for.
            if (i % 4 == 0)
                dispatchPendingMessages();
        }

        // Lets five more blocks render after the last edit. The end of the scope then destroys the
        // simulated thread before the results are read.
        audio.waitForBlocks (audio.getNumBlocks() + 5);
    }

    dispatchPendingMessages();
    EXPECT_EQ (overlay.getNumDragComponents(), eq.getNumFilterBands());
    EXPECT_EQ (overlay.getFilterGraph().getNumFilters(), eq.getNumFilterBands());
    EXPECT_TRUE (finite.load());

    // On a platform where the guard cannot count, a zero would prove nothing.
    if (AllocationGuard::isSupported())
    {
        EXPECT_EQ (allocations.load(), 0);
    }
}

TEST_F (FilterOverlayTest, TheGraphIsRedrawnForEditsAndTheSpectrumButNotWhileNothingChanges)
{
    VELMORA_SKIP_WITHOUT_DISPLAY();

    // Painted whenever the part of the graph it covers is.
    struct PaintCounter : public juce::Component
    {
        void paint (juce::Graphics&) override { ++paints; }
        std::atomic<int> paints { 0 };
    };

    juce::Component window;
    window.setBounds (100, 100, 524, 324);
    window.addToDesktop (0);
    window.setVisible (true);
    window.addAndMakeVisible (overlay);

    PaintCounter counter;
    // The counter covers the graph only to observe repaints and lets the mouse through.
    counter.setInterceptsMouseClicks (false, false);
    counter.setBounds (0, 0, 500, 300);
    overlay.getFilterGraph().addAndMakeVisible (counter);

    // Resets the counter first, so each call measures its own time span.
    const auto paintsWithin = [&] (int ms) {
        counter.paints = 0;
        pumpFor (ms);
        return counter.paints.load();
    };

    // A busy machine delivers the window's first exposures and an edit's repaint late: wait
    // for a quiet spell first. A graph redrawn on every timer tick never gets one, and paints
    // twenty times a second where an idle one may see a stray exposure.
    const auto settle = [&] {
        // Gives up after 25 spells of 200 ms, about five seconds, so a graph that never goes quiet
        // fails the next check instead of hanging the test.
        for (int i = 0; i < 25 && paintsWithin (200) > 0; ++i)
        {
        }
    };

    settle();
    EXPECT_LE (paintsWithin (1000), 2) << "idle";

    const auto paintsSoon = [&] {
        counter.paints = 0;
        return pumpUntil ([&] { return counter.paints.load() > 0; }, 5000);
    };

    // No notification is sent, so the repaint shows that the overlay noticed the new value by
    // itself.
    eq.setAttribute (CurveEq::Gain, -6.0f, juce::dontSendNotification);
    EXPECT_TRUE (paintsSoon()) << "an edit";
    settle();
    EXPECT_LE (paintsWithin (1000), 2) << "idle after the edit";

    eq.enableSpectrumAnalyser (true);
    EXPECT_TRUE (paintsSoon()) << "the spectrum";
    // More than one paint within a second shows that the spectrum keeps refreshing and was not
    // just drawn once when switched on.
    EXPECT_GT (paintsWithin (1000), 1) << "the spectrum keeps the graph drawn";

    eq.enableSpectrumAnalyser (false);
    settle();
    EXPECT_LE (paintsWithin (1000), 2) << "idle with the spectrum off";

    // The counter is a local variable and the graph belongs to the fixture, so the child is
    // detached before it is destroyed.
    overlay.getFilterGraph().removeChildComponent (&counter);
    window.removeChildComponent (&overlay);
}

TEST_F (FilterOverlayTest, ADeletionThatFindsItsBandGoneWhenItsTurnComesTellsNoListener)
{
    eq.addBand (5000.0, -3.0);
    dispatchPendingMessages();

    // Band 1 goes before its turn; the second request for band 0 finds none.
    overlay.popupMenuAction (FilterDragOverlay::deleteBand, 1);
    overlay.popupMenuAction (FilterDragOverlay::deleteBand, 0);
    overlay.popupMenuAction (FilterDragOverlay::deleteBand, 0);
    // Takes band 1 away while three deletions are waiting. The one for index 1 then finds a single
    // band left, the first one for index 0 deletes it and the second finds an empty list.
    eq.removeBand (1);
    dispatchPendingMessages();
    EXPECT_EQ (eq.getNumFilterBands(), 0);
    EXPECT_EQ (listener.removed, std::vector<int> { 0 });

    // The equaliser itself is gone.
    auto doomed = std::make_unique<CurveEq> (&mc, "doomed");
    doomed->addBand (1000.0, 0.0);
    FilterDragOverlay other (doomed.get());
    OverlayListener told;
    other.addListener (&told);
    other.popupMenuAction (FilterDragOverlay::deleteBand, 0);
    // The overlay outlives its equaliser here and a deletion is still queued. When its turn comes,
    // it must notice that the object is gone.
    doomed.reset();
    dispatchPendingMessages();
    EXPECT_TRUE (told.removed.empty());
}

TEST_F (FilterOverlayTest, AListenerThatReplacesTheBandsWhenAHandleIsPressedLeavesTheOverlayWhole)
{
    // A preset with three bands, loaded at once from the selection callback.
    CurveEq source (&mc, "source");

    for (double f : { 100.0, 1000.0, 10000.0 })
        source.addBand (f, 3.0);

    // Replaces all bands from inside the selection callback, while the pressed handle's mouse code
    // is still running.
    struct Loader : public OverlayListener
    {
        void bandSelected (int index) override
        {
            OverlayListener::bandSelected (index);
            target->restoreFromValueTree (preset);
        }

        CurveEq* target = nullptr;
        juce::ValueTree preset;
    } loader;

    loader.target = &eq;
    // The preset is exported before the press, so the callback has only to restore it.
    loader.preset = source.exportAsValueTree();
    overlay.addListener (&loader);

    auto& h = handle (0);
    // The handle may be replaced during this call, so h is not used after it; the loop below asks
    // the overlay for its handles again.
    h.mouseDown (graphMouseAt (h, { 12.0f, 12.0f }, { 12.0f, 12.0f }, leftButton));
    EXPECT_EQ (loader.selected, std::vector<int> { 0 });
    // Checked without dispatching messages: the three new handles are in place as soon as the
    // press returns.
    EXPECT_EQ (overlay.getNumDragComponents(), 3);

    // The press began on a handle of the old set, so none of the new ones may believe it is being
    // dragged.
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE (overlay.getDragComponent (i)->isDragged()) << i;
}
