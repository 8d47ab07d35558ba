/*
 * Shows a bar of small buttons, each of which hides or shows one tile of the layout. The tiles are
 * either those named by ID in the panel's data or, when none are named, the direct children of the
 * container the bar sits in. IDs are stored as text when the data is read and turned into tiles in
 * parentContainerChanged(), which then rebuilds the icons. A click writes the new visibility into
 * the tile's layout data and has that tile's container lay itself out again.
 */
#include "ui/tiles/VisibilityToggleBar.h"

#include "ui/tiles/FloatingTile.h"
#include "ui/tiles/FloatingTileContainer.h"
#include "ui/tiles/SpacerPanel.h"

namespace tovel
{

namespace
{
// Depth first below start (start excluded): the first tile whose layout "ID" is id.
FloatingTile* findTileWithId (FloatingTile* start, const juce::String& id)
{
    // A tile that holds anything but a container has no children to search, which ends the
    // recursion. The start tile is used unchecked, so it must not be null.
    if (auto* c = dynamic_cast<FloatingTileContainer*> (start->getCurrentFloatingPanel()))
    {
        for (int i = 0; i < c->getNumComponents(); ++i)
        {
            auto* child = c->getComponent (i);

            // Each child is tested before its own subtree, so if two tiles share an ID, an outer
            // one wins over those nested in it.
            if (child->getLayoutData().getID().toString() == id)
                return child;

            if (auto* found = findTileWithId (child, id))
                return found;
        }
    }

    return nullptr;
}
} // namespace

const juce::Identifier& VisibilityToggleBar::getPanelId()
{
    static const juce::Identifier id ("VisibilityToggleBar");
    return id;
}

VisibilityToggleBar::VisibilityToggleBar (FloatingTile* parent) : FloatingTileContent (parent)
{
    getColourHolder().setDefaultPanelColour (ColourHolder::bgColour, juce::Colour (0xff515151));

    // Stays null for a bar without a parent tile; the ID search and the fallback to the
    // container's children are then both skipped.
    if (parent != nullptr)
        container = dynamic_cast<juce::Component*> (parent->getParentContainer());
}

VisibilityToggleBar::~VisibilityToggleBar()
{
    deleteIcons();
}

void VisibilityToggleBar::deleteIcons()
{
    // The icons are the only children: taken out from the end first, as an icon deleted while a
    // child searches the whole list (n^2 for the thousands a layout may name).
    removeAllChildren();
    icons.clear();
}

juce::var VisibilityToggleBar::getDefaultProperty (int index) const
{
    // The value resized() compares against to centre the icons.
    if (index == Alignment)
        return 36;

    if (index == IconIds)
        return juce::var (juce::Array<juce::var>());

    return FloatingTileContent::getDefaultProperty (index);
}

juce::Identifier VisibilityToggleBar::getDefaultablePropertyId (int index) const
{
    if (index == Alignment)
        return "Alignment";

    if (index == IconIds)
        return "IconIds";

    return FloatingTileContent::getDefaultablePropertyId (index);
}

// Saves the tiles as IDs under the same property names that fromDynamicObject() reads. A tile
// deleted in the meantime is left out.
juce::var VisibilityToggleBar::toDynamicObject() const
{
    auto object = FloatingTileContent::toDynamicObject();
    juce::Array<juce::var> ids;

    for (const auto& t : controlledTiles)
        if (auto* tile = t.getComponent())
            ids.add (tile->getLayoutData().getID().toString());

    object.getDynamicObject()->setProperty ("IconIds", ids);
    object.getDynamicObject()->setProperty ("Alignment", alignment);
    return object;
}

void VisibilityToggleBar::fromDynamicObject (const juce::var& data)
{
    FloatingTileContent::fromDynamicObject (data);
    alignment = readIntPropertyOrDefault (data, Alignment);

    // The IDs are only noted here, since the tiles they name may not have been created yet while a
    // layout is still loading.
    const auto idList = readPropertyOrDefault (data, IconIds);

    if (auto* ids = idList.getArray())
        for (const auto& id : *ids)
            pendingIds.add (id.toString());
}

// Resolves the noted IDs, all or none. With A, B and C pending and B not found, A is dropped again
// and all three stay pending for the next call. Once all are found the pending list is emptied,
// and later calls only rebuild the icons.
void VisibilityToggleBar::parentContainerChanged()
{
    if (! pendingIds.isEmpty())
    {
        controlledTiles.clear();

        auto* containerPanel = dynamic_cast<FloatingTileContent*> (container.getComponent());
        // The search starts at the tile that holds the bar's container, so it covers the bar's
        // siblings and all that is nested in them.
        auto* holder = containerPanel != nullptr ? containerPanel->getParentShell() : nullptr;
        bool allFound = holder != nullptr;

        for (const auto& id : pendingIds)
        {
            // The flag is also false when there is no holder, which keeps a null start out of
            // findTileWithId().
            auto* found = allFound ? findTileWithId (holder, id) : nullptr;

            if (found == nullptr)
            {
                allFound = false;
                break;
            }

            controlledTiles.add (found);
        }

        if (! allFound)
            controlledTiles.clear();
        else
            pendingIds.clear();
    }

    rebuildIcons();
}

void VisibilityToggleBar::rebuildIcons()
{
    deleteIcons();

    if (! controlledTiles.isEmpty())
    {
        // Runs from the end so that removing a deleted tile doesn't shift entries that are still
        // to be checked.
        for (int i = controlledTiles.size(); --i >= 0;)
            if (controlledTiles[i] == nullptr)
                controlledTiles.remove (i);

        for (auto& t : controlledTiles)
            addIcon (t.getComponent());
    }
    else if (auto* c = dynamic_cast<FloatingTileContainer*> (container.getComponent()))
    {
        for (int i = 0; i < c->getNumComponents(); ++i)
            addIcon (c->getComponent (i));
    }

    // New icons have no bounds yet and would stay invisible without this layout pass.
    resized();
}

void VisibilityToggleBar::addIcon (FloatingTile* tile)
{
    auto* panel = tile != nullptr ? tile->getCurrentFloatingPanel() : nullptr;

    // Leaves out the bar's own tile, which would otherwise get a button that hides the bar itself,
    // as well as empty tiles and spacers. It also guarantees the Icon constructor a tile with a
    // panel, which that constructor uses unchecked.
    if (tile == nullptr || tile == getParentShell() || panel == nullptr || dynamic_cast<EmptyComponent*> (panel) != nullptr || dynamic_cast<SpacerPanel*> (panel) != nullptr)
        return;

    auto* icon = new Icon (tile);
    addAndMakeVisible (icon);
    icons.add (icon);
}

void VisibilityToggleBar::paint (juce::Graphics& g)
{
    g.fillAll (getStyleColour (ColourHolder::bgColour));
}

void VisibilityToggleBar::resized()
{
    auto* shell = getParentShell();

    if (shell == nullptr || shell->getParentContainer() == nullptr)
        return;

    auto* resizable = dynamic_cast<ResizableFloatingTileContainer*> (shell->getParentContainer());
    // In a container that doesn't stack vertically the bar is a column and its icons run
    // downwards. In all other cases they form a row.
    const bool column = resizable != nullptr && ! resizable->stacksVertically();
    // Icons are squares as thick as the bar, up to 40 px. A row 200 px wide and 30 px high gives
    // 30 px icons placed 35 px apart; a single centred one starts at (200 - 30) / 2 = 85.
    const int s = juce::jmin (column ? getWidth() : getHeight(), 40);
    const int length = column ? getHeight() : getWidth();
    int offset = alignment == 36 ? (length - s * icons.size()) / 2 : 0;

    for (auto* icon : icons)
    {
        icon->setBounds (column ? 0 : offset, column ? offset : 0, s, s);
        offset += s + 5;
    }
}

//==============================================================================
VisibilityToggleBar::Icon::Icon (FloatingTile* t)
    : tile (t),
      button ("button", juce::Colours::white.withAlpha (0.4f), juce::Colours::white.withAlpha (0.5f), juce::Colours::white.withAlpha (0.6f))
{
    // The icon keeps its own copy of the visibility, read once here and flipped by each click.
    on = t->getLayoutData().isVisible();

    auto icon = FloatingTileContent::Factory::getIconPath (t->getPanelFactory().getMenuIndex (t->getCurrentFloatingPanel()->getPanelTypeId()));
    // Keeps the size set by resized() instead of adopting the path's own, preserves the
    // proportions and adds a drop shadow.
    button.setShape (icon, false, true, true);
    refresh();
    button.addListener (this);
    addAndMakeVisible (button);
}

VisibilityToggleBar::Icon::~Icon()
{
    button.removeListener (this);
}

void VisibilityToggleBar::Icon::refresh()
{
    auto* t = tile.getComponent();

    // The tile may have been deleted while its icon still exists; the icon then keeps its last
    // look and ignores clicks.
    if (t == nullptr)
        return;

    auto* panel = t->getCurrentFloatingPanel();
    const auto title = panel != nullptr ? panel->getTitleToShow() : juce::String();
    // Names what a click will do, so a visible tile offers "Hide".
    button.setTooltip ((on ? "Hide " : "Show ") + title);

    if (on)
        button.setColours (onNormal, onOver, onDown);
    else
        button.setColours (offNormal, offOver, offDown);

    repaint();
}

void VisibilityToggleBar::Icon::buttonClicked (juce::Button*)
{
    auto* t = tile.getComponent();

    if (t == nullptr)
        return;

    on = ! on;
    // The layout data is changed before the container rebuilds, since the rebuild is what puts the
    // new visibility into effect on screen.
    t->getLayoutData().setVisible (on);

    if (auto* c = t->getParentContainer())
        c->rebuildLayout();

    refresh();
}

void VisibilityToggleBar::Icon::resized()
{
    button.setBounds (getLocalBounds().reduced (3));
}

} // namespace tovel
