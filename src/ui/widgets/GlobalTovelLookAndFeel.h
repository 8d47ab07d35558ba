#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tovel
{

// Least form until the engine's widgets and look-and-feels are built.
/** The engine's main look-and-feel. */
class GlobalTovelLookAndFeel : public juce::LookAndFeel_V4
{
public:
    GlobalTovelLookAndFeel() = default;

    /** The engine's interface font (until the embedded typeface arrives, the default sans-serif
        face) at 13 points. [message thread] */
    static juce::Font getInterfaceFont() { return juce::Font (juce::Font::getDefaultSansSerifFontName(), 13.0f, juce::Font::plain); }
};

} // namespace tovel
