#pragma once

#include "core/EngineCapacities.h"
#include "core/events/TovelEvent.h"
#include "core/factories/ModulePlaceholder.h"
#include "scripting/processors/JavascriptProcessor.h"
#include "scripting/processors/ProcessorWithScriptingContent.h"

#include <juce_events/juce_events.h>

namespace tovel
{

// Placeholder until the script MIDI processor is built: it reports its type, leaves every event
// untouched and runs deferred events through an empty MIDI callback.
/** MIDI Processor that allows scripting. */
class JavascriptMidiProcessor : public JavascriptProcessor,
                                public ModulePlaceholder<MidiProcessor>,
                                public ProcessorWithScriptingContent
{
public:
    /** [message or loading thread] May allocate. */
    JavascriptMidiProcessor (MainController* mc, const juce::String& id)
        : JavascriptProcessor (mc), ModulePlaceholder ({ "ScriptProcessor", "Script Processor", "MIDI Processor that allows scripting." }, mc, id)
    {
        addSnippet ("onInit");
        addSnippet ("onNoteOn");
        addSnippet ("onNoteOff");
        addSnippet ("onController");
        addSnippet ("onTimer");
        addSnippet ("onControl", "number value");
    }

    ~JavascriptMidiProcessor() override { cleanupEngine(); }

    /** The module state, then the control values ("Content"), then the script's part. */
    juce::ValueTree exportAsValueTree() const override;

    /** The script's part (which compiles, or leaves that to the plug-in while it restores its
        preset), then the module state, then the control values. */
    void restoreFromValueTree (const juce::ValueTree& v) override;

    /** The API objects arrive with the scripting API. */
    void registerApiClasses() override {}

    /** The script controls are the attributes. */
    float getAttribute (int index) const override { return getControlValue (index); }
    void setInternalAttribute (int index, float newValue) override { applyControlValue (index, newValue); }

    /** onControl (number, value). */
    int getControlCallbackIndex() const override { return 5; }
    int getNumAttributes() const override { return getScriptingContent()->getNumComponents(); }

    /** True for the script processor whose content is the plug-in's interface. */
    bool isFront() const noexcept { return front; }
    void setFront (bool isFrontInterface) noexcept { front = isFrontInterface; }

    /** The event the MIDI callbacks read; null outside a callback. */
    TovelEvent* getCurrentEvent() const noexcept { return currentEvent; }

    /** The result of the last compilation or callback run. */
    const juce::Result& getLastResult() const noexcept { return lastResult; }

    /** [scripting thread] Runs the MIDI callback for the current event and stores its result
        (the placeholder's callback does nothing). */
    virtual void runScriptCallbacks() { lastResult = juce::Result::ok(); }

    /** [scripting thread] The deferred job's body: a copy of the event is the current event for
        the call (the previous one comes back afterwards, also when the callback throws); returns
        the last callback result. */
    juce::Result executeDeferredEvent (const TovelEvent& e);

    /** Collects the events of a deferred script processor on any thread and hands them to the
        scripting thread as high-priority jobs, one per event, from the message thread. */
    class DeferredExecutioner : private juce::AsyncUpdater
    {
    public:
        static constexpr int queueSize = EngineCapacities::scriptDeferredEventQueueSize;

        explicit DeferredExecutioner (JavascriptMidiProcessor& p) : processor (p) {}
        ~DeferredExecutioner() override { cancelPendingUpdate(); }

        /** [any thread] Queues a copy of the event; false when the queue is full. */
        bool addPendingEvent (const TovelEvent& e);

        int getNumPendingEvents() const;

    private:
        /** [message thread] Drains the queue into scripting-thread jobs. */
        void handleAsyncUpdate() override;

        JavascriptMidiProcessor& processor;
        juce::CriticalSection queueLock;
        juce::Array<TovelEvent> pendingEvents;
    };

    DeferredExecutioner& getDeferredExecutioner() noexcept { return deferredExecutioner; }

    /** The values of the interface controls. */
    juce::ValueTree exportContentValues() const { return getScriptingContent()->exportAsValueTree(); }
    void restoreContentValues (const juce::ValueTree& v) { getScriptingContent()->restoreFromValueTree (v); }

private:
    bool front = false;
    TovelEvent* currentEvent = nullptr;
    DeferredExecutioner deferredExecutioner { *this };
};

} // namespace tovel
