#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tovel
{

/** Plain text buttons (a faint white gradient) and tick-box toggle buttons of the settings
    windows, the preset browser and the editor's bars. [message thread] */
class BlackTextButtonLookAndFeel : public juce::LookAndFeel_V3
{
public:
    BlackTextButtonLookAndFeel();

    void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour, bool isHighlighted,
                               bool isDown) override;
    void drawButtonText (juce::Graphics& g, juce::TextButton& button, bool isHighlighted, bool isDown) override;

    /** The 18 x 18 tick box at (0, 3), the text right of it, a faint line at the bottom. */
    void drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool isHighlighted, bool isDown) override;

    juce::Colour textColour = juce::Colours::white;
    juce::Font font;

private:
    juce::Image tickedImage, untickedImage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BlackTextButtonLookAndFeel)
};

} // namespace tovel
