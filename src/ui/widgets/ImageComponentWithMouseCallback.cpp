#include "ImageComponentWithMouseCallback.h"

namespace tovel
{

void ImageComponentWithMouseCallback::paint (juce::Graphics& g)
{
    if (! image.isValid() || getWidth() <= 0 || getHeight() <= 0)
        return;

    g.setOpacity (juce::jlimit (0.0f, 1.0f, alpha));

    // The offset is a script property: the region's edges are worked out in doubles, so a huge
    // offset cannot overflow them, and a region wholly outside the image draws nothing.
    const double sourceHeight = (double) image.getWidth() * getHeight() / getWidth();
    const double top = offset;

    if (top >= image.getHeight() || top + sourceHeight <= 0.0 || sourceHeight >= (double) (std::numeric_limits<int>::max() / 2))
        return;

    g.drawImage (image, 0, 0, getWidth(), getHeight(), 0, offset, image.getWidth(), juce::roundToInt (sourceHeight));
}

} // namespace tovel
