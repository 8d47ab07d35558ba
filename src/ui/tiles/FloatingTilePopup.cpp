/*
 * Sizes, places and paints a bubble around a content component and keeps it pointing at the
 * component it was opened from. The constructor sets the size only; updatePosition sets the place
 * and the arrow that paint reads, and it does nothing until the popup has a parent. Resizing the
 * content or moving the attached component leads back to it. Closing takes the same path: the
 * attached pointer is cleared, and updatePosition then asks the root tile to close the popup,
 * which deletes it.
 */
#include "ui/tiles/FloatingTilePopup.h"

#include "ui/tiles/FloatingTile.h"
#include "ui/widgets/SharedFontSet.h"

namespace tovel
{

namespace
{
juce::Image closeImage()
{
    // Cleared to transparent and as large as the button's bounds in resized(), with the cross in
    // the middle 8 pixels.
    juce::Image image (juce::Image::ARGB, 24, 24, true);
    juce::Graphics g (image);
    g.setColour (juce::Colours::white.withAlpha (0.7f));
    g.drawLine (8.0f, 8.0f, 16.0f, 16.0f, 2.0f);
    g.drawLine (16.0f, 8.0f, 8.0f, 16.0f, 2.0f);
    return image;
}
} // namespace

FloatingTilePopup::FloatingTilePopup (juce::Component* c, juce::Component* attachedTo, juce::Point<int> p)
    : attached (attachedTo),
      position (p),
      content (c)
{
    setColour (backgroundColourId, juce::Colours::black.withAlpha (0.96f));
    setColour (outlineColourId, juce::Colours::white.withAlpha (0.6f));

    // For a tile, its current panel's colours replace the two defaults. They are read once, here.
    if (auto* tile = dynamic_cast<FloatingTile*> (c))
    {
        if (auto* panel = tile->getCurrentFloatingPanel())
        {
            setColour (backgroundColourId, panel->getStyleColour (FloatingTileContent::ColourHolder::bgColour));
            setColour (outlineColourId, panel->getStyleColour (FloatingTileContent::ColourHolder::itemColour1));
        }
    }

    addAndMakeVisible (*content);

    const auto image = closeImage();
    // The first argument keeps the button from taking the image's size, as resized() sets its
    // bounds. The three states share one image and differ only in the white overlay.
    closeButton.setImages (false, true, true, image, 1.0f, {}, image, 1.0f, juce::Colours::white.withAlpha (0.05f), image, 1.0f, juce::Colours::white.withAlpha (0.1f));
    addAndMakeVisible (closeButton);

    content->addComponentListener (this);

    if (attachedTo != nullptr)
        attachedTo->addComponentListener (this);

    closeButton.addListener (this);
    // Leaves 6 px between content and frame: content of 200 x 100 gives 224 x 136, or 224 x 156
    // with a title.
    setSize (content->getWidth() + 24, content->getHeight() + (hasTitle() ? 56 : 36));
}

FloatingTilePopup::~FloatingTilePopup()
{
    // Listeners go before the content is deleted, so that its deletion does not call back into a
    // popup being destroyed.
    content->removeComponentListener (this);

    if (auto* a = attached.getComponent())
        a->removeComponentListener (this);

    closeButton.removeListener (this);
    content.reset();
}

void FloatingTilePopup::updatePosition()
{
    auto* parent = getParentComponent();

    if (parent == nullptr)
        return;

    auto* a = attached.getComponent();

    if (a == nullptr)
    {
        // A popup that is already closing waits for its deletion: closing through the root
        // would close the popup shown after it.
        if (auto* root = dynamic_cast<FloatingTile*> (parent); root != nullptr && root->getCurrentPopup() == this)
            root->showComponentAsRootPopup (nullptr, nullptr, {}); // deletes this popup

        // The popup may already be deleted here, so no member may be touched after the call above.
        return;
    }

    const auto p = parent->getLocalPoint (a, position);
    const int w = getWidth(), h = getHeight();
    // Centres the popup on the point, then keeps it inside the parent. With a parent 800 wide and
    // a popup 224 wide, p.x = 400 gives x = 288 and arrowX = 112; p.x = 750 gives x = 576 and
    // arrowX = 174; p.x = 50 gives x = 0 and arrowX = 50.
    int x = w / 2 < parent->getWidth() - p.x ? p.x - w / 2 : parent->getWidth() - w;
    x = juce::jmax (0, x);
    arrowX = p.x - x;

    int y;

    // Below the point if it fits, else above it with a 30 px gap. If the top edge stops that, the
    // popup no longer lines up with the point, and arrowX = -1 drops the arrow.
    if (parent->getHeight() - p.y > h)
    {
        arrowAtBottom = false;
        y = p.y;
    }
    else
    {
        arrowAtBottom = true;
        y = juce::jmax (p.y - h - 30, 0);

        if (p.y - h <= 30)
            arrowX = -1;
    }

    setTopLeftPosition (x, y);
    // A move without a size change does not call resized(), so the children are placed explicitly.
    resized();
    repaint();
}

void FloatingTilePopup::resized()
{
    closeButton.setBounds (getWidth() - 24, 0, 24, 24);
    content->setTopLeftPosition (6, hasTitle() ? 38 : 18);
}

void FloatingTilePopup::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();

