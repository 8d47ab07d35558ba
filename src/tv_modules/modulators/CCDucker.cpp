/*
 * Plays a table curve into the modulation output whenever the selected MIDI controller arrives,
 * then lets the output glide back to 1.0. handleEvent() only rewinds position; calculateBlock()
 * does the rest, feeding table values through the smoother until position passes the end of the
 * table and takes the idle marker. Idle blocks smooth away the remaining distance and then switch
 * to a constant fill. The step per value comes from updateIncrement(), which has to run again
 * whenever the ducking time or the sample rate changes.
 */
#include "CCDucker.h"

#include "core/events/TovelEvent.h"
#include "tools/SaturatingCasts.h"
#include "tv_modules/modulators/AttributeState.h"

#include <cmath>

namespace tovel
{

namespace ccDucker
{
const juce::Identifier smoothingTimeProperty ("SmoothingTime");
const juce::Identifier duckingTimeProperty ("DuckingTime");
const juce::Identifier ccNumberProperty ("CCNumber");
const juce::Identifier duckingTableProperty ("DuckingTable");

// Marks position as not playing. A running position starts at 0 and never decreases, so it cannot
// collide with this value and an exact float comparison is enough.
constexpr float idle = -1.0f;

/** An output this close to its target has arrived. */
constexpr float settleTolerance = 0.001f;
} // namespace ccDucker

CCDucker::CCDucker (MainController* mc, const juce::String& id, Modulation::Mode m)
    : Modulation (m),
      TimeVariantModulator (mc, id, m)
{
    // Matches the initial output of 1.0, so the first pass glides away from the neutral level.
    smoother.resetToValue (1.0f);

    // The first post allocates its weak reference and attaches the pooled updater: not on the
    // audio thread.
    sendTableIndexChange (false, &duckingTable, 0.0f);
}

void CCDucker::setInternalAttribute (int index, float newValue)
{
    if (! AttributeState::isUsable (newValue))
        return;

    switch (index)
    {
        case ControllerNumber: controllerNumber = SaturatingCasts::toInt ((double) newValue); break;

        case DuckingTime:
            // updateIncrement() reads duckingTime back, so the store has to come first.
            duckingTime = newValue;
            updateIncrement();
            break;

        case SmoothingTime:
            smoothingTime = newValue;
            smoother.setSmoothingTime (newValue);
            break;

        default: break;
    }
}

float CCDucker::getAttribute (int index) const
{
    switch (index)
    {
        case ControllerNumber: return (float) controllerNumber.load();
        case DuckingTime: return duckingTime;
        case SmoothingTime: return smoothingTime;
        default: return 0.0f;
    }
}

float CCDucker::getDefaultValue (int index) const
{
    switch (index)
    {
        case ControllerNumber: return 1.0f;
        case DuckingTime: return 100.0f;
        default: return 0.0f;
    }
}

void CCDucker::updateIncrement() noexcept
{
    const double rate = getSampleRate();

    // Before the first prepare the rate is unknown (-1 or 0): the increment waits for it.
    if (! (rate > 0.0))
        return;

    // At 44100 Hz, 100 ms is 4410 samples, which gives 512 / 4410, about 0.116 entries per value.
    // A time of 0 gives 513: entry 0 is played once and the next value already finds the position
    // past the end.
    const double passSamples = (double) duckingTime.load() / 1000.0 * rate;

    // A time of 0 or below passes the curve in one value instead of never ending; a tiny one
    // must not overflow the float.
    constexpr double onePass = (double) tableSize + 1.0;
    const double newIncrement = passSamples > 0.0 ? juce::jmin (onePass, (double) tableSize / passSamples) : onePass;
    increment = (float) newIncrement;
}

void CCDucker::prepareToPlay (double newSampleRate, int samplesPerBlock)
{
    // The base class goes first because updateIncrement() takes the rate from getSampleRate(), not
    // from the argument.
    TimeVariantModulator::prepareToPlay (newSampleRate, samplesPerBlock);

    if (! (newSampleRate > 0.0))
        return;

    smoother.setSampleRate (newSampleRate);
    smoother.setSmoothingTime (smoothingTime);
    updateIncrement();
}

void CCDucker::handleEvent (const TovelEvent& e)
{
    // Only the controller number counts, not its value. A matching event during a pass rewinds the
    // curve, while the smoother is left alone and continues from its current level.
    if (e.isController() && e.getControllerNumber() == controllerNumber.load())
    {
        // This marker does not reach the smoother: with position at 0, the next block replaces it
        // with a table value before smoothing.
        tableValue = ccDucker::idle;
        position = 0.0f;
    }
}

void CCDucker::calculateBlock (int startIndex, int numValues)
{
    auto* values = getCalculatedValues();

    if (values == nullptr || numValues <= 0)
        return;

    if (position != ccDucker::idle)
    {
        // Read once, so a new ducking time set from another thread changes the speed at the next
        // block and not in the middle of this one.
        const float delta = increment;

        for (int i = startIndex; i < startIndex + numValues; ++i)
        {
            // Reached when the pass ended earlier in this same block; the remaining values already
            // glide towards 1.0.
            if (position == ccDucker::idle)
            {
                tableValue = 1.0f;
            }
            else if (position > (float) tableSize)
            {
                position = ccDucker::idle;
                tableValue = 1.0f;
            }
            else
            {
                tableValue = duckingTable.getInterpolatedValue ((double) position);
                position += delta;
            }

            output = smoother.smooth (tableValue);
            values[i] = output;
        }

        sendTableIndexChange (false, &duckingTable, position / (float) tableSize);
        displayValues.outL = output;
        return;
    }

    // Whenever position is idle, tableValue is 1.0, so this measures how far the output still is
    // from neutral. An output of 0.9995 snaps to 1.0, whereas 0.99 goes on to the smoothing loop
    // below.
    if (std::abs (tableValue - output) <= ccDucker::settleTolerance)
    {
        juce::FloatVectorOperations::fill (values + startIndex, 1.0f, numValues);
        output = 1.0f;
        displayValues.outL = 1.0f;
        sendTableIndexChange (false, &duckingTable, 1.0f);
        return;
    }

    for (int i = startIndex; i < startIndex + numValues; ++i)
    {
        tableValue = 1.0f;
        output = smoother.smooth (1.0f);
        values[i] = output;
    }
}

juce::ValueTree CCDucker::exportAsValueTree() const
{
    auto v = TimeVariantModulator::exportAsValueTree();

    AttributeState::save (*this, v, ccDucker::smoothingTimeProperty, SmoothingTime);
    AttributeState::save (*this, v, ccDucker::duckingTimeProperty, DuckingTime);
    AttributeState::save (*this, v, ccDucker::ccNumberProperty, ControllerNumber);
    v.setProperty (ccDucker::duckingTableProperty, duckingTable.exportData(), nullptr);

    return v;
}

void CCDucker::restoreFromValueTree (const juce::ValueTree& v)
{
    TimeVariantModulator::restoreFromValueTree (v);

    AttributeState::load (*this, v, ccDucker::smoothingTimeProperty, SmoothingTime);
    AttributeState::load (*this, v, ccDucker::duckingTimeProperty, DuckingTime);
    AttributeState::load (*this, v, ccDucker::ccNumberProperty, ControllerNumber);
    duckingTable.restoreData (v.getProperty (ccDucker::duckingTableProperty).toString());
}

} // namespace tovel
