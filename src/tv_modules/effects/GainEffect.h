#pragma once

#include "core/factories/ModulePlaceholder.h"

namespace tovel
{

// Placeholder until the gain effect is built: it reports its type and leaves the signal untouched.
/** A utility effect that allows smooth gain changes, static delays and panning. */
struct GainEffect : public ModulePlaceholder<MasterEffectProcessor>
{
    GainEffect (MainController* mc, const juce::String& id) : ModulePlaceholder ({ "SimpleGain", "Simple Gain", "A utility effect that allows smooth gain changes, static delays and panning." }, mc, id) {}
};

} // namespace tovel
