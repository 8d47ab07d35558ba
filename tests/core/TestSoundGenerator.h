/*
 * Gives the core tests a concrete sound generator that builds its two chains in the constructor,
 * hands them out as children and deletes them itself. Both chains receive a pointer to the
 * generator, so they must not outlive it.
 */
#pragma once

#include "CoreTestHelpers.h"
#include "core/EffectProcessorChain.h"
#include "core/MidiProcessorChain.h"
#include "core/ModulatorSynth.h"

#include <memory>

namespace velmora::test
{

/** A sound generator with just its MIDI processor chain (child 0) and effect chain (child 1),
    enough to own and drive the chains in tests. */
struct TestSoundGenerator : public tovel::ModulatorSynth
{
    static inline const juce::Identifier typeId { "TestSoundGenerator" };

    TestSoundGenerator (tovel::MainController* mc, const juce::String& id = "synth", int numVoices = 8)
        : ModulatorSynth (mc, id, numVoices)
    {
        midiChain = std::make_unique<tovel::MidiProcessorChain> (mc, "Midi Processor", this);
        effectChain = std::make_unique<tovel::EffectProcessorChain> (this, "FX", numVoices);
        setParentProcessor (nullptr);
    }

    ~TestSoundGenerator() override
    {
        // reset() clears the pointer before it deletes, so getChildProcessor returns null for a
        // chain that is being destroyed. The effect chain was built last and goes first.
        effectChain.reset();
        midiChain.reset();
    }

    const juce::Identifier getTypeId() const override { return typeId; }
    float getAttribute (int) const override { return 0.0f; }
    void setInternalAttribute (int, float) override {}
    juce::String getDescription() const override { return "sound generator"; }

    Processor* getChildProcessor (int index) override
    {
        // The casts give the two chains a common pointer type, which the conditional operator
        // needs. Index 2 or -1 yields null.
        return index == 0 ? static_cast<Processor*> (midiChain.get()) : index == 1 ? static_cast<Processor*> (effectChain.get()) : nullptr;
    }

    const Processor* getChildProcessor (int index) const override
    {
        return const_cast<TestSoundGenerator*> (this)->getChildProcessor (index);
    }

    // Must match the indices that getChildProcessor answers, 0 and 1.
    int getNumChildProcessors() const override { return 2; }

    std::unique_ptr<tovel::MidiProcessorChain> midiChain;
    std::unique_ptr<tovel::EffectProcessorChain> effectChain;
};

} // namespace velmora::test
