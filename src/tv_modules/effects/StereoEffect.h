#pragma once

#include "core/factories/ModulePlaceholder.h"

namespace tovel
{

// Placeholder until the stereo effect is built: it reports its type and leaves every voice untouched.
/** A polyphonic stereo panner. */
struct StereoEffect : public ModulePlaceholder<VoiceEffectProcessor>
{
    StereoEffect (MainController* mc, const juce::String& id, int numVoices) : ModulePlaceholder ({ "StereoFX", "Stereo FX", "A polyphonic stereo panner." }, mc, id, numVoices) {}
};

} // namespace tovel
