#pragma once

#include "core/modulation/TimeVariantModulator.h"
#include "scripting/api/ScriptingApiEngine.h"
#include "scripting/api/ScriptingApiMessage.h"
#include "scripting/api/ScriptingApiSynth.h"
#include "scripting/processors/ScriptModule.h"
#include "tools/VariantBuffer.h"

namespace tovel
{

/** Creates a scriptable monophonic modulation signal: processBlock (buffer) writes the
    control-rate values in place, or the active network's root node does.

    [audio thread] calculateBlock and handleEvent only try the script lock: while the scripting
    thread has the engine the block keeps what it held and no callback runs. After processBlock
    threw nothing is written until another callback succeeds or the script is recompiled.
*/
class JavascriptTimeVariantModulator : public ScriptModule<TimeVariantModulator>
{
public:
    enum Callback
    {
        onInit = 0,
        prepareToPlayCallback,
        processBlock,
        onNoteOn,
        onNoteOff,
        onController,
        onControl,
        numCallbacks
    };

    /** [message or loading thread] May allocate. */
    JavascriptTimeVariantModulator (MainController* mc, const juce::String& id, Modulation::Mode m);
    ~JavascriptTimeVariantModulator() override;

    const juce::Identifier getTypeId() const override { return "ScriptTimeVariantModulator"; }
    juce::String getName() const override { return "Script Time Variant Modulator"; }
    juce::String getDescription() const override { return "Creates a scriptable monophonic modulation signal."; }

    /** [scripting thread] Content, Message, Engine, Console, ModulatorApi, Synth, Libraries,
        Buffer. */
    void registerApiClasses() override;
    int getControlCallbackIndex() const override { return onControl; }

    Processor* getChildProcessor (int) override { return nullptr; }
    const Processor* getChildProcessor (int) const override { return nullptr; }
    int getNumChildProcessors() const override { return 0; }

    /** [non-audio thread] The base, the network (at the control rate), the buffer, then the
        prepareToPlay callback. */
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;

    /** [audio thread] The network's or processBlock's values (not finite: 0). */
    void calculateBlock (int startSample, int numSamples) override;

    /** [audio thread] The network gets every event; onNoteOn, onNoteOff, onController. */
    void handleEvent (const TovelEvent& e) override;

private:
    void runOnAudioThread (int callback);

    TovelEvent currentEvent;
    juce::VariantBuffer::Ptr buffer;
    juce::var bufferVar;
    juce::ReferenceCountedObjectPtr<juce::VariantBuffer::Factory> bufferFactory;
    juce::ReferenceCountedObjectPtr<ScriptingApi::Message> messageObject;
    juce::ReferenceCountedObjectPtr<ScriptingApi::Engine> engineObject;
    juce::ReferenceCountedObjectPtr<ScriptingApi::Synth> synthObject;
};

} // namespace tovel
