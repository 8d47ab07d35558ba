/*
 * Brightens or darkens each pixel by one random offset shared by its three colours, so the noise
 * adds no tint; addNoise picks the pixel type and the template runs the loop.
 */
#include "ui/frontend/ImageNoise.h"

namespace tovel
{

namespace
{
juce::uint8 addClamped (juce::uint8 v, int offset)
{
    return (juce::uint8) juce::jlimit (0, 255, (int) v + offset);
}

template <typename PixelType>
void addNoiseToPixels (juce::Image::BitmapData& data, float amount, juce::Random& r)
{
    for (int y = 0; y < data.height; ++y)
        for (int x = 0; x < data.width; ++x)
        {
            auto* p = reinterpret_cast<PixelType*> (data.getPixelPointer (x, y));
            // With amount 0.5 and a draw of 0.75 the offset is 0.5 * 0.5 * 128 = 32, so a red of
            // 240 ends at 255.
            const int offset = juce::roundToInt ((2.0f * r.nextFloat() - 1.0f) * amount * 128.0f);
            p->setARGB (p->getAlpha(), addClamped (p->getRed(), offset), addClamped (p->getGreen(), offset), addClamped (p->getBlue(), offset));
        }
}
} // namespace

void ImageNoise::addNoise (juce::Image& image, float amount)
{
    if (! image.isValid())
        return;

    juce::Random r;
    juce::Image::BitmapData data (image, juce::Image::BitmapData::readWrite);

    if (image.getFormat() == juce::Image::ARGB)
        addNoiseToPixels<juce::PixelARGB> (data, amount, r);
    else if (image.getFormat() == juce::Image::RGB)
        addNoiseToPixels<juce::PixelRGB> (data, amount, r);
}

} // namespace tovel
