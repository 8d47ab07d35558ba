#pragma once

#include "PopupLookAndFeel.h"

namespace tovel
{

/** The look-and-feel the engine installs on its widgets and holds as its global one: the
    popup look with the regular font, plus the engine's knob (two embedded 128-frame strips over
    the widget background), bar sliders, toggle buttons with a lamp, and slider text boxes.
    [message thread] */
class GlobalTovelLookAndFeel : public PopupLookAndFeel
{
public:
    GlobalTovelLookAndFeel();

    /** The number of frames of each knob strip (frame 0 at the top is the minimum). */
    static constexpr int numKnobFrames = 128;

    /** ((value - start) / (end - start)) ^ skew of the slider's range, between 0 and 1: a value
        outside the range counts as its nearer end, an empty or broken range as 0. */
    static double getValueProportion (const juce::Slider& slider);

    /** The text of a two-value slider: minimum " - " maximum, with as many decimals as the
        interval has (max(0, (int) -log10 (interval)); none for an interval of 0). */
    static juce::String getTwoValueText (const juce::Slider& slider);

    void drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool isHighlighted, bool isDown) override;
    void drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float minSliderPos, float maxSliderPos,
                           juce::Slider::SliderStyle style, juce::Slider& slider) override;

    /** Draws on the slider itself, whatever area it is given: it also forces the text box to
        the right, editable, 80 x 28. */
    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPosProportional, float rotaryStartAngle,
                           float rotaryEndAngle, juce::Slider& slider) override;
    int getSliderThumbRadius (juce::Slider& slider) override;
    juce::Label* createSliderTextBox (juce::Slider& slider) override;
    juce::Slider::SliderLayout getSliderLayout (juce::Slider& slider) override;

protected:
    /** An embedded image decoded when it is first drawn: decoding the strips at construction
        was most of an instance's start-up, and an instance without an editor never draws them. */
    class LazyImage
    {
    public:
        LazyImage (const void* d, int n) noexcept : data (d), size (n) {}
        const juce::Image& get();

    private:
        const void* data;
        int size;
        juce::Image image;
    };

    LazyImage knobBody, knobRing, toggleStrip;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GlobalTovelLookAndFeel)
};

} // namespace tovel
