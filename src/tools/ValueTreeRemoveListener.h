#pragma once

#include "ValueTreeListenerBase.h"

#include <functional>

namespace tovel::valuetree
{

/** Calls a function when the watched tree is removed from its parent (or, nested, when a tree that
    contains it is removed anywhere below its root).

    It listens at the watched tree's parent. A tree that has no parent yet is usually about to be
    inserted, so the registration is posted to the message thread and looks the parent up there;
    a listener that is gone by then is skipped.
*/
class RemoveListener : public Base
{
public:
    /** The removed tree (mode 1) or the watched tree (mode 2). */
    using Callback = std::function<void (juce::ValueTree removedTree)>;

    RemoveListener() = default;
    ~RemoveListener() override;

    /** [any thread] may allocate. Leaves the tree it listened to, then registers at once when the
        watched tree has a parent, else on the message thread after the current message. */
    void setCallback (juce::ValueTree treeToWatch, AsyncMode newMode, bool listenAtRoot, Callback newCallback);

    void valueTreeChildRemoved (juce::ValueTree& parentTree, juce::ValueTree& child, int index) override;

    /** [message thread] Calls back with the watched tree. */
    void handleAsyncUpdate() override;

private:
    void registerNow (juce::ValueTree treeToWatch, AsyncMode newMode, bool listenAtRoot, Callback newCallback);

    Callback callback;
    juce::ValueTree listenedTo;
    juce::ValueTree watched;

    JUCE_DECLARE_WEAK_REFERENCEABLE (RemoveListener)
    JUCE_DECLARE_NON_COPYABLE (RemoveListener)
};

} // namespace tovel::valuetree
