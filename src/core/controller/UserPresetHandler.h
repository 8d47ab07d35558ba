#pragma once

#include "core/controller/MainController.h"
#include "core/processors/ControlledObject.h"
#include "core/threading/SafeFunctionCall.h"
#include "tools/Dispatchable.h"

#include <juce_data_structures/juce_data_structures.h>

namespace tovel
{

/** Loads, steps through and saves user presets. A load keeps the tree as the pending preset and
    hands the restore to the sample loading thread, which runs it while the engine is suspended
    (only the last pending tree is restored); listeners hear about it on the message thread. */
class MainController::UserPresetHandler : public Dispatchable
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;

        /** [message thread] A preset was restored; the file is the current preset file. */
        virtual void onPresetLoaded (const juce::File& newPreset) = 0;

        /** [message thread] The list of user presets changed (a preset was saved). */
        virtual void onPresetListChanged() {}

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (Listener)
    };

    /** Held by a restore of what a preset load restores, from another thread than the loading
        thread (the host's state): it waits for a preset load that is running there and drops one
        still queued, so whichever of the two came later is what stays and neither is applied
        half over the other. [any thread but the loading thread] Takes a lock. */
    class ScopedStateRestore
    {
    public:
        explicit ScopedStateRestore (UserPresetHandler& handler);
        ~ScopedStateRestore();

    private:
        UserPresetHandler& handler;
        JUCE_DECLARE_NON_COPYABLE (ScopedStateRestore)
    };

    /** Held by a read of what a preset load restores, from another thread than the loading
        thread (the host saving its state): it waits for a preset load running there, so it never
        reads a state half restored. [any thread but the loading thread] Takes a lock. */
    class ScopedStateRead
    {
    public:
        explicit ScopedStateRead (UserPresetHandler& handler) : lock (handler.restoreLock) {}

    private:
        const juce::ScopedLock lock;
        JUCE_DECLARE_NON_COPYABLE (ScopedStateRead)
    };

    /** The tags of every preset file below a root folder, shared by all plug-in instances of the
        process (the preset browser fills and filters it). Not locked: the message thread of the
        process is its one user. */
    class TagCache
    {
    public:
        struct Entry
        {
            juce::int64 hash = 0;
            juce::Array<juce::Identifier> tags;
            bool matches = false;
        };

        juce::StringArray tagList;
        juce::File root;
        juce::Array<Entry> entries;
        bool dirty = true;

        /** [message thread] Reads the tags of every preset file below the root (hidden and
            foreign files skipped) and clears the dirty flag. Reads the file system. */
        void rebuild();

        /** The entry of a preset file, or null. */
        const Entry* getEntry (const juce::File& presetFile) const;
    };

    /** A preset load the control undo manager can take back; loads in one transaction collapse
        into one step that keeps the first state before. */
    class UndoableUserPresetLoad : public ControlledObject,
                                   public juce::UndoableAction
    {
    public:
        /** Without a valid state before, the current state is taken. [message thread] */
        UndoableUserPresetLoad (MainController* mc, const juce::ValueTree& presetToLoad, const juce::ValueTree& stateBefore = {});

        bool perform() override;
        bool undo() override;
        juce::UndoableAction* createCoalescedAction (juce::UndoableAction* nextAction) override;

        const juce::ValueTree& getPresetToLoad() const noexcept { return presetToLoad; }
        const juce::ValueTree& getStateBefore() const noexcept { return stateBefore; }

    private:
        juce::ValueTree presetToLoad, stateBefore;
    };

    explicit UserPresetHandler (MainController& mc);
    ~UserPresetHandler() override;

    /** [any thread] takes a lock */
    juce::File getCurrentlyLoadedFile() const;
    void setCurrentlyLoadedFile (const juce::File& f);

    /** [any thread] Restores the preset tree on the loading thread while the engine is quiet
        (all notes off first). With useUndo while undoable loads are on, the load goes through
        the control undo manager instead. */
    void loadUserPreset (const juce::ValueTree& presetTree, bool useUndo = false);

    /** [message thread] Loads a preset file (undoable when undoable loads are on). A file that
        does not parse as a preset loads nothing and keeps the current state. The current preset
        file stays as it is. */
    void loadUserPresetFromFile (const juce::File& presetFile);

    /** [message thread] Makes the next or previous preset file current and loads it: the files
        below the user-preset folder (or, with stayInFolder, of the current file's folder), hidden
        and unavailable ones skipped, sorted by path. With one file nothing happens; without a
        current file the first one is taken. */
    void stepPreset (bool next, bool stayInFolder = false);

    /** Whether preset loads with the undo flag go through the undo manager (off by default). */
    void setUseUndoForPresetLoading (bool shouldUseUndo) noexcept { useUndoForPresetLoads = shouldUseUndo; }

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
    void clearStoredModuleIds() { storedModuleIds.clear(); }

    /** The tag database every handler of the process shares. */
    TagCache& getTagCache() noexcept { return *tagCache; }

private:
    /** The restore job (runs on the loading thread); a load a host restore dropped does nothing. */
    SafeFunctionCall::Status loadUserPresetInternal (uint64_t load);

    /** Tells every live listener on the message thread. */
    void callListeners (std::function<void (Listener&)> f);

    MainController& mc;
    juce::SharedResourcePointer<TagCache> tagCache;
    // Held for the whole of a preset restore or a host state restore: the two never interleave.
    juce::CriticalSection restoreLock;
    mutable juce::CriticalSection pendingLock;
    juce::File currentlyLoadedFile;
    juce::ValueTree pendingPreset;
    // Under pendingLock: the loads asked for, and up to which one a host restore dropped them.
    uint64_t numQueuedLoads = 0, numDroppedLoads = 0;
    juce::CriticalSection listenerLock;
    juce::Array<juce::WeakReference<Listener>> listeners;
    juce::StringArray storedModuleIds;
    bool useUndoForPresetLoads = false;

    JUCE_DECLARE_NON_COPYABLE (UserPresetHandler)
};

} // namespace tovel
