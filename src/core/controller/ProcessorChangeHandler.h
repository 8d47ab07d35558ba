#pragma once

#include "core/controller/MainController.h"

#include <juce_events/juce_events.h>

namespace tovel
{

/** Tells the editor's panels that the module tree changed (a module added, removed, bypassed).

    Module code stores the processor and event type and triggers the update; the listeners are
    called on the message thread.
*/
class MainController::ProcessorChangeHandler : public juce::AsyncUpdater
{
public:
    enum class EventType
    {
        ProcessorAdded = 0,
        ProcessorRemoved,
        ProcessorRenamed,
        ProcessorColourChange,
        ProcessorBypassed,
        RebuildModuleList,
        numEventTypes
    };

    class Listener
    {
    public:
        virtual ~Listener() = default;

        /** [message thread] */
        virtual void processorTreeChanged (Processor* p, EventType type) = 0;

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (Listener)
    };

    explicit ProcessorChangeHandler (MainController& mc) : mc (mc) {}
    ~ProcessorChangeHandler() override { cancelPendingUpdate(); }

    /** [any thread] Stores the change and triggers the asynchronous delivery. */
    void sendProcessorChangeMessage (Processor* p, EventType type, bool synchronous = false);

    /** [message thread] Forgets a pending change of a processor that is being deleted, so no
        listener is handed a dangling pointer. */
    void clearPendingIf (Processor* p) noexcept;

    void addProcessorChangeListener (Listener* l);
    void removeProcessorChangeListener (Listener* l);

    /** [message thread] */
    void handleAsyncUpdate() override;

private:
    MainController& mc;
    std::atomic<Processor*> pendingProcessor { nullptr };
    std::atomic<EventType> pendingEventType { EventType::numEventTypes };
    juce::Array<juce::WeakReference<Listener>> listeners;
    juce::CriticalSection listenerLock;

    JUCE_DECLARE_NON_COPYABLE (ProcessorChangeHandler)
};

} // namespace tovel
