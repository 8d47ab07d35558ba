/*
 * Paints the background colour over the tile's content area and nothing without a tile; the
 * constructor also turns off mouse clicks for the panel and its children.
 */
#include "ui/tiles/SpacerPanel.h"

#include "ui/tiles/FloatingTile.h"

namespace tovel
{

const juce::Identifier& SpacerPanel::getPanelId()
{
    static const juce::Identifier id ("Spacer");
    return id;
}

SpacerPanel::SpacerPanel (FloatingTile* parent) : FloatingTileContent (parent)
{
    setInterceptsMouseClicks (false, false);
}

void SpacerPanel::paint (juce::Graphics& g)
{
    if (auto* tile = getParentShell())
    {
        g.setColour (getStyleColour (ColourHolder::bgColour));
        g.fillRect (tile->getContentBounds());
    }
}

} // namespace tovel
