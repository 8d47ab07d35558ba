/*
 * Declares a bar that owns a set of child icons, where each icon holds a button and a link to one
 * tile. The bar is also panel content: it reports a fixed size, and its settings travel through
 * the dynamic object and default property methods. Bar and icons refer to tiles through
 * SafePointers, so a tile may be deleted first and its link then reads as null.
 */
#pragma once

#include "ui/tiles/FloatingTileContent.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tovel
{

class FloatingTile;

/** A strip of icons, one per tile of its container (or per tile named in "IconIds"); a click
    hides or shows that tile. [message thread] */
class VisibilityToggleBar : public FloatingTileContent,
                            public juce::Component
{
public:
    enum BarPropertyId
    {
        // Continues where the base class ids end, so both sets share one index range and
        // numBarPropertyIds counts the base ids too.
        Alignment = FloatingTileContent::numPropertyIds,
        IconIds,
        numBarPropertyIds
    };

    class Icon;

    static const juce::Identifier& getPanelId();

    explicit VisibilityToggleBar (FloatingTile* parent);
    ~VisibilityToggleBar() override;

    juce::Identifier getPanelTypeId() const override { return getPanelId(); }
    bool wantsTitleBar() const override { return false; }
    int getPanelFixedWidth() const override { return 32; }
    int getPanelFixedHeight() const override { return 26; }

    juce::var toDynamicObject() const override;
    void fromDynamicObject (const juce::var& data) override;
    juce::var getDefaultProperty (int index) const override;
    int getNumDefaultableProperties() const override { return numBarPropertyIds; }
    juce::Identifier getDefaultablePropertyId (int index) const override;

    void parentContainerChanged() override;

    void rebuildIcons();

    int getNumIcons() const { return icons.size(); }
    // OwnedArray returns null for an index out of range, so callers have to test the result.
    Icon* getIcon (int index) const { return icons[index]; }

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    void addIcon (FloatingTile* tile);
    void deleteIcons();

    juce::StringArray pendingIds;
    int alignment = 36;
    juce::Component::SafePointer<juce::Component> container;
    juce::Array<juce::Component::SafePointer<FloatingTile>> controlledTiles;
    juce::OwnedArray<Icon> icons;
};

class VisibilityToggleBar::Icon : public juce::Button::Listener,
                                  public juce::Component
{
public:
    explicit Icon (FloatingTile* tile);
    ~Icon() override;

    void refresh();
    void buttonClicked (juce::Button* b) override;
    void resized() override;

    juce::ShapeButton& getButton() noexcept { return button; }
    // Null once the tile has been deleted, even while the icon still exists.
    FloatingTile* getTile() const { return tile.getComponent(); }

private:
    juce::Component::SafePointer<FloatingTile> tile;
    bool on = true;
    juce::ShapeButton button;
    juce::Colour offNormal = juce::Colours::white.withAlpha (0.4f), offOver = juce::Colours::white.withAlpha (0.5f), offDown = juce::Colours::white.withAlpha (0.6f);
    juce::Colour onNormal = juce::Colours::white, onOver = juce::Colours::white, onDown = juce::Colours::white;
};

} // namespace tovel
