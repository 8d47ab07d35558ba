#include "ui/widgets/WidgetPopupTile.h"

#include "ui/tiles/FloatingTile.h"
#include "ui/tiles/FloatingTilePopup.h"

namespace tovel
{

void WidgetPopupTile::toggle (juce::Component& widget, const juce::var& popupData, juce::Rectangle<int> area, juce::Component::SafePointer<FloatingTilePopup>& currentPopup)
{
    // A widget inside a popup would replace the popup it sits in: the root has only one.
    if (! popupData.isObject() || widget.findParentComponentOfClass<FloatingTilePopup>() != nullptr)
        return;

    auto* tile = widget.findParentComponentOfClass<FloatingTile>();

    if (tile == nullptr)
        return;

    // A popup another widget replaced is already closing: closing the root's would close theirs.
    if (currentPopup != nullptr && tile->getCurrentPopup() == currentPopup.getComponent())
    {
        tile->showComponentAsRootPopup (nullptr, nullptr, {});
        currentPopup = nullptr;
        return;
    }

    auto popupTile = std::make_unique<FloatingTile> (tile->getRootFloatingTile()->getMainController(), nullptr, popupData);
    popupTile->setOpaque (false);

    if (auto* panel = popupTile->getCurrentFloatingPanel())
        popupTile->setName (panel->getTitleToShow());

    popupTile->setSize (area.getWidth(), area.getHeight());
    currentPopup = tile->showComponentAsRootPopup (popupTile.release(), &widget, { area.getCentreX(), area.getY() });
}

} // namespace tovel
