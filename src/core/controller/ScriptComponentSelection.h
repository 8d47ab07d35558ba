#pragma once

#include <juce_events/juce_events.h>

namespace tovel
{

class Processor;

/** The script components selected for editing, the script processor they belong to, and the
    views that follow the selection. The components are held by counted reference but typeless:
    the core does not know script components. Every compilation and every script module that goes
    clears it.

    [any thread] The list is guarded; listeners are told on the message thread (a change made
    elsewhere is posted there). */
class ScriptComponentSelection : private juce::AsyncUpdater
{
public:
    using ComponentPtr = juce::ReferenceCountedObjectPtr<juce::ReferenceCountedObject>;

    class Listener
    {
    public:
        virtual ~Listener() = default;

        /** [message thread] The selection or its processor changed. */
        virtual void scriptComponentSelectionChanged() = 0;

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (Listener)
    };

    ScriptComponentSelection() = default;
    ~ScriptComponentSelection() override { cancelPendingUpdate(); }

    void clearSelection();
    void addToSelection (ComponentPtr component);
    void setCurrentProcessor (Processor* p);

    /** Tells the listeners at once on the message thread, later when called elsewhere. */
    void sendSelectionChangeMessage();

    Processor* getCurrentProcessor() const;
    juce::Array<ComponentPtr> getSelection() const;
    int getNumSelected() const;
    bool isSelected (const juce::ReferenceCountedObject* component) const;

    /** [message thread] */
    void addSelectionListener (Listener* l);
    void removeSelectionListener (Listener* l);

private:
    void handleAsyncUpdate() override;

    mutable juce::CriticalSection lock;
    juce::Array<ComponentPtr> selection;
    juce::WeakReference<Processor> currentProcessor;
    juce::Array<juce::WeakReference<Listener>> listeners;
};

} // namespace tovel
