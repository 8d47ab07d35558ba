/*
 * Keeps one overlay state and text, and passes them to listeners later through an async update.
 * Posting stores the pair under the message lock, then triggers the update; several posts before a
 * delivery merge into one that carries the last accepted pair. The handler copies the pair out
 * under that lock and calls the listeners under the separate listener lock.
 */
#include "core/controller/OverlayMessageBroadcaster.h"

namespace tovel
{

OverlayMessageBroadcaster::~OverlayMessageBroadcaster()
{
    // A delivery still pending would use members that are about to be destroyed.
    updater.cancelPendingUpdate();
}

void OverlayMessageBroadcaster::postOverlayMessage (int state, const juce::String& message)
{
    {
        // The check and both stores under one lock: a post racing a critical error must neither
        // replace its state nor its text.
        const juce::ScopedLock sl (messageLock);

        if (currentState.load() == CustomErrorMessage)
            return;

        customMessage = message;
        shown.store (false);
        currentState.store (state);
    }

    updater.triggerAsyncUpdate();
}

juce::String OverlayMessageBroadcaster::getOverlayMessage() const
{
    const juce::ScopedLock sl (messageLock);
    return customMessage;
}

void OverlayMessageBroadcaster::addOverlayListener (Listener* l)
{
    const juce::ScopedLock sl (listenerLock);

    for (auto& r : listeners)
        if (r.get() == l)
            return;

    listeners.add (l);
}

void OverlayMessageBroadcaster::removeOverlayListener (Listener* l)
{
    const juce::ScopedLock sl (listenerLock);

    for (int i = listeners.size(); --i >= 0;)
        if (listeners.getReference (i).get() == l)
            listeners.remove (i);
}

void OverlayMessageBroadcaster::InternalAsyncUpdater::handleAsyncUpdate()
{
    int state = 0;
    juce::String message;

    {
        const juce::ScopedLock sl (owner.messageLock);
        state = owner.getOverlayState();
        message = owner.customMessage;
    }

    const juce::ScopedLock sl (owner.listenerLock);

    for (int i = 0; i < owner.listeners.size();)
    {
        // Null means the listener was deleted without unregistering; its entry goes and the index
        // stays, because the next entry moves into its place.
        if (auto* l = owner.listeners.getReference (i).get())
        {
            l->overlayStateChanged (state, message);
            owner.shown.store (true);
            ++i;
        }
        else
        {
            owner.listeners.remove (i);
        }
    }
}

} // namespace tovel
