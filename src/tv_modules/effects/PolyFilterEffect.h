#pragma once

#include "core/factories/ModulePlaceholder.h"

namespace tovel
{

// Placeholder until the polyphonic filter is built: it reports its type and leaves every voice untouched.
/** The filter module of TOVEL. */
struct PolyFilterEffect : public ModulePlaceholder<VoiceEffectProcessor>
{
    PolyFilterEffect (MainController* mc, const juce::String& id, int numVoices) : ModulePlaceholder ({ "PolyphonicFilter", "Filter", "The filter module of TOVEL." }, mc, id, numVoices) {}
};

} // namespace tovel
