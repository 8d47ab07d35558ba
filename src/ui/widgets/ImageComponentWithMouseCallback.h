#pragma once

#include "MouseCallbackComponent.h"

namespace tovel
{

/** The script image: a region of an image, from a vertical offset, stretched over the component
    with an opacity. [message thread] */
class ImageComponentWithMouseCallback : public MouseCallbackComponent
{
public:
    void setImage (const juce::Image& newImage)
    {
        image = newImage;
        repaint();
    }

    void setAlpha (float newAlpha)
    {
        alpha = newAlpha;
        repaint();
    }

    void setOffset (int newOffset)
    {
        offset = newOffset;
        repaint();
    }

    void setScale (double newScale) noexcept { scale = newScale; }
    double getScale() const noexcept { return scale; }
    float getAlpha() const noexcept { return alpha; }
    int getOffset() const noexcept { return offset; }
    const juce::Image& getImage() const noexcept { return image; }

    /** Nothing without an image; the opacity is the alpha limited to 0 .. 1; the region starts
        at (0, offset), is the image's width wide and keeps the component's aspect ratio. */
    void paint (juce::Graphics& g) override;

private:
    juce::Image image;
    float alpha = 1.0f;
    int offset = 0;
    double scale = 1.0;
};

} // namespace tovel
