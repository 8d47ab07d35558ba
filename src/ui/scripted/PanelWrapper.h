#pragma once

#include "ui/scripted/ScriptCreatedComponentWrappers.h"
#include "ui/widgets/BorderPanel.h"

namespace tovel
{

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

    // Placeholder until the panel's mouse callback is built: the event object goes nowhere.
    void mouseCallback (const juce::var& eventObject) override { juce::ignoreUnused (eventObject); }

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
};

} // namespace tovel
