#pragma once

namespace tovel
{

/** A module that feeds a waveform display (the interface's WaveformComponent draws it): it hands
    out one period of its waveform as a table. */
class WaveformBroadcaster
{
public:
    virtual ~WaveformBroadcaster() = default;

    /** [message thread] The table to draw, its size and the value that maps to full scale. */
    virtual void getWaveformTableValues (int displayIndex, float const** tableValues, int& numValues, float& normalizeValue) = 0;

    /** Asks the displays to redraw (nothing is attached yet). */
    void updateData() {}
};

} // namespace tovel
