#pragma once

#include "core/factories/ModulePlaceholder.h"

namespace tovel
{

// Placeholder until the plug-in wrapper is built: it reports its type and leaves the signal untouched.
/** The plug-in wrapper, kept for the presets that use it. */
struct AudioProcessorWrapper : public ModulePlaceholder<MasterEffectProcessor>
{
    AudioProcessorWrapper (MainController* mc, const juce::String& id) : ModulePlaceholder ({ "AudioProcessorWrapper", "Plugin Wrapper", "deprecated" }, mc, id) {}
};

} // namespace tovel
