#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tovel
{

/** A viewport that tells weakly held listeners whenever its visible area moves. [message thread] */
class ViewportWithScrollCallback : public juce::Viewport
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void scrolled (juce::Rectangle<int> visibleArea) = 0;

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (Listener)
    };

    /** A listener already held is not added twice. */
    void addScrollListener (Listener* l)
    {
        for (auto& existing : listeners)
            if (existing.get() == l)
                return;

        listeners.add (l);
    }

    void removeScrollListener (Listener* l)
    {
        for (int i = listeners.size(); --i >= 0;)
            if (listeners.getReference (i).get() == l)
                listeners.remove (i);
    }

    int getNumScrollListeners() const
    {
        int n = 0;
        for (auto& l : listeners)
            n += l.get() != nullptr ? 1 : 0;
        return n;
    }

    void visibleAreaChanged (const juce::Rectangle<int>& newVisibleArea) override
    {
        lastVisibleArea = newVisibleArea;

        // A listener that died since the last scroll is dropped on the way.
        for (int i = 0; i < listeners.size();)
        {
            if (auto* live = listeners.getReference (i).get())
            {
                live->scrolled (newVisibleArea);
                ++i;
            }
            else
                listeners.remove (i);
        }
    }

    /** The references held, dead ones included until the next scroll drops them. */
    int getNumHeldReferences() const noexcept { return listeners.size(); }

    juce::Rectangle<int> getLastVisibleArea() const noexcept { return lastVisibleArea; }

private:
    juce::Array<juce::WeakReference<Listener>> listeners;
    juce::Rectangle<int> lastVisibleArea;
};

} // namespace tovel
