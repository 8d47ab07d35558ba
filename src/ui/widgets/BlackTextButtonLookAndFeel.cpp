#include "BlackTextButtonLookAndFeel.h"

#include "EmbeddedLookAndFeelData.h"
#include "SharedFontSet.h"

namespace tovel
{

BlackTextButtonLookAndFeel::BlackTextButtonLookAndFeel() : font (SharedFontSet::copyBoldFont()),
                                                           tickedImage (juce::ImageCache::getFromMemory (lookandfeeldata::tickBoxTicked, (int) lookandfeeldata::tickBoxTickedSize)),
                                                           untickedImage (juce::ImageCache::getFromMemory (lookandfeeldata::tickBoxUnticked, (int) lookandfeeldata::tickBoxUntickedSize))
{
}

void BlackTextButtonLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&, bool, bool isDown)
{
    const auto w = (float) button.getWidth(), h = (float) button.getHeight();

    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (isDown ? 0.4f : 0.2f), 0.0f, 0.0f, juce::Colours::white.withAlpha (0.1f), 0.0f,
                                             juce::jmax (1.0f, h), false));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 4.0f);
}

void BlackTextButtonLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    g.setColour (juce::Colours::white);
    g.setFont (font);
    g.drawText (button.getButtonText(), button.getLocalBounds().toFloat(), juce::Justification::centred, true);
}

void BlackTextButtonLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool, bool)
{
    g.drawImageAt (button.getToggleState() ? tickedImage : untickedImage, 0, 3);

    g.setColour (textColour);
    g.setFont (font);
    g.drawFittedText (button.getButtonText(), 24, 4, button.getWidth() - 26, button.getHeight() - 8, juce::Justification::centredLeft, 10);

    g.setColour (juce::Colours::white.withAlpha (0.2f));
    g.drawHorizontalLine (button.getHeight() - 1, 0.0f, (float) button.getWidth());
}

} // namespace tovel
