/*
 * Keeps the child tiles of a layout node and arranges them, either along one axis with draggable
 * bars in between or as tabs. The base class owns the tiles and reads and writes them as JSON;
 * subclasses hook in through onTileAdded(), onTileRemoved() and rebuildLayout(). Loading nests: a
 * tile built from a JSON element builds its own panel, which may be a container again. While a
 * container or one above it is changing all its tiles, isLayoutDeferred() holds layout work back,
 * and the outermost one then does it in a single pass down the tree. Relative sizes are stored as
 * negative numbers and pixel sizes as positive ones, which the layout pass and the drag arithmetic
 * both rely on.
 */
#include "ui/tiles/FloatingTileContainer.h"

#include "core/controller/UserInteraction.h"
#include "tools/SafeJson.h"
#include "ui/tiles/FloatingTile.h"
#include "ui/widgets/SharedFontSet.h"

#include <cmath>
#include <utility>

namespace tovel
{

namespace
{
// Sizes beyond this are no layout anybody drew: clamped before any int conversion.
constexpr double maxTileLength = 1.0e6;

// Sizes come from JSON, so they can be anything: infinity or NaN gives 0, and 5.0e9 gives 1.0e6.
// The sign survives the clamp, so a relative size stays relative.
double finiteSize (double size)
{
    return std::isfinite (size) ? juce::jlimit (-maxTileLength, maxTileLength, size) : 0.0;
}

// Clipboard text is hostile input: far below what the toolkit's recursive parser survives.
constexpr int maxClipboardNesting = 64;

juce::Path addIcon()
{
    juce::Path p;
    p.addRectangle (4.0f, 0.0f, 2.0f, 10.0f);
    p.addRectangle (0.0f, 4.0f, 10.0f, 2.0f);
    return p;
}

// What the layout pass names the tile's tab.
juce::String tabNameFor (const FloatingTile& tile)
{
    auto* panel = tile.getCurrentFloatingPanel();
    const auto name = panel != nullptr ? panel->getTitleToShow() : juce::String();
    return name.isEmpty() ? juce::String ("Untitled") : name;
}

juce::Path tabCloseIcon()
{
    juce::Path p;
    p.addLineSegment ({ 0.0f, 0.0f, 10.0f, 10.0f }, 2.0f);
    p.addLineSegment ({ 10.0f, 0.0f, 0.0f, 10.0f }, 2.0f);
    return p;
}
} // namespace

//==============================================================================
FloatingTileContainer::FloatingTileContainer (FloatingTile* parent) : FloatingTileContent (parent) {}

// Deletes what is left without calling onTileRemoved(). The subclasses clear their tiles in their
// own destructors, because their overrides can no longer be reached from here.
FloatingTileContainer::~FloatingTileContainer()
{
    tiles.clear();
}

juce::var FloatingTileContainer::getDefaultProperty (int index) const
{
    if (index == Dynamic)
        return true;

    // A description without "Content" therefore loads as a container with no tiles, and not with
    // the one empty tile the constructors add.
    if (index == Content)
        return juce::var (juce::Array<juce::var>());

    return FloatingTileContent::getDefaultProperty (index);
}

juce::Identifier FloatingTileContainer::getDefaultablePropertyId (int index) const
{
    if (index == Dynamic)
        return "Dynamic";

    if (index == Content)
        return "Content";

    return FloatingTileContent::getDefaultablePropertyId (index);
}

// Writes the children recursively through their panels. "Dynamic" is added only when false, since
// a missing key reads back as true; a tile without a panel adds no element.
juce::var FloatingTileContainer::toDynamicObject() const
{
    auto object = FloatingTileContent::toDynamicObject();

    if (! dynamic)
        object.getDynamicObject()->setProperty ("Dynamic", false);

    juce::Array<juce::var> children;

    for (auto* t : tiles)
        if (auto* panel = t->getCurrentFloatingPanel())
            children.add (panel->toDynamicObject());

    object.getDynamicObject()->setProperty ("Content", children);
    return object;
}

// Replaces all tiles by those in the data. The flag stays set while old tiles go and new ones
// come, so that neither step lays anything out; it must be cleared before the last two calls,
// which would otherwise return at once. When a container further up is loading too, they still do
// nothing here and that container's own final pass reaches this one.
void FloatingTileContainer::fromDynamicObject (const juce::var& data)
{
    // The JSON editor applies properties straight to the panel: its children are one build too.
    const FloatingTile::ScopedBuild build;
    FloatingTileContent::fromDynamicObject (data);
    dynamic = (bool) readPropertyOrDefault (data, Dynamic);
    const auto content = readPropertyOrDefault (data, Content);
    changingAllTiles = true;
    clearTiles();

    if (auto* elements = content.getArray())
    {
        auto* shell = getParentShell();
        auto* mc = shell != nullptr ? shell->getMainController() : nullptr;

        for (const auto& element : *elements)
        {
            // Asked before each tile is built, because the constructor of the next line already
            // builds everything below that tile.
            if (! FloatingTile::mayBuildAnotherTile (mc))
                break;

            appendTile (new FloatingTile (mc, this, element));
        }
    }

    changingAllTiles = false;
    notifyChildrenChanged();
    rebuildLayout();
}

// Takes ownership of the tile. It enters the list before the hook runs, as the hook's layout pass
// walks the list and has to find it there.
void FloatingTileContainer::appendTile (FloatingTile* tile)
{
    tiles.add (tile);
    onTileAdded (tile);
    tile->refreshRootLayout();
}

// Takes the tile out of the list, lets the subclass detach it and deletes it on return. A tile
// that is not in the list is ignored and not deleted.
void FloatingTileContainer::removeTile (FloatingTile* tile)
{
    // From the end: clearing removes the last tile each time.
    int index = tiles.size();

    while (--index >= 0 && tiles.getUnchecked (index) != tile)
    {
    }

    if (index < 0)
        return;

    // The false keeps the list from deleting the tile: onTileRemoved() still needs it alive to
    // remove it from the children or the tabs. The unique_ptr deletes it after the root layout has
    // been refreshed.
    tiles.remove (index, false);
    std::unique_ptr<FloatingTile> owned (tile);
    onTileRemoved (tile);

    if (auto* shell = getParentShell())
        shell->refreshRootLayout();
}

// Removes from the end, so no remaining tile has to move up. The previous flag value is put back
// instead of false, because fromDynamicObject() calls this in the middle of its own change and
// must stay deferred afterwards.
void FloatingTileContainer::clearTiles()
{
    const bool wasChanging = std::exchange (changingAllTiles, true);

    for (int i = tiles.size(); --i >= 0;)
        removeTile (tiles.getLast());

    changingAllTiles = wasChanging;
}

// Walks from this container through its tile to the container above, up to the root. A change
// further up counts as well: laying out a nested container while its surroundings are still
// loading would be repeated at each level.
bool FloatingTileContainer::isLayoutDeferred() const
{
    for (auto* c = this; c != nullptr;)
    {
        if (c->changingAllTiles)
            return true;

        auto* shell = c->getParentShell();
        c = shell != nullptr ? shell->getParentContainer() : nullptr;
    }

    return false;
}

// Tells the panels that their surroundings changed. Skipped during a load, which calls this once
// after its last tile instead of once per tile.
void FloatingTileContainer::notifyChildrenChanged()
{
    if (isLayoutDeferred())
        return;

    for (auto* t : tiles)
        if (auto* panel = t->getCurrentFloatingPanel())
            panel->parentContainerChanged();
}

// Catches up on the layouts that nested containers skipped while a container above them was
// loading. Their rebuildLayout() calls this in turn, so one call at the top reaches the whole
// tree.
void FloatingTileContainer::refreshNestedLayouts()
{
    for (auto* t : tiles)
    {
        if (auto* c = dynamic_cast<FloatingTileContainer*> (t->getCurrentFloatingPanel()))
        {
            c->rebuildLayout();
        }
    }
}

//==============================================================================
ResizableFloatingTileContainer::ResizableFloatingTileContainer (FloatingTile* parent, bool stacks)
    : FloatingTileContainer (parent),
      vertical (stacks)
{
    getColourHolder().setDefaultPanelColour (ColourHolder::bgColour, juce::Colour (0xff373737));
    getColourHolder().setDefaultPanelColour (ColourHolder::itemColour1, juce::Colour (0xff666666));
    // The container itself lets clicks pass, while its tiles, bars and button still receive them.
    setInterceptsMouseClicks (false, true);

    addButton = std::make_unique<juce::ShapeButton> ("Add Column", juce::Colours::white.withAlpha (0.7f), juce::Colours::white, juce::Colours::white);
    addButton->setShape (addIcon(), false, false, true);
    addButton->addListener (this);
    addChildComponent (*addButton);

    // A new container starts with one empty tile, so there is a place to put a panel. Loading from
    // JSON clears it again.
    appendTile (new FloatingTile (parent != nullptr ? parent->getMainController() : nullptr, this, {}));
}

// The tiles have to go here, while removeTile() still reaches this class's onTileRemoved(). The
// bars go first, which leaves the last tile as the last child.
ResizableFloatingTileContainer::~ResizableFloatingTileContainer()
{
    deleteResizers();
    clearTiles();
}

void ResizableFloatingTileContainer::deleteResizers()
{
    // Taken out of the children in one walk from the end, where they follow the tiles: a bar
    // deleted as a child searches the whole list and closes its gap, n^2 for thousands of bars.
    for (int i = getNumChildComponents(), left = resizers.size(); --i >= 0 && left > 0;)
    {
        if (dynamic_cast<InternalResizer*> (getChildComponent (i)) != nullptr)
        {
            removeChildComponent (i);
            --left;
        }
    }

    // The bars have no parent by now, so deleting them touches no child list.
    resizers.clear();
}

// The area shared out among the tiles. The top 20 px stay free while the shell shows its title,
// which is also where the add button sits.
juce::Rectangle<int> ResizableFloatingTileContainer::getChildArea() const
{
    auto area = getLocalBounds();
    auto* shell = getParentShell();

    if (shell != nullptr && shell->showTitle())
        area.removeFromTop (20);

    return area;
}

void ResizableFloatingTileContainer::onTileAdded (FloatingTile* tile)
{
    addAndMakeVisible (tile);
    notifyChildrenChanged();
    rebuildLayout();
}

void ResizableFloatingTileContainer::onTileRemoved (FloatingTile* tile)
{
    // A whole clear rebuilds the bars afterwards; without them after it in the children, the last
    // tile is the last child and goes without a search.
    if (isLayoutDeferred())
        deleteResizers();

    const int last = getNumChildComponents() - 1;
    // Takes the quick way by index when the tile is the last child and searches for it otherwise.
    removeChildComponent (last >= 0 && getChildComponent (last) == tile ? last : getIndexOfChildComponent (tile));
    notifyChildrenChanged();
    rebuildLayout();
}

// Deletes and recreates the bars, then places everything. Bar i sits between tiles i and i + 1, so
// n tiles have n - 1 bars, and resized() relies on that pairing. Call it when tiles are added,
// removed or change their fold state or kind of size; a mere change of size needs only resized().
void ResizableFloatingTileContainer::rebuildLayout()
{
    if (isLayoutDeferred())
        return;

    refreshNestedLayouts();
    deleteResizers();

    int numResizable = 0;

    for (int i = 0; i < getNumComponents(); ++i)
        if (InternalResizer::canResize (getComponent (i)))
            ++numResizable;

    int resizableBefore = 0;

    for (int i = 1; i < getNumComponents(); ++i)
    {
        if (InternalResizer::canResize (getComponent (i - 1)))
            ++resizableBefore;

        // A bar can be used when a resizable tile lies somewhere on each side, not necessarily
        // next to it. Of three tiles with the middle one folded, both bars qualify (1 of 2
        // resizable tiles lies before each). With the last one folded, the second bar has 2 of 2
        // before it and none after, so it stays hidden. The running count avoids a walk over all
        // tiles per bar.
        auto* bar = resizers.add (new InternalResizer (*this, i - 1, resizableBefore > 0 && resizableBefore < numResizable));
        bar->setMouseCursor (stacksVertically() ? juce::MouseCursor::UpDownResizeCursor : juce::MouseCursor::LeftRightResizeCursor);
        addChildComponent (bar);
        bar->setVisible (bar->hasTilesOnBothSides());
    }

    resized();
    // The animation applies to one pass only, so later window resizes and drags move the tiles
    // directly.
    animateNextLayout = false;
}

// Position and length run along the stacking axis; across it the component fills the area. Bars
// are placed at once even when the tiles glide to their places.
void ResizableFloatingTileContainer::placeAlongStack (juce::Component* c, juce::int64 position, int length, juce::Rectangle<int> area)
{
    // Tiles that far out are off any screen; the bound keeps the component's sums in range.
    const int offset = (int) juce::jlimit ((juce::int64) - (1 << 30), (juce::int64) (1 << 30), position);
    const auto bounds = stacksVertically() ? juce::Rectangle<int> (area.getX(), offset, area.getWidth(), length)
                                           : juce::Rectangle<int> (offset, area.getY(), length, area.getHeight());

    if (animateNextLayout && c->isVisible() && dynamic_cast<InternalResizer*> (c) == nullptr)
        juce::Desktop::getInstance().getAnimator().animateComponent (c, bounds, 1.0f, 150, false, 1.3, 0.0);
    else
        c->setBounds (bounds);
}

void ResizableFloatingTileContainer::paint (juce::Graphics& g)
{
    g.setColour (getStyleColour (ColourHolder::bgColour));
    g.fillRect (getChildArea());
}

void ResizableFloatingTileContainer::resized()
{
    auto* shell = getParentShell();

    // Until the panel has a parent component and its shell reports a panel, there is nothing to
    // lay out in. This also ends the pass started by the constructor's first tile.
    if (getParentComponent() == nullptr || shell == nullptr || shell->getCurrentFloatingPanel() == nullptr)
        return;

    addButton->setVisible (shell->showTitle() && isDynamic());
    // Starts at 18 px to leave room for the shell's fold button, otherwise at the left edge.
    addButton->setBounds (shell->showFoldButton() ? 18 : 1, 1, 30, 15);
    addButton->toFront (false);

    const auto area = getChildArea();
    const int numTiles = getNumComponents();
    int numVisible = 0;

    for (int i = 0; i < numTiles; ++i)
        if (getComponent (i)->getLayoutData().isVisible())
            ++numVisible;

    const int areaStart = stacksVertically() ? area.getY() : area.getX();

    // A single visible tile has no neighbour to share with: a relative one fills the whole area
    // whatever its number says, a fixed one keeps its pixels but at least 16. No bar is of use
    // then.
    if (numVisible == 1)
    {
        for (auto* bar : resizers)
            bar->setVisible (false);

        for (int i = 0; i < numTiles; ++i)
        {
            auto* t = getComponent (i);
            const auto& layout = t->getLayoutData();
            t->setVisible (layout.isVisible());

            if (layout.isAbsolute())
                placeAlongStack (t, areaStart, juce::jmax ((int) finiteSize (layout.getCurrentSize()), 16), area);
            else
                t->setBounds (area);
        }

        return;
    }

    // 64 bits: thousands of tiles of the largest size would overflow an int.
    juce::int64 available = stacksVertically() ? area.getHeight() : area.getWidth();
    double sum = 0.0;

    // First pass: takes bars, folded tiles (16 px each) and fixed sizes off the available length,
    // and adds up the relative sizes as a positive sum. The shares can only be worked out once all
    // of these are known.
    for (int i = 0; i < numTiles; ++i)
    {
        auto* t = getComponent (i);
        const auto& layout = t->getLayoutData();
        t->setVisible (layout.isVisible());

        if (! layout.isVisible())
            continue;

        if (i < numTiles - 1)
            available -= barThickness;

        const double size = finiteSize (layout.getCurrentSize());

        if (layout.isFolded())
            available -= 16;
        else if (layout.isAbsolute())
            available -= (int) size;
        else
            sum += -size;
    }

    juce::int64 offset = areaStart;

    // Second pass: walks along the axis, placing first the bar before a tile and then the tile
    // itself.
    for (int i = 0; i < numTiles; ++i)
    {
        auto* t = getComponent (i);
        const auto& layout = t->getLayoutData();

        if (i > 0)
        {
            auto* bar = resizers[i - 1];

            if (bar != nullptr)
            {
                // Reads the visibility the first pass set from the layout data. The check against
                // the minimum size comes further down, so a tile hidden for lack of room still
                // gets its bar placed.
                if (t->isVisible())
                {
                    placeAlongStack (bar, offset, barThickness, area);
                    offset += barThickness;
                }
                else
                {
                    bar->setVisible (false);
                }
            }
        }

        if (! layout.isVisible())
            continue;

        const double size = finiteSize (layout.getCurrentSize());

        if (layout.isFolded())
        {
            placeAlongStack (t, offset, 16, area);
            offset += 16;
        }
        else if (layout.isAbsolute())
        {
            const int m = juce::jmax ((int) size, 16);
            // A tile whose length does not exceed its minimum is hidden: with a minimum of 100, a
            // length of 100 hides it and 101 shows it. Its room is kept, as the offset advances
            // either way.
            t->setVisible (layout.getMinSize() < m);
            placeAlongStack (t, offset, m, area);
            offset += (int) size;
        }
        else
        {
            // All relative sizes 0 would divide 0 by 0: such tiles get the least length.
            const double share = sum > 0.0 ? (-size / sum) * (double) available : 0.0;
            // With 300 px left and sizes -0.5 and -0.25, the sum is 0.75 and the tiles get 200 and
            // 100 px. Only the ratio counts, so the sizes need not add up to -1. When fixed tiles
            // use up more than there is, the share turns negative and the tile gets 16 px.
            const int m = juce::jmax ((int) juce::jlimit (-maxTileLength, maxTileLength, share), 16);
            t->setVisible (layout.getMinSize() < m);
            placeAlongStack (t, offset, m, area);
            offset += m;
        }
    }
}

// The new tile is built from void data and so starts empty; appendTile() places it.
void ResizableFloatingTileContainer::buttonClicked (juce::Button* b)
{
    if (b == addButton.get())
    {
        auto* shell = getParentShell();
        appendTile (new FloatingTile (shell != nullptr ? shell->getMainController() : nullptr, this, {}));
    }
}

//==============================================================================
ResizableFloatingTileContainer::InternalResizer::InternalResizer (ResizableFloatingTileContainer& o, int i, bool tilesOnBothSides)
    : owner (o),
      index (i),
      bothSides (tilesOnBothSides)
{
}

// Only an unfolded tile with a relative size takes part in dragging. Folded and fixed tiles have
// lengths that do not come from the shares.
bool ResizableFloatingTileContainer::InternalResizer::canResize (const FloatingTile* t)
{
    return ! t->getLayoutData().isFolded() && ! t->getLayoutData().isAbsolute();
}

// Records the state at the start of the drag: the resizable tiles up to the bar's index and those
// after it, with their sizes and sums. For bar 1 of four relative tiles these are tiles 0 and 1
// against 2 and 3. mouseDrag() scales these starting sizes each time, so rounding and clamping do
// not add up over a drag.
void ResizableFloatingTileContainer::InternalResizer::mouseDown (const juce::MouseEvent& e)
{
    dragging = true;

    // Gathered per drag, not per bar: every bar holding lists of all tiles costs n^2.
    before.clearQuick();
    after.clearQuick();

    for (int k = 0; k < owner.getNumComponents(); ++k)
    {
        auto* t = owner.getComponent (k);

        if (canResize (t))
            (k <= index ? before : after).add (t);
    }
    // Kept in the owner's coordinates, since the bar itself moves during the drag.
    const auto p = e.getEventRelativeTo (&owner).position;
    downPosition = juce::roundToInt (owner.stacksVertically() ? p.y : p.x);

    beforeSizes.clearQuick();
    afterSizes.clearQuick();
    sumBefore = sumAfter = 0.0;

    for (auto& t : before)
    {
        const double s = t != nullptr ? finiteSize (t->getLayoutData().getCurrentSize()) : 0.0;
        beforeSizes.add (s);
        sumBefore += s;
    }

    for (auto& t : after)
    {
        const double s = t != nullptr ? finiteSize (t->getLayoutData().getCurrentSize()) : 0.0;
        afterSizes.add (s);
        sumAfter += s;
    }

    repaint();
}

// Shifts a share of the length from one side to the other and scales all tiles of a side by one
// factor, so their proportions hold. With -0.5 on each side and a move of 40 px in 400, delta is
// 0.1: the factors are 1.2 and 0.8, the sizes become -0.6 and -0.4, and the total stays -1.
void ResizableFloatingTileContainer::InternalResizer::mouseDrag (const juce::MouseEvent& e)
{
    // Neighbours whose sizes sum to 0 have no share to scale: 0/0 would write NaN sizes.
    if (sumBefore == 0.0 || sumAfter == 0.0)
        return;

    const auto area = owner.getChildArea();
    const bool v = owner.stacksVertically();
    const int start = v ? area.getY() : area.getX();
    const int length = v ? area.getHeight() : area.getWidth();

    if (length <= 0)
        return;

    const int distance = v ? e.getDistanceFromDragStartY() : e.getDistanceFromDragStartX();
    // Keeps the bar inside the area, however far the mouse leaves it.
    const int p = juce::jlimit (start, start + length, downPosition + distance);
    const double delta = (double) (p - downPosition) / (double) length;
    const double beforeFactor = (sumBefore - delta) / sumBefore;
    const double afterFactor = (delta + sumAfter) / sumAfter;

    // The limits keep each size below 0: a positive one would turn the tile into a fixed one, and
    // sums of 0 would leave nothing to scale on the next drag. A tile deleted during the drag is
    // skipped; its place in the list still matches its recorded size.
    for (int i = 0; i < before.size(); ++i)
        if (auto* t = before[i].getComponent())
            t->getLayoutData().setCurrentSize (juce::jlimit (-1.0, -0.001, beforeSizes[i] * beforeFactor));

    for (int i = 0; i < after.size(); ++i)
        if (auto* t = after[i].getComponent())
            t->getLayoutData().setCurrentSize (juce::jlimit (-1.0, -0.001, afterSizes[i] * afterFactor));

    // Must not be rebuildLayout(), which deletes all bars, including the one being dragged.
    owner.resized();
}

void ResizableFloatingTileContainer::InternalResizer::mouseUp (const juce::MouseEvent&)
{
    dragging = false;
    repaint();
}

void ResizableFloatingTileContainer::InternalResizer::paint (juce::Graphics& g)
{
    g.fillAll (owner.getStyleColour (ColourHolder::itemColour1));

    if (dragging)
        g.fillAll (juce::Colour (0xff90ffb1).withBrightness (0.8f));
    else if (isMouseOver())
        g.fillAll (juce::Colour (0xff90ffb1).withAlpha (0.2f));
}

const juce::Identifier& HorizontalTile::getPanelId()
{
    static const juce::Identifier id ("HorizontalTile");
    return id;
}

const juce::Identifier& VerticalTile::getPanelId()
{
    static const juce::Identifier id ("VerticalTile");
    return id;
}

//==============================================================================
class FloatingTabComponent::CloseButton : public juce::ShapeButton
{
public:
    CloseButton() : ShapeButton ("Close", juce::Colours::white.withAlpha (0.2f), juce::Colours::white.withAlpha (0.8f), juce::Colours::white)
    {
        setShape (tabCloseIcon(), false, true, true);
    }
};

// Serves both the tab component and its button bar. It asks the owner for colours and for the load
// state, so it must be taken off both before it is destroyed.
class FloatingTabComponent::LookAndFeel : public juce::LookAndFeel_V3
{
public:
    explicit LookAndFeel (FloatingTabComponent& o) : owner (o) {}

