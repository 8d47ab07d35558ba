/*
 * Draws property rows, section headers and the controls inside them. For a row,
 * getPropertyComponentContentPosition splits the width into label and editor, and
 * drawPropertyComponentLabel places its text from that same rectangle, so the two stay aligned.
 * Fonts come from the members filled by setFontForAll, except the bold ones of button texts and
 * section headers, which are fetched while drawing.
 */
#include "TvPropertyPanelLookAndFeel.h"

#include "ColourScheme.h"
#include "GlobalTovelLookAndFeel.h"
#include "SharedFontSet.h"

#include <cmath>

namespace tovel
{

TvPropertyPanelLookAndFeel::TvPropertyPanelLookAndFeel()
{
    setFontForAll (SharedFontSet::copyRegularFont());

    setColour (juce::PopupMenu::backgroundColourId, juce::Colour (0xff333333));
    setColour (juce::PopupMenu::textColourId, juce::Colour (0xff999999));
    setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (0xff999999));
    setColour (juce::PopupMenu::highlightedTextColourId, juce::Colour (0xff333333));
    setColour (juce::PopupMenu::headerTextColourId, juce::Colour (0xff999999));
    setColour (juce::TextEditor::highlightColourId, juce::Colour (ColourScheme::signalColour).withAlpha (0.5f));
    setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (ColourScheme::signalColour));
}

void TvPropertyPanelLookAndFeel::setFontForAll (const juce::Font& f)
{
    comboBoxFont = f;
    textButtonFont = f;
    labelFont = f;
    popupFont = f;
}

// The layers add up: the toggle colour goes under the white ones, and a pressed button under the
// mouse gets white at 0.1 twice, about 0.19 in all. The passed background colour is ignored.
void TvPropertyPanelLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&, bool isHighlighted, bool isDown)
{
    const auto r = button.getLocalBounds().toFloat();

    if (button.getToggleState())
    {
        g.setColour (juce::Colour (ColourScheme::signalColour).withAlpha (0.4f));
        g.fillRoundedRectangle (r, 2.0f);
    }

    g.setColour (juce::Colours::white.withAlpha (0.1f));

    if (isHighlighted)
        g.fillRoundedRectangle (r, 2.0f);

    if (isDown)
        g.fillRoundedRectangle (r, 2.0f);
}

juce::Font TvPropertyPanelLookAndFeel::getTextButtonFont (juce::TextButton&, int)
{
    return textButtonFont;
}

void TvPropertyPanelLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    g.setFont (SharedFontSet::copyBoldFont());
    g.setColour (button.getToggleState() ? juce::Colours::black : juce::Colours::white);
    g.drawText (button.getButtonText(), button.getLocalBounds(), juce::Justification::centred, true);
}

void TvPropertyPanelLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    g.setColour (findColour (juce::PopupMenu::backgroundColourId));
    g.fillRect (0, 0, width, height);
}

juce::Font TvPropertyPanelLookAndFeel::getPopupMenuFont()
{
    return popupFont;
}

juce::Font TvPropertyPanelLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return comboBoxFont;
}

juce::Font TvPropertyPanelLookAndFeel::getLabelFont (juce::Label&)
{
    return labelFont;
}

void TvPropertyPanelLookAndFeel::drawLinearSlider (juce::Graphics& g, int, int, int width, int height, float, float, float,
                                                   juce::Slider::SliderStyle, juce::Slider& slider)
{
    g.fillAll (slider.findColour (juce::Slider::backgroundColourId));

    // The bar starts 2 px from the left, so a full bar of width w ends at the right edge.
    const auto w = (float) width - 2.0f;
    const double start = slider.getMinimum(), end = slider.getMaximum();
    float left = 2.0f, barWidth = 0.0f;

    // A range with zero strictly inside fills from the centre; 0 to 1 takes the other branch and
    // fills from the left.
    if (start < 0.0 && end > 0.0)
    {
        const double q = juce::jlimit (0.0, 1.0, (slider.getValue() - start) / (end - start));
        // jlimit lets NaN through; 0.5 then gives a bar of width 0 at the centre.
        const auto qf = std::isfinite (q) ? (float) q : 0.5f;
        // For -1 to 1 and a width of 102, w is 100. The value -0.5 gives qf 0.25, left 27 and
        // barWidth 25, ending at the centre (52); 0.5 gives qf 0.75 and a bar from 52 to 77.
        left = (qf < 0.5f ? w * qf : w * 0.5f) + 2.0f;
        barWidth = w * std::abs (0.5f - qf);
    }
    else
    {
        barWidth = w * (float) GlobalTovelLookAndFeel::getValueProportion (slider);
    }

    g.setColour (slider.findColour (juce::Slider::thumbColourId).withMultipliedAlpha (slider.isEnabled() ? 0.8f : 0.4f));
    g.fillRect (juce::Rectangle<float> (left, 2.0f, barWidth, (float) height - 2.0f));
}

