#pragma once

#include "core/factories/ModulePlaceholder.h"

namespace tovel
{

// Placeholder until the polyphonic waveshaper is built: it reports its type and leaves every voice untouched.
/** A polyphonic wave shaper. */
struct PolyshapeFX : public ModulePlaceholder<VoiceEffectProcessor>
{
    PolyshapeFX (MainController* mc, const juce::String& id, int numVoices) : ModulePlaceholder ({ "PolyshapeFX", "Polyshape FX", "A polyphonic wave shaper." }, mc, id, numVoices) {}
};

} // namespace tovel
