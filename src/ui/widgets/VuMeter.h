#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tovel
{

/** A level meter: a linear bar (0..1, types 0 and 1) or two LED-segment bars in decibels with a
    falling peak (types 2 and 3). [message thread] */
class VuMeter : public juce::Component,
                public juce::SettableTooltipClient
{
public:
    enum Type
    {
        HorizontalMeter = 0,
        VerticalMeter,
        StereoHorizontal,
        StereoVertical
    };

    VuMeter();

    void setType (int newType)
    {
        type = newType;
        repaint();
    }
    void setReversed (bool shouldBeReversed)
    {
        reversed = shouldBeReversed;
        repaint();
    }

    /** Types 2 and 3: both peaks fall 3 dB, then each takes the louder of its fallen value and
        the new one in dB (at least -100). Types 0 and 1: a changed left value becomes the level
        (at least 0); the right one is ignored. A value that is not finite counts as silence. */
    void setPeak (float left, float right = 0.0f);

    void setColours (juce::Colour background, juce::Colour outline, juce::Colour led);

    float getLeftPeak() const noexcept { return leftPeak; }
    float getRightPeak() const noexcept { return rightPeak; }
    float getLastBarWidth() const noexcept { return lastBarWidth; }

    void paint (juce::Graphics& g) override;

private:
    static float toDecibels (float gain) noexcept;

    int type = HorizontalMeter;
    bool reversed = false;
    float leftPeak = 0.0f, rightPeak = 0.0f;
    float lastBarWidth = 0.0f;
    juce::Colour backgroundColour { 0xff000000 }, outlineColour { 0x00000000 }, ledColour { 0x0090bbb8 };
};

} // namespace tovel
