/*
 * Paints the curve, the points and the ruler of table editors. drawTablePath adds a frame and
 * leaves the curve to drawStandardPath, which is static so that other graphs can call it without a
 * look-and-feel object.
 */
#include "ui/widgets/TovelTableLookAndFeel.h"

namespace tovel
{

void TovelTableLookAndFeel::drawStandardPath (juce::Graphics& g, const juce::Path& path, juce::Rectangle<float> area)
{
    const auto lightGrey = juce::Colours::lightgrey;

    g.setColour (lightGrey.withAlpha (0.8f));
    g.strokePath (path, juce::PathStrokeType (1.0f));

    g.setColour (lightGrey.withAlpha (0.1f));
    g.drawRect (juce::Rectangle<float> (0.0f, 0.0f, area.getWidth(), area.getHeight()), 1.0f);

    // The gradient spans the height of the area, not of the path, so a low curve shows just the
    // fainter lower part.
    g.setGradientFill (juce::ColourGradient (juce::Colour (0x88ffffff), 0.0f, 0.0f, juce::Colour (0x11ffffff), 0.0f, area.getHeight(), false));
    g.fillPath (path);

    juce::DropShadow (juce::Colours::white.withAlpha (0.2f), 5, {}).drawForPath (g, path);
}

void TovelTableLookAndFeel::drawTablePath (juce::Graphics& g, TableEditor&, juce::Path& p, juce::Rectangle<float> area, float)
{
    g.setColour (juce::Colours::lightgrey.withAlpha (0.1f));
    g.drawRect (area, 1.0f);

    drawStandardPath (g, p, area);
}

void TovelTableLookAndFeel::drawTablePoint (juce::Graphics& g, TableEditor&, juce::Rectangle<float> area, bool isEdge, bool, bool)
{
    const float size = area.getWidth() - 6.0f;
    // A square sized by the width alone and placed from the origin: a width of 20 gives 14 x 14 at
    // (3, 3) with corners of 2.8.
    const juce::Rectangle<float> box (3.0f, 3.0f, size, size);

    g.setColour (juce::Colours::white.withAlpha (0.3f));
    g.drawRoundedRectangle (box, 0.2f * size, isEdge ? 2.0f : 1.0f);

    g.setColour (juce::Colours::white.withAlpha (0.2f));
    g.fillRoundedRectangle (box, 0.2f * size);
}

void TovelTableLookAndFeel::drawTableRuler (juce::Graphics& g, TableEditor&, juce::Rectangle<float> area, float, double rulerPosition)
{
    const auto x = (float) rulerPosition * area.getWidth();

    g.setColour (juce::Colours::lightgrey.withAlpha (0.05f));
    // The band reaches 5 px to both sides of the line: at 0.25 of a width of 200, x is 50 and the
    // band covers 45 to 55. At position 0 the left half falls away, so the width is 5.
    g.fillRect (juce::jmax (0.0f, x - 5.0f), 0.0f, rulerPosition == 0.0 ? 5.0f : 10.0f, area.getHeight());

    g.setColour (juce::Colours::white.withAlpha (0.6f));
    g.drawLine (x, 0.0f, x, area.getHeight(), 0.5f);
}

} // namespace tovel
