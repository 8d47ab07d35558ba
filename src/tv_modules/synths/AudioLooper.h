#pragma once

#include "core/synths/ModulatorSynth.h"

namespace tovel
{

// Placeholder until the audio loop player is built: it reports its type and renders silence.
/** Plays a single audio sample. */
class AudioLooper : public ModulatorSynth
{
public:
    /** [message thread or loading thread] May allocate. */
    AudioLooper (MainController* mc, const juce::String& id, int numVoices)
        : ModulatorSynth (mc, id, numVoices)
    {
        finaliseModulationChains();
    }

    const juce::Identifier getTypeId() const override
    {
        static const juce::Identifier typeId ("AudioLooper");
        return typeId;
    }

    juce::String getName() const override { return "Audio Loop Player"; }
    juce::String getDescription() const override { return "Plays a single audio sample."; }
};

} // namespace tovel
