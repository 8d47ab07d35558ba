#include "ui/widgets/MultilineLabel.h"

namespace tovel
{

MultilineLabel::MultilineLabel (const juce::String& name) : juce::Label (name)
{
}

void MultilineLabel::setUsePasswordCharacter (bool shouldUsePassword)
{
    passwordMode = shouldUsePassword;
    repaint();
}

void MultilineLabel::paint (juce::Graphics& g)
{
    if (! passwordMode)
    {
        juce::Label::paint (g);
        return;
    }

    g.fillAll (findColour (backgroundColourId));

    if (! isBeingEdited())
    {
        const auto area = getBorderSize().subtractedFrom (getLocalBounds());

        // A text far wider than the label is squeezed to an ellipsis anyway: never lay out
        // more stars than could be seen, whatever the length of the hidden text.
        const int maxVisible = juce::jmax (1, area.getWidth()) + 1;
        const int numStars = juce::jmin (getText().length(), maxVisible);

        g.setColour (findColour (textColourId));
        g.setFont (getFont());
        g.drawFittedText (juce::String::repeatedString ("*", numStars), area, getJustificationType(), 1,
                          getMinimumHorizontalScale());
    }

    g.setColour (findColour (outlineColourId));
    g.drawRect (getLocalBounds(), 2);
}

juce::TextEditor* MultilineLabel::createEditorComponent()
{
    auto* editor = juce::Label::createEditorComponent();

    if (multiline)
    {
        editor->setMultiLine (true, true);
        editor->setReturnKeyStartsNewLine (true);
    }

    if (passwordMode)
        editor->setPasswordCharacter ((juce::juce_wchar) '*');

    return editor;
}

} // namespace tovel
