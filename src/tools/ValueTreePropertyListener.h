#pragma once

#include "ValueTreeListenerBase.h"

#include <functional>

namespace tovel::valuetree
{

/** Calls a function when one of some properties of the watched tree itself changes (changes on
    its children are ignored).

    setCallback reports the current values. Mode 1 calls at once with the new value; mode 2 queues
    each identifier once, so a burst of changes gives one call per identifier with the value at
    delivery time; mode 3 queues the single marker "Coallescated", so any burst gives one call with
    that identifier and a void value: the owner reads what it needs itself.
*/
class PropertyListener : public Base
{
public:
    /** The identifier and the tree's current value for it. */
    using Callback = std::function<void (juce::Identifier id, juce::var newValue)>;

    /** The identifier that a mode-3 delivery reports. */
    static inline const juce::Identifier coallescatedId { "Coallescated" };

    PropertyListener() = default;
    ~PropertyListener() override;

    /** [any thread] may allocate. Leaves the previous tree, watches the listed properties of the
        new one and reports their current values (at once unless the mode is 2 or 3). */
    void setCallback (juce::ValueTree treeToWatch, const juce::Array<juce::Identifier>& idsToWatch,
                      AsyncMode newMode, Callback newCallback);

    void valueTreePropertyChanged (juce::ValueTree& changedTree, const juce::Identifier& id) override;

    /** [message thread] Delivers the queued identifiers while holding the lock. */
    void handleAsyncUpdate() override;

private:
    void queue (const juce::Identifier& id);

    Callback callback;
    juce::ValueTree tree;
    juce::Array<juce::Identifier> ids;
    juce::Array<juce::Identifier> pending;

    JUCE_DECLARE_NON_COPYABLE (PropertyListener)
};

/** Calls a function when one of some properties changes on the watched root or on any tree below
    it. Mode 1 calls at once; mode 2 queues every change (repeats included) and delivers them in
    order; mode 3 is not supported and ignores changes. Nothing is reported at setCallback.
*/
class RecursivePropertyListener : public Base
{
public:
    /** The tree whose property changed and the identifier. */
    using Callback = std::function<void (juce::ValueTree changedTree, juce::Identifier id)>;

    RecursivePropertyListener() = default;
    ~RecursivePropertyListener() override;

    /** [any thread] may allocate. Leaves the previous root and watches the new one. */
    void setCallback (juce::ValueTree rootToWatch, const juce::Array<juce::Identifier>& idsToWatch,
                      AsyncMode newMode, Callback newCallback);

    void valueTreePropertyChanged (juce::ValueTree& changedTree, const juce::Identifier& id) override;

    /** [message thread] Delivers the queued changes while holding the lock. */
    void handleAsyncUpdate() override;

private:
    struct PendingChange
    {
        juce::ValueTree tree;
        juce::Identifier id;
    };

    juce::ValueTree root;
    Callback callback;
    juce::Array<juce::Identifier> ids;
    std::vector<PendingChange> pending;

    JUCE_DECLARE_NON_COPYABLE (RecursivePropertyListener)
};

} // namespace tovel::valuetree
