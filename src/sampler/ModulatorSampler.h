#pragma once

#include "core/ModulatorSynth.h"

namespace tovel
{

// Placeholder until the sampler is built: it reports its type and renders silence.
/** The main sampler class of TOVEL. */
class ModulatorSampler : public ModulatorSynth
{
public:
    /** [message thread or loading thread] May allocate. */
    ModulatorSampler (MainController* mc, const juce::String& id, int numVoices)
        : ModulatorSynth (mc, id, numVoices)
    {
        finaliseModulationChains();
    }

    const juce::Identifier getTypeId() const override
    {
        static const juce::Identifier typeId ("StreamingSampler");
        return typeId;
    }

    juce::String getName() const override { return "Sampler"; }
    juce::String getDescription() const override { return "The main sampler class of TOVEL."; }
};

} // namespace tovel
