#pragma once

#include "core/factories/ModulePlaceholder.h"

namespace tovel
{

// Placeholder until the reverb is built: it reports its type and leaves the signal untouched.
/** a algorithmic reverb based on Freeverb. */
struct SimpleReverbEffect : public ModulePlaceholder<MasterEffectProcessor>
{
    SimpleReverbEffect (MainController* mc, const juce::String& id) : ModulePlaceholder ({ "SimpleReverb", "Simple Reverb", "a algorithmic reverb based on Freeverb." }, mc, id) {}
};

} // namespace tovel
