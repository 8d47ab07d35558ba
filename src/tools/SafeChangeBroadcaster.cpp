#include "SafeChangeBroadcaster.h"

#include "RealtimeContext.h"

namespace tovel
{

void SafeChangeListener::onPooledChange (PooledUIUpdater::Broadcaster* b)
{
    changeListenerCallback (dynamic_cast<SafeChangeBroadcaster*> (b));
}

//==============================================================================
SafeChangeBroadcaster::SafeChangeBroadcaster (const juce::String& n) : name (n), asyncState (std::make_shared<AsyncState>())
{
    asyncState->owner = this;
}

SafeChangeBroadcaster::~SafeChangeBroadcaster()
{
    stopAsyncDeliveries();
    masterReference.clear();

    {
        const juce::ScopedLock sl (listenerLock);
        listeners.clear();
    }

    const juce::ScopedLock sl (*pooledListenerLock);
    pooledListeners.clear();
    setPooledUpdater (nullptr);
}

void SafeChangeBroadcaster::stopAsyncDeliveries()
{
    const juce::ScopedLock sl (asyncState->lock);
    asyncState->owner = nullptr;
    asyncState->pending = false;
}

void SafeChangeBroadcaster::deliver (AsyncState& s)
{
    const juce::ScopedLock sl (s.lock);

    if (s.owner != nullptr && s.pending.exchange (false))
        s.owner->sendSynchronousChangeMessage();
}

void SafeChangeBroadcaster::addChangeListener (SafeChangeListener* l)
{
    if (l == nullptr)
        return;

    {
        const juce::ScopedLock sl (listenerLock);

        bool found = false;

        for (const auto& r : listeners)
            found = found || r.get() == l;

        if (! found)
            listeners.add (l);
    }

    // Not under the listener lock: the tick holds the pooled list's lock while a listener it
    // tells may take this one.
    addPooledChangeListener (l);
}

void SafeChangeBroadcaster::removeChangeListener (SafeChangeListener* l)
{
    {
        const juce::ScopedLock sl (listenerLock);

        for (int i = listeners.size(); --i >= 0;)
            if (listeners.getReference (i).get() == l)
                listeners.remove (i);
    }

    removePooledChangeListener (l);
}

void SafeChangeBroadcaster::removeAllChangeListeners()
{
    asyncState->pending = false;

    const juce::ScopedLock sl (listenerLock);
    listeners.clear();
}

void SafeChangeBroadcaster::sendSynchronousChangeMessage()
{
    if (RealtimeContext::isActiveOnThisThread() || ! juce::MessageManager::existsAndIsLockedByCurrentThread())
    {
        sendChangeMessage();
        return;
    }

    const juce::ScopedLock sl (listenerLock);

    // The count is read anew on each step: a callback may add or remove listeners.
    for (int i = 0; i < listeners.size();)
    {
        if (auto* l = listeners.getReference (i).get())
        {
            l->changeListenerCallback (this);
            ++i;
        }
        else
        {
            listeners.remove (i);
        }
    }
}

void SafeChangeBroadcaster::sendChangeMessage()
{
    // Real-time work never posts a message (that locks the message queue and may allocate): its
    // changes take the pooled road, which the message thread drains.
    if (RealtimeContext::isActiveOnThisThread())
    {
        postChange();
        return;
    }

    if (asyncState->pending.exchange (true))
        return;

    // If the queue refuses the message, a later request posts again.
    if (! juce::MessageManager::callAsync ([s = asyncState] { deliver (*s); }))
        asyncState->pending = false;
}

void SafeChangeBroadcaster::dispatchPendingMessages()
{
    deliver (*asyncState);
}

int SafeChangeBroadcaster::getNumChangeListeners() const
{
    const juce::ScopedLock sl (listenerLock);
    return listeners.size();
}

//==============================================================================
LockFreeUpdater::LockFreeUpdater (PooledUIUpdater* updater)
{
    setPooledUpdater (updater);
    addChangeListener (this);
}

LockFreeUpdater::~LockFreeUpdater()
{
    removeChangeListener (this);
}

void LockFreeUpdater::changeListenerCallback (SafeChangeBroadcaster*)
{
    if (function)
        function();
}

} // namespace tovel
