#pragma once

#include "MacroControlledObject.h"
#include "TouchAndHoldComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace tovel
{

class FloatingTilePopup;

/** The engine's toggle button: on is 1, off is 0 (one undo step per click); a momentary button
    is on only while pressed. A right-click or a long press opens the MIDI-learn and macro menu.
    [message thread] */
class TvToggleButton : public juce::ToggleButton,
                       public MacroControlledObject,
                       public TouchAndHoldComponent,
                       public juce::Button::Listener
{
public:
    TvToggleButton();
    ~TvToggleButton() override;

    /** Binds the button (see MacroControlledObject::setup), sets the widget colours and
        installs the main controller's look-and-feel. */
    void setup (Processor* p, int parameterIndex, const juce::String& parameterName) override;

    /** Enables the button unless locked by a read-only macro; the toggle state becomes
        (value >= 0.5) with the button's notification type, only when it differs. Nothing
        without a module. */
    void updateValue (juce::NotificationType sendAttributeChange = juce::sendNotification) override;

    /** 0 .. 1 in steps of 1. */
    juce::NormalisableRange<double> getRange() const override { return { 0.0, 1.0, 1.0, 1.0 }; }

    void setIsMomentary (bool shouldBeMomentary) noexcept { isMomentary = shouldBeMomentary; }
    bool getIsMomentary() const noexcept { return isMomentary; }

    /** The notification updateValue sets the toggle state with. */
    void setNotificationType (juce::NotificationType n) noexcept { notificationType = n; }

    /** The floating-tile layout a click opens as a popup of the root tile (a second click closes
        it; undefined: none) and its area. */
    void setPopupData (const juce::var& newPopupData, juce::Rectangle<int> newPopupPosition);
    const juce::var& getPopupData() const noexcept { return popupData; }
    juce::Rectangle<int> getPopupPosition() const noexcept { return popupPosition; }

    /** The popup the button opened while it is open, else null. */
    FloatingTilePopup* getCurrentPopup() const;

    /** An owned look-and-feel (a filmstrip), installed on the button; null goes back to the
        main controller's. */
    void setOwnedLookAndFeel (std::unique_ptr<juce::LookAndFeel> newLookAndFeel);

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void resized() override;

    void buttonClicked (juce::Button* b) override;
    void touchAndHold (juce::Point<int> position) override;

private:
    juce::var popupData;
    juce::Rectangle<int> popupPosition;
    juce::Component::SafePointer<FloatingTilePopup> currentPopup;
    bool isMomentary = false;
    juce::NotificationType notificationType = juce::dontSendNotification;
    std::unique_ptr<juce::LookAndFeel> ownedLookAndFeel;
    bool pressPassedOn = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TvToggleButton)
};

} // namespace tovel
