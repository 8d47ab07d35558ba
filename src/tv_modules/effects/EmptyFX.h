#pragma once

#include "core/factories/ModulePlaceholder.h"

namespace tovel
{

// Placeholder until the empty effect is built: it reports its type and leaves the signal untouched.
/** A simple effect that does nothing. */
struct EmptyFX : public ModulePlaceholder<MasterEffectProcessor>
{
    EmptyFX (MainController* mc, const juce::String& id) : ModulePlaceholder ({ "EmptyFX", "Empty", "A simple effect that does nothing." }, mc, id) {}
};

} // namespace tovel
