#pragma once

#include "ui/tiles/FloatingTileContent.h"

namespace tovel
{

// Placeholder until each panel type it stands for is built (FloatingTileContent::Factory::registerStandIn).
/** Stands in for a panel type that has no class yet: it reports the type id it was created for
    and writes back every key of the JSON it read, so a layout survives a round trip. */
class PlaceholderPanel : public juce::Component,
                         public FloatingTileContent
{
public:
    PlaceholderPanel (FloatingTile* parent, const juce::Identifier& typeId);

    juce::Identifier getPanelTypeId() const override { return typeId; }
    juce::var toDynamicObject() const override;
    void fromDynamicObject (const juce::var& data) override;

private:
    juce::Identifier typeId;
    juce::var readData;
};

} // namespace tovel
