#pragma once

#include "core/factories/ModulePlaceholder.h"
#include "core/tables/SharedWaveTables.h"

namespace tovel
{

// Placeholder until the waveform generator is built: it reports its type, fills the shared wave tables and renders silence.
/** A waveform generator based on BLIP synthesis of common synthesiser waveforms. */
class WaveSynth : public ModulePlaceholder<ModulatorSynth>
{
public:
    /** [message or loading thread] Fills the shared wave tables when nobody has yet. May
        allocate. */
    WaveSynth (MainController* mc, const juce::String& id, int numVoices)
        : ModulePlaceholder ({ "WaveSynth", "Waveform Generator", "A waveform generator based on BLIP synthesis of common synthesiser waveforms." }, mc, id, numVoices)
    {
        if (! SharedWaveTables::isFilled())
            SharedWaveTables::fill();
    }
};

} // namespace tovel
