#pragma once

#include "core/synths/ModulatorSynth.h"

namespace tovel
{

// Placeholder until the macro modulation source is built: it reports its type and renders silence.
/** A container that processes Modulator instances that can be used as modulation sources for the macro control system */
class MacroModulationSource : public ModulatorSynth
{
public:
    /** [message thread or loading thread] May allocate. */
    MacroModulationSource (MainController* mc, const juce::String& id, int numVoices)
        : ModulatorSynth (mc, id, numVoices)
    {
        finaliseModulationChains();
    }

    const juce::Identifier getTypeId() const override
    {
        static const juce::Identifier typeId ("MacroModulationSource");
        return typeId;
    }

    juce::String getName() const override { return "Macro Modulation Source"; }
    juce::String getDescription() const override { return "A container that processes Modulator instances that can be used as modulation sources for the macro control system"; }
};

} // namespace tovel
