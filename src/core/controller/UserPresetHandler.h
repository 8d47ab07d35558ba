#pragma once

#include "core/controller/MainController.h"
#include "core/threading/SafeFunctionCall.h"
#include "tools/Dispatchable.h"

#include <juce_data_structures/juce_data_structures.h>

namespace tovel
{

// Least form until user presets are built: the current file, the restore job and saving.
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

        /** [message thread] The list of user presets changed (a preset was saved). */
        virtual void presetListUpdated() {}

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

    /** The delay between savePreset and the write. */
    static constexpr int savePresetDelayMs = 300;

    /** [message thread] Saves the current state as a user preset 300 ms later: an empty name
        rewrites the current preset file, any other name writes name + ".preset" beside it and
        makes that the current file. A name with a path separator or ".." is refused (false), and
        the write is dropped when its target is not inside the user-preset folder, so a save
        never writes anywhere else. */
    bool savePreset (const juce::String& presetName = {});

    /** [any thread] Tells the listeners on the message thread that the preset list changed
        (through the lock-free dispatcher). */
    void sendRebuildMessage();

    /** The modules whose whole state travels with presets and the plug-in state (the script
        call "addModuleStateToUserPreset"), in registration order. */
    const juce::StringArray& getStoredModuleIds() const noexcept { return storedModuleIds; }
    void addModuleStateToUserPreset (const juce::String& moduleId) { storedModuleIds.addIfNotAlreadyThere (moduleId); }

private:
    /** The restore job (runs on the loading thread). */
    SafeFunctionCall::Status loadUserPresetInternal();

    MainController& mc;
    juce::File currentlyLoadedFile;
    juce::CriticalSection pendingLock;
    juce::ValueTree pendingPreset;
    juce::CriticalSection listenerLock;
    juce::Array<juce::WeakReference<Listener>> listeners;
    juce::StringArray storedModuleIds;

    JUCE_DECLARE_NON_COPYABLE (UserPresetHandler)
};

} // namespace tovel
