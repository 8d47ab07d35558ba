#pragma once

#include "core/factories/ModulePlaceholder.h"

namespace tovel
{

// Placeholder until the harmonic filter is built: it reports its type and leaves every voice untouched.
/** A set of tuned hi-resonant peak filters that are set to the root frequency and harmonics of each note */
struct HarmonicFilter : public ModulePlaceholder<VoiceEffectProcessor>
{
    HarmonicFilter (MainController* mc, const juce::String& id, int numVoices) : ModulePlaceholder ({ "HarmonicFilter", "Harmonic Filter", "A set of tuned hi-resonant peak filters that are set to the root frequency and harmonics of each note" }, mc, id, numVoices) {}
};

} // namespace tovel
