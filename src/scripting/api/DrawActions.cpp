/*
 * Records drawing commands as objects and replays them later onto a graphics context. A script's
 * calls go through Handler into a recording list, or into the innermost open layer; flush
 * publishes that list under a spin lock and tells the listeners asynchronously. Painting takes a
 * snapshot through Iterator, and replay performs it, giving an offscreen image to the actions that
 * want one. A layer first performs its draw actions and then lets its post actions change the
 * finished pixels. The perform methods limit most coordinates and sizes first, since scripts can
 * pass extreme values.
 */
#include "scripting/api/DrawActions.h"

#include <cmath>

namespace tovel
{

namespace
{
// Beyond this span the toolkit's edge tables (8-bit sub-pixel ints) overflow, and nothing a
// component shows lies that far out.
constexpr float coordinateLimit = 1.0e6f;

// The blur of an image shadow costs twice the radius in passes over the image.
constexpr int maxShadowRadius = 100;

// NaN and both infinities become 0, not the nearest limit; a finite 5.0e7 becomes 1.0e6.
float limitedToCanvas (float v) noexcept
{
    return std::isfinite (v) ? juce::jlimit (-coordinateLimit, coordinateLimit, v) : 0.0f;
}

// Limits the edges, not the size, so the visible part stays where it was: x 900000 with width
// 300000 has its right edge cut to 1000000 and ends up 100000 wide. Edges that come out reversed
// give a width or height of 0.
juce::Rectangle<float> limitedToCanvas (juce::Rectangle<float> r) noexcept
{
    const auto x1 = limitedToCanvas (r.getX()), y1 = limitedToCanvas (r.getY());
    const auto x2 = limitedToCanvas (r.getRight()), y2 = limitedToCanvas (r.getBottom());
    return { x1, y1, juce::jmax (0.0f, x2 - x1), juce::jmax (0.0f, y2 - y1) };
}

juce::Rectangle<int> limitedToCanvas (juce::Rectangle<int> r) noexcept
{
    // Going through float means that x plus width is added as float and cannot overflow an int.
    return limitedToCanvas (r.toFloat()).toNearestInt();
}

float boundedThickness (float t) noexcept
{
    return juce::jlimit (0.0f, coordinateLimit, std::isfinite (t) ? t : 0.0f);
}

juce::uint8 addClamped (juce::uint8 value, int offset) noexcept
{
    // Without the limit the cast back would wrap: 250 + 20 is 270, which would become 14 instead
    // of 255.
    return (juce::uint8) juce::jlimit (0, 255, (int) value + offset);
}
} // namespace

//==============================================================================
DrawActions::PostGraphicsRenderer::PostGraphicsRenderer (DataStack& s, juce::Image& image)
    : stack (s), pixels (image, juce::Image::BitmapData::readWrite)
{
}

// Hands out the layer's scratch entries in order, so the same sequence of post actions gets the
// same entries on the next paint and can reuse their images. ActionLayer::perform sizes the stack
// beforehand; the two fallbacks still give a usable entry when more are taken than were counted.
DrawActions::StackEntry& DrawActions::PostGraphicsRenderer::takeStackEntry()
{
    if (stack.isEmpty())
        return *stack.add (new StackEntry());

    if (nextIndex >= stack.size())
        return *stack.getLast();

    return *stack[nextIndex++];
}

//==============================================================================
void DrawActions::ActionLayer::perform (juce::Graphics& g)
{
    // A nested layer draws straight onto this layer's graphics: it has no image of its own.
    for (auto* a : actions)
    {
        // Must come before perform, because the action reads the image there.
        if (cachedImage.isValid() && a->wantsCachedImage() && dynamic_cast<ActionLayer*> (a) == nullptr)
            a->setCachedImage (cachedImage);

        a->perform (g);
    }

    // Post actions work on pixels, so without an image of its own the layer only draws.
    if (postActions.isEmpty() || ! cachedImage.isValid())
        return;

    int numNeeded = 0;

    for (auto* p : postActions)
        if (p->needsStackData())
            ++numNeeded;

    // The stack only grows here. Entries from earlier paints stay, together with the images they
    // hold.
    while (stack.size() < numNeeded)
        stack.add (new StackEntry());

    PostGraphicsRenderer r (stack, cachedImage);

    // These run after all draw actions and in the order they were added, each working on the
    // pixels the previous one left.
    for (auto* p : postActions)
        p->perform (r);
}

//==============================================================================
void DrawActions::Handler::addDrawAction (ActionBase* action)
{
    // With no layer open, getLast gives null and the action goes to the top-level list.
    if (auto* layer = layerStack.getLast().get())
        layer->addDrawAction (action);
    else
        recordingList.add (action);
}

void DrawActions::Handler::beginLayer (bool drawOnParent)
{
    // Layers past the depth limit are only counted, and their actions land in the deepest recorded
    // layer. The count keeps begin and end paired: after two such begins, the first two endLayer
    // calls bring it back to 0 and the third closes a real layer.
    if (layerStack.size() >= maxLayerDepth)
    {
        ++numUnrecordedLayers;
        return;
    }

    ActionLayer::Ptr layer (new ActionLayer (drawOnParent));
    // The layer has to join its parent before it is pushed; the other way round it would be added
    // to itself.
    addDrawAction (layer.get());
    layerStack.add (layer);
}

void DrawActions::Handler::endLayer()
{
    if (numUnrecordedLayers > 0)
        --numUnrecordedLayers;
    else if (! layerStack.isEmpty())
        layerStack.removeLast();
}

bool DrawActions::Handler::addPostAction (PostActionBase* action)
{
    // Holds a reference for the length of the call, so an action that finds no open layer is freed
    // on return instead of leaking.
    PostActionBase::Ptr keep (action);

    if (auto* layer = layerStack.getLast().get())
    {
        layer->addPostAction (action);
        return true;
    }

    return false;
}

void DrawActions::Handler::clearRecording()
{
    // Drops only what has been recorded since the last flush; the published list stays and keeps
    // being painted.
    recordingList.clear();
    layerStack.clear();
    numUnrecordedLayers = 0;
}

void DrawActions::Handler::flush()
{
    ActionBase::List released;

    {
        const juce::SpinLock::ScopedLockType sl (lock);
        // Two swaps rotate the three lists: the new recording becomes the published list, the old
        // published list passes through recordingList into released, and recordingList ends up
        // empty. No action is destroyed while the lock is held.
        recordingList.swapWith (publishedList);
        recordingList.swapWith (released);
        // A layer still open is already in the published list with what it has so far. Later
        // actions go to the new recording's top level, and a late endLayer does nothing.
        layerStack.clear();
        numUnrecordedLayers = 0;
    }

    // The previous publication's actions go here, outside the lock.
    released.clear();
    // Several flushes before the message loop gets to run are merged into one notification.
    triggerAsyncUpdate();
}

void DrawActions::Handler::addListener (Listener* l)
{
    listeners.addIfNotAlreadyThere (l);
}

void DrawActions::Handler::removeListener (Listener* l)
{
    listeners.removeAllInstancesOf (l);
}

void DrawActions::Handler::handleAsyncUpdate()
{
    // A copy: a listener may remove itself while it is told.
    const auto copy = listeners;

    for (const auto& l : copy)
        if (auto* listener = l.get())
            listener->newPaintActionsAvailable();
}

DrawActions::Handler::Iterator::Iterator (Handler* h)
{
    if (h == nullptr)
        return;

    // The lock covers just the copying of references. They keep the actions alive while painting
    // goes on, even if flush replaces the published list meanwhile. A null handler leaves the list
    // empty, so getNextAction returns null at once.
    const juce::SpinLock::ScopedLockType sl (h->lock);
    actions.addArray (h->publishedList);
}

DrawActions::ActionBase* DrawActions::Handler::Iterator::getNextAction()
{
    return index < actions.size() ? actions[index++].get() : nullptr;
}

void DrawActions::replay (Handler* h, juce::Graphics& g, int width, int height)
{
    Handler::Iterator it (h);

    while (auto* a = it.getNextAction())
    {
        // Actions that need no image, or a target without area, draw straight onto g.
        if (! a->wantsCachedImage() || width <= 0 || height <= 0)
        {
            a->perform (g);
            continue;
        }

        // Starts out transparent, so what was painted before shows through. ARGB matters too: the
        // post actions skip any other pixel format.
        juce::Image image (juce::Image::ARGB, width, height, true);
        a->setCachedImage (image);

        {
            // The inner scope ends this context before the image is drawn onto g.
            juce::Graphics ig (image);
            a->perform (ig);
        }

        g.drawImageAt (image, 0, 0);
    }
}

//==============================================================================
namespace ScriptedDrawActions
{
void fillRect::perform (juce::Graphics& g)
{
    g.fillRect (limitedToCanvas (area));
}

void drawRect::perform (juce::Graphics& g)
{
    g.drawRect (limitedToCanvas (area), boundedThickness (thickness));
}

void fillRoundedRect::perform (juce::Graphics& g)
{
    g.fillRoundedRectangle (limitedToCanvas (area), boundedThickness (cornerSize));
}

void drawRoundedRectangle::perform (juce::Graphics& g)
{
    g.drawRoundedRectangle (limitedToCanvas (area), boundedThickness (cornerSize), boundedThickness (thickness));
}

void fillEllipse::perform (juce::Graphics& g)
{
    g.fillEllipse (limitedToCanvas (area));
}

void drawEllipse::perform (juce::Graphics& g)
{
    g.drawEllipse (limitedToCanvas (area), boundedThickness (thickness));
}

void drawLine::perform (juce::Graphics& g)
{
    g.drawLine (limitedToCanvas (x1), limitedToCanvas (y1), limitedToCanvas (x2), limitedToCanvas (y2), boundedThickness (thickness));
}

void drawHorizontalLine::perform (juce::Graphics& g)
{
    g.drawHorizontalLine (y, limitedToCanvas (left), limitedToCanvas (right));
}

void drawText::perform (juce::Graphics& g)
{
    g.drawText (text, limitedToCanvas (area), justification, true);
}

void drawPath::perform (juce::Graphics& g)
{
    g.strokePath (path, juce::PathStrokeType (boundedThickness (thickness)));
}

void drawImage::perform (juce::Graphics& g)
{
    const auto r = limitedToCanvas (area);
    // A narrow area's scale makes a source height beyond any int; past the limit the image is
    // clipped away anyway.
    const auto sourceHeight = (int) juce::jlimit (-1.0e9, 1.0e9, (double) r.getHeight() * (double) scaleFactor);

    // Takes the full image width but a source height that follows the area: a height of 50 with a
    // scale factor of 2 reads 100 source rows, starting at yOffset.
    g.drawImage (image, (int) r.getX(), (int) r.getY(), (int) r.getWidth(), (int) r.getHeight(), 0, yOffset, image.getWidth(), sourceHeight, false);
}

void drawImageWithin::perform (juce::Graphics& g)
{
    g.drawImageWithin (image, area.getX(), area.getY(), area.getWidth(), area.getHeight(), juce::RectanglePlacement (36), false);
}

void drawDropShadow::perform (juce::Graphics& g)
{
    // A copy, so the recorded action keeps its radius for the next replay.
    auto s = shadow;
    s.radius = juce::jlimit (0, (int) coordinateLimit, s.radius);
    s.drawForRectangle (g, limitedToCanvas (area));
}

void addDropShadowFromAlpha::perform (juce::Graphics& g)
{
    // The toolkit's blur walks at least three pixels per line and repeats twice the radius.
    if (! cachedImage.isValid() || cachedImage.getWidth() < 3 || cachedImage.getHeight() < 3 || shadow.radius <= 0)
        return;

    auto s = shadow;
    // A radius of 250 is blurred as 100, which bounds the time one paint can take.
    s.radius = juce::jmin (s.radius, maxShadowRadius);
    s.drawForImage (g, cachedImage);
}
} // namespace ScriptedDrawActions

//==============================================================================
namespace ScriptedPostDrawActions
{
void addNoise::perform (DrawActions::PostGraphicsRenderer& r)
{
    auto& data = r.getPixels();

    // The pixels are cast to PixelARGB below, which would misread any other layout.
    if (data.pixelFormat != juce::Image::ARGB)
        return;

    // Seeded anew on each call, so the grain changes with every paint.
    juce::Random random;

    for (int y = 0; y < data.height; ++y)
    {
        for (int x = 0; x < data.width; ++x)
        {
            auto* p = reinterpret_cast<juce::PixelARGB*> (data.getPixelPointer (x, y));
            // One offset serves all three colours, so the noise changes brightness and not hue.
            // With amount 0.5 it lies between -64 and 64; a random value of 0.75 gives 32. Alpha
            // is kept.
            const auto offset = (int) std::nearbyint ((2.0f * random.nextFloat() - 1.0f) * amount * 128.0f);
            p->setARGB (p->getAlpha(), addClamped (p->getRed(), offset), addClamped (p->getGreen(), offset), addClamped (p->getBlue(), offset));
        }
    }
}

void desaturate::perform (DrawActions::PostGraphicsRenderer& r)
{
    auto& data = r.getPixels();

    if (data.pixelFormat != juce::Image::ARGB)
        return;

    for (int y = 0; y < data.height; ++y)
    {
        for (int x = 0; x < data.width; ++x)
        {
            auto* p = reinterpret_cast<juce::PixelARGB*> (data.getPixelPointer (x, y));
            // Each channel is divided and rounded down before adding, so the sum cannot pass 255.
            // Red 200, green 100 and blue 50 give 66 + 33 + 16 = 115.
            const auto grey = (juce::uint8) (p->getRed() / 3 + p->getGreen() / 3 + p->getBlue() / 3);
            p->setARGB (p->getAlpha(), grey, grey, grey);
        }
    }
}

void applyMask::perform (DrawActions::PostGraphicsRenderer& r)
{
    auto& entry = r.takeStackEntry();
    auto& data = r.getPixels();

    if (data.pixelFormat != juce::Image::ARGB)
        return;

    // An image of the right size is reused from the last paint and must be cleared, or the old
    // mask would remain under the new path. After a size change a new, zeroed one replaces it.
    if (entry.image.isValid() && entry.image.getWidth() == data.width && entry.image.getHeight() == data.height)
        entry.image.clear (entry.image.getBounds());
    else
        entry.image = juce::Image (juce::Image::SingleChannel, data.width, data.height, true);

    {
        // The scope finishes the drawing before the mask is opened for reading.
        juce::Graphics g (entry.image);
        g.setColour (juce::Colours::white);
        g.fillPath (path);
    }

    const juce::Image::BitmapData mask (entry.image, juce::Image::BitmapData::readOnly);

    for (int y = 0; y < data.height; ++y)
    {
        for (int x = 0; x < data.width; ++x)
        {
            // The mask has one byte per pixel: 0 outside the path, 255 inside, and values between
            // along smoothed edges.
            auto m = (float) *mask.getPixelPointer (x, y) / 255.0f;

            if (invert)
                m = 1.0f - m;

            auto* p = data.getPixelPointer (x, y);

            // Alpha is scaled with the colours, as ARGB pixels are premultiplied and the four must
            // shrink together. A mask byte of 128 turns a 200 into 100.
            for (int c = 0; c < 4; ++c)
                p[c] = (juce::uint8) juce::jlimit (0, 255, (int) ((float) p[c] * m));
        }
    }
}
} // namespace ScriptedPostDrawActions

} // namespace tovel
