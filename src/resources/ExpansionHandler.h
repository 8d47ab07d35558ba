#pragma once

#include "Expansion.h"
#include "SharedPoolBase.h"
#include "codec/MulcArchiver.h"
#include "core/controller/EngineServices.h"

#include <juce_events/juce_events.h>

#include <functional>
#include <utility>
#include <vector>

namespace tovel
{

class MainController;

/** Finds the instrument's expansions below the "Expansions" folder, creates and initialises them,
    keeps the current one, resolves "{EXP::" + name + "}" references and installs an expansion's
    samples from a sample archive. Whether expansions exist at all is chosen once at start-up
    (setExpansionType). Listeners hear about created and loaded expansions and about log
    messages. [message thread] unless noted. */
class ExpansionHandler : public ExpansionService,
                         public mulc::MulcArchiver::Listener
{
public:
    using Expansion = tovel::Expansion;

    class Listener
    {
    public:
        virtual ~Listener() = default;

        /** An expansion was created by a scan; by default the same as a load. */
        virtual void onExpansionCreated (Expansion* e) { onExpansionLoaded (e); }

        /** The current expansion changed (null: none). */
        virtual void onExpansionLoaded (Expansion*) {}

        /** [message or loading thread] A message about an expansion or its installation. */
        virtual void onExpansionLog (const juce::String& /*message*/, bool /*isCritical*/) {}

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (Listener)
    };

    /** Collects events and delivers them to the handler's listeners, now or asynchronously. */
    class Notifier : private juce::AsyncUpdater
    {
    public:
        enum Event
        {
            Nothing = 0,
            ExpansionLoaded,
            ExpansionCreated
        };

        explicit Notifier (ExpansionHandler& h) : handler (h) {}
        ~Notifier() override { cancelPendingUpdate(); }

        /** Keeps the larger pending event; an asynchronous notification delivers it later. */
        void sendNotification (Event e, juce::NotificationType n);

        void setEnabled (bool shouldBeEnabled) noexcept { enabled = shouldBeEnabled; }

    private:
        void handleAsyncUpdate() override { deliver(); }
        void deliver();

        ExpansionHandler& handler;
        bool enabled = true;
        std::atomic<int> pending { Nothing };
    };

    explicit ExpansionHandler (MainController* mc);
    ~ExpansionHandler() override;

    /** Enables or disables expansions without changing how they are made (tests). */
    void setEnabled (bool shouldBeEnabled) noexcept { enabled = shouldBeEnabled; }

    /** [any thread] */
    bool isEnabled() const noexcept { return enabled; }

    /** "FilesOnly" creates an expansion for every expansion folder and enables expansions;
        "Disabled" creates none and disables them; other texts change nothing. Then scans. */
    void setExpansionType (const juce::String& type);

    /** Creates an expansion for every sub-folder of the expansion folder that has an info file
        and is not loaded yet; true when one was added. A scan off the message thread tells the
        listeners asynchronously. */
    bool scanForNewExpansions();

    /** Replaces how expansions are made (after setExpansionType; tests make other kinds). */
    void setCreateFunction (std::function<Expansion*(const juce::File&)> f) { createExpansion = std::move (f); }

    /** Makes and initialises an expansion for the folder (none without a creation function);
        one that fails to initialise is logged and kept apart from the expansions. */
    Expansion* createExpansionForFile (const juce::File& folder);

    /** [any thread] The "Expansions" folder of the plug-in's folder (or the folder its "LinkOSX"
        file names), created when missing. */
    juce::File getExpansionFolder();

    /** [any thread] The loaded expansion a text of the form "{EXP::" + name + "}..." names; null
        while expansions are disabled or when none has that name. */
    Expansion* getExpansionForWildcardReference (const juce::String& referenceText) const;

    /** [any thread] True when a scan would load an expansion: a folder with an info file below
        the expansion folder that no loaded expansion has, while expansions may be created. */
    bool hasFoldersToLoad();

    /** Held while the list or the allowed types change (which happens on the message thread); a
        reader on another thread holds it while it walks the list. The message thread reads
        without it. */
    const juce::CriticalSection& getListLock() const noexcept { return listLock; }

    int getNumExpansions() const noexcept { return expansions.size(); }
    Expansion* getExpansion (int index) const noexcept { return expansions[index]; }

    /** The first loaded expansion whose root folder has exactly that full path (letter case
        counts on every platform), or null. */
    Expansion* getExpansionForRootFolder (const juce::File& folder) const;

    /** The expansion of that name, or null. */
    Expansion* getExpansionFromName (const juce::String& name) const;

    Expansion* getCurrentExpansion() const { return currentExpansion.get(); }

    /** Makes e current and tells the listeners (asynchronously for async notifications). */
    void setCurrentExpansion (Expansion* e, juce::NotificationType n = juce::sendNotificationAsync);

    /** An empty name clears the current expansion (true) when there is one; otherwise the
        expansion of that name becomes current (false when none has it). */
    bool setCurrentExpansionByName (const juce::String& name);

    /** The image the reference names, from its expansion's image pool or the plug-in's own. */
    SharedPoolBase<juce::Image>::ManagedPtr loadImageReference (const PoolHelpers::Reference& reference, PoolLoadPolicy loadMode);

    /** Installs an expansion's samples from a sample archive: reads its "TxiName", then extracts
        it on the sample loading thread into that expansion's "Samples" folder, moves the
        archive's "header.dat" to "info.txi" and scans. False (and nothing started) when the
        archive names no usable expansion. The scan after an install off the message thread is
        posted to the message thread. [message thread] */
    bool installFromResourceFile (const juce::File& archive);

    /** Replaces the expansion types that may load. Least form until expansion kinds other than
        the file-based one are built: every expansion is of kind 0, so the list only decides
        whether the scan that follows may create file-based ones. */
    void setAllowedExpansionTypes (const juce::Array<int>& types);

    const juce::Array<int>& getAllowedExpansionTypes() const noexcept { return allowedTypes; }

    /** [any thread] Tells every listener. */
    void sendLogMessage (const juce::String& message, bool isCritical);

    void addListener (Listener* l);
    void removeListener (Listener* l);

    /** The errors of expansions that failed to initialise. */
    juce::StringArray getInitialisationErrors() const;

    /** Name and error text of each expansion that failed to initialise, in failure order. */
    std::vector<std::pair<juce::String, juce::String>> getFailedExpansionErrors() const;

    /** Makes an expansion in a folder that holds no info file yet (its initialisation writes
        one) and appends it to the list; listeners hear that it was created, asynchronously.
        Null (nothing changed) for a folder with an info file or when the creation fails. */
    Expansion* createNewExpansion (const juce::File& folder);

    // What user presets ask of the expansions.
    bool areExpansionsEnabled() const noexcept override { return isEnabled(); }
    juce::StringArray getNamesOfExpansionsInUse() const override;
    bool isExpansionLoaded (const juce::String& name) const override { return getExpansionFromName (name) != nullptr; }

    // The archive extractor's messages, on the extracting thread.
    void showStatus (const juce::String& text) override;
    void logDetail (const juce::String&) override {}
    void reportCriticalError (const juce::String& text) override { sendLogMessage (text, true); }

private:
    void installJob (const juce::File& archive, const juce::String& name);

    struct InitialisationError
    {
        juce::WeakReference<Expansion> expansion;
        juce::String error;
    };

    MainController* mc;
    juce::Array<InitialisationError> initialisationErrors;
    juce::File expansionFolder;
    juce::CriticalSection folderLock;
    bool enabled = true;
    std::function<Expansion*(const juce::File&)> createExpansion;
    Notifier notifier { *this };
    juce::CriticalSection listenerLock;
    juce::Array<juce::WeakReference<Listener>> listeners;
    juce::CriticalSection listLock;
    juce::OwnedArray<Expansion> expansions;
    juce::OwnedArray<Expansion> failedExpansions;
    juce::WeakReference<Expansion> currentExpansion;
    juce::Array<int> allowedTypes { 0 };
    double installProgress = 0.0, installPartProgress = 0.0, installTotalProgress = 0.0;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ExpansionHandler)
    JUCE_DECLARE_NON_COPYABLE (ExpansionHandler)
};

} // namespace tovel
