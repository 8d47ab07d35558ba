#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tovel
{

/** Bar sliders that fill from the centre when their range is bipolar (start below 0, end above)
    and from the bottom or left otherwise; the base of the slider pack's look. [message thread] */
class BiPolarSliderLookAndFeel : public juce::LookAndFeel_V3
{
public:
    BiPolarSliderLookAndFeel() = default;

    juce::Font getLabelFont (juce::Label& label) override;
    void drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float minSliderPos, float maxSliderPos,
                           juce::Slider::SliderStyle style, juce::Slider& slider) override;
    void drawLinearSliderBackground (juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                                     float maxSliderPos, juce::Slider::SliderStyle style, juce::Slider& slider) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BiPolarSliderLookAndFeel)
};

} // namespace tovel
