#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tovel
{

// Least form until the engine's sliders are built: the frequency text that modules share.
/** The engine's slider. */
class TvSlider : public juce::Slider
{
public:
    TvSlider() = default;

    /** Below 30 Hz one decimal ("20.0 Hz"), below 1000 Hz whole hertz ("500 Hz"), above that
        kilohertz with one decimal ("1.5 kHz"). [any thread] allocates */
    static juce::String getFrequencyText (float frequency);
};

} // namespace tovel
