#pragma once

#include "core/EngineCapacities.h"
#include "core/events/TovelEvent.h"
#include "core/midi/MidiProcessor.h"
#include "scripting/processors/JavascriptProcessor.h"
#include "scripting/processors/ProcessorWithScriptingContent.h"
#include "tools/BoundedMpscQueue.h"
#include "tools/LockfreeAsyncUpdater.h"

#include <juce_events/juce_events.h>

#include <array>
#include <atomic>

namespace tovel
{

/** The MIDI processor whose behaviour is a script: it sees every event of its sound generator's
    MIDI chain and runs onNoteOn, onNoteOff, onController and onTimer for it, either at once on
    the audio thread (0.03 s time-out) or, deferred, later on the scripting thread (0.5 s).

    The audio thread and the scripting thread never run the engine at once: the audio thread
    only try-locks the script lock. When a control callback, a timer object or a compilation
    holds it, the event is taken out of this block (marked ignored) and held, in order, with every
    later event, until a block in which the lock is free; then the held events run and continue
    down the chain at the start of that block. A full store (a block of events) makes the chain
    keep what follows, so the order stays whatever the script lock does.

    Synth calls made off the audio thread (deferred, control and timer callbacks) never touch
    the event id table or the future-event buffer themselves: they queue a request (lock-free,
    512 of them) that the audio thread carries out at the start of the next block.

    Deferred: the audio thread copies each event into a lock-free 512-event queue (a full queue
    drops the event); the message thread polls it every 30 ms and posts one high-priority job
    per real event to the scripting thread, where the callback reads a copy.
*/
class JavascriptMidiProcessor : public JavascriptProcessor,
                                public MidiProcessor,
                                public ProcessorWithScriptingContent,
                                private juce::Timer
{
public:
    static constexpr double audioThreadTimeout = 0.03;
    static constexpr double timerTimeout = 0.002;
    static constexpr double deferredTimeout = 0.5;

    /** [message or loading thread] May allocate. */
    JavascriptMidiProcessor (MainController* mc, const juce::String& id);
    ~JavascriptMidiProcessor() override;

    /** [message thread] Ends the panel paints the scripting thread may still run for this
        module; the most derived destructor calls it before its own members go. */
    void releasePanelPaints();

    const juce::Identifier getTypeId() const override { return "ScriptProcessor"; }
    juce::String getName() const override { return "Script Processor"; }
    juce::String getDescription() const override { return "MIDI Processor that allows scripting."; }

    /** The module state, then the control values ("Content"), then the script's part. */
    juce::ValueTree exportAsValueTree() const override;

    /** The script's part (which compiles, or leaves that to the plug-in while it restores its
        preset), then the module state, then the control values. */
    void restoreFromValueTree (const juce::ValueTree& v) override;

    /** [scripting thread] New Message, Engine, Synth, ModuleIds, Console and Colours objects,
        the Content. May allocate. */
    void registerApiClasses() override;

    /** The script controls are the attributes. */
    float getAttribute (int index) const override { return getControlValue (index); }
    void setInternalAttribute (int index, float newValue) override { applyControlValue (index, newValue); }

    /** onControl (number, value). */
    int getControlCallbackIndex() const override { return 5; }
    int getNumAttributes() const override { return getScriptingContent()->getNumComponents(); }

    //==============================================================================
    /** [audio thread] Runs the callback of the event (or queues it in deferred mode). No
        allocation; only try-locks. */
    void processEvent (TovelEvent& e) override;

    /** [audio thread] The events held while the scripting thread had the engine: they now
        play at the start of this block (a delay their callback gives them stays). */
    int releaseHeldEvents (TovelEvent* destination, int maxEvents) noexcept override;

    /** [between blocks] The held events, unhandled (their callback never ran). */
    int takeHeldEvents (TovelEvent* destination, int maxEvents) noexcept override;

    /** [audio thread] True while the held-event store has no room left. */
    bool isHeldEventStoreFull() const noexcept override { return numHeldEvents >= (int) heldEvents.size(); }

    /** Events held for a later block. [audio thread, or between blocks] */
    int getNumHeldEvents() const noexcept { return numHeldEvents; }

    //==============================================================================
    /** What a script's Synth call asks of the owner's future-event buffer: made on any thread,
        carried out on the audio thread (at once there, else at the start of the next block). */
    struct ScriptEventRequest
    {
        enum class Kind : uint8_t
        {
            add,         // the event as it is
            addNoteOn,   // an artificial note-on with a reserved id: kept in the id table too
            addNoteOff,  // takes the id of the note-on of its channel and note
            endNote,     // ends the kept note-on of the event's id at the event's timestamp,
                         // else re-times its pending note-off to retimeStamp
            endFadedNote // ends the kept note-on of the event's id at the event's timestamp
        };

        Kind kind = Kind::add;
        TovelEvent event;
        int retimeStamp = 0;
    };

    /** [audio thread] Carries the request out; false when the note to end was not found. */
    bool applyScriptEventRequest (const ScriptEventRequest& r) noexcept;

    /** [any thread, lock-free] Keeps the request for the next block; false when 512 wait. A
        request that ends no note is refused once half of them wait, so the rest of the queue
        stays for note-offs: a lost one leaves a note hanging. Refused requests are counted. */
    bool queueScriptEventRequest (const ScriptEventRequest& r) noexcept;

    /** Requests refused by a full queue since construction. [any thread] */
    int getNumDroppedRequests() const noexcept { return numDroppedRequests.load(); }

    /** [audio thread] Carries out what other threads queued. */
    void addQueuedEvents() noexcept override;

    /** [callback thread] The callback for currentEvent (the event types' table). */
    void dispatchEventCallback();

    /** [callback thread] onTimer, unless the last result is a failure. */
    void runTimerCallback();

    /** [scripting thread] The deferred job's callback run for currentEvent. */
    virtual void runScriptCallbacks();

    /** [scripting thread] The deferred job's body: a copy of the event is the current event for
        the call (the previous one comes back afterwards); returns the callback result. */
    juce::Result executeDeferredEvent (const TovelEvent& e);

    //==============================================================================
    /** True for the script processor whose content is the plug-in's interface. */
    bool isFront() const noexcept { return front; }
    void setFront (bool isFrontInterface) noexcept { front = isFrontInterface; }

    /** Deferred mode (Synth.deferCallbacks): on stops the engine timer slot, off the own timer. */
    void deferCallbacks (bool shouldBeDeferred);
    bool isDeferred() const noexcept { return deferred.load(); }

    /** The message-thread timer of deferred mode. */
    void startOwnTimer (int milliseconds) { startTimer (milliseconds); }
    void stopOwnTimer() { stopTimer(); }
    int getOwnTimerInterval() const { return getTimerInterval(); }

    /** The event the MIDI callbacks read; null outside a callback. */
    const TovelEvent* getCurrentEvent() const noexcept { return currentEvent; }

    /** The result of the last compilation or callback run. */
    const juce::Result& getLastResult() const noexcept { return lastResult; }

    /** [audio thread] Gives the first pending note-off with that id in the owner's future buffer
        the new timestamp; false when there is none. */
    bool retimePendingEvent (uint16_t eventId, int timestamp) noexcept;

    ScriptingApi::Message* getMessageObject() const noexcept { return messageObject.get(); }
    ScriptingApi::Synth* getSynthObject() const noexcept { return synthObject.get(); }

    /** The "Sampler" object: bound to the owner when that is a sampler, else to nothing. */
    ApiClass* getSamplerObject() const noexcept { return samplerObject.get(); }
    ScriptingApi::Engine* getEngineObject() const noexcept { return engineObject.get(); }

    /** Collects the events of a deferred script processor on the audio thread (lock-free, 512
        events, dropped when full) and hands them to the scripting thread as high-priority jobs,
        one per real event, from the message thread. */
    class DeferredExecutioner : public LockfreeAsyncUpdater
    {
    public:
        static constexpr int queueSize = EngineCapacities::scriptDeferredEventQueueSize;

        explicit DeferredExecutioner (JavascriptMidiProcessor& p) : processor (p) {}

        /** [any thread, wait-free] Queues a copy of the event; false when the queue is full. */
        bool addPendingEvent (const TovelEvent& e) noexcept;

        int getNumPendingEvents() const noexcept { return numPending.load(); }

        /** [message thread] Drains the queue into scripting-thread jobs. */
        void handleAsyncUpdate() override;

    private:
        JavascriptMidiProcessor& processor;
        BoundedMpscQueue<TovelEvent> queue { (size_t) queueSize };
        std::atomic<int> numPending { 0 };
    };

    DeferredExecutioner& getDeferredExecutioner() noexcept { return deferredExecutioner; }

    /** [any thread] The values of the interface controls (while a compilation runs, those it
        started from). */
    juce::ValueTree exportContentValues() const { return exportContentForSave(); }
    void restoreContentValues (const juce::ValueTree& v) { getScriptingContent()->restoreFromValueTree (v); }

private:
    /** [message thread] The deferred timer tick. */
    void timerCallback() override;

    /** [audio thread] The callback for the event, under the held script lock. */
    void runCallbackOnAudioThread (TovelEvent& e);

    bool front = false;
    std::atomic<bool> deferred { false };
    const TovelEvent* currentEvent = nullptr;

    juce::ReferenceCountedObjectPtr<ScriptingApi::Message> messageObject;
    juce::ReferenceCountedObjectPtr<ScriptingApi::Synth> synthObject;
    juce::ReferenceCountedObjectPtr<ScriptingApi::Engine> engineObject;
    ApiClass::Ptr moduleIdsObject, consoleObject, coloursObject, samplerObject;

    // Held while the scripting thread had the engine (audio thread only).
    std::array<TovelEvent, EngineCapacities::maxEventsPerBlock> heldEvents {};
    int numHeldEvents = 0;

    DeferredExecutioner deferredExecutioner { *this };
    BoundedMpscQueue<ScriptEventRequest> scriptEventRequests { (size_t) EngineCapacities::scriptEventRequestQueueSize };
    std::atomic<int> numQueuedRequests { 0 }, numDroppedRequests { 0 };
};

} // namespace tovel
