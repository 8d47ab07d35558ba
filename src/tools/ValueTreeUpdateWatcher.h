#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <utility>

namespace tovel
{

/** Tells one listener that the structure of a tree of script components changed: a child added,
    removed or moved anywhere in it, or an "id" or "parentComponent" property changed anywhere in
    it. A ScopedUpdateDelay holds the notices back while many changes are made and gives one
    notice at its end.

    A change made from inside watchedTreeChanged causes no second call.
    Threads: no lock; the message thread only.
*/
class ValueTreeUpdateWatcher : public juce::ValueTree::Listener
{
public:
    /** Receives the watcher's notices. */
    class Listener
    {
    public:
        virtual ~Listener() = default;

        /** [message thread] The watched tree's structure changed. */
        virtual void watchedTreeChanged() = 0;

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (Listener)
    };

    /** Holds the watcher's notices back for its own life; at its end one notice follows when any
        was held back. The watcher may go first. */
    class ScopedUpdateDelay
    {
    public:
        /** [message thread] */
        explicit ScopedUpdateDelay (ValueTreeUpdateWatcher* watcher);
        ~ScopedUpdateDelay();

    private:
        juce::WeakReference<ValueTreeUpdateWatcher> watcher;

        JUCE_DECLARE_NON_COPYABLE (ScopedUpdateDelay)
    };

    /** [message thread] Watches the tree for the listener, held weakly. */
    ValueTreeUpdateWatcher (juce::ValueTree treeToWatch, Listener* listener);
    ~ValueTreeUpdateWatcher() override;

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& id) override;
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override;
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override;
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override;
    void valueTreeParentChanged (juce::ValueTree&) override {}
    void valueTreeRedirected (juce::ValueTree&) override {}

private:
    void notify();

    bool delayed = false;
    bool heldBack = false;
    bool inCallback = false;

    juce::ValueTree tree;
    juce::WeakReference<Listener> listener;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ValueTreeUpdateWatcher)
    JUCE_DECLARE_NON_COPYABLE (ValueTreeUpdateWatcher)
};

} // namespace tovel
