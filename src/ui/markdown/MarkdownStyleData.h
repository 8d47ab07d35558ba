#pragma once

#include "ui/widgets/SharedFontSet.h"

namespace tovel
{

// Least form until the markdown renderer is built: the fonts, size and text colour the alert
// windows' message component reads.
/** How markdown text is drawn: its regular and bold fonts, font size and text colour. */
struct MarkdownStyleData
{
    juce::Font regularFont = SharedFontSet::copyRegularFont();
    juce::Font boldFont = SharedFontSet::copyBoldFont();
    float fontSize = 18.0f;
    juce::Colour textColour { 0xffbbbbbb };
    bool useSpecialBoldFont = false;
};

} // namespace tovel
