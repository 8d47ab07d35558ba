/*
 * Reports the removal of one watched tree by listening at its parent, or at its root when nested.
 * setCallback drops the old registration and hands over to registerNow, directly or through a
 * posted message. From then on valueTreeChildRemoved decides whether a removal concerns the
 * watched tree.
 */
#include "ValueTreeRemoveListener.h"

namespace tovel::valuetree
{

RemoveListener::~RemoveListener()
{
    cancelPendingUpdate();
    listenedTo.removeListener (this);
}

void RemoveListener::setCallback (juce::ValueTree treeToWatch, AsyncMode newMode, bool listenAtRoot, Callback newCallback)
{
    listenedTo.removeListener (this);
    listenedTo = {};

    if (treeToWatch.getParent().isValid())
    {
        registerNow (std::move (treeToWatch), newMode, listenAtRoot, std::move (newCallback));
        return;
    }

    juce::WeakReference<RemoveListener> weakThis (this);

    juce::MessageManager::callAsync ([weakThis, treeToWatch, newMode, listenAtRoot, newCallback]() mutable {
                                         if (auto* l = weakThis.get())
                                             l->registerNow (std::move (treeToWatch), newMode, listenAtRoot, std::move (newCallback)); });
}

void RemoveListener::registerNow (juce::ValueTree treeToWatch, AsyncMode newMode, bool listenAtRoot, Callback newCallback)
{
    // Two posted registrations can run in turn, so the first one's tree is left here.
    listenedTo.removeListener (this);

    nested = listenAtRoot;
    mode = newMode;
    watched = std::move (treeToWatch);
    listenedTo = nested ? watched.getRoot() : watched.getParent();
    listenedTo.addListener (this);
    callback = std::move (newCallback);
}

void RemoveListener::valueTreeChildRemoved (juce::ValueTree& parentTree, juce::ValueTree& child, int)
{
    if (callback == nullptr)
        return;

    // With root > A > B > watched, nested mode fires when A leaves root, because watched is still
    // below A in the detached branch. Otherwise only removing watched from B fires.
    const bool fires = nested ? (watched == child || watched.isAChildOf (child)) && (parentTree == listenedTo || parentTree.isAChildOf (listenedTo))
                              : parentTree == listenedTo && child == watched;

    if (! fires)
        return;

    // Nothing is queued: the delivery passes watched, so several removals before it give one call.
    if (mode == AsyncMode::Asynchronously)
        triggerAsyncUpdate();
    else
        callback (child);
}

void RemoveListener::handleAsyncUpdate()
{
    if (callback != nullptr)
        callback (watched);
}

} // namespace tovel::valuetree
