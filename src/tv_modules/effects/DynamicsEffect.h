#pragma once

#include "core/factories/ModulePlaceholder.h"

namespace tovel
{

// Placeholder until the dynamics effect is built: it reports its type and leaves the signal untouched.
/** A general purpose dynamics processor based on chunkware's SimpleCompressor */
struct DynamicsEffect : public ModulePlaceholder<MasterEffectProcessor>
{
    DynamicsEffect (MainController* mc, const juce::String& id) : ModulePlaceholder ({ "Dynamics", "Dynamics", "A general purpose dynamics processor based on chunkware's SimpleCompressor" }, mc, id) {}
};

} // namespace tovel
