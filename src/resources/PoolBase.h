#pragma once

#include "PoolHelpers.h"

#include <juce_events/juce_events.h>

#include <memory>

namespace tovel
{

// Least form until the resource pools are built: listeners and change notifications.
/** The base of every resource pool: a listener list and the change notifications (entry added,
    removed, changed, reloaded).

    Threads: listeners are added, removed and called under the pool's listener lock; an
    asynchronous notification reaches them on the message thread (only the latest of several),
    any other at once on the calling thread.
*/
class PoolBase
{
public:
    enum EventType
    {
        Added = 0,
        Removed,
        Changed,
        Reloaded,
        numEventTypes
    };

    /** Told about pool changes; all four do nothing unless overridden. */
    class Listener
    {
    public:
        virtual ~Listener() = default;

        virtual void poolEntryAdded() {}
        virtual void poolEntryRemoved() {}
        virtual void poolEntryChanged (PoolHelpers::Reference) {}

        /** An entry was read again from its file. */
        virtual void poolEntryReloaded (PoolHelpers::Reference) {}

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (Listener)
    };

    /** Reads and writes the pool resource file of a pool (PoolDataProvider.h). */
    class DataProvider;

    /** The provider of the pool's embedded data; null while the pool has none. */
    DataProvider* getDataProvider() const noexcept { return dataProvider.get(); }

    PoolBase();
    virtual ~PoolBase();

    /** [any non-audio thread] Adds the listener once. Takes the listener lock. */
    void addListener (Listener* l);

    /** [any non-audio thread] Removes the listener (and every dead reference). Takes the
        listener lock. */
    void removeListener (Listener* l);

    /** [any non-audio thread] Stores the event; sendNotificationAsync delivers it later on the
        message thread, anything else at once. */
    void sendPoolChangeMessage (EventType type, juce::NotificationType notify, const PoolHelpers::Reference& r);

private:
    struct Notifier : public juce::AsyncUpdater
    {
        explicit Notifier (PoolBase& p) : pool (p) {}
        ~Notifier() override { cancelPendingUpdate(); }
        void handleAsyncUpdate() override { pool.deliver(); }
        PoolBase& pool;
    };

    void deliver();

    Notifier notifier { *this };
    juce::CriticalSection eventLock;
    EventType lastType = Added;
    PoolHelpers::Reference lastReference;

    juce::CriticalSection listenerLock;
    juce::Array<juce::WeakReference<Listener>> listeners;

    std::unique_ptr<DataProvider> dataProvider;

    JUCE_DECLARE_WEAK_REFERENCEABLE (PoolBase)
    JUCE_DECLARE_NON_COPYABLE (PoolBase)
};

} // namespace tovel
