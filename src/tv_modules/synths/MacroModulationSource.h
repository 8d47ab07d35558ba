#pragma once

#include "core/synths/ModulatorSynth.h"
#include "core/synths/ModulatorSynthSound.h"
#include "core/synths/ModulatorSynthVoice.h"

#include <array>

namespace tovel
{

/** A silent sound generator whose eight modulation chains ("Macro 1" … "Macro 8") drive the
    macro controls of the main synth chain: every block each chain that holds a modulator is
    rendered, and a changed value v is sent to the macro of the same number as 127 · v.

    Its voices produce nothing; they exist so that notes start the chains' envelopes and
    voice-start modulators. Its gain, pitch and effect chains are disabled.

    Threads: construction on the message or loading thread; rendering on the audio thread, which
    allocates nothing (the macro setter only takes the macro list's read lock).
*/
class MacroModulationSource : public ModulatorSynth
{
public:
    static constexpr int numMacros = 8;

    /** Child indexes: the four chains of every sound generator, then the macro chains. */
    enum InternalChains
    {
        FirstMacroChain = ModulatorSynth::numInternalChains,
        numMacroSourceInternalChains = FirstMacroChain + numMacros
    };

    /** [message or loading thread] May allocate. */
    MacroModulationSource (MainController* mc, const juce::String& id, int numVoices);

    const juce::Identifier getTypeId() const override;
    juce::String getName() const override { return "Macro Modulation Source"; }
    juce::String getDescription() const override { return "A container that processes Modulator instances that can be used as modulation sources for the macro control system"; }

    Processor* getChildProcessor (int index) override;
    const Processor* getChildProcessor (int index) const override;
    int getNumChildProcessors() const override { return numMacroSourceInternalChains; }
    int getNumInternalChains() const override { return numMacroSourceInternalChains; }

    /** [audio thread] The base rendering, then every macro chain with a modulator sends its
        value to its macro when it changed. Never allocates. */
    void preVoiceRendering (int startSample, int numSamples) override;

    /** [audio thread] Every voice ends at once: the voices make no sound to fade. */
    void killAllVoices() override;

    /** [audio thread] The source reports no active voices. */
    int getNumActiveVoices() const override { return 0; }

    /** The chain of macro 0..7, or null. */
    ModulatorChain* getMacroChain (int macroIndex) const noexcept;

    /** The value last sent to the macro (0..1), 0 before the first. */
    float getLastSentValue (int macroIndex) const noexcept;

private:
    std::array<float, numMacros> lastValues {};

    JUCE_DECLARE_NON_COPYABLE (MacroModulationSource)
};

/** The one sound of a macro source: every note, channel and velocity. */
class MacroModulationSourceSound : public ModulatorSynthSound
{
public:
    bool appliesToNote (int) override { return true; }
    bool appliesToChannel (int) override { return true; }
    bool appliesToVelocity (int) override { return true; }
};

/** A voice that renders nothing; it only carries notes to the macro chains. */
class MacroModulationSourceVoice : public ModulatorSynthVoice
{
public:
    using ModulatorSynthVoice::ModulatorSynthVoice;

    /** [audio thread] Active with uptime delta 1 and no start offset. */
    void startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound* sound, int pitchWheelPosition) override;

    /** [audio thread] Nothing: the source is silent. */
    void calculateBlock (int startSample, int numSamples) override;
};

} // namespace tovel
