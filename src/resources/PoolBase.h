#pragma once

#include "PoolHelpers.h"
#include "core/processors/ControlledObject.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>

namespace tovel
{

class FileHandlerBase;

/** The base of every resource pool (images, audio files, sample maps, MIDI files, text files):
    the listeners and the change notifications, the shared-cache flag and the data provider that
    reads and writes the pool's resource file. SharedPoolBase holds the entries.

    Threads: listeners are added, removed and called under the pool's listener lock. An
    asynchronous notification reaches them later on the message thread, and only the latest of
    several sent before it runs; any other notification reaches them at once on the calling
    thread.
*/
class PoolBase : public ControlledObject
{
public:
    /** What happened to the pool. The numbers are fixed. */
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

        /** An entry was read again (on the loading thread, at once). */
        virtual void poolEntryReloaded (PoolHelpers::Reference) {}

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (Listener)
    };

    /** Reads and writes the pool resource file of a pool (PoolDataProvider.h). */
    class DataProvider;

    /** Holds back the pool's asynchronous notifications for its lifetime and sends one of its
        event type (with an empty reference) when it ends, so that a bulk operation is heard
        once. [the thread of the bulk operation] */
    class ScopedChangeNotifier
    {
    public:
        ScopedChangeNotifier (PoolBase& p, EventType t);
        ~ScopedChangeNotifier();

    private:
        PoolBase& pool;
        const EventType type;

        JUCE_DECLARE_NON_COPYABLE (ScopedChangeNotifier)
    };

    /** The resource type the pool's base reports: 12, no type (the typed pools keep theirs). */
    static constexpr int noResourceType = 12;

    /** parentHandler is the file handler that owns the pool (may be null for a free pool).
        Creates the data provider with the standard codec. [message thread] allocates */
    PoolBase (MainController* mc, FileHandlerBase* parentHandler);
    ~PoolBase() override;

    //==============================================================================
    /** The number of listed entries (dead ones included until they are removed). */
    virtual int getNumEntries() const = 0;

    /** The reference of the listed entry; an empty one outside the list or for a dead entry. */
    virtual PoolHelpers::Reference getReferenceAt (int index) const = 0;

    /** The loaded entries' references in list order, then those the embedded data lists that
        are not loaded (compared by hash), in the data's order. */
    juce::Array<PoolHelpers::Reference> collectAllReferences() const;

    /** Forgets every entry (users keep theirs alive); listeners hear one Removed. */
    virtual void clearEntries() = 0;

    /** The additional data of the listed entry with the reference's hash, undefined when none. */
    virtual juce::var getAdditionalDataFor (const PoolHelpers::Reference& r) const = 0;

    /** Reference text, size ("19.5 kB") and reference count of the listed entry; empty for an
        index outside the list or a dead entry. */
    virtual juce::StringArray getTableTexts (int index) const = 0;

    /** Encodes the listed entry with the data provider's codec; nothing when it is gone. */
    virtual void writeEntryData (juce::OutputStream& output, const PoolHelpers::Reference& r) = 0;

    /** The type's folder name as an identifier ("Images/"). */
    virtual juce::Identifier getTypeFolderId() const = 0;

    //==============================================================================
    /** [non-audio thread] Adds the listener once. Takes the listener lock. */
    void addListener (Listener* l);

    /** [non-audio thread] Removes the listener (and every dead reference). Takes the
        listener lock. */
    void removeListener (Listener* l);

    /** [non-audio thread] Stores the event; sendNotificationAsync delivers it later on the
        message thread (nothing while a ScopedChangeNotifier holds notifications back), anything
        else at once under the listener lock. */
    void sendPoolChangeMessage (EventType type, juce::NotificationType notify, const PoolHelpers::Reference& r);

    /** [non-audio thread] The number of live listeners. Takes the listener lock. */
    int getNumListeners() const;

    /** The provider of the pool's resource file. */
    DataProvider* getDataProvider() const noexcept { return dataProvider.get(); }

    /** The file handler that owns the pool, null for a free pool. */
    FileHandlerBase* getFileHandler() const noexcept { return parentHandler; }

    /** Whether loading looks in, and adds to, the process-wide cache of the data type. */
    bool usesSharedCache() const noexcept { return useSharedCache.load(); }
    void setUseSharedCache (bool shouldUse) noexcept { useSharedCache.store (shouldUse); }

    /** noResourceType: what the references the data provider lists carry. */
    int getResourceTypeField() const noexcept { return resourceTypeField; }

private:
    struct Notifier : public juce::AsyncUpdater
    {
        explicit Notifier (PoolBase& p) : pool (p) {}
        ~Notifier() override { cancelPendingUpdate(); }
        void handleAsyncUpdate() override { pool.deliver(); }
        PoolBase& pool;
    };

    void deliver();

    const int resourceTypeField = noResourceType;
    std::atomic<bool> useSharedCache { false };
    FileHandlerBase* const parentHandler;

    Notifier notifier { *this };
    std::atomic<bool> suppressAsyncNotifications { false };
    juce::CriticalSection eventLock;
    EventType lastType = Added;
    PoolHelpers::Reference lastReference;

    juce::CriticalSection listenerLock;
    juce::Array<juce::WeakReference<Listener>> listeners;

    std::unique_ptr<DataProvider> dataProvider;

    JUCE_DECLARE_WEAK_REFERENCEABLE (PoolBase)
    JUCE_DECLARE_NON_COPYABLE (PoolBase)
};

/** The pool events by their own name. */
using PoolEventType = PoolBase::EventType;

} // namespace tovel
