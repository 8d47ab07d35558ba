#pragma once

#include "core/ModulatorSynth.h"

namespace tovel
{

// Placeholder until the sine wave generator is built: it reports its type and renders silence.
/** A sine wave generator */
class SineSynth : public ModulatorSynth
{
public:
    /** [message thread or loading thread] May allocate. */
    SineSynth (MainController* mc, const juce::String& id, int numVoices)
        : ModulatorSynth (mc, id, numVoices)
    {
        finaliseModulationChains();
    }

    const juce::Identifier getTypeId() const override
    {
        static const juce::Identifier typeId ("SineSynth");
        return typeId;
    }

    juce::String getName() const override { return "Sine Wave Generator"; }
    juce::String getDescription() const override { return "A sine wave generator"; }
};

} // namespace tovel
