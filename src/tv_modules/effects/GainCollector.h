#pragma once

#include "core/factories/ModulePlaceholder.h"

namespace tovel
{

// Placeholder until the gain collector is built: it reports its type and leaves the signal untouched.
/** The gain collector, kept for the presets that use it. */
struct GainCollector : public ModulePlaceholder<MasterEffectProcessor>
{
    GainCollector (MainController* mc, const juce::String& id) : ModulePlaceholder ({ "GainCollector", "Gain Collector", "deprecated" }, mc, id) {}
};

} // namespace tovel
