/*
 * Keeps one or two peak levels and draws them as a solid bar or as rows of thin segments. setPeak
 * stores a plain gain for the single-bar types but decibels for the stereo types, and paint reads
 * leftPeak and rightPeak in the unit of the current type. The caller drives the fall of the stereo
 * peaks, since no timer runs here.
 */
#include "ui/widgets/VuMeter.h"

#include <cmath>

namespace tovel
{

VuMeter::VuMeter()
{
    // Promises that paint covers the whole area. fillAll does so as long as the background colour
    // is itself opaque.
    setOpaque (true);
}

float VuMeter::toDecibels (float gain) noexcept
{
    // The logarithm of zero is minus infinity and that of a negative number is not a number, so
    // both go to the floor of -100 dB.
    if (! std::isfinite (gain) || gain <= 0.0f)
        return -100.0f;

    return juce::jmax (-100.0f, 20.0f * std::log10 (gain));
}

void VuMeter::setPeak (float left, float right)
{
    if (! std::isfinite (left))
        left = 0.0f;

    if (! std::isfinite (right))
        right = 0.0f;

    if (type == StereoHorizontal || type == StereoVertical)
    {
        // The fall is per call, not per second: a peak of -10 dB followed by a level of -20 dB
        // shows -13 dB. Calling more often makes the meter drop faster.
        leftPeak = juce::jmax (leftPeak - 3.0f, toDecibels (left));
        rightPeak = juce::jmax (rightPeak - 3.0f, toDecibels (right));
        repaint();
        return;
    }

    if (left != leftPeak)
    {
        leftPeak = juce::jmax (left, 0.0f);
        repaint();
    }
}

void VuMeter::setColours (juce::Colour background, juce::Colour outline, juce::Colour led)
{
    backgroundColour = background;
    outlineColour = outline;
    ledColour = led;
    repaint();
}

void VuMeter::paint (juce::Graphics& g)
{
    const float w = (float) getWidth();
    const float h = (float) getHeight();

    g.fillAll (backgroundColour);
    g.setColour (outlineColour);
    g.drawRect (getLocalBounds(), 1);

    if (type == HorizontalMeter || type == VerticalMeter)
    {
        const float d = juce::jlimit (0.0f, 1.0f, leftPeak);

        if (type == HorizontalMeter)
        {
            g.setGradientFill (juce::ColourGradient (ledColour.withMultipliedAlpha (0.5f), 0.0f, 0.0f, ledColour.withMultipliedAlpha (0.2f), 0.0f, h, false));
            // Leaves a 2 pixel margin at both ends. With a width of 104 and a level of 0.5 the bar
            // is 50 wide and starts at 2, or at 52 when reversed.
            const float b = (w - 4.0f) * d;
            g.fillRect (juce::Rectangle<float> (reversed ? w - b - 2.0f : 2.0f, 2.0f, b, h - 4.0f));
            lastBarWidth = b;
            return;
        }

        g.setGradientFill (juce::ColourGradient (ledColour, 0.0f, 0.0f, ledColour.withMultipliedAlpha (0.5f), 0.0f, h, false));
        // The bar grows upwards: a height of 100 and a level of 0.25 give a top of 75 and a bar
        // height of 25.
        const juce::Rectangle<int> bar (2, (int) ((1.0f - d) * h), getWidth() - 4, (int) (h * d));

        if (getWidth() >= 16 && ! bar.isEmpty())
        {
            juce::Path p;
            p.addRectangle (bar);
            juce::DropShadow (juce::Colours::white.withAlpha (0.2f), 5, {}).drawForPath (g, p);
            // Drawing the shadow changes the fill of the graphics context, so the gradient must be
            // set again for the bar.
            g.setGradientFill (juce::ColourGradient (ledColour, 0.0f, 0.0f, ledColour.withMultipliedAlpha (0.5f), 0.0f, h, false));
        }

        g.fillRect (bar);
        return;
    }

    // Maps -100 dB to 0 and 0 dB to 1, so -25 dB fills 0.75 of the length; louder peaks stop at 1.
    const float l = juce::jmin ((leftPeak + 100.0f) / 100.0f, 1.0f);
    const float r = juce::jmin ((rightPeak + 100.0f) / 100.0f, 1.0f);

    g.setGradientFill (juce::ColourGradient (ledColour.withAlpha (0.2f), 0.0f, 0.0f, ledColour.withAlpha (0.05f), 0.0f, h, false));

    if (type == StereoHorizontal)
    {
        g.fillRect (juce::Rectangle<float> (2.0f, 2.0f, w - 4.0f, h / 2.0f - 3.0f));
        g.fillRect (juce::Rectangle<float> (2.0f, h / 2.0f + 1.0f, w - 4.0f, h / 2.0f - 3.0f));
    }
    else
    {
        g.fillRect (juce::Rectangle<float> (2.0f, 2.0f, w / 2.0f - 3.0f, h - 4.0f));
        g.fillRect (juce::Rectangle<float> (w / 2.0f + 1.0f, 2.0f, w / 2.0f - 3.0f, h - 4.0f));
    }

    const auto full = ledColour.withAlpha (1.0f);
    g.setGradientFill (juce::ColourGradient (full.withMultipliedBrightness (1.4f), 0.0f, 0.0f, full.withMultipliedBrightness (0.7f), 0.0f, h, false));

    if (type == StereoHorizontal)
    {
        // Lights one pixel in three up to the level: 0.25 of a width of 100 gives lines at 3, 6
        // and so on to 24.
        for (float x = 3.0f; x < juce::jmin (l * w, w); x += 3.0f)
            g.fillRect (juce::Rectangle<float> (x, 2.0f, 1.0f, h / 2.0f - 3.0f));

        for (float x = 3.0f; x < juce::jmin (r * w, w); x += 3.0f)
            g.fillRect (juce::Rectangle<float> (x, h / 2.0f + 1.0f, 1.0f, h / 2.0f - 3.0f));
    }
    else
    {
        // Runs from the bottom up, because y grows downwards; the limit is the height minus the
        // lit length.
        for (float y = h - 4.0f; y > juce::jmin (h - l * h, h); y -= 3.0f)
            g.fillRect (juce::Rectangle<float> (2.0f, y, w / 2.0f - 3.0f, 1.0f));

        for (float y = h - 4.0f; y > juce::jmin (h - r * h, h); y -= 3.0f)
            g.fillRect (juce::Rectangle<float> (w / 2.0f + 1.0f, y, w / 2.0f - 3.0f, 1.0f));
    }
}

} // namespace tovel
