#pragma once

#include "ui/widgets/SharedFontSet.h"

namespace tovel
{

/** How markdown text is drawn: fonts, base size and colours, shared by the documentation
    parser, its layouts and the alert windows' message component. */
struct MarkdownStyleData
{
    juce::Font f = SharedFontSet::copyRegularFont();
    juce::Font boldFont;
    float fontSize = 18.0f;
    juce::Colour codeBackgroundColour { 0x33888888 };
    juce::Colour linkBackgroundColour { 0x008888ff };
    juce::Colour textColour { 0xffffffff };
    juce::Colour codeColour { 0xffffffff };
    juce::Colour linkColour { 0xffaaaaff };
    juce::Colour headlineColour { 0xff90ffb1 };
    juce::Colour backgroundColour { 0xff333333 };
    bool useSpecifiedBoldFont = false;

    /** The normal font at the base size. */
    juce::Font getFont() const { return f.withHeight (fontSize); }

    /** The given bold font when asked for, else the bold face that matches the normal font:
        the shared faces have their own bold (the monospace one stands for itself). */
    juce::Font getBoldFont() const
    {
        if (useSpecifiedBoldFont)
            return boldFont;

        const auto n = getFont();

        if (n.getTypefaceStyle().contains ("Bold"))
            return n;

        if (n.getTypefaceName().startsWith ("Oxygen"))
            return SharedFontSet::copyBoldFont().withHeight (n.getHeight());

        if (n.getTypefaceName().startsWith ("Source"))
            return SharedFontSet::copyMonospaceFont().withHeight (n.getHeight());

        return n.boldened();
    }
};

} // namespace tovel
