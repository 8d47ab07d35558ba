#pragma once

#include "ui/tiles/FloatingTileContent.h"
#include "ui/widgets/RLottieDevComponent.h"

#include <memory>

namespace tovel
{

/** The floating-tile panel that shows the animation developer panel for the main controller's
    animation manager (created and initialised on first use). [message thread] */
class RLottieDevPanel : public FloatingTileContent,
                        public juce::Component
{
public:
    static const juce::Identifier& getPanelId();

    explicit RLottieDevPanel (FloatingTile* parent);
    ~RLottieDevPanel() override;

    juce::Identifier getPanelTypeId() const override { return getPanelId(); }

    RLottieDevComponent& getDevComponent() noexcept { return *devComponent; }

    void resized() override;

private:
    std::unique_ptr<RLottieDevComponent> devComponent;
};

} // namespace tovel
