#pragma once

#include "GlobalTovelLookAndFeel.h"

namespace tovel
{

/** Draws knobs and toggle buttons from a filmstrip: every state of the control painted into one
    image, frame after frame, top to bottom or left to right. Without a usable strip the global
    look's knob and button are drawn. Each widget owns its own; a script that changes the strip
    gets a new one. [message thread] */
class FilmstripLookAndFeel : public GlobalTovelLookAndFeel
{
public:
    FilmstripLookAndFeel() = default;

    /** Takes the strip of numFrames frames. A vertical strip's frames are the image's width
        and its height / numFrames high, a horizontal one's the image's height and its width /
        numFrames wide (integer division). numFrames 0 keeps the previous frame sizes and means
        no strip; so do a null image, a negative count and one that leaves frames under a
        pixel. */
    void setFilmstripImage (const juce::Image& image, int numFrames, bool isVertical);

    /** The drawn frame is its size times this; anything but a finite number from 0 to 64 counts
        as 1. */
    void setScaleFactor (float newScaleFactor) noexcept;

    /** True while a strip with frames of at least a pixel is set. */
    bool hasFilmstrip() const noexcept;

    int getNumStrips() const noexcept { return numStrips; }
    int getFrameWidth() const noexcept { return frameWidth; }
    int getFrameHeight() const noexcept { return frameHeight; }

    /** Frame (int) ((numStrips - 1) x p) drawn at (0, 0) at its size x scaleFactor. */
    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPosProportional, float rotaryStartAngle,
                           float rotaryEndAngle, juce::Slider& slider) override;

    /** A strip of exactly 2 frames (off, on) or 6 (off, on, off pressed, on pressed, off
        hovered, on hovered); any other strip draws the global look's button. */
    void drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool isHighlighted, bool isDown) override;

private:
    void drawFrame (juce::Graphics& g, int frame, bool enabled);

    int frameHeight = 0, frameWidth = 0;
    float scaleFactor = 1.0f;
    bool isVertical = true;
    juce::Image filmstrip;
    int numStrips = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FilmstripLookAndFeel)
};

} // namespace tovel
