#pragma once

#include "core/factories/ModulePlaceholder.h"

namespace tovel
{

// Placeholder until the global time-variant modulator is built: it reports its type and modulates nothing.
/** A modulator that connects to a global TimeVariantModulator (eg. LFO). */
struct GlobalTimeVariantModulator : public ModulePlaceholder<TimeVariantModulator>
{
    GlobalTimeVariantModulator (MainController* mc, const juce::String& id, Modulation::Mode m) : Modulation (m), ModulePlaceholder ({ "GlobalTimeVariantModulator", "Global Time Variant Modulator", "A modulator that connects to a global TimeVariantModulator (eg. LFO)." }, mc, id, m) {}
};

} // namespace tovel
