#pragma once

#include "ui/tiles/FloatingTileContent.h"
#include "ui/widgets/PopupLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tovel
{

class FloatingTile;

/** A panel that owns further tiles (rows, columns or tabs) and lays them out. Its JSON adds
    "Dynamic" (written only when false) and "Content", one panel object per child tile.
    [message thread] */
class FloatingTileContainer : public FloatingTileContent
{
public:
    enum ContainerPropertyId
    {
        Dynamic = FloatingTileContent::numPropertyIds,
        Content,
        numContainerPropertyIds
    };

    explicit FloatingTileContainer (FloatingTile* parent);
    ~FloatingTileContainer() override;

    juce::var toDynamicObject() const override;
    void fromDynamicObject (const juce::var& data) override;
    juce::var getDefaultProperty (int index) const override;
    int getNumDefaultableProperties() const override { return numContainerPropertyIds; }
    juce::Identifier getDefaultablePropertyId (int index) const override;

    virtual juce::Rectangle<int> getChildArea() const = 0;
    virtual void rebuildLayout() = 0;
    virtual void onTileAdded (FloatingTile* tile) = 0;
    virtual void onTileRemoved (FloatingTile* tile) = 0;

    /** How the container places its tiles: 1 side by side, 2 stacked from top to bottom, 3 as
        tabs. */
    virtual int getChildArrangement() const = 0;

    /** A dynamic container lets the user close and add tiles. */
    bool isDynamic() const { return dynamic; }
    void setDynamic (bool shouldBeDynamic) { dynamic = shouldBeDynamic; }

    int getNumComponents() const { return tiles.size(); }
    FloatingTile* getComponent (int index) const { return tiles[index]; }

    void appendTile (FloatingTile* tile);

    /** Removes and deletes the tile. */
    void removeTile (FloatingTile* tile);

    void clearTiles();

    /** Tells every panel of the container that its tiles changed. */
    void notifyChildrenChanged();

    /** Lays the tiles out again (the same as rebuildLayout). */
    void refreshLayout() { rebuildLayout(); }

    /** Rebuilds every container below the parent tile, this one excepted. */
    void refreshNestedLayouts();

    /** True while this container or one above it adds or removes its whole content: each
        tile's own relayout would make loading n tiles cost n^3, so one pass follows instead. */
    bool isLayoutDeferred() const;

private:
    bool dynamic = true;
    bool changingAllTiles = false;
    juce::OwnedArray<FloatingTile> tiles;
};

//==============================================================================
/** Tiles in a line along one direction, divided by draggable 4 px bars. */
class ResizableFloatingTileContainer : public FloatingTileContainer,
                                       public juce::Component,
                                       public juce::Button::Listener
{
public:
    class InternalResizer;

    static constexpr int barThickness = 4;

    ResizableFloatingTileContainer (FloatingTile* parent, bool stacksVertically);
    ~ResizableFloatingTileContainer() override;

    juce::String getDefaultTitle() const override { return getCustomTitle(); }

    juce::Rectangle<int> getChildArea() const override;
    void rebuildLayout() override;
    void onTileAdded (FloatingTile* tile) override;
    void onTileRemoved (FloatingTile* tile) override;
    int getChildArrangement() const override { return stacksVertically() ? 2 : 1; }

    /** True for a column (tiles from top to bottom), false for a row. */
    virtual bool stacksVertically() const { return vertical; }

    void enableAnimationForNextLayout() { animateNextLayout = true; }

    int getNumResizers() const { return resizers.size(); }
    InternalResizer* getResizer (int index) const { return resizers[index]; }
    juce::Button* getAddButton() const { return addButton.get(); }

    void paint (juce::Graphics& g) override;
    void resized() override;
    void buttonClicked (juce::Button* b) override;

private:
    void placeAlongStack (juce::Component* c, juce::int64 position, int length, juce::Rectangle<int> area);
    void deleteResizers();

    bool vertical;
    bool animateNextLayout = false;
    juce::OwnedArray<InternalResizer> resizers;
    std::unique_ptr<juce::ShapeButton> addButton;
};

/** A bar between two tiles of a resizable container: dragging it shares the length of the
    relative tiles before and after it anew. */
class ResizableFloatingTileContainer::InternalResizer : public juce::Component
{
public:
    InternalResizer (ResizableFloatingTileContainer& owner, int index, bool tilesOnBothSides);

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

    bool hasTilesOnBothSides() const { return bothSides; }

    /** Folded and fixed-size tiles keep their length when a bar moves. */
    static bool canResize (const FloatingTile* tile);

private:
    ResizableFloatingTileContainer& owner;
    int index;
    bool bothSides;
    int downPosition = 0;
    bool dragging = false;
    juce::Array<juce::Component::SafePointer<FloatingTile>> before, after;
    juce::Array<double> beforeSizes, afterSizes;
    double sumBefore = 0.0, sumAfter = 0.0;
};

/** A column: tiles from top to bottom. */
class HorizontalTile : public ResizableFloatingTileContainer
{
public:
    static const juce::Identifier& getPanelId();
    explicit HorizontalTile (FloatingTile* parent) : ResizableFloatingTileContainer (parent, true) {}
    juce::Identifier getPanelTypeId() const override { return getPanelId(); }
};

/** A row: tiles side by side from left to right. */
class VerticalTile : public ResizableFloatingTileContainer
{
public:
    static const juce::Identifier& getPanelId();
    explicit VerticalTile (FloatingTile* parent) : ResizableFloatingTileContainer (parent, false) {}
    juce::Identifier getPanelTypeId() const override { return getPanelId(); }
};

//==============================================================================
/** One tab per tile, with a menu per tab that copies tabs to and from the clipboard as JSON. */
class FloatingTabComponent : public FloatingTileContainer,
                             public juce::TabbedComponent,
                             public juce::Button::Listener
{
public:
    enum TabPropertyId
    {
        CurrentTab = FloatingTileContainer::numContainerPropertyIds,
        numTabPropertyIds
    };

    static const juce::Identifier& getPanelId();
    static constexpr int tabBarDepth = 24;

    explicit FloatingTabComponent (FloatingTile* parent);
    ~FloatingTabComponent() override;

    juce::Identifier getPanelTypeId() const override { return getPanelId(); }
    juce::String getDefaultTitle() const override { return {}; }

    juce::var toDynamicObject() const override;
    void fromDynamicObject (const juce::var& data) override;
    juce::var getDefaultProperty (int index) const override;
    int getNumDefaultableProperties() const override { return numTabPropertyIds; }
    juce::Identifier getDefaultablePropertyId (int index) const override;

    juce::Rectangle<int> getChildArea() const override;
    void rebuildLayout() override;
    void onTileAdded (FloatingTile* tile) override;
    void onTileRemoved (FloatingTile* tile) override;
    int getChildArrangement() const override { return 3; }

    /** The tab menu's work for the tab: rename, export, replace. */
    void popupMenuClickOnTab (int tabIndex, const juce::String& tabName) override;

    /** Closes the tab, asking first when it holds more than an empty panel. */
    void closeTab (int tabIndex);

    void paint (juce::Graphics& g) override;
    void resized() override;
    void buttonClicked (juce::Button* b) override;
    void mouseDown (const juce::MouseEvent& e) override;

private:
    class CloseButton;
    class LookAndFeel;

    std::unique_ptr<LookAndFeel> tabLookAndFeel;
    PopupLookAndFeel popupLookAndFeel;
    std::unique_ptr<juce::ShapeButton> addButton;
    bool removingAll = false;
    // Set by tiles added or removed while a whole content changes: the next layout pass makes
    // the last tab current and measures the bar.
    bool currentTabPending = false;
    bool barLayoutPending = false;
};

} // namespace tovel
