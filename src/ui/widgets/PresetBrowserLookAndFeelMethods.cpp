/*
 * Paints the parts of the preset browser from four colours and a font that are public members, so
 * changing them restyles the methods that read them. The draw methods are virtual and independent
 * of each other: each sets the colours and fonts it needs on g and keeps no state between calls.
 * The icons come from static functions that return plain paths, which the drawing code fits into
 * place and fills in the colour of the moment.
 */
#include "ui/widgets/PresetBrowserLookAndFeelMethods.h"

namespace tovel
{

namespace
{
// A magnifying glass, handle to the upper left (drawn turned by half a turn, so the handle
// points to the lower right), 100 x 100, even-odd filled.
// clang-format off
const unsigned char magnifyingGlass[] = {
    122, 109, 0, 0, 112, 66, 0, 0, 192, 65, 98, 182, 195, 159, 66, 0, 0, 192, 65, 0, 0, 192, 66, 147, 120, 32, 66, 0,
    0, 192, 66, 0, 0, 112, 66, 98, 0, 0, 192, 66, 182, 195, 159, 66, 182, 195, 159, 66, 0, 0, 192, 66, 0, 0, 112, 66,
    0, 0, 192, 66, 98, 147, 120, 32, 66, 0, 0, 192, 66, 0, 0, 192, 65, 182, 195, 159, 66, 0, 0, 192, 65, 0, 0, 112,
    66, 98, 0, 0, 192, 65, 147, 120, 32, 66, 147, 120, 32, 66, 0, 0, 192, 65, 0, 0, 112, 66, 0, 0, 192, 65, 99, 109,
    0, 0, 112, 66, 0, 0, 8, 66, 98, 4, 184, 148, 66, 0, 0, 8, 66, 0, 0, 172, 66, 249, 143, 54, 66, 0, 0, 172,
    66, 0, 0, 112, 66, 98, 0, 0, 172, 66, 4, 184, 148, 66, 4, 184, 148, 66, 0, 0, 172, 66, 0, 0, 112, 66, 0, 0,
    172, 66, 98, 249, 143, 54, 66, 0, 0, 172, 66, 0, 0, 8, 66, 4, 184, 148, 66, 0, 0, 8, 66, 0, 0, 112, 66, 98,
    0, 0, 8, 66, 249, 143, 54, 66, 249, 143, 54, 66, 0, 0, 8, 66, 0, 0, 112, 66, 0, 0, 8, 66, 99, 109, 0, 0,
    240, 65, 0, 0, 24, 66, 108, 0, 0, 24, 66, 0, 0, 240, 65, 108, 0, 0, 32, 65, 0, 0, 0, 64, 108, 0, 0, 0,
    64, 0, 0, 32, 65, 99, 101,
};
// clang-format on
} // namespace

juce::Path PresetBrowserLookAndFeelMethods::createStarPath (bool filled)
{
    juce::Path star;
    // Inner radius 20, outer radius 50, first point straight up. The top lies at y 2 and the two
    // lowest points at about 92, hence a centre slightly below 50.
    star.addStar ({ 50.0f, 52.0f }, 5, 20.0f, 50.0f, 0.0f);

    if (filled)
        return star;

    juce::Path outline;
    // The stroke is turned into a path of its own, so a caller fills the outlined star exactly as
    // it fills the solid one. The 8 wide line lies half outside the star's edge.
    juce::PathStrokeType (8.0f, juce::PathStrokeType::curved).createStrokedPath (outline, star);
    return outline;
}

juce::Path PresetBrowserLookAndFeelMethods::createClosePath()
{
    juce::Path cross;
    cross.addLineSegment ({ 10.0f, 10.0f, 90.0f, 90.0f }, 14.0f);
    cross.addLineSegment ({ 90.0f, 10.0f, 10.0f, 90.0f }, 14.0f);
    // With even-odd filling, the square where the two bars cross would be a hole.
    cross.setUsingNonZeroWinding (true);
    return cross;
}

void PresetBrowserLookAndFeelMethods::drawPresetBrowserBackground (juce::Graphics& g, juce::Component* browser)
{
    if (browser == nullptr || backgroundColour.getAlpha() == 0)
        return;

    // The browser only supplies the gradient's length; fillAll then covers the whole clip region
    // of g.
    const auto height = (float) browser->getHeight();
    g.setGradientFill (juce::ColourGradient (backgroundColour.withMultipliedBrightness (1.2f), 0.0f, 0.0f, backgroundColour, 0.0f, height, false));
    g.fillAll();
}

void PresetBrowserLookAndFeelMethods::drawPresetBrowserColumnBackground (juce::Graphics& g, juce::Rectangle<int> listArea,
                                                                         const juce::String& emptyText)
{
    g.setColour (highlightColour.withAlpha (0.1f));
    g.drawRoundedRectangle (listArea.toFloat(), 2.0f, 2.0f);

    if (emptyText.isNotEmpty())
    {
        g.setFont (font);
        g.setColour (textColour.withAlpha (0.3f));
        g.drawText (emptyText, 0, 0, listArea.getWidth(), listArea.getHeight(), juce::Justification::centred, true);
    }
}

void PresetBrowserLookAndFeelMethods::drawPresetBrowserTag (juce::Graphics& g, bool blinking, bool active, bool selected,
                                                            const juce::String& name, juce::Rectangle<int> position)
{
    // The inset of 1 makes room for the selection outline, which is 2 wide and so reaches 1 beyond
    // r, right up to the edge of position.
    const auto r = position.toFloat().reduced (1.0f);
    const float alpha = (active ? 0.4f : 0.1f) + (blinking ? 0.2f : 0.0f);

    g.setColour (highlightColour.withAlpha (alpha));
    g.fillRoundedRectangle (r, 2.0f);
    g.drawRoundedRectangle (r, 2.0f, 1.0f);

    // The tag list of older instruments spells it this way; the stored name stays as it is.
    const auto shownName = name == "Agressive" ? juce::String ("Aggressive") : name;
    const auto textColourOfTag = juce::Colours::white.withAlpha (selected ? 0.9f : 0.6f);

    g.setColour (textColourOfTag);
    g.setFont (font.withHeight (14.0f));
    g.drawText (shownName, r, juce::Justification::centred, true);

    // Drawn last, over the thin highlight outline, and in the white that was set for the name.
    if (selected)
        g.drawRoundedRectangle (r, 2.0f, 2.0f);
}

void PresetBrowserLookAndFeelMethods::drawPresetBrowserDialog (juce::Graphics& g, juce::Rectangle<int> area, juce::Rectangle<int> labelArea,
                                                               const juce::String& title, const juce::String& command)
{
    // The layers go from back to front: the shade, the box, the label's field and then the texts,
    // each covering what lies below it.
    g.fillAll (modalBackgroundColour);

    g.setColour (juce::Colour (0xfa212121));
    // The box is larger than the area it is given: 400 x 200 becomes 480 x 280, so g's clip region
    // has to extend 40 beyond the area on each side to show all of it.
    g.fillRoundedRectangle (area.expanded (40).toFloat(), 2.0f);

    if (! labelArea.isEmpty())
    {
        g.setColour (juce::Colour (0x228e8e8e));
        g.fillRect (labelArea);
    }

    g.setColour (juce::Colours::white.withAlpha (0.8f));
    g.setFont (font.withHeight (18.0f));
    // The title takes its height from labelArea even when that is empty and no field is drawn: a y
    // of 120 puts the title at 40 to 70.
    g.drawText (title, area.getX(), labelArea.getY() - 80, area.getWidth(), 30, juce::Justification::centredTop, true);

    g.setFont (font);
    g.drawText (command, area, juce::Justification::centredTop, true);
}

void PresetBrowserLookAndFeelMethods::drawPresetBrowserListItem (juce::Graphics& g, int columnIndex, int rowIndex, const juce::String& itemName,
                                                                 juce::Rectangle<int> position, bool rowIsSelected, bool deleteMode, bool hover)
{
    // Both are passed for the benefit of overrides; nothing here depends on them.
    juce::ignoreUnused (rowIndex, hover);

    g.setGradientFill (juce::ColourGradient (highlightColour.withAlpha (0.3f), 0.0f, 0.0f, highlightColour.withAlpha (0.2f), 0.0f,
                                             (float) position.getHeight(), false));

    if (rowIsSelected)
        g.fillRect (position);

    if (deleteMode)
    {
        // The icon's square is as wide as the row is high: a row of 200 x 28 at the origin gives
        // (172, 0, 28, 28), and the cross fits into (175, 3, 22, 22).
        const auto side = position.getHeight();
        auto cross = createClosePath();
        const auto box = juce::Rectangle<int> (position.getRight() - side, position.getY(), side, side).reduced (3).toFloat();
        cross.applyTransform (cross.getTransformToScaleToFit (box, true));
        g.setColour (juce::Colours::white.withAlpha (0.9f));
        g.fillPath (cross);
    }

    // The preset column keeps the first 36 pixels for the favourite star.
    const int x = columnIndex == 2 ? 36 : 10;

    // Set in every case, because the gradient from above is still the current fill, even for a row
    // that was not selected.
    g.setColour (textColour);
    g.setFont (font.withHeight (16.0f));
    g.drawText (itemName, x, 0, position.getWidth() - 20, position.getHeight(), juce::Justification::centredLeft, true);
}

juce::Path PresetBrowserLookAndFeelMethods::createSearchIconPath()
{
    juce::Path glass;
    glass.loadPathFromData (magnifyingGlass, sizeof (magnifyingGlass));
    // The turn is about the origin, not the glass's centre, so a point at (10, 20) lands on (-10,
    // -20) and the path ends up at negative coordinates. It has to be fitted into a rectangle
    // before it is drawn, as the search bar does.
    glass.applyTransform (juce::AffineTransform::rotation (juce::MathConstants<float>::pi));
    return glass;
}

void PresetBrowserLookAndFeelMethods::drawPresetBrowserSearchBar (juce::Graphics& g, juce::Rectangle<int> area)
{
    g.setColour (highlightColour);
    g.drawRoundedRectangle (area.toFloat().reduced (1.0f), 2.0f, 1.0f);

    auto glass = createSearchIconPath();
    // The place is fixed and does not follow area. The icon's middle is at y 14, the centre of a
    // bar 28 high that starts at 0.
    glass.scaleToFit (6.0f, 5.0f, 18.0f, 18.0f, true);
    g.fillPath (glass);
}

} // namespace tovel
