#include "core/controller/OverlayMessageBroadcaster.h"

namespace tovel
{

OverlayMessageBroadcaster::~OverlayMessageBroadcaster()
{
    updater.cancelPendingUpdate();
}

void OverlayMessageBroadcaster::postOverlayMessage (int state, const juce::String& message)
{
    if (currentState.load() == CustomErrorMessage)
        return;

    {
        const juce::ScopedLock sl (messageLock);
        customMessage = message;
    }

    shown.store (false);
    currentState.store (state);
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
    const auto state = owner.getOverlayState();
    const auto message = owner.getOverlayMessage();

    const juce::ScopedLock sl (owner.listenerLock);

    for (int i = 0; i < owner.listeners.size();)
    {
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