    int getTabButtonBestWidth (juce::TabBarButton& b, int) override
    {
        // While a whole content loads, the bar lays out all its buttons for each added tab:
        // nothing is measured then, the pass at the end of the load measures every name once.
        if (owner.isLayoutDeferred())
            return 48;

        // The extra 48 px hold the margins and the close button: a name 60 px wide gives a tab of
        // 108 px.
        return fonts->getBoldFont().getStringWidth (b.getButtonText()) + 48;
    }

    juce::Rectangle<int> getTabButtonExtraComponentBounds (const juce::TabBarButton& b, juce::Rectangle<int>&, juce::Component&) override
    {
        // Places the close button 2 px from the right edge: in a tab 108 px wide it spans 90 to
        // 106.
        return { b.getWidth() - 18, 2, 16, 16 };
    }

    void drawTabButton (juce::TabBarButton& b, juce::Graphics& g, bool isMouseOver, bool) override
    {
        if (isMouseOver)
        {
            g.setColour (juce::Colour (0x13ffffff));
            g.fillRect (0, 0, b.getWidth(), 20);
        }

        g.setColour (owner.getStyleColour (ColourHolder::textColour));
        g.setFont (fonts->getBoldFont());
        g.drawText (b.getButtonText(), 5, 2, b.getWidth() - 10, b.getHeight() - 4, juce::Justification::centredLeft, true);
    }

