#pragma once

#include "core/factories/ModulePlaceholder.h"

namespace tovel
{

// Placeholder until the waveshaper is built: it reports its type and leaves the signal untouched.
/** A general purpose waveshaper effect. */
struct ShapeFX : public ModulePlaceholder<MasterEffectProcessor>
{
    ShapeFX (MainController* mc, const juce::String& id) : ModulePlaceholder ({ "ShapeFX", "Shape FX", "A general purpose waveshaper effect. " }, mc, id) {}
};

} // namespace tovel
