#pragma once

#include "core/factories/ModulePlaceholder.h"

namespace tovel
{

// Placeholder until the limiter is built: it reports its type and leaves the signal untouched.
/** The limiter, kept for the presets that use it. */
struct MdaLimiterEffect : public ModulePlaceholder<MasterEffectProcessor>
{
    MdaLimiterEffect (MainController* mc, const juce::String& id) : ModulePlaceholder ({ "Limiter", "Limiter", "deprecated" }, mc, id) {}
};

} // namespace tovel
