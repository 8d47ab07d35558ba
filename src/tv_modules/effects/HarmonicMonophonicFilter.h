#pragma once

#include "core/factories/ModulePlaceholder.h"

namespace tovel
{

// Placeholder until the monophonic harmonic filter is built: it reports its type and leaves the signal untouched.
/** A set of tuned hi-resonant peak filters that are set to the root frequency and harmonics of the last played note */
struct HarmonicMonophonicFilter : public ModulePlaceholder<MonophonicEffectProcessor>
{
    HarmonicMonophonicFilter (MainController* mc, const juce::String& id) : ModulePlaceholder ({ "HarmonicFilterMono", "Harmonic Filter Monophonic", "A set of tuned hi-resonant peak filters that are set to the root frequency and harmonics of the last played note" }, mc, id) {}
};

} // namespace tovel
