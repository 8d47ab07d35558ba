/*
 * Changes are gathered as (tree, property) pairs under pendingLock, and the dispatcher's handler
 * later drains them one by one. The constructor registers with the tree last, when the queue is
 * ready for use. stopListening() undoes that and may run twice, since the base destructor calls it
 * again.
 */
#include "ui/scripted/AsyncValueTreePropertyListener.h"

namespace tovel
{

AsyncValueTreePropertyListener::AsyncValueTreePropertyListener (juce::ValueTree tree, UpdateDispatcher* d)
    : state (std::move (tree)),
      dispatcher (d),
      asyncHandler (*this, d)
{
    pendingChanges.ensureStorageAllocated (reservedPairs);
    state.addListener (this);
}

AsyncValueTreePropertyListener::~AsyncValueTreePropertyListener()
{
    stopListening();
}

void AsyncValueTreePropertyListener::stopListening()
{
    if (! listening)
        return;

    listening = false;
    state.removeListener (this);
    asyncHandler.cancelPendingUpdate();

    const juce::ScopedLock sl (pendingLock);
    pendingChanges.clear();
}

void AsyncValueTreePropertyListener::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& id)
{
    {
        const juce::ScopedLock sl (pendingLock);

        bool found = false;

        for (const auto& p : pendingChanges)
        {
            if (p.second == id && p.first == tree)
            {
                found = true;
                break;
            }
        }

        if (! found)
            pendingChanges.add ({ tree, id });
    }

    asyncHandler.requestUpdate();
}

int AsyncValueTreePropertyListener::getNumPendingChanges() const
{
    const juce::ScopedLock sl (pendingLock);
    return pendingChanges.size();
}

void AsyncValueTreePropertyListener::deliverPendingChanges()
{
    for (;;)
    {
        std::pair<juce::ValueTree, juce::Identifier> next;

        {
            const juce::ScopedLock sl (pendingLock);

            if (pendingChanges.isEmpty() || ! listening)
                return;

            // The pair leaves the queue before its handler runs, so a write to the same property
            // during the call is queued anew and not dropped as a duplicate. The lock is free by
            // then, and listening is read again each round, so a handler may write to the tree or
            // stop the listening.
            next = pendingChanges.removeAndReturn (0);
        }

        handleQueuedPropertyChange (next.first, next.second);
    }
}

} // namespace tovel
