#pragma once

#include "scripting/api/ScriptingApiContent.h"
#include "scripting/processors/ScriptParameterHandler.h"
#include "tools/LockfreeAsyncUpdater.h"

#include <atomic>
#include <memory>

namespace tovel
{

class JavascriptProcessor;
class MainController;
class Processor;

/** A module whose script builds an interface: its controls are the module's attributes, and a
    new control value takes the control road: radio-group siblings, the host, then a macro, a
    connected module parameter or bypass, or the script's control callback on the right thread.

    Control callbacks from the message thread go to the scripting thread as high-priority jobs
    (the interface never waits on the script lock); from the audio thread (MIDI learn, host
    automation inside the host's block) the value is stored and the callback waits for the
    scripting thread too: the message thread's 30 ms poll hands it over, and it runs once with
    the last value, so the audio thread never runs the interpreter, allocates or waits for a
    control. From any other thread (a host thread, the loading or the scripting thread) they run
    at once under the script lock with a 3 s time-out. Failures never leave as exceptions: they
    land in the processor's last result.
*/
class ProcessorWithScriptingContent
{
public:
    ProcessorWithScriptingContent();
    virtual ~ProcessorWithScriptingContent();

    /** [thread that deletes the module] Detaches the host parameters made from this module's
        controls; the module's own destructor calls it first, while the whole object stands. */
    void releaseHostParameters();

    ScriptingApi::Content* getScriptingContent() const noexcept { return content.get(); }

    /** [any thread] The value of the control at the index (1.0 when there is none). */
    float getControlValue (int index) const;

    /** [any thread] Stores the control's value, updates its radio group, tells the host when the
        control is a plug-in parameter and runs controlCallback. An index without control is
        ignored. May allocate (queued callbacks). */
    void applyControlValue (int index, float newValue);

    /** [any thread] What a changed control does: a macro, a module parameter or bypass, the
        control's own callback or onControl, then a change message. On the audio thread the
        script callback is deferred (see the class comment). */
    virtual void controlCallback (ScriptingApi::Content::ScriptComponent* component, const juce::var& value);

    /** [scripting thread, takes the script lock] Runs the script callbacks the audio thread
        deferred, each once with its control's last value. */
    void runDeferredControlCallbacks();

    /** [any non-audio thread, takes the script lock] Runs onControl (component, value) with a 3 s
        time-out; result gets the failure text or ok. */
    void runOnControlCallback (ScriptingApi::Content::ScriptComponent* component, const juce::var& value, juce::Result& result);

    /** [any non-audio thread, takes the script lock] Calls the control's own script function with
        (component, value); "No valid function" for anything but an inline function. */
    void runCustomControlCallback (ScriptingApi::Content::ScriptComponent* component, const juce::var& value, juce::Result& result);

    /** The snippet index of the callback that handles controls (-1: none). */
    virtual int getControlCallbackIndex() const { return -1; }

    /** The identifier of a parameter: the name of the component with that index, else the "id"
        of the stored component tree's child with that index, else an empty identifier (state,
        MIDI-learn and macro restores compare these). [any thread] May allocate. */
    juce::Identifier getContentParameterIdentifier (int parameterIndex) const;

    /** The controls as indexed parameters (node-graph holders hand out either this or their
        network's). */
    class ContentParameterHandler : public ScriptParameterHandler
    {
    public:
        explicit ContentParameterHandler (ProcessorWithScriptingContent& p) : owner (p) {}

        juce::Identifier getParameterId (int index) const override { return owner.getContentParameterIdentifier (index); }
        int getNumParameters() const override { return owner.getNumScriptParameters(); }
        void setParameter (int index, float newValue) override { owner.applyControlValue (index, newValue); }
        float getParameter (int index) const override { return owner.getControlValue (index); }

    private:
        ProcessorWithScriptingContent& owner;
    };

    ContentParameterHandler& getContentParameterHandler() noexcept { return parameterHandler; }

    /** The component entries of the stored interface tree, nested ones included. */
    virtual int getNumScriptParameters() const;

    /** Adds the "Content" child to a module state: the values of the controls saved in
        presets, as the interface has them now (a script module's own save goes through
        JavascriptProcessor::saveContentAndScript, which keeps to the last whole state while a
        compilation runs). */
    void saveContent (juce::ValueTree& v) const;

    /** Reads the "Content" child of a module state (an invalid tree when missing): it becomes
        the values to apply after the next compilation and goes to the controls there are. */
    void restoreContent (const juce::ValueTree& v);

    /** The control values to apply after the next compilation (a "Content" tree). */
    juce::ValueTree& getRestoredContentValues() noexcept { return restoredContentValues; }

    /** True while onInit or a control callback of this module runs. */
    bool scriptRunning = false;

private:
    /** This module as a script processor (null for modules that are not script-driven). */
    JavascriptProcessor* getScriptProcessor();
    MainController* getMainControllerOfModule();

    /** This object as its module (null for an object that is no module). */
    Processor* getModule();

    /** [any thread] Tells the host about the new value of every host parameter made from the
        control of that name: at once, or from the audio thread on the poll below. */
    void sendParameterToHost (const juce::Identifier& name, float value);

    /** What the audio thread leaves for later: script callbacks of controls and host
        notifications. The message thread's poll posts the callbacks to the scripting thread
        and tells the host. */
    struct AudioThreadControlChanges : public LockfreeAsyncUpdater
    {
        explicit AudioThreadControlChanges (ProcessorWithScriptingContent& o) : owner (o) {}
        void handleAsyncUpdate() override;

        ProcessorWithScriptingContent& owner;
        std::atomic<bool> callbacksWaiting { false };
    };

    juce::ValueTree restoredContentValues { "Content" };
    ScriptingApi::Content::Ptr content;
    ContentParameterHandler parameterHandler { *this };
    AudioThreadControlChanges audioThreadChanges { *this };

    // The casts to the whole object, found once it is built: a cross cast costs more than the
    // rest of a host value's road on the audio thread. Atomic, since any thread may find them.
    std::atomic<Processor*> moduleOfContent { nullptr };
    std::atomic<JavascriptProcessor*> scriptProcessorOfContent { nullptr };
};

} // namespace tovel
