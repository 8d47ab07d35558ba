#include "BiPolarSliderLookAndFeel.h"

#include "GlobalTovelLookAndFeel.h"
#include "SharedFontSet.h"

#include <cmath>

namespace tovel
{

namespace
{
/** Where a bipolar range puts value (0 at start, 1 at end), kept inside; 0.5 (an empty bar)
    for a value that is not a number. */
float getBipolarPosition (double value, double start, double end)
{
    const double q = (value - start) / (end - start);
    return std::isfinite (q) ? (float) juce::jlimit (0.0, 1.0, q) : 0.5f;
}
} // namespace

juce::Font BiPolarSliderLookAndFeel::getLabelFont (juce::Label&)
{
    return SharedFontSet::copyRegularFont();
}

void BiPolarSliderLookAndFeel::drawLinearSlider (juce::Graphics& g, int, int, int width, int height, float, float, float,
                                                 juce::Slider::SliderStyle style, juce::Slider& slider)
{
    const double start = slider.getMinimum(), end = slider.getMaximum();
    const bool bipolar = start < 0.0 && end > 0.0;
    const bool enabled = slider.isEnabled();
    const auto w = (float) width, h = (float) height;

    if (style == juce::Slider::LinearBarVertical)
    {
        g.fillAll (slider.findColour (juce::Slider::backgroundColourId));

        float top = 0.0f, barHeight = 0.0f;

        if (bipolar)
        {
            // The value is mirrored: positive values rise from the centre.
            const auto q = getBipolarPosition (-slider.getValue(), start, end);
            top = q < 0.5f ? h * q : h * 0.5f;
            barHeight = h * std::abs (0.5f - q);
        }
        else
        {
            const auto p = (float) GlobalTovelLookAndFeel::getValueProportion (slider);
            barHeight = p * h;
            top = h - p * h;
        }

        const auto thumb = slider.findColour (juce::Slider::thumbColourId);
        g.setGradientFill (juce::ColourGradient (thumb.withMultipliedAlpha (enabled ? 1.0f : 0.4f), 0.0f, 0.0f,
                                                 thumb.withMultipliedAlpha (enabled ? 1.0f : 0.3f).withMultipliedBrightness (0.9f), 0.0f,
                                                 juce::jmax (1.0f, h), false));

        const juce::Rectangle<float> bar (0.0f, top, w + 1.0f, barHeight + 1.0f);
        g.fillRect (bar);

        if (width >= 5)
        {
            g.setColour (slider.findColour (juce::Slider::trackColourId));
            g.drawRect (bar, 1.0f);
        }

        return;
    }

    g.fillAll (juce::Colour (0xfb333333));

    const auto barW = w - 2.0f;
    float left = 2.0f, barWidth = 0.0f;

    if (bipolar)
    {
        const auto q = getBipolarPosition (slider.getValue(), start, end);
        left = (q < 0.5f ? barW * q : barW * 0.5f) + 2.0f;
        barWidth = barW * std::abs (0.5f - q);
    }
    else
    {
        barWidth = barW * (float) GlobalTovelLookAndFeel::getValueProportion (slider);
    }

    const float alpha = enabled ? 0.8f : 0.4f;
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff888888).withAlpha (alpha), 0.0f, 0.0f, juce::Colour (0xff666666).withAlpha (alpha), 0.0f,
                                             juce::jmax (1.0f, h), false));
    g.fillRect (juce::Rectangle<float> (left, 2.0f, barWidth, h - 2.0f));
}

void BiPolarSliderLookAndFeel::drawLinearSliderBackground (juce::Graphics&, int, int, int, int, float, float, float, juce::Slider::SliderStyle,
                                                           juce::Slider&)
{
}

} // namespace tovel
