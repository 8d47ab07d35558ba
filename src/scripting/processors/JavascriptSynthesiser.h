#pragma once

#include "core/synths/ModulatorSynth.h"
#include "core/synths/ModulatorSynthSound.h"
#include "core/synths/ModulatorSynthVoice.h"
#include "scripting/api/ScriptingApiEngine.h"
#include "scripting/processors/ScriptModule.h"

namespace tovel
{

/** A polyphonic scriptable synthesiser: a polyphonic network renders each voice; without one
    the voices are silent but still allocated, and the chains run. Attributes 0 to 3 are the
    generator's own, from 4 on the network's or the controls'. Two extra chains, "Extra1" and
    "Extra2", are children 4 and 5. */
class JavascriptSynthesiser : public ScriptModule<ModulatorSynth, ModulatorSynth::numModulatorSynthParameters>
{
public:
    enum Callback
    {
        onInit = 0,
        onControl,
        numCallbacks
    };

    static constexpr int extra1Slot = 2;
    static constexpr int extra2Slot = 3;
    static constexpr int extra1ChainIndex = numInternalChains;
    static constexpr int extra2ChainIndex = numInternalChains + 1;

    /** A voice rendered by the network's root node. */
    class Voice : public ModulatorSynthVoice
    {
    public:
        explicit Voice (JavascriptSynthesiser& owner) : ModulatorSynthVoice (&owner), synth (owner) {}

        void calculateBlock (int startSample, int numSamples) override;

        /** Set when the voice starts with a network: its first block hands over the note-on. */
        bool pendingStart = false;

    private:
        JavascriptSynthesiser& synth;
    };

    /** Every note, channel and velocity. */
    class Sound : public ModulatorSynthSound
    {
    public:
        bool appliesToNote (int) override { return true; }
        bool appliesToChannel (int) override { return true; }
        bool appliesToVelocity (int) override { return true; }
    };

    /** [message or loading thread] May allocate. */
    JavascriptSynthesiser (MainController* mc, const juce::String& id, int numVoices);
    ~JavascriptSynthesiser() override;

    const juce::Identifier getTypeId() const override { return "ScriptSynth"; }
    juce::String getName() const override { return "Plexa Syntesiser"; }
    juce::String getDescription() const override { return "A polyphonic scriptable synthesiser."; }

    void registerApiClasses() override;
    int getControlCallbackIndex() const override { return onControl; }
    bool isPolyphonic() const override { return true; }

    Processor* getChildProcessor (int index) override;
    const Processor* getChildProcessor (int index) const override;
    int getNumChildProcessors() const override { return numInternalChains + 2; }

    void prepareToPlay (double sampleRate, int blockSize) override;
    void preStartVoice (int voiceIndex, const TovelEvent& e) override;
    void handleEvent (TovelEvent& e) override;

    /** Where in the block the latest voice started (at most the block size). */
    int getVoiceStartOffset() const noexcept { return voiceStartOffset; }

private:
    int voiceStartOffset = 0;
    juce::ReferenceCountedObjectPtr<ScriptingApi::Engine> engineObject;
};

} // namespace tovel
