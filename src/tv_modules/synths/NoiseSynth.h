#pragma once

#include "core/synths/ModulatorSynth.h"

namespace tovel
{

// Placeholder until the noise generator is built: it reports its type and renders silence.
/** A simple noise generator. */
class NoiseSynth : public ModulatorSynth
{
public:
    /** [message thread or loading thread] May allocate. */
    NoiseSynth (MainController* mc, const juce::String& id, int numVoices)
        : ModulatorSynth (mc, id, numVoices)
    {
        finaliseModulationChains();
    }

    const juce::Identifier getTypeId() const override
    {
        static const juce::Identifier typeId ("Noise");
        return typeId;
    }

    juce::String getName() const override { return "Noise Generator"; }
    juce::String getDescription() const override { return "A simple noise generator."; }
};

} // namespace tovel
