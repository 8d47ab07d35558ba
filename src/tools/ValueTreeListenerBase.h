#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

namespace tovel::valuetree
{

/** How a value-tree listener helper delivers what it saw. */
enum class AsyncMode : int
{
    /** No callback set yet. */
    Unregistered = 0,
    /** At once, inside the toolkit's listener callback, on the thread that changed the tree. */
    Synchronously = 1,
    /** Each change queued under the helper's lock and delivered later on the message thread. */
    Asynchronously = 2,
    /** Changes folded into one queued marker; the delivery reports the current state. */
    Coalesced = 3
};

/** Base of the small listener objects that watch one thing of a value tree (its children, some
    properties, some properties anywhere below it, its removal) and call one function object.

    Modes 2 and 3 queue under the lock from any thread and deliver on the message thread through
    the toolkit's AsyncUpdater, which folds several triggers into one delivery. The delivery holds
    the same (recursive) lock while it calls back, so a change from another thread waits for it,
    and a change the callback itself makes is queued for a later delivery.

    Every subclass's destructor cancels a pending delivery and unregisters from its tree before its
    members go.
*/
class Base : public juce::ValueTree::Listener,
             public juce::AsyncUpdater
{
public:
    ~Base() override = default;

    AsyncMode getMode() const noexcept { return mode; }

protected:
    Base() = default;

    /** Guards the subclass's queue of pending changes. */
    juce::CriticalSection lock;

    AsyncMode mode = AsyncMode::Unregistered;

    /** Meaning set by the subclass: events from below the watched tree count, or listening
        happens at the root. */
    bool nested = false;

    JUCE_DECLARE_NON_COPYABLE (Base)
};

/** Marks the span in which a synchronous child listener reports a parent's existing children.
    It has no reactions: the report walks a copy of the child list, so a callback that changes
    the children cannot upset it, but such a callback is a programmer error and asserts. */
class IterationProtector : public Base
{
public:
    /** [any thread] Attaches to the tree for the object's life. */
    explicit IterationProtector (juce::ValueTree t);
    ~IterationProtector() override;

    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree&) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree&, int) override;
    void handleAsyncUpdate() override {}

private:
    juce::ValueTree tree;
};

} // namespace tovel::valuetree
