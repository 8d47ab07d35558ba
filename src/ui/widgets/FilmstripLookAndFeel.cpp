/*
 * Cuts one image into equal frames and paints the frame that matches a slider's value or a
 * button's state. Both draw methods ask hasFilmstrip first and hand over to the base class without
 * a strip, so drawFrame can count on at least one frame.
 */
#include "FilmstripLookAndFeel.h"

#include <cmath>

namespace tovel
{

void FilmstripLookAndFeel::setFilmstripImage (const juce::Image& image, int numFrames, bool vertical)
{
    filmstrip = image;
    isVertical = vertical;
    numStrips = numFrames;

    // Tested before the divisions below, which would otherwise divide by zero.
    if (numFrames == 0)
        return;

    // Script input: a count below 1 or above the strip's pixels would make empty or negative
    // source frames, so such a strip counts as none.
    const int length = vertical ? image.getHeight() : image.getWidth();

    if (! image.isValid() || numFrames < 0 || length / numFrames < 1)
    {
        numStrips = 0;
        return;
    }

    // The remainder is dropped: 100 pixels in 3 frames gives 33 each, and the last pixel row or
    // column is not drawn.
    frameHeight = vertical ? image.getHeight() / numFrames : image.getHeight();
    frameWidth = vertical ? image.getWidth() : image.getWidth() / numFrames;
}

void FilmstripLookAndFeel::setScaleFactor (float newScaleFactor) noexcept
{
    scaleFactor = (std::isfinite (newScaleFactor) && newScaleFactor >= 0.0f && newScaleFactor <= 64.0f) ? newScaleFactor : 1.0f;
}

bool FilmstripLookAndFeel::hasFilmstrip() const noexcept
{
    // numStrips decides after a rejected strip, because the frame sizes may still be those of an
    // earlier one.
    return filmstrip.isValid() && numStrips > 0 && frameWidth > 0 && frameHeight > 0;
}

void FilmstripLookAndFeel::drawFrame (juce::Graphics& g, int frame, bool enabled)
{
    frame = juce::jlimit (0, numStrips - 1, frame);

    const int sourceX = isVertical ? 0 : frame * frameWidth;
    const int sourceY = isVertical ? frame * frameHeight : 0;

    g.setColour (juce::Colours::black.withAlpha (enabled ? 1.0f : 0.5f));
    // The target size is truncated: a 33 pixel frame at scale 1.5 is drawn 49 pixels wide.
    g.drawImage (filmstrip, 0, 0, (int) ((float) frameWidth * scaleFactor), (int) ((float) frameHeight * scaleFactor), sourceX, sourceY,
                 frameWidth, frameHeight);
}

void FilmstripLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPosProportional,
                                             float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    if (! hasFilmstrip())
    {
        GlobalTovelLookAndFeel::drawRotarySlider (g, x, y, width, height, sliderPosProportional, rotaryStartAngle, rotaryEndAngle, slider);
        return;
    }

    // Truncation keeps the last frame for the full value: with 128 frames, 0.5 gives 63.5 and so
    // frame 63.
    drawFrame (g, (int) ((double) (numStrips - 1) * getValueProportion (slider)), slider.isEnabled());
}

void FilmstripLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool isHighlighted, bool isDown)
{
    if (! hasFilmstrip() || (numStrips != 2 && numStrips != 6))
    {
        GlobalTovelLookAndFeel::drawToggleButton (g, button, isHighlighted, isDown);
        return;
    }

    int frame = button.getToggleState() ? 1 : 0;

    // Pressed wins over hovered: on and pressed is 1 + 2 = 3, off and hovered is 0 + 4 = 4.
    if (numStrips == 6)
        frame += isDown ? 2 : (isHighlighted ? 4 : 0);

    drawFrame (g, frame, button.isEnabled());
}

} // namespace tovel
