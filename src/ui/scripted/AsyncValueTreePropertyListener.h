#pragma once

#include "tools/UpdateDispatcher.h"

#include <juce_data_structures/juce_data_structures.h>

#include <utility>

namespace tovel
{

/** Hears property changes of a value tree on any thread and hands them to the message thread
    on the next tick of an update dispatcher, one call per (tree, property) pair however often
    it changed meanwhile. The value is not kept: the delivery reads the tree's current one, so a
    burst of writes applies once, with the last value.

    Threads: valueTreePropertyChanged on any thread (takes the pending lock only);
    handleQueuedPropertyChange on the message thread, never under the lock. */
class AsyncValueTreePropertyListener : public juce::ValueTree::Listener
{
public:
    static constexpr int reservedPairs = 1024;

    AsyncValueTreePropertyListener (juce::ValueTree tree, UpdateDispatcher* dispatcher);
    ~AsyncValueTreePropertyListener() override;

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& id) override;

    /** [message thread] One queued change, in the order the pairs were first queued. */
    virtual void handleQueuedPropertyChange (juce::ValueTree& tree, const juce::Identifier& id) = 0;

    /** The number of pairs waiting for the next delivery. */
    int getNumPendingChanges() const;

protected:
    /** Stops listening and drops what is queued, undelivered. The most derived destructor
        calls it first, so no delivery reaches a half-destroyed object. */
    void stopListening();

    juce::ValueTree state;

private:
    struct AsyncHandler : public UpdateDispatcher::Listener
    {
        AsyncHandler (AsyncValueTreePropertyListener& o, UpdateDispatcher* d) : UpdateDispatcher::Listener (d), owner (o) {}
        void handleAsyncUpdate() override { owner.deliverPendingChanges(); }
        AsyncValueTreePropertyListener& owner;
    };

    void deliverPendingChanges();

    juce::WeakReference<UpdateDispatcher> dispatcher;
    AsyncHandler asyncHandler;
    juce::CriticalSection pendingLock;
    // The storage never shrinks below the reservation, so bursts do not reallocate.
    juce::Array<std::pair<juce::ValueTree, juce::Identifier>, juce::DummyCriticalSection, reservedPairs> pendingChanges;
    bool listening = true;

    JUCE_DECLARE_NON_COPYABLE (AsyncValueTreePropertyListener)
};

} // namespace tovel
