#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tovel
{

/** The look of property panels (rows of a label and an editor, collapsible sections) and of the
    buttons, sliders and menus inside them: dark rows, a green layer for toggled buttons, bars
    that fill from the centre for bipolar ranges. [message thread] */
class TvPropertyPanelLookAndFeel : public juce::LookAndFeel_V3
{
public:
    TvPropertyPanelLookAndFeel();

    /** Puts f in all four font members (combo box, text button, label, popup menu). */
    void setFontForAll (const juce::Font& f);

    /** The widest the label column of a row gets. */
    int labelWidth = 110;

    void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour, bool isHighlighted,
                               bool isDown) override;
    juce::Font getTextButtonFont (juce::TextButton& button, int buttonHeight) override;
    void drawButtonText (juce::Graphics& g, juce::TextButton& button, bool isHighlighted, bool isDown) override;
    void drawPopupMenuBackground (juce::Graphics& g, int width, int height) override;
    juce::Font getPopupMenuFont() override;
    juce::Font getComboBoxFont (juce::ComboBox& box) override;
    juce::Font getLabelFont (juce::Label& label) override;
    void drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float minSliderPos, float maxSliderPos,
                           juce::Slider::SliderStyle style, juce::Slider& slider) override;
    void drawPropertyPanelSectionHeader (juce::Graphics& g, const juce::String& name, bool isOpen, int width, int height) override;
    void drawPropertyComponentBackground (juce::Graphics& g, int width, int height, juce::PropertyComponent& component) override;
    void drawPropertyComponentLabel (juce::Graphics& g, int width, int height, juce::PropertyComponent& component) override;

    /** The editor of a row: right of a label column of min(labelWidth, width / 3). */
    juce::Rectangle<int> getPropertyComponentContentPosition (juce::PropertyComponent& component) override;

private:
    juce::Font comboBoxFont, textButtonFont, labelFont, popupFont;
    juce::Colour backgroundColour { 0xff3d3d3d };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TvPropertyPanelLookAndFeel)
};

} // namespace tovel
