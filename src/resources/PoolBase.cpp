/*
 * Tells a pool's listeners about changes. sendPoolChangeMessage stores the latest event, and
 * deliver reads it back and calls the listeners, either directly or when the notifier fires on the
 * message thread. The stored event and the listener list have a lock each, and deliver lets go of
 * the first before it takes the second. Listeners are held by weak reference, so a deleted one is
 * skipped.
 */
#include "PoolBase.h"

#include "PoolDataProvider.h"

namespace tovel
{

PoolBase::ScopedChangeNotifier::ScopedChangeNotifier (PoolBase& p, EventType t) : pool (p), type (t)
{
    pool.suppressAsyncNotifications.store (true);
}

PoolBase::ScopedChangeNotifier::~ScopedChangeNotifier()
{
    // Has to be cleared first: the closing message is asynchronous itself and would be dropped
    // while the flag is set.
    pool.suppressAsyncNotifications.store (false);
    pool.sendPoolChangeMessage (type, juce::sendNotificationAsync, {});
}

PoolBase::PoolBase (MainController* mc, FileHandlerBase* parent) : ControlledObject (mc),
                                                                   parentHandler (parent),
                                                                   dataProvider (std::make_unique<DataProvider> (this))
{
}

juce::Array<PoolHelpers::Reference> PoolBase::collectAllReferences() const
{
    juce::Array<PoolHelpers::Reference> references;

    for (int i = 0; i < getNumEntries(); ++i)
        references.add (getReferenceAt (i));

    if (dataProvider != nullptr)
        for (const auto& r : dataProvider->getListOfAllEntries())
            references.addIfNotAlreadyThere (r); // references compare by hash

    return references;
}

PoolBase::~PoolBase()
{
    // An update still pending would call deliver while the pool is being torn down.
    notifier.cancelPendingUpdate();
    dataProvider.reset();

    {
        const juce::ScopedLock sl (listenerLock);
        listeners.clear();
    }

    masterReference.clear();
}

void PoolBase::addListener (Listener* l)
{
    const juce::ScopedLock sl (listenerLock);

    for (const auto& r : listeners)
        if (r.get() == l)
            return;

    listeners.add (l);
}

int PoolBase::getNumListeners() const
{
    const juce::ScopedLock sl (listenerLock);
    int n = 0;

    for (const auto& l : listeners)
        n += l.get() != nullptr ? 1 : 0;

    return n;
}

void PoolBase::removeListener (Listener* l)
{
    const juce::ScopedLock sl (listenerLock);

    for (int i = listeners.size(); --i >= 0;)
    {
        auto* existing = listeners.getReference (i).get();

        if (existing == nullptr || existing == l)
            listeners.remove (i);
    }
}

void PoolBase::sendPoolChangeMessage (EventType type, juce::NotificationType notify, const PoolHelpers::Reference& r)
{
    const bool async = notify == juce::sendNotificationAsync;

    if (async && suppressAsyncNotifications.load())
        return;

    {
        // Both fields change under one lock, so deliver cannot pair the type of one event with the
        // reference of another.
        const juce::ScopedLock sl (eventLock);
        lastType = type;
        lastReference = r;
    }

    if (async)
        notifier.triggerAsyncUpdate();
    else
        deliver();
}

void PoolBase::deliver()
{
    EventType type;
    PoolHelpers::Reference r;

    {
        const juce::ScopedLock sl (eventLock);
        type = lastType;
        r = lastReference;
    }

    // Held during the callbacks. The lock is re-entrant, so a listener may add or remove listeners
    // from its callback, while other threads wait until the round is over.
    const juce::ScopedLock sl (listenerLock);

    // A listener may remove and add itself while it is told (a reload does): call a snapshot.
    const auto snapshot = listeners;

    for (int i = 0; i < snapshot.size(); ++i)
    {
        // Read anew for each call: a listener deleted by an earlier callback gives null here,
        // while one that was only removed is still called in this round.
        auto* l = snapshot.getReference (i).get();

        if (l == nullptr)
            continue;

        switch (type)
        {
            case Added: l->poolEntryAdded(); break;
            case Removed: l->poolEntryRemoved(); break;
            case Changed: l->poolEntryChanged (r); break;
            case Reloaded: l->poolEntryReloaded (r); break;
            case numEventTypes:
            default: break;
        }
    }
}

} // namespace tovel