    // Draws the current tab's shape with both upper corners cut by 3 px, in the same colour as the
    // strip that paint() draws below the tabs.
    void drawTabAreaBehindFrontButton (juce::TabbedButtonBar& bar, juce::Graphics& g, int, int) override
    {
        if (auto* b = bar.getTabButton (bar.getCurrentTabIndex()))
        {
            const auto r = b->getBounds().toFloat();
            juce::Path p;
            p.startNewSubPath (r.getX(), r.getY() + 4);
            p.lineTo (r.getX() + 3, r.getY() + 1);
            p.lineTo (r.getRight() - 3, r.getY() + 1);
            p.lineTo (r.getRight(), r.getY() + 4);
            p.lineTo (r.getRight(), r.getBottom());
            p.lineTo (r.getX(), r.getBottom());
            p.closeSubPath();
            g.setColour (owner.getStyleColour (ColourHolder::itemColour1));
            g.fillPath (p);
        }
    }

private:
    FloatingTabComponent& owner;
    // The tab bar measures every name on each of its layouts: without a use held, each
    // measurement would parse the font files again.
    SharedFontSet::Holder fonts = SharedFontSet::acquire();
};

const juce::Identifier& FloatingTabComponent::getPanelId()
{
    static const juce::Identifier id ("Tabs");
    return id;
}

FloatingTabComponent::FloatingTabComponent (FloatingTile* parent)
    : FloatingTileContainer (parent),
      juce::TabbedComponent (juce::TabbedButtonBar::TabsAtTop)
{
    getColourHolder().setDefaultPanelColour (ColourHolder::bgColour, juce::Colour (0xff515151));
    getColourHolder().setDefaultPanelColour (ColourHolder::itemColour1, juce::Colour (0xff666666));
    getColourHolder().setDefaultPanelColour (ColourHolder::textColour, juce::Colour (0xffffffff));

    // Set on the component and the bar before the first tile is appended, as adding its tab
    // already asks for a button width.
    tabLookAndFeel = std::make_unique<LookAndFeel> (*this);
    setLookAndFeel (tabLookAndFeel.get());
    getTabbedButtonBar().setLookAndFeel (tabLookAndFeel.get());
    setTabBarDepth (tabBarDepth);
    setOutline (0);
    setColour (juce::TabbedComponent::outlineColourId, juce::Colour (0x00000000));

    addButton = std::make_unique<juce::ShapeButton> ("Add Column", juce::Colours::white.withAlpha (0.7f), juce::Colours::white, juce::Colours::white);
    addButton->setShape (addIcon(), false, false, true);
    addButton->addListener (this);
    addAndMakeVisible (*addButton);

    appendTile (new FloatingTile (parent != nullptr ? parent->getMainController() : nullptr, this, {}));
}

// The tabs go before the tiles, so no tab points at a deleted tile, and removingAll ends
// onTileRemoved() before it selects or lays out anything. Both look and feel pointers are reset
// because the object they point to is a member and dies before the toolkit base class that holds
// the bar.
FloatingTabComponent::~FloatingTabComponent()
{
    removingAll = true;
    clearTabs();
    clearTiles();
    getTabbedButtonBar().setLookAndFeel (nullptr);
    setLookAndFeel (nullptr);
}

juce::var FloatingTabComponent::getDefaultProperty (int index) const
{
    return index == CurrentTab ? juce::var (-1) : FloatingTileContainer::getDefaultProperty (index);
}

juce::Identifier FloatingTabComponent::getDefaultablePropertyId (int index) const
{
    return index == CurrentTab ? juce::Identifier ("CurrentTab") : FloatingTileContainer::getDefaultablePropertyId (index);
}

juce::var FloatingTabComponent::toDynamicObject() const
{
    auto object = FloatingTileContainer::toDynamicObject();
    object.getDynamicObject()->setProperty ("CurrentTab", getCurrentTabIndex());
    return object;
}

void FloatingTabComponent::fromDynamicObject (const juce::var& data)
{
    // The tabs first: each tile removed afterwards has no tab left to look for.
    clearTabs();
    clearTiles();
    FloatingTileContainer::fromDynamicObject (data);

    const int current = readIntPropertyOrDefault (data, CurrentTab);
    // Inside an outer load the base class's rebuildLayout() returned early and the flag is still
    // set. Left so, the outer load's final pass would select the last tab over the stored one.
    currentTabPending = false;
    // An index without a tab selects none: of three tabs, 0 to 2 are taken and 3 gives -1. This
    // has to follow the base call, since the tabs do not exist before it.
    setCurrentTabIndex (juce::isPositiveAndBelow (current, getNumTabs()) ? current : -1);
}

juce::Rectangle<int> FloatingTabComponent::getChildArea() const
{
    return getLocalBounds().withTrimmedTop (tabBarDepth);
}

// Gives the tile a tab and a close button and, outside a load, makes it current. The false passed
// to addTab() leaves ownership of the tile with the container, while the tab button owns its close
// button.
void FloatingTabComponent::onTileAdded (FloatingTile* tile)
{
    // Named as the layout pass names it: the pass at the end of a load then renames no tab
    // (each rename lays the whole bar out again).
    addTab (tabNameFor (*tile), juce::Colour (0x00000000), tile, false);

    auto* closeButton = new CloseButton();
    closeButton->addListener (this);
    getTabbedButtonBar().getTabButton (getNumTabs() - 1)->setExtraComponent (closeButton, juce::TabBarButton::afterText);

    // Listens to the tile and everything nested in it, so mouseDown() can switch tabs wherever in
    // the content the press lands.
    tile->addMouseListener (this, true);

    if (isLayoutDeferred())
    {
        // Left for rebuildLayout(), which does both once when the load ends.
        currentTabPending = barLayoutPending = true;
        return;
    }

    setCurrentTabIndex (getNumTabs() - 1);
    notifyChildrenChanged();
    resized();
    repaint();
}

// Removes the tab but not the tile, which removeTile() deletes afterwards. Outside a load, the
// last remaining tab becomes current, or none when the container is empty.
void FloatingTabComponent::onTileRemoved (FloatingTile* tile)
{
    // From the end: clearing removes the last tile each time.
    for (int i = getNumTabs(); --i >= 0;)
    {
        if (getTabContentComponent (i) == tile)
        {
            removeTab (i);
            break;
        }
    }

    tile->removeMouseListener (this);

    if (removingAll)
        return;

    if (isLayoutDeferred())
    {
        currentTabPending = barLayoutPending = true;
        return;
    }

    setCurrentTabIndex (getNumTabs() - 1);
    notifyChildrenChanged();
    resized();
    repaint();
}

void FloatingTabComponent::rebuildLayout()
{
    if (isLayoutDeferred())
        return;

    refreshNestedLayouts();

    // What the tiles added or removed meanwhile left undone: the last tab becomes current and
    // the bar measures its buttons.
    if (std::exchange (currentTabPending, false))
        setCurrentTabIndex (getNumTabs() - 1);

    // During the load the buttons were laid out with a placeholder width of 48; this is where
    // their names get measured. It works only after the deferral has ended, as the width method
    // checks the same condition.
    if (std::exchange (barLayoutPending, false))
        getTabbedButtonBar().resized();

    if (auto* current = getCurrentContentComponent())
        current->resized();

    resized();
}

void FloatingTabComponent::paint (juce::Graphics& g)
{
    g.setColour (getStyleColour (ColourHolder::bgColour));
    g.fillRect (0, 0, getWidth(), tabBarDepth);
    g.setColour (getStyleColour (ColourHolder::itemColour1));
    g.fillRect (0, 20, getWidth(), 4);
}

void FloatingTabComponent::resized()
{
    auto* shell = getParentShell();

    // The toolkit lays the whole component out for each added tab: a load does it once, at its end.
    if (getParentComponent() == nullptr || shell == nullptr || shell->getCurrentFloatingPanel() == nullptr || isLayoutDeferred())
        return;

    juce::TabbedComponent::resized();

    // The two counts differ for a moment while tiles come and go: removeTile() shortens the tile
    // list before the tab is removed. Naming tabs by index then would give them the names of other
    // tiles.
    if (getNumTabs() == getNumComponents())
    {
        for (int i = 0; i < getNumTabs(); ++i)
        {
            auto* t = getComponent (i);
            auto* panel = t->getCurrentFloatingPanel();
            const auto name = panel != nullptr ? panel->getTitleToShow() : juce::String();
            setTabName (i, name.isEmpty() ? juce::String ("Untitled") : name);

            // Passing null deletes the close button, so a tile that may not be closed offers none.
            if (! t->canBeClosed())
                if (auto* b = getTabbedButtonBar().getTabButton (i))
                    b->setExtraComponent (nullptr, juce::TabBarButton::afterText);
        }
    }

    addButton->setVisible (isDynamic());

    const bool moved = shell->showFoldButton();

    // Makes room for the shell's fold button. The toolkit's resized() above sets the bar's bounds
    // afresh each time, so the 16 px do not add up.
    if (moved)
        getTabbedButtonBar().setBounds (getTabbedButtonBar().getBounds().withTrimmedLeft (16));

    if (getNumTabs() > 0)
    {
        // The button's edge is measured inside the bar, hence the extra 16 px when the bar was
        // moved: a last tab ending at 120 puts the add button at 124, or at 140.
        auto* last = getTabbedButtonBar().getTabButton (getNumTabs() - 1);
        addButton->setBounds (last->getRight() + 4 + (moved ? 16 : 0), 2, 16, 16);
    }
    else
    {
        addButton->setBounds (moved ? 18 : 2, 2, 16, 16);
    }
}

void FloatingTabComponent::buttonClicked (juce::Button* b)
{
    if (b == addButton.get())
    {
        auto* shell = getParentShell();
        appendTile (new FloatingTile (shell != nullptr ? shell->getMainController() : nullptr, this, {}));
        return;
    }

    // Close buttons are told apart by identity, as a tab's index changes when others are removed.
    // The loop ends right after closeTab(), which may have removed the tab, or have seen the whole
    // layout go.
    for (int i = 0; i < getNumTabs(); ++i)
    {
        if (auto* tab = getTabbedButtonBar().getTabButton (i); tab != nullptr && tab->getExtraComponent() == b)
        {
            closeTab (i);
            return;
        }
    }
}

void FloatingTabComponent::closeTab (int tabIndex)
{
    auto* tile = dynamic_cast<FloatingTile*> (getTabContentComponent (tabIndex));

    if (tile == nullptr)
        return;

    auto* panel = tile->getCurrentFloatingPanel();
    // The question runs a modal loop, in which the tab, or the whole layout, may go.
    juce::Component::SafePointer<FloatingTile> stillThere (tile);

    // An empty tile goes without a question. Any answer but OK leaves the tab as it is.
    if (dynamic_cast<EmptyComponent*> (panel) == nullptr)
        if (! showOkCancelWindow ("Delete tab", "Do you want to delete the tab " + (panel != nullptr ? panel->getDefaultTitle() : juce::String()), UserInteraction::Question))
            return;

    // A living tile means a living container: the container owns its tiles.
    if (stillThere != nullptr)
        removeTile (tile);
}

// Shows a tab's menu and carries out the choice; a result matching none of the entries changes
// nothing. The tile pointer is checked again after each modal call, before any member is used.
void FloatingTabComponent::popupMenuClickOnTab (int tabIndex, const juce::String&)
{
    // The menu and the name prompt run modal loops, in which the tab, or the whole layout, may
    // go; a living tile means a living container, which owns its tiles.
    juce::Component::SafePointer<FloatingTile> tile (dynamic_cast<FloatingTile*> (getTabContentComponent (tabIndex)));

    if (tile == nullptr)
        return;

    juce::Array<UserInteraction::MenuItem> items;
    items.add ({ 1, "Rename Tab" });
    items.add ({ 0, {} });
    items.add ({ 2, "Export Tab as JSON" });
    items.add ({ 3, "Replace Tab with JSON in clipboard" });

    auto& ui = UserInteraction::getCurrent();
    const int result = ui.showMenu (items, &popupLookAndFeel);

    if (tile == nullptr)
        return;

    if (result == 1)
    {
        const auto name = askForName ("Tab", "Enter the tab name");

        if (tile == nullptr)
            return;

        if (auto* panel = tile->getCurrentFloatingPanel())
            panel->setCustomTitle (name);

        // The layout pass copies the panel's new title into the tab.
        resized();
        getTabbedButtonBar().repaint();
    }
    else if (result == 2)
    {
        if (auto* panel = tile->getCurrentFloatingPanel())
            ui.copyTextToClipboard (juce::JSON::toString (panel->toDynamicObject(), false, 8));
    }
    else if (result == 3)
    {
        const auto parsed = SafeJson::parse (ui.getTextFromClipboard(), maxClipboardNesting);

        // A result that is no object leaves the tab alone; passing void on would replace the panel
        // by an empty tile.
        if (parsed.isObject())
            tile->setContent (parsed);
    }
}

// Receives presses from the tiles it listens to and ignores those on the component itself. Flag
// 0x100 moves one tab on and 0x80 one back, the former winning if both are set. It stops at the
// ends: of three tabs, index 2 stays at 2.
void FloatingTabComponent::mouseDown (const juce::MouseEvent& e)
{
    if (getNumTabs() < 2 || e.eventComponent == this)
        return;

    const int current = getCurrentTabIndex();

    if ((e.mods.getRawFlags() & 0x100) != 0)
        setCurrentTabIndex (juce::jmin (current + 1, getNumTabs() - 1));
    else if ((e.mods.getRawFlags() & 0x80) != 0)
        setCurrentTabIndex (juce::jmax (current - 1, 0));
}

} // namespace tovel
