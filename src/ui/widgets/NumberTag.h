#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tovel
{

// Least form until the engine's widgets are built: the number and its visibility.
/** The small badge on a widget that shows the number of the macro it is assigned to. */
class NumberTag : public juce::Component
{
public:
    NumberTag() { setInterceptsMouseClicks (false, false); }

    int getNumber() const noexcept { return number; }

    /** [message thread] Repaints when the number changes. */
    void setNumber (int newNumber)
    {
        if (newNumber != number)
        {
            number = newNumber;
            repaint();
        }
    }

    void paint (juce::Graphics& g) override
    {
        if (number == 0)
            return;

        g.setColour (juce::Colours::white.withAlpha (0.8f));
        g.fillEllipse (getLocalBounds().toFloat().reduced (1.0f));
        g.setColour (juce::Colours::black);
        g.drawText (juce::String (number), getLocalBounds(), juce::Justification::centred);
    }

private:
    int number = 0;
};

} // namespace tovel
