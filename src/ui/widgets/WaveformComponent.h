#pragma once

#include "core/tables/WaveformBroadcaster.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tovel
{

// Least form until the engine's widgets are built: the interface display sources implement.
/** Draws one period of a module's waveform. */
class WaveformComponent
{
public:
    /** A module that feeds a waveform display. */
    using Broadcaster = WaveformBroadcaster;
};

} // namespace tovel
