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

void PresetBrowserLookAndFeelMethods::drawPresetBrowserSearchBar (juce::Graphics& g, juce::Rectangle<int> area)
{
    g.setColour (highlightColour);
    g.drawRoundedRectangle (area.toFloat().reduced (1.0f), 2.0f, 1.0f);

    juce::Path glass;
    glass.loadPathFromData (magnifyingGlass, sizeof (magnifyingGlass));
    glass.applyTransform (juce::AffineTransform::rotation (juce::MathConstants<float>::pi));
    glass.scaleToFit (6.0f, 5.0f, 18.0f, 18.0f, true);
    g.fillPath (glass);
}

} // namespace tovel
