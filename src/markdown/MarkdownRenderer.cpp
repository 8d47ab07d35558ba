/*
 * Treats a parsed page as a vertical stack of elements, with a top margin above each height, and
 * draws, hit-tests, selects and scrolls by walking that stack. parse() discards the old layout and
 * tells the listeners; getHeightForWidth() measures the page and positions the headlines.
 * Navigation runs as actions of the undo manager, which call the base class to change the page.
 * getAnchorForY(), updateSelection() and updateCreatedComponents() read stored heights, so a
 * layout must come first.
 */
#include "markdown/MarkdownRenderer.h"

#include "markdown/MarkdownElements.h"

namespace tovel
{

MarkdownRenderer::NavigationAction::NavigationAction (MarkdownRenderer& r, const MarkdownLink& from, const MarkdownLink& to)
    : lastY (r.currentY), lastLink (from), newLink (to), renderer (&r)
{
}

bool MarkdownRenderer::NavigationAction::perform()
{
    auto* r = live();

    if (r == nullptr)
        return false;

    // Names the base version, since the virtual gotoLink() would record another action while this
    // one is being performed.
    r->MarkdownParser::gotoLink (newLink);
    return true;
}

bool MarkdownRenderer::NavigationAction::undo()
{
    auto* r = live();

    if (r == nullptr)
        return false;

    r->MarkdownParser::gotoLink (lastLink);
    // Posted after the page change, so it arrives later than any anchor scroll that change has
    // posted.
    r->scrollToY (lastY);
    return true;
}

//==============================================================================
MarkdownRenderer::MarkdownRenderer (const juce::String& markdownText, LayoutCache* cache)
    : MarkdownParser (markdownText), layoutCache (cache)
{
}

MarkdownRenderer::~MarkdownRenderer()
{
    // Detaches the elements' components while the elements, held by the base class, still exist.
    setTargetComponent (nullptr);
}

void MarkdownRenderer::parse()
{
    firstDraw = true;
    // -1 marks a page without a layout: the next getHeightForWidth() measures again, and
    // jumpToCurrentAnchor() does nothing until then.
    lastWidth = -1.0f;
    MarkdownParser::parse();
    notifyParsed();
}

void MarkdownRenderer::notifyParsed()
{
    const auto r = getLastResult();

    for (auto& l : listeners)
        if (auto* live = l.get())
            live->markdownWasParsed (r);
}

float MarkdownRenderer::getHeightForWidth (float width, bool forceUpdate)
{
    if (width == lastWidth && ! forceUpdate)
        return lastHeight;

    float y = 0.0f;

    for (auto* e : elements)
    {
        // Taken before the margin is added, so a jump keeps the space above the headline visible.
        // After an element with margin 10 and height 40, a headline with margin 20 gets anchorY 50
        // and is drawn from 70.
        if (auto* h = dynamic_cast<Headline*> (e))
            h->anchorY = y;

        y += (float) e->getTopMargin();

        if (forceUpdate)
            e->lastWidth = -1.0f;

        y += e->getHeightForWidthCached (width);
    }

    firstDraw = true;
    lastWidth = width;
    lastHeight = y;
    return y;
}

void MarkdownRenderer::draw (juce::Graphics& g, juce::Rectangle<float> totalArea, juce::Rectangle<int> viewedArea)
{
    const float width = totalArea.getWidth();

    for (auto* e : elements)
    {
        const float h = e->getHeightForWidthCached (width);
        totalArea.removeFromTop ((float) e->getTopMargin());
        const auto area = totalArea.removeFromTop (h);

        // The first draw after a layout paints every element; later ones skip those outside the
        // viewed area, unless that area is empty.
        if (firstDraw || viewedArea.isEmpty() || area.toNearestInt().intersects (viewedArea))
            e->draw (g, area);
    }

    firstDraw = false;
}

HyperLink MarkdownRenderer::getHyperLink (const juce::MouseEvent& e, juce::Rectangle<float> area)
{
    return getHyperLink (e.getPosition(), area);
}

HyperLink MarkdownRenderer::getHyperLink (juce::Point<int> position, juce::Rectangle<float> area)
{
    const auto pos = position.toFloat();
    float y = 0.0f;

    for (auto* e : elements)
    {
        const float h = e->getHeightForWidthCached (area.getWidth());
        const float m = (float) e->getTopMargin();
        const juce::Rectangle<float> box (area.getX(), y, area.getWidth(), m + h);

        if (box.contains (pos))
        {
            const juce::Point<float> local (pos.x - area.getX(), pos.y - y);
            const HyperLink* best = nullptr;

            // Where link areas overlap the smallest wins: 40 x 20 (800) beats 200 x 20 (4000).
            for (auto& l : e->hyperLinks)
                if (l.area.contains (local))
                    if (best == nullptr || l.area.getWidth() * l.area.getHeight() < best->area.getWidth() * best->area.getHeight())
                        best = &l;

            if (best != nullptr)
                return *best;
        }

        y += m + h;
    }

    return {};
}

juce::String MarkdownRenderer::getAnchorForY (int y) const
{
    int sum = 0;
    const Headline* last = nullptr;

    for (auto* e : elements)
    {
        if (auto* h = dynamic_cast<const Headline*> (e))
            last = h;

        sum += e->getTopMargin() + (int) e->lastHeight;

        if (sum >= y)
            break;
    }

    // A headline that opens the page gives no anchor, as does a position before any headline. With
    // spans of 100 and 60, y = 120 stops at the second element (160), so a headline there is the
    // answer.
    if (last == nullptr || last == dynamic_cast<const Headline*> (elements.getFirst()))
        return {};

    return last->anchorURL;
}

void MarkdownRenderer::scrollToY (float y)
{
    currentY = y;
    // The callback runs later from the message loop, when the renderer or a listener may be gone;
    // the weak references turn that into a no-op.
    juce::WeakReference<MarkdownParser> weak (this);

    juce::MessageManager::callAsync ([weak, y] {
        if (auto* r = dynamic_cast<MarkdownRenderer*> (weak.get()))
            for (auto& l : r->listeners)
                if (auto* live = l.get())
                    live->scrollToAnchor (y);
    });
}

void MarkdownRenderer::jumpToCurrentAnchor()
{
    if (lastWidth == -1.0f)
        return;

    const auto anchor = lastLink.toString (MarkdownLink::AnchorWithHashtag);

    if (anchor.isEmpty())
    {
        scrollToY (0.0f);
        return;
    }

    // Forced, so that the anchorY values compared below belong to the current elements.
    getHeightForWidth (lastWidth, true);

    for (auto* e : elements)
        if (auto* h = dynamic_cast<Headline*> (e))
            if (h->anchorURL == anchor)
                scrollToY (h->anchorY);
}

bool MarkdownRenderer::gotoLink (const MarkdownLink& link)
{
    // Gives each navigation its own transaction, so one undo goes back one page.
    undoManager.beginNewTransaction ("New Link");
    return undoManager.perform (new NavigationAction (*this, lastLink, link));
}

void MarkdownRenderer::updateHeight()
{
    // Saved first, because a listener told of the parse may scroll and change currentY.
    const float y = currentY;
    getHeightForWidth (lastWidth, true);
    notifyParsed();
    scrollToY (y);
}

bool MarkdownRenderer::navigateWithMouseButtons (const juce::MouseEvent& e)
{
    // The toolkit has no names for the side buttons: bits 0x80 (back) and 0x100 (forward).
    const int flags = e.mods.getRawFlags();

    if ((flags & 0x80) != 0)
    {
        undoManager.undo();
        return true;
    }

    if ((flags & 0x100) != 0)
    {
        undoManager.redo();
        return true;
    }

    return false;
}

void MarkdownRenderer::updateCreatedComponents()
{
    auto* target = targetComponent.getComponent();

    if (target == nullptr || target->getWidth() == 0)
        return;

    const int width = target->getWidth();
    float y = 0.0f;

    for (auto* e : elements)
    {
        y += (float) e->getTopMargin();

        if (auto* c = e->createComponent (width))
        {
            // A component that already has a parent is only moved, so repeated calls are fine.
            if (c->getParentComponent() == nullptr)
                target->addAndMakeVisible (c);

            c->setTopLeftPosition (0, (int) y);
        }

        y += e->lastHeight;
    }
}

void MarkdownRenderer::updateSelection (juce::Rectangle<float> area)
{
    float y = 0.0f;

    for (auto* e : elements)
    {
        const float bottom = y + (float) e->getTopMargin() + e->lastHeight;
        // Touching edges do not count: an area from 50 to 80 leaves a span of 0 to 50 unselected
        // and selects one of 50 to 100.
        e->selected = area.getY() < juce::jmax (bottom, y) && juce::jmax (area.getBottom(), area.getY()) > y;
        y = bottom;
    }
}

void MarkdownRenderer::setTargetComponent (juce::Component* newTarget)
{
    if (newTarget == targetComponent.getComponent())
        return;

    if (auto* old = targetComponent.getComponent())
        for (auto* e : elements)
            if (auto* c = e->createComponent (old->getWidth()))
                old->removeChildComponent (c);

    targetComponent = newTarget;
}

void MarkdownRenderer::addListener (Listener* l)
{
    for (auto& existing : listeners)
        if (existing.get() == l)
            return;

    listeners.add (l);
}

void MarkdownRenderer::removeListener (Listener* l)
{
    // Runs backwards so that a removal does not shift entries still to be visited.
    for (int i = listeners.size(); --i >= 0;)
        if (listeners.getReference (i).get() == l)
            listeners.remove (i);
}

} // namespace tovel
