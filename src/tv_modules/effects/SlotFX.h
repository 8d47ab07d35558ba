#pragma once

#include "core/factories/ModulePlaceholder.h"

namespace tovel
{

// Placeholder until the effect slot is built: it reports its type and leaves the signal untouched.
/** A placeholder for another effect that can be swapped dynamically. */
struct SlotFX : public ModulePlaceholder<MasterEffectProcessor>
{
    SlotFX (MainController* mc, const juce::String& id) : ModulePlaceholder ({ "SlotFX", "Effect Slot", "A placeholder for another effect that can be swapped dynamically." }, mc, id) {}
};

} // namespace tovel
