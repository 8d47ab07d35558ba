/*
 * Counts the lines of a code block once, at construction, and shows or hides the overlay and
 * expand button by that count until the user expands the block.
 */
#include "MarkdownCodeComponentBase.h"

namespace tovel
{

MarkdownCodeComponentBase::MarkdownCodeComponentBase (const juce::String& code)
{
    juce::StringArray lines;
    lines.addLines (code);
    numLines = lines.size();

    addChildComponent (overlay);
    addChildComponent (expandButton);
    expandButton.onClick = [this] { expand(); };
}

void MarkdownCodeComponentBase::expand()
{
    expanded = true;
    // Expanding doesn't change the size, so the layout is run by hand to hide both.
    resized();
}

void MarkdownCodeComponentBase::resized()
{
    const bool collapsed = isCollapsed();

    overlay.setVisible (collapsed);
    expandButton.setVisible (collapsed);

    if (collapsed)
    {
        overlay.setBounds (getLocalBounds());
        expandButton.setBounds (getLocalBounds().withSizeKeepingCentre (juce::jmin (getWidth(), 100), juce::jmin (getHeight(), 24)));
    }
}

} // namespace tovel
