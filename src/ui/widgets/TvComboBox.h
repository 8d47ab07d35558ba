#pragma once

#include "MacroControlledObject.h"
#include "TouchAndHoldComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tovel
{

/** The engine's combo box: the selected item id is the parameter value (one undo step per
    change); a right-click or a long press opens the MIDI-learn and macro menu.
    [message thread] */
class TvComboBox : public juce::ComboBox,
                   public MacroControlledObject,
                   public TouchAndHoldComponent,
                   public juce::ComboBox::Listener
{
public:
    TvComboBox();
    ~TvComboBox() override;

    /** Binds the box (see MacroControlledObject::setup), sets the widget colours and installs
        the main controller's look-and-feel. */
    void setup (Processor* p, int parameterIndex, const juce::String& parameterName) override;

    /** Enables the box unless locked by a read-only macro and selects the item whose id is the
        rounded parameter value, without a notification. Nothing without a module. */
    void updateValue (juce::NotificationType sendAttributeChange = juce::sendNotification) override;

    /** 1 .. the number of items, in steps of 1. */
    juce::NormalisableRange<double> getRange() const override;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void resized() override;

    void comboBoxChanged (juce::ComboBox* c) override;
    void touchAndHold (juce::Point<int> position) override;

private:
    juce::Font font;
    bool pressPassedOn = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TvComboBox)
};

} // namespace tovel
