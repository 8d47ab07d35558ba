#pragma once

#include "MainController.h"
#include "SafeFunctionCall.h"
#include "tools/Dispatchable.h"

#include <juce_data_structures/juce_data_structures.h>

namespace tovel
{

// Least form until user presets are built: the current file and the restore job.
/** Loads and saves user presets; the restore runs on the loading thread while the engine is
    suspended, and its listeners hear about it on the message thread. */
class MainController::UserPresetHandler : public Dispatchable
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;

        /** [message thread] */
        virtual void presetChanged (const juce::File& newPreset) = 0;

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (Listener)
    };

    explicit UserPresetHandler (MainController& mc) : mc (mc) {}

    const juce::File& getCurrentlyLoadedFile() const noexcept { return currentlyLoadedFile; }
    void setCurrentlyLoadedFile (const juce::File& f) { currentlyLoadedFile = f; }

    /** [any thread] Restores the preset tree on the loading thread while the engine is quiet. */
    void loadUserPreset (const juce::ValueTree& presetTree, const juce::File& file = {});

    void addListener (Listener* l);
    void removeListener (Listener* l);

private:
    /** The restore job (runs on the loading thread). */
    SafeFunctionCall::Status loadUserPresetInternal();

    MainController& mc;
    juce::File currentlyLoadedFile;
    juce::CriticalSection pendingLock;
    juce::ValueTree pendingPreset;
    juce::Array<juce::WeakReference<Listener>> listeners;

    JUCE_DECLARE_NON_COPYABLE (UserPresetHandler)
};

} // namespace tovel
