/*
 * Evaluates a chain of IIR filters as complex polynomials and draws their combined level as a
 * curve over a logarithmic frequency axis. Coefficients come in through setCoefficients, directly
 * or from a CurveEq's change message, and are stored per filter together with the rate they belong
 * to. Setters for the drawn state only store it and request a repaint; paint then rebuilds the
 * response path from that state, so no setter has to touch the path. The grid depends on the size
 * alone and is rebuilt in resized. The tooltip evaluates the same filters at the frequency under
 * the mouse.
 */
#include "ui/widgets/FilterGraph.h"

#include "tv_modules/effects/CurveEq.h"
#include "ui/widgets/TovelTableLookAndFeel.h"

#include <cmath>

namespace tovel
{

namespace
{
// A silent frequency (a zero of the filter) would put the curve at minus infinity.
constexpr double levelFloorDb = -100.0;
} // namespace

//==============================================================================
std::complex<double> FilterGraph::FilterInfo::getResponse (double frequency) const
{
    // Angle in radians per sample: at 44100 Hz, a frequency of 11025 Hz gives about pi / 2.
    const double w = 6.283185307179586 * 1.0000000005668856 * frequency / sampleRate;
    const std::complex<double> zInverse = std::polar (1.0, -w);

    // Both polynomials are summed with a running power of z^-1, so no step needs a pow call. A
    // default filter gives 1 / 1, which is a level of 0 dB.
    std::complex<double> num = 0.0, den = 0.0, power = 1.0;

    // Runs to the longer polynomial; the two checks inside keep the shorter one from being read
    // past its end.
    for (int k = 0; k < juce::jmax (numNumeratorCoefficients, numDenominatorCoefficients); ++k)
    {
        if (k < numNumeratorCoefficients)
            num += numerator[k] * power;

        if (k < numDenominatorCoefficients)
            den += denominator[k] * power;

        power *= zInverse;
    }

    return num / den;
}

double FilterGraph::FilterInfo::getMagnitude (double frequency) const
{
    // The gain is a linear factor applied after the absolute value, so getPhase does not see it.
    return std::abs (getResponse (frequency)) * gainFactor;
}

double FilterGraph::FilterInfo::getPhase (double frequency) const
{
    // Lies between -pi and pi for one filter; getPhaseSum adds these values without wrapping them
    // again.
    return std::arg (getResponse (frequency));
}

//==============================================================================
FilterGraph::FilterGraph (int numFilters, int type)
    : drawType (type)
{
    for (int i = 0; i < numFilters; ++i)
        addFilter();

    setColour (bgColour, juce::Colour (0xff333333));
    setColour (lineColour, juce::Colours::white);
    setColour (fillColour, juce::Colours::white.withAlpha (0.5f));
    setColour (gridColour, juce::Colours::white.withAlpha (0.2f));
    setColour (textColour, juce::Colours::white);

    setComponentID ("FilterGraph");
    // Being opaque obliges paint to cover every pixel, so bgColour has to be an opaque colour
    // while the colour IDs are in use.
    setOpaque (true);
    // Changes the size from 0 x 0 and so calls resized, which builds the first grid before
    // anything is painted.
    setSize (500, 300);
}

FilterGraph::~FilterGraph() = default;

void FilterGraph::addFilter()
{
    filters.add (new FilterInfo());
    repaint();
}

void FilterGraph::clearFilters()
{
    // Deletes the FilterInfo objects, so pointers obtained from getFilter must not be kept across
    // this call.
    filters.clear();
    repaint();
}

void FilterGraph::setCoefficients (int index, double newSampleRate, juce::IIRCoefficients coefficients)
{
    auto* f = filters[index];

    // The array returns null for an index out of range. The negated comparison also rejects NaN,
    // which a plain "<= 0" would let through.
    if (f == nullptr || ! (newSampleRate > 0.0) || ! std::isfinite (newSampleRate))
        return;

    const auto* c = coefficients.coefficients;
    // JUCE keeps five values already divided by a0, in the order b0, b1, b2, a1, a2, so the
    // leading 1 of the denominator has to be put back.
    const juce::Array<double> numerator { (double) c[0], (double) c[1], (double) c[2] };
    const juce::Array<double> denominator { 1.0, (double) c[3], (double) c[4] };

    // Stored before the early return, so the graph's rate follows the last valid call even when
    // the filter itself is unchanged.
    sampleRate = newSampleRate;

    // Followers hand over every band's coefficients many times a second; only a change redraws.
    if (f->sampleRate == newSampleRate && f->numerator == numerator && f->denominator == denominator && f->gainFactor == 1.0)
        return;

    f->sampleRate = newSampleRate;
    f->numerator = numerator;
    f->denominator = denominator;
    f->numNumeratorCoefficients = 3;
    f->numDenominatorCoefficients = 3;
    f->gainFactor = 1.0;

    repaint();
}

void FilterGraph::setFilterEnabled (int index, bool shouldBeEnabled)
{
    if (auto* f = filters[index])
    {
        f->enabled = shouldBeEnabled;
        repaint();
    }
}

void FilterGraph::setDrawType (int newDrawType)
{
    drawType = newDrawType;
    repaint();
}

void FilterGraph::setTraceType (TraceType newTraceType)
{
    // Needs no repaint: the drawn curve is the level for both trace types, and only the tooltip
    // text reads this value.
    traceType = newTraceType;
}

void FilterGraph::setShowGrid (bool shouldShowGrid)
{
    showGrid = shouldShowGrid;
    repaint();
}

void FilterGraph::setUseColourIds (bool shouldUseColourIds)
{
    useColourIds = shouldUseColourIds;
    repaint();
}

void FilterGraph::setDrawFlat (bool shouldDrawFlat)
{
    drawFlat = shouldDrawFlat;
    repaint();
}

//==============================================================================
float FilterGraph::freqToX (double frequency) const
{
    // Leaves a margin of 2.5 pixels at each side. With a width of 500, 20 Hz lands on 2.5, 200 Hz,
    // a third of the three decades, on 167.5, and 20 kHz on 497.5.
    return (float) ((getWidth() - 5) * std::log (frequency / lowFrequency) / std::log (highFrequency / lowFrequency) + 2.5);
}

double FilterGraph::xToFreq (float x) const
{
    // The margins map slightly beyond the axis: x = 0 at a width of 500 gives about 19.3 Hz.
    // Callers make sure the width is above 5.
    return lowFrequency * std::pow (highFrequency / lowFrequency, (x - 2.5) / (getWidth() - 5));
}

double FilterGraph::getLevel (double frequency, bool enabledOnly) const
{
    // Multiplying magnitudes equals adding decibels and needs one logarithm: two filters of
    // magnitude 2 give 4, about 12 dB. Without any counted filter the product stays 1, which is 0
    // dB.
    double product = 1.0;

    for (auto* f : filters)
        if (f->enabled || ! enabledOnly)
            product *= f->getMagnitude (frequency);

    const double level = 20.0 * std::log10 (product);
    return std::isfinite (level) ? juce::jmax (levelFloorDb, level) : levelFloorDb;
}

double FilterGraph::getPhaseSum (double frequency) const
{
    double sum = 0.0;

    for (auto* f : filters)
        sum += f->getPhase (frequency);

    return sum;
}

juce::String FilterGraph::getTooltipText (float x) const
{
    const double f = xToFreq (x);

    // The phase is shown as a multiple of pi: a sum of -1.571 reads as -0.50.
    if (traceType == Phase)
        return juce::String (f, 1) + "Hz, " + juce::String (getPhaseSum (f) / juce::MathConstants<double>::pi, 2) + juce::String (juce::CharPointer_UTF8 ("\xcf\x80"));

    return juce::String (f, 1) + "Hz, " + juce::String (getLevel (f, false), 1) + "dB";
}

void FilterGraph::mouseMove (const juce::MouseEvent& e)
{
    // The axis divides by width - 5: a sliver of a graph has no frequency under the mouse.
    if (drawType == 2 || filters.isEmpty() || getWidth() <= 5)
        return;

    setTooltip (getTooltipText (e.position.x));
}

void FilterGraph::changeListenerCallback (SafeChangeBroadcaster* b)
{
    auto* eq = dynamic_cast<CurveEq*> (b);

    if (eq == nullptr)
        return;

    const int numBands = eq->getNumFilterBands();

    // The filters are replaced only when the band count changes; otherwise they stay, so that
    // setCoefficients can compare the new values with the stored ones.
    if (numBands != filters.size())
    {
        filters.clear();

        for (int i = 0; i < numBands; ++i)
            filters.add (new FilterInfo());
    }

    // The equaliser computes its curves at 44.1 kHz until it is prepared.
    const double rate = eq->getSampleRate() > 0.0 ? eq->getSampleRate() : 44100.0;

    for (int i = 0; i < filters.size(); ++i)
    {
        setCoefficients (i, rate, eq->getCoefficients (i));
        // Attributes lie band after band, so the band's offset plus Enabled finds its flag; the
        // float counts as on from 0.5.
        setFilterEnabled (i, eq->getAttribute (i * CurveEq::numBandParameters + CurveEq::Enabled) >= 0.5f);
    }

    // With no bands the loop does not run, and this is the call that clears the old curve from the
    // screen.
    repaint();
}

//==============================================================================
bool FilterGraph::hasEnabledFilter() const
{
    for (auto* f : filters)
        if (f->enabled)
            return true;

    return false;
}

void FilterGraph::createFlatPath()
{
    // Appends to responsePath without clearing it; createPath has already done so.
    const float w = (float) getWidth(), h = (float) getHeight();

    if (drawType == 1)
    {
        // The ends lie 3 pixels outside the component, which keeps the ends of the stroke out of
        // view.
        responsePath.startNewSubPath (-3.0f, h / 2.0f);
        responsePath.lineTo (w + 3.0f, h / 2.0f);
        return;
    }

    const bool filled = drawType == 2;
    // The flat area of type 2 ends exactly at the bounds. The other closed types overshoot by a
    // pixel, so their outline shows only along the top edge.
    const float e = filled ? 0.0f : -1.0f, b = filled ? h : h + 1.0f, d = filled ? w : w + 1.0f;

    responsePath.startNewSubPath (e, b);
    responsePath.lineTo (e, h / 2.0f);
    responsePath.lineTo (d, h / 2.0f);
    responsePath.lineTo (d, b);
    responsePath.closeSubPath();
}

void FilterGraph::createPath()
{
    responsePath.clear();

    // A width of 5 or less would make the axis length in xToFreq zero or negative.
    if (filters.isEmpty() || drawFlat || ! hasEnabledFilter() || getWidth() <= 5)
    {
        createFlatPath();
        return;
    }

    const int width = getWidth();
    const float w = (float) width, h = (float) getHeight();
    const float lineSpacing = (h - 5.0f) / (float) (numHorizontalLines + 1);
    // Chosen so that maxDb falls on the first grid line. At a height of 300 the spacing is 36.875
    // and the scale 110.625 / 18, so +18 dB gives y = 39.375, equal to 36.875 + 2.5, and
    // neighbouring lines are 6 dB apart.
    const float scale = (h / 2.0f - lineSpacing - 2.5f) / maxDb;
    const auto yFor = [&] (double level) { return h / 2.0f - scale * (float) level; };

    if (drawType == 1)
        responsePath.startNewSubPath (-3.0f, h / 2.0f);
    else if (drawType == 2)
        responsePath.startNewSubPath (0.0f, h);
    else
    {
        responsePath.startNewSubPath (-1.0f, h + 1.0f);
        responsePath.lineTo (-1.0f, yFor (getLevel (lowFrequency, true)));
    }

    float lastY = h / 2.0f;

    // One point per pixel column, each evaluating every enabled filter, so the cost grows with
    // width times filters.
    for (int x = 0; x < width; ++x)
    {
        lastY = yFor (getLevel (xToFreq ((float) x), true));
        responsePath.lineTo ((float) x, lastY);
    }

    if (drawType == 1)
        responsePath.lineTo (w + 3.0f, h / 2.0f);
    else if (drawType == 2)
    {
        responsePath.lineTo (w, h);
        responsePath.closeSubPath();
    }
    else
    {
        // Carries the last column's level past the right edge before going down, so the closing
        // side is not visible.
        responsePath.lineTo (w + 1.0f, lastY);
        responsePath.lineTo (w + 1.0f, h + 1.0f);
        responsePath.closeSubPath();
    }
}

void FilterGraph::createGrid()
{
    gridPath.clear();
    gridLabels.clearQuick();

    const float w = (float) getWidth(), h = (float) getHeight();
    const float lineSpacing = (h - 5.0f) / (float) (numHorizontalLines + 1);
    const juce::String maxText = juce::String (maxDb, 1) + "dB";

    // The upper label's bottom edge meets the first line; the lower label starts one pixel below
    // the last line.
    gridLabels.add ({ maxText, { 6.0f, lineSpacing - 9.5f, 45.0f, 12.0f } });
    gridLabels.add ({ "-" + maxText, { 6.0f, (float) numHorizontalLines * lineSpacing + 3.5f, 45.0f, 12.0f } });

    for (int i = 1; i <= numHorizontalLines; ++i)
    {
        const float y = (float) i * lineSpacing + 2.5f;
        gridPath.startNewSubPath (0.0f, y);
        gridPath.lineTo (w, y);
    }

    if (getWidth() <= 5)
        return;

    // One line per step of the decade: 30, 40 ... 90, 100, 200 ... below the high end.
    const double firstStep = std::pow (10.0, std::floor (std::log10 (lowFrequency)));

    // From 20 Hz the first step is 10, so the lines start at 30. At 100 the step becomes 100, at
    // 1000 it becomes 1000. The small allowance keeps a power of ten whose logarithm rounds just
    // below a whole number from repeating the smaller step.
    for (double f = (1.0 + std::floor (lowFrequency / firstStep)) * firstStep; f < highFrequency;
         f += std::pow (10.0, std::floor (std::log10 (f) + 1.0e-9)))
    {
        const float x = freqToX (f);
        gridPath.startNewSubPath (x, 2.5f);
        gridPath.lineTo (x, h - 2.5f);
    }
}

void FilterGraph::resized()
{
    createGrid();
}

void FilterGraph::paint (juce::Graphics& g)
{
    // Must come before any drawing, since the setters leave the path outdated until here.
    createPath();

    const float w = (float) getWidth(), h = (float) getHeight();

    // Type 2 has its own fixed look and returns before the grid and the colour IDs matter. Its
    // frame is drawn with the gradient that is still set.
    if (drawType == 2)
    {
        g.fillAll (juce::Colour (0xff111111));
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xaaffffff), 0.0f, 0.0f, juce::Colour (0x55ffffff), 0.0f, h, false));
        g.fillPath (responsePath);
        g.drawRect (getLocalBounds(), 1);
        return;
    }

    if (useColourIds)
        g.fillAll (findColour (bgColour));
    else
    {
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff444444), 0.0f, 0.0f, juce::Colour (0xff222222), 0.0f, h, false));
        g.fillAll();
        g.setColour (juce::Colours::lightgrey.withAlpha (0.4f));
        g.drawRect (getLocalBounds(), 1);
    }

    if (showGrid)
    {
        g.setColour (juce::Colour (0x22ffffff));
        g.setFont (juce::Font ("Arial Rounded MT", 10.0f, juce::Font::plain));

        for (const auto& label : gridLabels)
            g.drawText (label.text, label.area, juce::Justification::centredLeft);

        g.strokePath (gridPath, juce::PathStrokeType (0.5f));
    }

    if (useColourIds)
    {
        g.setColour (findColour (fillColour));
        // Filling closes an open path implicitly. Type 1 starts and ends at mid height, so the
        // area between the curve and the 0 dB line is filled.
        g.fillPath (responsePath);
        g.setColour (findColour (lineColour));
        g.strokePath (responsePath, juce::PathStrokeType (1.0f));
    }
    else
        TovelTableLookAndFeel::drawStandardPath (g, responsePath, { 0.0f, 0.0f, w, h });
}

} // namespace tovel
