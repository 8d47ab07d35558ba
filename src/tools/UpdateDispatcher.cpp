/*
 * Collects update requests from many threads and delivers them on the timer tick. A listener's
 * pending flag admits one queue entry at a time, and its cancelled flag is read only at delivery,
 * so a cancelled entry stays queued until then.
 */
#include "UpdateDispatcher.h"

namespace tovel
{

UpdateDispatcher::Listener::~Listener()
{
    masterReference.clear();
    dispatcher = nullptr;
}

void UpdateDispatcher::Listener::requestUpdate()
{
    // A new request always wins over an earlier cancel, also while the entry is still queued.
    cancelled.store (false);

    if (pending.load())
        return;

    bool expected = false;

    // When several threads pass the check above together, only one wins the exchange and pushes.
    if (! pending.compare_exchange_strong (expected, true))
        return;

    if (auto* d = dispatcher.get())
        d->queue.push (juce::WeakReference<Listener> (this));
}

bool UpdateDispatcher::Listener::cancelPendingUpdate()
{
    if (! pending.load())
        return false;

    cancelled.store (true);
    return true;
}

//==============================================================================
UpdateDispatcher::UpdateDispatcher (MainController* mc) : mainController (mc)
{
    startTimer (tickIntervalMs);
}

UpdateDispatcher::~UpdateDispatcher()
{
    stopTimer();
    queue.clearWithoutCalling();
}

void UpdateDispatcher::timerCallback()
{
    using Step = ThreadTokenQueue<juce::WeakReference<Listener>>::Step;

    queue.drain ([] (juce::WeakReference<Listener>& entry) {
        if (auto* l = entry.get())
        {
            // Cleared before the callback, so a request made inside handleAsyncUpdate queues a new
            // entry instead of being lost.
            l->pending.store (false);

            if (! l->cancelled.load())
                l->handleAsyncUpdate();
        }

        return Step::Continue;
    });
}

} // namespace tovel
