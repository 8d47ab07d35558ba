/*
 * Fills a tile with the animation developer component, connected at construction to the manager
 * found through the controller's interface services.
 */
#include "ui/tiles/RLottieDevPanel.h"

#include "ui/InterfaceSetup.h"

namespace tovel
{

namespace
{
TovelRLottieManager* findManager (MainController* mc)
{
    auto* services = InterfaceServices::findFor (mc);
    return services != nullptr ? services->getRLottieManager().get() : nullptr;
}
} // namespace

const juce::Identifier& RLottieDevPanel::getPanelId()
{
    static const juce::Identifier id ("RLottieDevPanel");
    return id;
}

// The base is built before the member, so getMainController can be called here. Without services
// the component gets a null manager.
RLottieDevPanel::RLottieDevPanel (FloatingTile* parent)
    : FloatingTileContent (parent),
      devComponent (std::make_unique<RLottieDevComponent> (findManager (getMainController())))
{
    addAndMakeVisible (*devComponent);
}

RLottieDevPanel::~RLottieDevPanel() = default;

void RLottieDevPanel::resized()
{
    devComponent->setBounds (getLocalBounds());
}

} // namespace tovel
