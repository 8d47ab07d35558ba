#pragma once

#include "core/factories/ModulePlaceholder.h"

namespace tovel
{

// Placeholder until the saturator is built: it reports its type and leaves the signal untouched.
/** The saturator, kept for the presets that use it. */
struct SaturatorEffect : public ModulePlaceholder<MasterEffectProcessor>
{
    SaturatorEffect (MainController* mc, const juce::String& id) : ModulePlaceholder ({ "Saturator", "Saturator", "deprecated" }, mc, id) {}
};

} // namespace tovel