void TvPropertyPanelLookAndFeel::drawPropertyPanelSectionHeader (juce::Graphics& g, const juce::String& name, bool isOpen, int width, int height)
{
    const auto w = (float) width, h = (float) height;

    g.setColour (juce::Colour (0xff1b1b1b));
    g.fillRect (0, 0, width, height);

    // The lower bound of 1 keeps the two gradient points apart when the height is 0.
    g.setGradientFill (juce::ColourGradient (juce::Colour (0x06ffffff), 0.0f, 0.0f, juce::Colour (0x10000000), 0.0f, juce::jmax (1.0f, h), false));
    g.fillRect (0, 0, width, height);

    g.setColour (juce::Colour (0x10ffffff));
    g.drawHorizontalLine (0, 0.0f, w);
    g.setColour (juce::Colour (0x58000000));
    g.drawHorizontalLine (height - 1, 0.0f, w);

    // At a height of 20 the box is 15 wide with an indent of 2.5, and textX is 5 + 15 + 2 = 22.
    const float buttonSize = h * 0.75f;
    const float buttonIndent = (h - buttonSize) * 0.5f;
    drawTreeviewPlusMinusBox (g, { buttonIndent, buttonIndent, buttonSize, buttonSize }, juce::Colours::black, isOpen, false);

    g.setColour (juce::Colour (0xffa2a2a2));
    g.setFont (SharedFontSet::copyBoldFont());

    const int textX = (int) (buttonIndent * 2.0f + buttonSize + 2.0f);
    g.drawText (name, textX, 0, width - textX - 4, height, juce::Justification::centredLeft, true);
}

void TvPropertyPanelLookAndFeel::drawPropertyComponentBackground (juce::Graphics& g, int width, int height, juce::PropertyComponent&)
{
    g.fillAll (backgroundColour);

    g.setColour (juce::Colours::white.withAlpha (0.03f));
    g.drawHorizontalLine (0, 0.0f, (float) width);
    g.setColour (juce::Colours::black.withAlpha (0.05f));
    g.drawHorizontalLine (height - 1, 0.0f, (float) width);
}

void TvPropertyPanelLookAndFeel::drawPropertyComponentLabel (juce::Graphics& g, int, int, juce::PropertyComponent& component)
{
    g.setColour (juce::Colour (0xffdddddd).withMultipliedAlpha (component.isEnabled() ? 1.0f : 0.6f));
    g.setFont (labelFont);

    const auto r = getPropertyComponentContentPosition (component);
    // The text starts at x = 3 and ends 5 px before the editor, since 3 + (x - 8) = x - 5.
    g.drawFittedText (component.getName(), 3, r.getY(), r.getX() - 8, r.getHeight(), juce::Justification::centredRight, 2);
}

juce::Rectangle<int> TvPropertyPanelLookAndFeel::getPropertyComponentContentPosition (juce::PropertyComponent& component)
{
    // A row 300 wide and 25 high has a label column of min (110, 100) = 100 and an editor of 199 x
    // 22 at (100, 1). That leaves the light line at the top and the dark line at the bottom of the
    // row uncovered.
    const int textW = juce::jmin (labelWidth, component.getWidth() / 3);
    return { textW, 1, component.getWidth() - textW - 1, component.getHeight() - 3 };
}

} // namespace tovel
