#pragma once

#include "core/modulation/EnvelopeModulator.h"
#include "scripting/api/ScriptingApiEngine.h"
#include "scripting/api/ScriptingApiMessage.h"
#include "scripting/api/ScriptingApiSynth.h"
#include "scripting/processors/ScriptModule.h"

#include <array>

namespace tovel
{

/** Creates a scriptable polyphonic modulation signal: a polyphonic network computes each
    voice's values and ends the voice when it asks for a reset. Without a network nothing is
    written and a started voice plays until the sound generator resets it. */
class JavascriptEnvelopeModulator : public ScriptModule<EnvelopeModulator>
{
public:
    enum Callback
    {
        onInit = 0,
        onControl,
        numCallbacks
    };

    /** The voices the network knows: a start that finds this many listed is not recorded. */
    static constexpr int maxListedVoices = 255;

    struct ScriptEnvelopeState : public EnvelopeModulator::ModulatorState
    {
        using ModulatorState::ModulatorState;
        bool isPlaying = false;
    };

    /** [message or loading thread] May allocate. */
    JavascriptEnvelopeModulator (MainController* mc, const juce::String& id, int numVoices, Modulation::Mode m);
    ~JavascriptEnvelopeModulator() override;

    const juce::Identifier getTypeId() const override { return "ScriptEnvelopeModulator"; }
    juce::String getName() const override { return "Script Envelope Modulator"; }
    juce::String getDescription() const override { return "Creates a scriptable polyphonic modulation signal."; }

    void registerApiClasses() override;
    int getControlCallbackIndex() const override { return onControl; }
    bool isPolyphonic() const override { return true; }

    /** [audio thread] Keeps the last note-on; hands a note-off to the network for each listed
        voice of its id. */
    void handleEvent (const TovelEvent& e) override;
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void calculateBlock (int startSample, int numSamples) override;
    float startVoice (int voiceIndex) override;

    /** The voice plays on: it ends through resetVoice. */
    void stopVoice (int) override {}
    void resetVoice (int voiceIndex) override;
    bool isPlaying (int voiceIndex) const override;
    ModulatorState* createModulatorState (int voiceIndex) override { return new ScriptEnvelopeState (voiceIndex); }

    int getNumListedVoices() const noexcept { return numListedVoices; }

protected:
    /** The attributes are the script's here: the base's two flags are stored from the base. */
    juce::ValueTree exportBaseState() const override;
    void restoreBaseState (const juce::ValueTree& v) override;

private:
    struct ListedVoice
    {
        int voiceIndex = -1;
        TovelEvent noteOn;
    };

    ScriptEnvelopeState* stateOf (int voiceIndex) const noexcept;

    TovelEvent currentEvent, lastNoteOn;
    std::array<ListedVoice, 256> listedVoices {};
    int numListedVoices = 0;
    juce::ReferenceCountedObjectPtr<ScriptingApi::Message> messageObject;
    juce::ReferenceCountedObjectPtr<ScriptingApi::Engine> engineObject;
    juce::ReferenceCountedObjectPtr<ScriptingApi::Synth> synthObject;
};

} // namespace tovel
