/*
 * Tells one listener that a value tree changed its structure, an id or a parentComponent property.
 * Tree events from any depth lead to notify, which calls the listener directly unless a
 * ScopedUpdateDelay is active. Changes during such a scope are only remembered, and its destructor
 * sends a single notification for them.
 */
#include "ValueTreeUpdateWatcher.h"

namespace tovel
{

namespace
{
const juce::Identifier idProperty ("id");
const juce::Identifier parentComponentProperty ("parentComponent");
} // namespace

ValueTreeUpdateWatcher::ScopedUpdateDelay::ScopedUpdateDelay (ValueTreeUpdateWatcher* w) : watcher (w)
{
    if (w != nullptr)
        w->delayed = true;
}

ValueTreeUpdateWatcher::ScopedUpdateDelay::~ScopedUpdateDelay()
{
    if (auto* w = watcher.get())
    {
        // Must be cleared before notify, which would otherwise only set heldBack again.
        w->delayed = false;

        // Cleared on delivery, so a later scope without changes stays quiet.
        if (std::exchange (w->heldBack, false))
            w->notify();
    }
}

ValueTreeUpdateWatcher::ValueTreeUpdateWatcher (juce::ValueTree treeToWatch, Listener* l) : tree (std::move (treeToWatch)),
                                                                                            listener (l)
{
    tree.addListener (this);
}

ValueTreeUpdateWatcher::~ValueTreeUpdateWatcher()
{
    tree.removeListener (this);
}

void ValueTreeUpdateWatcher::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& id)
{
    // Returning here also keeps a property change made by the listener from setting heldBack
    // during a delay.
    if (inCallback)
        return;

    if (id == idProperty || id == parentComponentProperty)
        notify();
}

void ValueTreeUpdateWatcher::valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&)
{
    notify();
}

void ValueTreeUpdateWatcher::valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int)
{
    notify();
}

void ValueTreeUpdateWatcher::valueTreeChildOrderChanged (juce::ValueTree&, int, int)
{
    notify();
}

void ValueTreeUpdateWatcher::notify()
{
    if (delayed)
    {
        heldBack = true;
        return;
    }

    if (inCallback)
        return;

    // The listener may edit the tree itself; without this flag such an edit would call it again
    // from inside its own call.
    inCallback = true;

    if (auto* l = listener.get())
        l->watchedTreeChanged();

    inCallback = false;
}

} // namespace tovel
