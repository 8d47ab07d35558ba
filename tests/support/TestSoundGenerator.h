#pragma once

#include "core/effects/EffectProcessorChain.h"
#include "core/midi/MidiProcessorChain.h"
#include "core/synths/ModulatorSynth.h"
#include "support/TestProcessors.h"

namespace velmora::test
{

/** A sound generator without voices or sounds, enough to own and drive its chains in tests;
    midiChain and effectChain point at its MIDI processor chain and effect chain. */
struct TestSoundGenerator : public tovel::ModulatorSynth
{
    static inline const juce::Identifier typeId { "TestSoundGenerator" };

    TestSoundGenerator (tovel::MainController* mc, const juce::String& id = "synth", int numVoices = 8)
        : ModulatorSynth (mc, id, numVoices)
    {
        finaliseModulationChains();

        midiChain = getMidiProcessorChain();
        effectChain = getEffectChain();
    }

    const juce::Identifier getTypeId() const override { return typeId; }
    juce::String getDescription() const override { return "sound generator"; }

    tovel::MidiProcessorChain* midiChain = nullptr;
    tovel::EffectProcessorChain* effectChain = nullptr;
};

} // namespace velmora::test
