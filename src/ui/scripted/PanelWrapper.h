#pragma once

#include "ui/scripted/ScriptCreatedComponentWrappers.h"
#include "ui/widgets/BorderPanel.h"

namespace tovel
{

/** A panel's animation played through the interface's animation library. */
class PanelRLottieAnimation : public ScriptingApi::Content::ScriptPanel::Animation
{
public:
    explicit PanelRLottieAnimation (RLottieAnimation::Ptr a) : animation (std::move (a)) { animation->setScaleFactor (2.0f); }

    bool isLoaded() const override { return animation->isValid(); }
    int getNumFrames() const override { return animation->getNumFrames(); }
    int getCurrentFrame() const override { return animation->getCurrentFrame(); }
    double getFrameRate() const override { return animation->getFrameRate(); }
    void setFrame (int newFrame) override { animation->setFrame (newFrame); }
    void setSize (int newWidth, int newHeight) override { animation->setSize (newWidth, newHeight); }

    RLottieAnimation* get() const noexcept { return animation.get(); }

private:
    RLottieAnimation::Ptr animation;
};

/** A script panel as a border panel: it replays the panel's recorded drawing, sends mouse events
    to the panel, can be dragged inside the panel's dragging bounds (the new position goes back
    into "x" and "y"), shows the panel's popup menu and, for a modal popup panel, shows it over the
    whole interface. [message thread] */
class ScriptCreatedComponentWrappers::PanelWrapper : public ScriptCreatedComponentWrapper,
                                                     public MouseCallbackComponent::Listener,
                                                     public MouseCallbackComponent::RectangleConstrainer::Listener
{
public:
    /** The size of the cursor image a panel's cursor path is drawn into. */
    static constexpr int cursorSize = 80;

    PanelWrapper (ScriptContentComponent& content, int index);
    ~PanelWrapper() override;

    void applyProperty (int propertyIndex, const juce::var& newValue) override;
    void applyAllProperties() override;

    /** The modal-popup rule: a modal panel that is showing goes on the overlay (closing the one
        there before), one that is not showing leaves it; other panels follow "visible". */
    void applyValue (const juce::var& newValue) override;

    /** The event goes to the panel's mouse function. */
    void mouseCallback (const juce::var& eventObject) override
    {
        if (auto* panel = getScriptPanel())
            panel->mouseCallback (eventObject);
    }

    /** The user dragged the panel: "x" and "y" change with notification. */
    void boundsChanged (juce::Rectangle<int> newBounds) override;

    BorderPanel* getBorderPanel() const noexcept;
    ScriptingApi::Content::ScriptPanel* getScriptPanel() const noexcept;

    /** The panel's cursor path filled into a cursorSize square (empty without a path) and the hot
        spot the widget's cursor got from the hit point. */
    const juce::Image& getCursorImage() const noexcept { return cursorImage; }
    juce::Point<int> getCursorHotSpot() const noexcept { return cursorHotSpot; }

private:
    void applyBorder();
    void applyRange();
    void applyCursor();

    juce::Image cursorImage;
    juce::Point<int> cursorHotSpot;
    RLottieAnimation::Ptr shownAnimation;
};

} // namespace tovel
