#pragma once

#include "core/factories/ModulePlaceholder.h"

namespace tovel
{

// Placeholder until the chorus is built: it reports its type and leaves the signal untouched.
/** A simple chorus effect. */
struct ChorusEffect : public ModulePlaceholder<MasterEffectProcessor>
{
    ChorusEffect (MainController* mc, const juce::String& id) : ModulePlaceholder ({ "Chorus", "Chorus", "A simple chorus effect." }, mc, id) {}
};

} // namespace tovel
