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
};

} // namespace tovel
