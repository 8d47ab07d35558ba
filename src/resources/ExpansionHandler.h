#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace tovel
{

class MainController;

// Least form until expansions are built: the handler knows no expansions.
/** Finds and switches the instrument's expansions. */
class ExpansionHandler
{
public:
    class Expansion
    {
    public:
        virtual ~Expansion() = default;
        virtual juce::String getName() const = 0;

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (Expansion)
    };

    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void expansionPackLoaded (Expansion* currentExpansion) = 0;

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (Listener)
    };

    explicit ExpansionHandler (MainController* mc) : mc (mc) {}
    virtual ~ExpansionHandler() = default;

    void setEnabled (bool shouldBeEnabled) noexcept { enabled = shouldBeEnabled; }
    bool isEnabled() const noexcept { return enabled; }

    /** Scans the expansion folder; finds nothing while disabled. */
    void createAvailableExpansions() {}

    /** The expansion of that name, or null. */
    Expansion* getExpansionFromName (const juce::String& name) const;

    Expansion* getCurrentExpansion() const { return currentExpansion.get(); }

    /** Makes e current and tells the listeners (asynchronously for async notifications). */
    void setCurrentExpansion (Expansion* e, juce::NotificationType n = juce::sendNotificationAsync);

    void addListener (Listener* l);
    void removeListener (Listener* l);

private:
    MainController* mc;
    bool enabled = true;
    juce::WeakReference<Expansion> currentExpansion;
    juce::OwnedArray<Expansion> expansions;
    juce::CriticalSection listenerLock;
    juce::Array<juce::WeakReference<Listener>> listeners;

    JUCE_DECLARE_NON_COPYABLE (ExpansionHandler)
};

} // namespace tovel
