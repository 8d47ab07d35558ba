#pragma once

#include "core/synths/ModulatorSynth.h"
#include "core/tables/SharedWaveTables.h"

namespace tovel
{

// Placeholder until the waveform generator is built: it reports its type, fills the shared wave tables and renders silence.
/** A waveform generator based on BLIP synthesis of common synthesiser waveforms. */
class WaveSynth : public ModulatorSynth
{
public:
    /** [message thread or loading thread] Fills the shared wave tables when nobody has yet. May
        allocate. */
    WaveSynth (MainController* mc, const juce::String& id, int numVoices)
        : ModulatorSynth (mc, id, numVoices)
    {
        finaliseModulationChains();

        if (! SharedWaveTables::isFilled())
            SharedWaveTables::fill();
    }

    const juce::Identifier getTypeId() const override
    {
        static const juce::Identifier typeId ("WaveSynth");
        return typeId;
    }

    juce::String getName() const override { return "Waveform Generator"; }
    juce::String getDescription() const override { return "A waveform generator based on BLIP synthesis of common synthesiser waveforms."; }
};

} // namespace tovel
