/*
 * Turns child additions and removals on a JUCE value tree into calls of one callback, either
 * inside the change or later through a locked queue. setCallback switches parents and then reports
 * the children already there. After that, tree events pass isWatchedEvent and either call back
 * directly or go through addPending to handleAsyncUpdate. The recursive variant takes events from
 * deeper trees and filters them by the parent's type first.
 */
#include "ValueTreeChildListener.h"

namespace tovel::valuetree
{

ChildListener::~ChildListener()
{
    cancelPendingUpdate();
    parent.removeListener (this);
}

void ChildListener::setCallback (juce::ValueTree parentTree, AsyncMode newMode, Callback newCallback)
{
    parent.removeListener (this);

    mode = newMode;
    parent = std::move (parentTree);
    callback = std::move (newCallback);
    // JUCE keeps listeners per ValueTree object, not per shared node, so this registers on the
    // member. Mode and callback are already set for the first event.
    parent.addListener (this);

    reportExistingChildren();
}

bool ChildListener::isWatchedEvent (const juce::ValueTree& eventParent) const
{
    // JUCE also passes on events from deeper levels, so without nested the event's parent must be
    // compared with the watched tree.
    return callback != nullptr && (nested || eventParent == parent);
}

void ChildListener::addPending (juce::ValueTree tree, bool wasAdded)
{
    const juce::ScopedLock sl (lock);
    pending.push_back ({ std::move (tree), wasAdded });
    triggerAsyncUpdate();
}

void ChildListener::valueTreeChildAdded (juce::ValueTree& parentTree, juce::ValueTree& child)
{
    if (! isWatchedEvent (parentTree))
        return;

    switch (mode)
    {
        case AsyncMode::Asynchronously:
            addPending (child, true);
            break;

        case AsyncMode::Coalesced:
        {
            // One whole-parent entry stands for all additions to that parent.
            const juce::ScopedLock sl (lock);

            // The lock spans the search and the insertion, so two threads cannot both add a
            // marker; addPending can take it again because it is re-entrant.
            for (const auto& p : pending)
                if (p.wasAdded && p.tree == parentTree)
                    return;

            addPending (parentTree, true);
            break;
        }

        default:
            callback (child, true);
            break;
    }
}

void ChildListener::valueTreeChildRemoved (juce::ValueTree& parentTree, juce::ValueTree& child, int)
{
    if (! isWatchedEvent (parentTree))
        return;

    if (mode == AsyncMode::Asynchronously || mode == AsyncMode::Coalesced)
        addPending (child, false);
    else
        callback (child, false);
}

void ChildListener::handleAsyncUpdate()
{
    const juce::ScopedLock sl (lock);

    // Take the list first: changes the callbacks make land in a fresh list for the next delivery.
    auto toDeliver = std::move (pending);
    pending.clear();

    if (callback == nullptr)
        return;

    for (auto& p : toDeliver)
    {
        // The comparison is by node, not content: an entry holding the parent itself is the
        // marker. In mode 3 with child A present, adding and removing B before delivery queues the
        // marker and B's removal, giving (A, true), then (B, false).
        if (p.tree != parent)
        {
            callback (p.tree, p.wasAdded);
        }
        else
        {
            // A copy, so a callback that changes the children cannot invalidate the walk.
            std::vector<juce::ValueTree> children (parent.begin(), parent.end());

            for (auto& child : children)
                callback (child, p.wasAdded);
        }
    }
}

void ChildListener::reportExistingChildren()
{
    switch (mode)
    {
        case AsyncMode::Asynchronously:
        {
            const juce::ScopedLock sl (lock);
            // Changes still queued for the previous parent must not reach the new callback.
            pending.clear();

            for (const auto& child : parent)
                pending.push_back ({ child, true });

            triggerAsyncUpdate();
            break;
        }

        case AsyncMode::Coalesced:
        {
            const juce::ScopedLock sl (lock);
            pending.clear();
            pending.push_back ({ parent, true });
            triggerAsyncUpdate();
            break;
        }

        default:
        {
            if (callback == nullptr)
                return;

            IterationProtector protector (parent);
            std::vector<juce::ValueTree> children (parent.begin(), parent.end());

            for (auto& child : children)
                callback (child, true);

            break;
        }
    }
}

//==============================================================================
RecursiveTypedChildListener::RecursiveTypedChildListener()
{
    // Lets isWatchedEvent pass events from every parent; the type checks below do the narrowing.
    nested = true;
}

void RecursiveTypedChildListener::valueTreeChildAdded (juce::ValueTree& parentTree, juce::ValueTree& child)
{
    if (parentTree.getType() == parentType)
        ChildListener::valueTreeChildAdded (parentTree, child);
}

void RecursiveTypedChildListener::valueTreeChildRemoved (juce::ValueTree& parentTree, juce::ValueTree& child, int index)
{
    if (parentTree.getType() == parentType)
        ChildListener::valueTreeChildRemoved (parentTree, child, index);
}

} // namespace tovel::valuetree
