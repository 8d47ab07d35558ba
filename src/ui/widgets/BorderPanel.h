#pragma once

#include "MouseCallbackComponent.h"
#include "RLottieAnimation.h"
#include "scripting/api/DrawActions.h"

namespace tovel
{

/** The script panel: a gradient rounded rectangle with a border, or the replay of the draw
    actions its script recorded, or an attached animation. As a popup panel it has a close
    button at the top right. [message thread] */
class BorderPanel : public MouseCallbackComponent,
                    public juce::SettableTooltipClient,
                    public juce::Button::Listener,
                    public DrawActions::Handler::Listener
{
public:
    static constexpr int closeButtonSize = 24;
    static constexpr int popupMargin = 12;

    explicit BorderPanel (DrawActions::Handler* handler = nullptr);
    ~BorderPanel() override;

    /** The handler whose published actions a custom paint routine replays (held weakly). */
    void setDrawActionHandler (DrawActions::Handler* newHandler);

    /** An animation drawn instead of anything else while it lives (held weakly). */
    void setAnimation (RLottieAnimation* newAnimation) { animation = newAnimation; }

    void setUsingCustomPaintRoutine (bool shouldUse) noexcept { isUsingCustomPaintRoutine = shouldUse; }
    void setIsPopupPanel (bool shouldBePopup);
    bool isPaintGuardSet() const noexcept { return paintGuard; }

    juce::Colour colour1 { juce::Colours::grey }, colour2 { juce::Colours::darkgrey };
    juce::Colour borderColour { juce::Colours::white };
    float borderRadius = 0.0f;
    float borderSize = 1.0f;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void buttonClicked (juce::Button* b) override;
    void newPaintActionsAvailable() override { repaint(); }

    juce::ImageButton closeButton;

private:
    void replayActions (juce::Graphics& g);

    bool isUsingCustomPaintRoutine = false;
    bool isPopupPanel = false;
    bool paintGuard = false;
    juce::WeakReference<DrawActions::Handler> drawHandler;
    juce::WeakReference<RLottieAnimation> animation;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BorderPanel)
};

} // namespace tovel
