#pragma once

#include "core/modulation/VoiceStartModulator.h"
#include "scripting/api/ScriptingApiEngine.h"
#include "scripting/api/ScriptingApiMessage.h"
#include "scripting/api/ScriptingApiSynth.h"
#include "scripting/processors/ScriptModule.h"

namespace tovel
{

/** Creates a scriptable modulation value at the start of the voice: onVoiceStart's return value
    is the voice's value; onVoiceStop runs once per note-off (voiceIndex 0), onController for
    controllers.

    [audio thread] startVoice and handleEvent only try the script lock: while the scripting
    thread has the engine the voice takes the last value and the callback does not run.
*/
class JavascriptVoiceStartModulator : public ScriptModule<VoiceStartModulator>
{
public:
    enum Callback
    {
        onInit = 0,
        onVoiceStart,
        onVoiceStop,
        onController,
        onControl,
        numCallbacks
    };

    /** [message or loading thread] May allocate. */
    JavascriptVoiceStartModulator (MainController* mc, const juce::String& id, int numVoices, Modulation::Mode m);
    ~JavascriptVoiceStartModulator() override;

    const juce::Identifier getTypeId() const override { return "ScriptVoiceStartModulator"; }
    juce::String getName() const override { return "Script Voice Start Modulator"; }
    juce::String getDescription() const override { return "Creates a scriptable modulation value at the start of the voice."; }

    /** [scripting thread] Content, Message, Engine, Console, ModulatorApi, Synth. */
    void registerApiClasses() override;
    int getControlCallbackIndex() const override { return onControl; }

    /** The script controls, always (a network does not take them over here). */
    float getAttribute (int index) const override { return getControlValue (index); }
    void setInternalAttribute (int index, float newValue) override { applyControlValue (index, newValue); }
    juce::Identifier getParameterId (int index) const override { return getContentParameterIdentifier (index); }

    Processor* getChildProcessor (int) override { return nullptr; }
    const Processor* getChildProcessor (int) const override { return nullptr; }
    int getNumChildProcessors() const override { return 0; }

    /** A recompile prepares nothing: the voice values need no rate or block size. */
    void postCompileCallback() override {}

    /** [audio thread] onVoiceStart's value (not finite: 0), or the last value. */
    float startVoice (int voiceIndex) override;
    float calculateVoiceStartValue (const TovelEvent&) override { return unsavedValue; }

    /** [audio thread] The Message object's event; the key counter; onVoiceStop, onController. */
    void handleEvent (const TovelEvent& e) override;

    ScriptingApi::Synth* getSynthObject() const noexcept { return synthObject.get(); }

private:
    void runOnAudioThread (int callback);

    /** [audio thread, script lock held] The Message object shows the last event handled. */
    void publishEvent() noexcept;

    // The audio thread's last event, and the one the Message object shows: that one changes
    // only under the script lock, which onControl on the scripting thread holds too.
    TovelEvent audioEvent, currentEvent;
    juce::ReferenceCountedObjectPtr<ScriptingApi::Message> messageObject;
    juce::ReferenceCountedObjectPtr<ScriptingApi::Engine> engineObject;
    juce::ReferenceCountedObjectPtr<ScriptingApi::Synth> synthObject;
};

} // namespace tovel
