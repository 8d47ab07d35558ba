#pragma once

#include "ui/widgets/BlackTextButtonLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace tovel
{

/** A column of tick-box buttons, one per name (the MIDI inputs and channels of the settings
    panels). It owns the buttons and their look-and-feel. [message thread] */
class ToggleButtonList : public juce::Component,
                         public juce::Button::Listener,
                         public juce::Timer
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;

        /** The button at index was clicked; value is its toggle state now. */
        virtual void onToggle (ToggleButtonList* list, int index, bool value) = 0;

        /** Every tick of the list's timer (the owning panel starts it). */
        virtual void onPeriodicCheck (ToggleButtonList* list) = 0;
    };

    ToggleButtonList (const juce::StringArray& names, Listener* listener);
    ~ToggleButtonList() override;

    /** One 250 x 26 button per name, white text; the list is 28 px high per button. */
    void rebuildList (const juce::StringArray& names);

    /** Sets the button at index (nothing for another index), without notification. */
    void setValue (int index, bool value);

    /** Buttons stacked with 2 px between them. */
    void resized() override;

    /** Tells the listener the button's index (-1 for a button not in the list) and state. */
    void buttonClicked (juce::Button* b) override;

    void timerCallback() override;

    /** The text colour and font the buttons' look-and-feel draws with. */
    void setLookAndFeelColourAndFont (juce::Colour c, const juce::Font& f);
    const BlackTextButtonLookAndFeel& getButtonLookAndFeel() const noexcept { return *laf; }

    int getNumButtons() const noexcept { return buttons.size(); }
    juce::ToggleButton* getButton (int index) const noexcept { return buttons[index]; }

    juce::Colour textColour = juce::Colours::white;

private:
    Listener* listener;

    // Declared before the buttons, so the buttons go first and never draw with a deleted look.
    std::unique_ptr<BlackTextButtonLookAndFeel> laf;
    juce::OwnedArray<juce::ToggleButton> buttons;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ToggleButtonList)
};

/** "All channels", then "Channel 1" to "Channel 16": the entries of the MIDI channel selectors. */
juce::StringArray getMidiChannelList();

} // namespace tovel
