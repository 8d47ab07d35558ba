#pragma once

#include "core/factories/ModulePlaceholder.h"

namespace tovel
{

// Placeholder until the degrade effect is built: it reports its type and leaves the signal untouched.
/** The degrade effect, kept for the presets that use it. */
struct MdaDegradeEffect : public ModulePlaceholder<MasterEffectProcessor>
{
    MdaDegradeEffect (MainController* mc, const juce::String& id) : ModulePlaceholder ({ "Degrade", "Degrade", "deprecated" }, mc, id) {}
};

} // namespace tovel
