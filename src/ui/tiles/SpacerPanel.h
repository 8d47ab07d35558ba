#pragma once

#include "ui/tiles/FloatingTileContent.h"

namespace tovel
{

/** A panel that fills space with its background colour; clicks go through it to what lies
    below. The fallback of unknown panel types. [message thread] */
class SpacerPanel : public FloatingTileContent,
                    public juce::Component
{
public:
    static const juce::Identifier& getPanelId();

    explicit SpacerPanel (FloatingTile* parent);

    juce::Identifier getPanelTypeId() const override { return getPanelId(); }
    bool wantsTitleBar() const override { return false; }

    /** Never hit, whatever the tile sets: no click stops here. */
    bool hitTest (int, int) override { return false; }

    /** Fills the tile's content area with the background colour. */
    void paint (juce::Graphics& g) override;
};

} // namespace tovel
