#pragma once

#include <functional>

namespace tovel
{

/** A module that feeds a waveform display (the interface's WaveformComponent draws it): it hands
    out one period of its waveform as a table, and a transform the display applies to each value
    (the identity unless the module sets one). */
class WaveformBroadcaster
{
public:
    using ValueTransform = std::function<float (float)>;

    virtual ~WaveformBroadcaster() = default;

    /** [message thread] The table to draw, its size and the value that maps to full scale. */
    virtual void getWaveformTableValues (int displayIndex, float const** tableValues, int& numValues, float& normalizeValue) = 0;

    /** Asks the displays to redraw (nothing is attached yet). */
    void updateData() {}

    /** [message thread] The transform applied to each table value before drawing. May allocate. */
    void setTransformFunction (ValueTransform f) { transform = std::move (f); }

    /** [message thread] The value as the display draws it. */
    float getTransformedValue (float v) const { return transform ? transform (v) : v; }

private:
    ValueTransform transform;
};

} // namespace tovel
