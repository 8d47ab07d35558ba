#pragma once

#include "core/factories/ModulePlaceholder.h"

namespace tovel
{

// Placeholder until the delay is built: it reports its type and leaves the signal untouched.
/** A stereo delay effect */
struct DelayEffect : public ModulePlaceholder<MasterEffectProcessor>
{
    DelayEffect (MainController* mc, const juce::String& id) : ModulePlaceholder ({ "Delay", "Delay", "A stereo delay effect" }, mc, id) {}
};

} // namespace tovel
