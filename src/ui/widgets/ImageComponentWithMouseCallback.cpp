#include "ImageComponentWithMouseCallback.h"

namespace tovel
{

void ImageComponentWithMouseCallback::paint (juce::Graphics& g)
{
    if (! image.isValid() || getWidth() <= 0 || getHeight() <= 0)
        return;

    g.setOpacity (juce::jlimit (0.0f, 1.0f, alpha));

    const int sourceHeight = juce::roundToInt ((double) image.getWidth() * getHeight() / getWidth());
    g.drawImage (image, 0, 0, getWidth(), getHeight(), 0, offset, image.getWidth(), sourceHeight);
}

} // namespace tovel
