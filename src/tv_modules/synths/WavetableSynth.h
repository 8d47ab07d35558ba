#pragma once

#include "core/synths/ModulatorSynth.h"

namespace tovel
{

// Placeholder until the wavetable synthesiser is built: it reports its type and renders silence.
/** A two-dimensional wavetable synthesiser. */
class WavetableSynth : public ModulatorSynth
{
public:
    /** [message thread or loading thread] May allocate. */
    WavetableSynth (MainController* mc, const juce::String& id, int numVoices)
        : ModulatorSynth (mc, id, numVoices)
    {
        finaliseModulationChains();
    }

    const juce::Identifier getTypeId() const override
    {
        static const juce::Identifier typeId ("WavetableSynth");
        return typeId;
    }

    juce::String getName() const override { return "Wavetable Synthesiser"; }
    juce::String getDescription() const override { return "A two-dimensional wavetable synthesiser."; }
};

} // namespace tovel
