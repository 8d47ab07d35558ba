#pragma once

#include "Expansion.h"
#include "core/controller/EngineServices.h"

#include <juce_events/juce_events.h>

#include <functional>

namespace tovel
{

class MainController;

// Least form until expansions are built: the expansion folder, the type, a plain scan, wildcard
// references and the current expansion.
/** Finds and switches the instrument's expansions. [message thread] unless noted. */
class ExpansionHandler : public EngineService
{
public:
    using Expansion = tovel::Expansion;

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

    /** [any thread] */
    bool isEnabled() const noexcept { return enabled; }

    /** "FilesOnly" creates an expansion for every expansion folder and enables expansions;
        "Disabled" creates none and disables them; other texts change nothing. Then scans. */
    void setExpansionType (const juce::String& type);

    /** Scans the expansion folder; finds nothing while disabled. */
    void createAvailableExpansions() { scanForNewExpansions(); }

    /** Creates an expansion for every sub-folder of the expansion folder that has an info file
        and is not loaded yet; true when one was added. */
    bool scanForNewExpansions();

    /** [any thread] The "Expansions" folder of the plug-in's folder (or the folder its "LinkOSX"
        file names), created when missing. */
    juce::File getExpansionFolder();

    /** [any thread] The loaded expansion a text of the form "{EXP::" + name + "}..." names; null
        while expansions are disabled or when none has that name. */
    Expansion* getExpansionForWildcardReference (const juce::String& referenceText) const;

    int getNumExpansions() const noexcept { return expansions.size(); }
    Expansion* getExpansion (int index) const noexcept { return expansions[index]; }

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
    std::function<Expansion*(const juce::File&)> createExpansion;
    juce::File expansionFolder;
    juce::CriticalSection folderLock;
    juce::WeakReference<Expansion> currentExpansion;
    juce::OwnedArray<Expansion> expansions;
    juce::CriticalSection listenerLock;
    juce::Array<juce::WeakReference<Listener>> listeners;

    JUCE_DECLARE_NON_COPYABLE (ExpansionHandler)
};

} // namespace tovel
