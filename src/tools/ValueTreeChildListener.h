#pragma once

#include "ValueTreeListenerBase.h"

#include <functional>

namespace tovel::valuetree
{

/** Calls a function when a child is added to or removed from the watched tree.

    setCallback reports the existing children as added. Mode 1 calls at once; mode 2 queues every
    change and delivers them in order; mode 3 folds additions into one whole-parent entry, which the
    delivery expands into one call per current child. Removals are always single entries.
*/
class ChildListener : public Base
{
public:
    /** The child and true when it was added, false when it was removed. */
    using Callback = std::function<void (juce::ValueTree child, bool wasAdded)>;

    ChildListener() = default;
    ~ChildListener() override;

    /** [any thread] may allocate. Leaves the previous parent, watches the new one and reports
        its existing children as added (at once in mode 1, on the message thread otherwise). */
    void setCallback (juce::ValueTree parentTree, AsyncMode newMode, Callback newCallback);

    void valueTreeChildAdded (juce::ValueTree& parentTree, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parentTree, juce::ValueTree& child, int index) override;

    /** [message thread] Delivers the queued changes while holding the lock. */
    void handleAsyncUpdate() override;

protected:
    struct PendingChange
    {
        juce::ValueTree tree;
        bool wasAdded;
    };

    /** True for events that this listener reports. */
    bool isWatchedEvent (const juce::ValueTree& eventParent) const;

    void addPending (juce::ValueTree tree, bool wasAdded);
    void reportExistingChildren();

    std::vector<PendingChange> pending;
    juce::ValueTree parent;
    Callback callback;

    JUCE_DECLARE_NON_COPYABLE (ChildListener)
};

/** A child listener that hears additions and removals anywhere below the watched tree, but only
    those whose parent has the parent type. setCallback still reports the watched tree's own
    children. */
class RecursiveTypedChildListener : public ChildListener
{
public:
    RecursiveTypedChildListener();

    /** [message thread] The type that the parent of a reported child must have; empty (the
        default) matches nothing. */
    void setParentType (const juce::Identifier& type) { parentType = type; }

    void valueTreeChildAdded (juce::ValueTree& parentTree, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parentTree, juce::ValueTree& child, int index) override;

private:
    juce::Identifier parentType;
};

} // namespace tovel::valuetree