    if (arrowX < 1)
    {
        g.setColour (findColour (backgroundColourId));
        g.fillRoundedRectangle (0.0f, 12.0f, w - 12.0f, h - 24.0f, 5.0f);
        g.setColour (juce::Colours::white.withAlpha (0.6f));
        g.drawRoundedRectangle (1.0f, 13.0f, w - 14.0f, h - 26.0f, 5.0f, 2.0f);
    }
    else
    {
        const float ax = (float) arrowX;
        const float pi = juce::MathConstants<float>::pi;
        juce::Path p;
        // Runs clockwise from the top left. The 12 px strips above and below the frame leave room
        // for the arrow.
        p.startNewSubPath (6.0f, 12.0f);

        if (! arrowAtBottom)
        {
            p.lineTo (ax - 12.0f, 12.0f);
            p.lineTo (ax, 0.0f);
            p.lineTo (ax + 12.0f, 12.0f);
        }

        p.lineTo (w - 17.0f, 12.0f);
        p.addArc (w - 22.0f, 12.0f, 10.0f, 10.0f, 0.0f, pi / 2.0f);
        p.lineTo (w - 12.0f, h - 17.0f);
        p.addArc (w - 22.0f, h - 22.0f, 10.0f, 10.0f, pi / 2.0f, pi);

        if (arrowAtBottom)
        {
            // The bottom edge is drawn from right to left, so the arrow's points come in reverse
            // order.
            p.lineTo (ax + 12.0f, h - 12.0f);
            p.lineTo (ax, h - 1.0f);
            p.lineTo (ax - 12.0f, h - 12.0f);
        }

        p.lineTo (6.0f, h - 12.0f);
        p.addArc (1.0f, h - 22.0f, 10.0f, 10.0f, pi, 1.5f * pi);
        p.lineTo (1.0f, 17.0f);
        p.addArc (1.0f, 12.0f, 10.0f, 10.0f, 1.5f * pi, 2.0f * pi);
        p.closeSubPath();

        g.setColour (findColour (backgroundColourId));
        g.fillPath (p);
        g.setColour (findColour (outlineColourId));
        g.strokePath (p, juce::PathStrokeType (2.0f));
    }

    if (hasTitle())
    {
        g.setColour (juce::Colours::white);
        g.setFont (SharedFontSet::copyBoldFont());
        g.drawText (content->getName(), 0, 15, getWidth(), 20, juce::Justification::centred);
    }
}

void FloatingTilePopup::buttonClicked (juce::Button*)
{
    detachAndClose();
}

void FloatingTilePopup::componentMovedOrResized (juce::Component& c, bool, bool wasResized)
{
    if (&c == content.get())
    {
        // resized() moves the content itself, and that move is reported here too; only a new size
        // matters.
        if (wasResized)
        {
            setSize (content->getWidth() + 24, content->getHeight() + (hasTitle() ? 56 : 36));
            updatePosition();
        }
    }
    else if (&c == attached.getComponent())
    {
        updatePosition();
    }
}

void FloatingTilePopup::componentBeingDeleted (juce::Component& c)
{
    // This arrives at the start of the deletion, while the safe pointer still returns the
    // component.
    if (&c == attached.getComponent())
        detachAndClose();
}

void FloatingTilePopup::detachAndClose()
{
    if (auto* a = attached.getComponent())
        a->removeComponentListener (this);

    // The null pointer is what makes updatePosition close the popup instead of placing it. That
    // call comes last because it may delete this object.
    attached = nullptr;
    updatePosition();
}

} // namespace tovel
