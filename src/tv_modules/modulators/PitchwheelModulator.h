#pragma once

#include "core/factories/ModulePlaceholder.h"

namespace tovel
{

// Placeholder until the pitch-wheel modulator is built: it reports its type and modulates nothing.
/** Creates a monophonic modulation signal from the pitch-wheel */
struct PitchwheelModulator : public ModulePlaceholder<TimeVariantModulator>
{
    PitchwheelModulator (MainController* mc, const juce::String& id, Modulation::Mode m) : Modulation (m), ModulePlaceholder ({ "PitchWheel", "Pitch Wheel Modulator", "Creates a monophonic modulation signal from the pitch-wheel" }, mc, id, m) {}
};

} // namespace tovel
