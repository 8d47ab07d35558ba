#pragma once

#include "core/factories/ModulePlaceholder.h"

namespace tovel
{

// Placeholder until the audio loop player is built: it reports its type and renders silence.
/** Plays a single audio sample. */
struct AudioLooper : public ModulePlaceholder<ModulatorSynth>
{
    AudioLooper (MainController* mc, const juce::String& id, int numVoices) : ModulePlaceholder ({ "AudioLooper", "Audio Loop Player", "Plays a single audio sample." }, mc, id, numVoices) {}
};

} // namespace tovel
