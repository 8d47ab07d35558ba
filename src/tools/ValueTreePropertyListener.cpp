/*
 * Reports changes of chosen properties on a JUCE value tree, either at once or through a locked
 * queue emptied by handleAsyncUpdate. The first class watches a single tree, queues changed
 * identifiers without repeats and reads values only when it calls back. The second takes events
 * from the whole subtree and hands over the changed tree and identifier, leaving the value to the
 * callback.
 */
#include "ValueTreePropertyListener.h"

namespace tovel::valuetree
{

PropertyListener::~PropertyListener()
{
    cancelPendingUpdate();
    tree.removeListener (this);
}

void PropertyListener::setCallback (juce::ValueTree treeToWatch, const juce::Array<juce::Identifier>& idsToWatch,
                                    AsyncMode newMode, Callback newCallback)
{
    tree.removeListener (this);
    tree = std::move (treeToWatch);
    tree.addListener (this);

    ids = idsToWatch;
    callback = std::move (newCallback);
    mode = newMode;

    if (mode == AsyncMode::Asynchronously || mode == AsyncMode::Coalesced)
    {
        const juce::ScopedLock sl (lock);
        pending.clearQuick();

        // For ids a and b, mode 2 starts with two calls and mode 3 with one.
        if (mode == AsyncMode::Asynchronously)
            pending.addArray (ids);
        else
            pending.add (coallescatedId);

        triggerAsyncUpdate();
    }
    else if (callback != nullptr)
    {
        for (const auto& id : ids)
            callback (id, tree[id]);
    }
}

void PropertyListener::queue (const juce::Identifier& id)
{
    const juce::ScopedLock sl (lock);
    // A repeat keeps its first place: a = 1, b = 5, a = 2 before delivery gives (a, 2), then (b,
    // 5).
    pending.addIfNotAlreadyThere (id);
    triggerAsyncUpdate();
}

void PropertyListener::valueTreePropertyChanged (juce::ValueTree& changedTree, const juce::Identifier& id)
{
    // JUCE also reports changes on descendants here, so the tree is compared as well as the
    // identifier.
    if (changedTree != tree || ! ids.contains (id) || callback == nullptr)
        return;

    switch (mode)
    {
        case AsyncMode::Asynchronously:
            queue (id);
            break;
        case AsyncMode::Coalesced:
            queue (coallescatedId);
            break;
        default:
            // Removing a property arrives here too and gives a void value.
            callback (id, tree[id]);
            break;
    }
}

void PropertyListener::handleAsyncUpdate()
{
    const juce::ScopedLock sl (lock);

    // Take the list first: changes the callbacks make land in a fresh list for the next delivery.
    auto toDeliver = std::move (pending);
    pending.clearQuick();

    if (callback == nullptr)
        return;

    for (const auto& id : toDeliver)
        callback (id, tree[id]);
}

//==============================================================================
RecursivePropertyListener::~RecursivePropertyListener()
{
    cancelPendingUpdate();
    root.removeListener (this);
}

void RecursivePropertyListener::setCallback (juce::ValueTree rootToWatch, const juce::Array<juce::Identifier>& idsToWatch,
                                             AsyncMode newMode, Callback newCallback)
{
    root.removeListener (this);
    root = std::move (rootToWatch);
    root.addListener (this);

    ids = idsToWatch;
    callback = std::move (newCallback);
    mode = newMode;
}

void RecursivePropertyListener::valueTreePropertyChanged (juce::ValueTree& changedTree, const juce::Identifier& id)
{
    if (! ids.contains (id) || callback == nullptr)
        return;

    if (mode == AsyncMode::Synchronously)
    {
        callback (changedTree, id);
    }
    else if (mode == AsyncMode::Asynchronously)
    {
        const juce::ScopedLock sl (lock);
        // The stored tree shares the node and keeps it alive until delivery. Setting a to 1 and
        // then to 2 queues two entries, and a callback that reads a sees 2 both times.
        pending.push_back ({ changedTree, id });
        triggerAsyncUpdate();
    }
}

void RecursivePropertyListener::handleAsyncUpdate()
{
    const juce::ScopedLock sl (lock);

    auto toDeliver = std::move (pending);
    pending = {};

    if (callback == nullptr)
        return;

    for (auto& p : toDeliver)
        callback (p.tree, p.id);
}

} // namespace tovel::valuetree
