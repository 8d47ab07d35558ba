/*
 * Plays an animation through function pointers held by a manager, each of which may be null and is
 * checked before use. The constructor decodes the text, creates a handle and registers with the
 * manager; releaseHandle undoes both. setSize and render share a lock, so the image cannot be
 * replaced while a frame is written into it.
 */
#include "RLottieAnimation.h"

#include "resources/DictionaryProviders.h"

#include <cmath>

namespace tovel
{

namespace
{
// Animations are a few hundred kilobytes of JSON; a frame declaring more is refused before
// anything is allocated.
constexpr size_t maxLottieTextSize = (size_t) 16 * 1024 * 1024;
} // namespace

RLottieAnimation::RLottieAnimation (TovelRLottieManager* m, const juce::String& text) : manager (m)
{
    if (m == nullptr)
        return;

    const auto json = decodeLottieText (text);

    // The key is the hash of the decoded text, so equal animations get equal keys.
    if (m->createFunction != nullptr)
        handle = m->createFunction (json.toRawUTF8(), juce::String (json.hashCode()).toRawUTF8(), "D:\\");

    if (handle != nullptr)
    {
        // Limited before the cast, as a larger count would not fit into an int.
        if (m->totalFrameFunction != nullptr)
            numFrames = (int) juce::jmin ((size_t) std::numeric_limits<int>::max(), m->totalFrameFunction (handle));

        if (m->framerateFunction != nullptr)
            frameRate = m->framerateFunction (handle);
    }

    renderFunction = m->renderFunction;

    if (handle != nullptr)
        m->animations.add (this);
}

RLottieAnimation::~RLottieAnimation()
{
    releaseHandle();
    masterReference.clear();
}

void RLottieAnimation::releaseHandle()
{
    // When the manager is gone there is nothing to call or to leave, and the handle is merely
    // forgotten. A second call finds a null handle and destroys nothing.
    if (auto* m = manager.get())
    {
        if (handle != nullptr && m->destroyFunction != nullptr)
            m->destroyFunction (handle);

        m->animations.removeFirstMatchingValue (this);
    }

    handle = nullptr;
    renderFunction = nullptr;
}

juce::String RLottieAnimation::decodeLottieText (const juce::String& text)
{
    // JSON is taken as it is. Other text is tried as Base64 around compressed data, and a failure
    // at either step returns the input unchanged.
    if (text.startsWithChar ('{'))
        return text;

    juce::MemoryOutputStream decoded;

    if (! juce::Base64::convertFromBase64 (decoded, text.trim()) || decoded.getDataSize() == 0)
        return text;

    PlainCompressor compressor;
    compressor.setMaximumContentSize (maxLottieTextSize);
    juce::String expanded;

    if (compressor.expand (decoded.getMemoryBlock(), expanded).wasOk())
        return expanded;

    return text;
}

void RLottieAnimation::setSize (int newWidth, int newHeight)
{
    const juce::ScopedLock sl (lock);
    width = newWidth;
    height = newHeight;

    // A width of 100 at scale factor 2 gives an image 200 wide, which render draws at half size.
    const int w = juce::roundToInt ((float) width * scaleFactor);
    const int h = juce::roundToInt ((float) height * scaleFactor);

    if (frameImage.getWidth() != w || frameImage.getHeight() != h)
    {
        frameImage = (w > 0 && h > 0) ? juce::Image (juce::Image::ARGB, w, h, true) : juce::Image();
        // The new image is blank, so the current frame must count as not yet rendered.
        lastRenderedFrame = -1;
    }
}

void RLottieAnimation::render (juce::Graphics& g)
{
    const juce::ScopedLock sl (lock);

    if (renderFunction != nullptr && handle != nullptr && frameImage.isValid() && currentFrame <= numFrames && currentFrame != lastRenderedFrame)
    {
        juce::Image::BitmapData pixels (frameImage, juce::Image::BitmapData::readWrite);

        // The library writes rows of width x 4 bytes: only an image stored that way can take them.
        if (pixels.lineStride == pixels.width * 4 && pixels.pixelStride == 4)
        {
            renderFunction (handle, (size_t) juce::jmax (0, currentFrame), reinterpret_cast<uint32_t*> (pixels.data), (size_t) pixels.width, (size_t) pixels.height, (size_t) pixels.width * 4);
            // Set only after a real write; a skipped frame is tried again at the next paint.
            lastRenderedFrame = currentFrame;
        }
    }

    // The image is drawn even without a new frame, so the last one stays visible.
    if (! frameImage.isValid())
        return;

    if (scaleFactor != 1.0f)
        g.drawImageTransformed (frameImage, juce::AffineTransform::scale (1.0f / scaleFactor));
    else
        g.drawImageAt (frameImage, 0, 0);
}

} // namespace tovel
