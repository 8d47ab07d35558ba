#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tovel
{

// Least form until the engine's widgets are built: the interface display sources implement.
/** Draws one period of a module's waveform. */
class WaveformComponent
{
public:
    /** A module that feeds a waveform display. */
    class Broadcaster
    {
    public:
        virtual ~Broadcaster() = default;

        /** [message thread] The table to draw, its size and the value that maps to full scale. */
        virtual void getWaveformTableValues (int displayIndex, float const** tableValues, int& numValues, float& normalizeValue) = 0;

        /** Asks the displays to redraw (nothing is attached yet). */
        void updateData() {}
    };
};

} // namespace tovel
