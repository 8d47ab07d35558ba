#pragma once

#include "core/factories/ModulePlaceholder.h"

namespace tovel
{

// Placeholder until the convolution effect is built: it reports its type and leaves the signal untouched.
/** A convolution reverb effect. */
struct ConvolutionEffect : public ModulePlaceholder<MasterEffectProcessor>
{
    ConvolutionEffect (MainController* mc, const juce::String& id) : ModulePlaceholder ({ "Convolution", "Convolution Reverb", "A convolution reverb effect." }, mc, id) {}
};

} // namespace tovel
