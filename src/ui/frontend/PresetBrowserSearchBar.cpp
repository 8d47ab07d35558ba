/*
 * Provides the browser's editable label and the search bar that wraps it. Colours that don't
 * depend on the look are set once in the constructor, while those that do, and the font, are taken
 * in update(), which the bar passes on to its label.
 */
#include "ui/frontend/PresetBrowserSearchBar.h"

namespace tovel
{

BetterLabel::BetterLabel (PresetBrowser* browser) : PresetBrowserChildComponentBase (browser) {}

void BetterLabel::update()
{
    auto& look = getPresetBrowserLookAndFeel();
    setColour (juce::Label::backgroundColourId, look.highlightColour.withAlpha (0.1f));
    setFont (look.font);
}

//==============================================================================
PresetBrowserSearchBar::PresetBrowserSearchBar (PresetBrowser* browser) : PresetBrowserChildComponentBase (browser), label (browser)
{
    addAndMakeVisible (label);
    // The last argument keeps the typed text when the label loses focus instead of discarding it.
    label.setEditable (true, true, false);
    label.setColour (juce::Label::textColourId, juce::Colours::white);
    label.setColour (juce::Label::textWhenEditingColourId, juce::Colours::white);
    label.setColour (juce::Label::outlineWhenEditingColourId, juce::Colours::transparentBlack);
    label.setColour (juce::TextEditor::highlightedTextColourId, juce::Colours::white);
    label.setColour (juce::CaretComponent::caretColourId, juce::Colours::white);
    label.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
}

void PresetBrowserSearchBar::update()
{
    label.update();
}

void PresetBrowserSearchBar::resized()
{
    // Leaves the left 24 pixels to what the look paints: a bar 200 wide gets a label 176 wide.
    label.setBounds (24, 0, getWidth() - 24, getHeight());
}

void PresetBrowserSearchBar::paint (juce::Graphics& g)
{
    getPresetBrowserLookAndFeel().drawPresetBrowserSearchBar (g, getLocalBounds());
}

} // namespace tovel
