/*
 * Brings a preset from a file, a tree or an undo step into the running engine. A file is parsed,
 * checked and turned into a tree; the tree becomes the pending preset, and a job on the sample
 * loading thread restores from it and then tells the listeners. restoreLock is held for a whole
 * restore, pendingLock for short accesses to the pending tree, the load counters and the current
 * file; where both are needed, restoreLock comes first. Saving waits for a delay and leaves
 * building and writing the tree to UserPresetHelpers.
 */
#include "core/controller/UserPresetHandler.h"

#include "core/controller/MacroManager.h"
#include "core/controller/PresetFileHelpers.h"
#include "core/controller/ProductInfo.h"
#include "core/controller/SampleManager.h"
#include "core/controller/UserPresetHelpers.h"
#include "core/diagnostics/InputReport.h"
#include "core/processors/ProcessorIterator.h"
#include "core/synths/ModulatorSynthChain.h"
#include "core/threading/KillStateHandler.h"
#include "core/threading/LockFreeDispatcher.h"
#include "core/threading/ThreadAssert.h"
#include "tools/DelayedFunctionCaller.h"
#include "tools/FileTools.h"
#include "tools/SafeXml.h"

namespace tovel
{

//==============================================================================
void MainController::UserPresetHandler::TagCache::rebuild()
{
    entries.clearQuick();

    for (const auto& f : PresetFileHelpers::findPresetFiles (root, true))
    {
        Entry e;
        e.hash = f.getFullPathName().hashCode64();

        for (const auto& t : PresetFileHelpers::getTagsFromPresetFile (f))
            e.tags.add (juce::Identifier (t));

        entries.add (std::move (e));
    }

    dirty = false;
}

// A linear search by the hash of the full path; it does not look at the dirty flag. The returned
// pointer leads into entries, so it is invalid once rebuild clears the array.
const MainController::UserPresetHandler::TagCache::Entry* MainController::UserPresetHandler::TagCache::getEntry (const juce::File& presetFile) const
{
    const auto hash = presetFile.getFullPathName().hashCode64();

    for (const auto& e : entries)
        if (e.hash == hash)
            return &e;

    return nullptr;
}

//==============================================================================
MainController::UserPresetHandler::UndoableUserPresetLoad::UndoableUserPresetLoad (MainController* mc, const juce::ValueTree& toLoad, const juce::ValueTree& before)
    : ControlledObject (mc),
      presetToLoad (toLoad),
      stateBefore (before.isValid() ? before : UserPresetHelpers::buildPresetTree (mc))
{
}

// The undo flag is false because this call is what the undo manager runs; with true,
// loadUserPreset would wrap the load in a new action again and again. The result says that the
// load was handed over, not that the restore has finished.
bool MainController::UserPresetHandler::UndoableUserPresetLoad::perform()
{
    getMainController()->getUserPresetHandler().loadUserPreset (presetToLoad, false);
    return true;
}

bool MainController::UserPresetHandler::UndoableUserPresetLoad::undo()
{
    getMainController()->getUserPresetHandler().loadUserPreset (stateBefore, false);
    return true;
}

// Loads from A to B and from B to C merge into one from A to C, so a single undo returns to A.
// Null for another kind of action keeps the two apart.
juce::UndoableAction* MainController::UserPresetHandler::UndoableUserPresetLoad::createCoalescedAction (juce::UndoableAction* nextAction)
{
    if (auto* next = dynamic_cast<UndoableUserPresetLoad*> (nextAction))
        return new UndoableUserPresetLoad (getMainController(), next->presetToLoad, stateBefore);

    return nullptr;
}

//==============================================================================
MainController::UserPresetHandler::UserPresetHandler (MainController& mc) : mc (mc) {}

MainController::UserPresetHandler::~UserPresetHandler() = default;

juce::File MainController::UserPresetHandler::getCurrentlyLoadedFile() const
{
    const juce::ScopedLock sl (pendingLock);
    return currentlyLoadedFile;
}

void MainController::UserPresetHandler::setCurrentlyLoadedFile (const juce::File& f)
{
    const juce::ScopedLock sl (pendingLock);
    currentlyLoadedFile = f;
}

void MainController::UserPresetHandler::loadUserPreset (const juce::ValueTree& presetTree, bool useUndo)
{
    if (useUndo && useUndoForPresetLoads)
    {
        // The undo manager takes ownership of the action and runs its perform, which comes back to
        // this function without the undo flag.
        mc.getControlUndoManager()->perform (new UndoableUserPresetLoad (&mc, presetTree));
        return;
    }

    uint64_t load = 0;

    {
        // The tree and its number change under one lock, so a reader sees both or neither. The
        // copy cuts the tie to the caller's tree, which may be edited after the return. A job
        // restores the tree that is pending when it runs: if loads 1 and 2 are both asked for
        // before job 1 starts, both jobs restore tree 2.
        const juce::ScopedLock sl (pendingLock);
        pendingPreset = presetTree.createCopy();
        load = ++numQueuedLoads;
    }

    mc.allNotesOff();
    mc.getKillStateHandler().deferToThread (
        mc.getMainSynthChainProcessor(), [this, load] (Processor*) { return loadUserPresetInternal (load); },
        KillStateHandler::TargetThread::SampleLoadingThread);
}

void MainController::UserPresetHandler::loadUserPresetFromFile (const juce::File& presetFile)
{
    auto parsed = SafeXml::parse (presetFile);

    if (! parsed)
    {
        // An empty path, which stepPreset passes on when its list is empty, fails without a
        // report.
        if (presetFile != juce::File())
            InputReport::report (&mc, "User preset " + presetFile.getFullPathName() + " not loaded: " + parsed.error, true);

        return;
    }

    // Counted before the tree is built: a hostile file is refused before it takes memory.
    if (const auto bounds = UserPresetHelpers::checkStoredCounts (*parsed.xml); bounds.failed())
    {
        InputReport::report (&mc, "User preset " + presetFile.getFullPathName() + " not loaded: " + bounds.getErrorMessage(), true);
        return;
    }

    auto tree = juce::ValueTree::fromXml (*parsed.xml);
    parsed.xml.reset();

    if (tree.isValid())
        loadUserPreset (tree, true);
    else
        InputReport::report (&mc, "User preset " + presetFile.getFullPathName() + " not loaded: it holds no preset", true);
}

void MainController::UserPresetHandler::stepPreset (bool next, bool stayInFolder)
{
    VELMORA_ASSERT_THREAD (&mc, Message);
    const auto current = getCurrentlyLoadedFile();
    auto list = PresetFileHelpers::findPresetFiles (ProductInfo::getUserPresetDirectory(), true);
    PresetFileHelpers::stripHiddenAndUnavailablePresets (mc, list);

    juce::File newFile;

    if (current.existsAsFile())
    {
        if (stayInFolder)
        {
            list = PresetFileHelpers::findPresetFiles (current.getParentDirectory(), false);
            PresetFileHelpers::stripHiddenAndUnavailablePresets (mc, list);
        }

        if (list.size() == 1)
            return;

        // The index wraps at both ends: in a list of 4, next from 3 gives (3 + 1) % 4 = 0, and
        // previous from 0 gives 3.
        const int index = list.indexOf (current);

        // A current file outside the list starts from its beginning (next) or its end (previous).
        if (index < 0)
            newFile = next ? list.getFirst() : list.getLast();
        else if (next)
            newFile = list[(index + 1) % list.size()];
        else
            newFile = list[index == 0 ? list.size() - 1 : index - 1];
    }
    else
    {
        newFile = list.getFirst();
    }

    // Set before the load is asked for, because the restore job reads the current file near its
    // end and hands it to the listeners.
    setCurrentlyLoadedFile (newFile);
    loadUserPresetFromFile (newFile);
}

// Entering restoreLock waits for a running restore; copying the counter then drops the loads still
// queued. After three loads numDroppedLoads is 3, so jobs 1 to 3 return at once when they start,
// while a later load 4 runs. The lock stays held until the destructor, which has to run on the
// same thread.
MainController::UserPresetHandler::ScopedStateRestore::ScopedStateRestore (UserPresetHandler& h) : handler (h)
{
    handler.restoreLock.enter();

    const juce::ScopedLock sl (handler.pendingLock);
    handler.numDroppedLoads = handler.numQueuedLoads;
}

MainController::UserPresetHandler::ScopedStateRestore::~ScopedStateRestore() { handler.restoreLock.exit(); }

SafeFunctionCall::Status MainController::UserPresetHandler::loadUserPresetInternal (uint64_t load)
{
    VELMORA_ASSERT_THREAD (&mc, NonAudio);
    const juce::ScopedLock restoring (restoreLock);
    juce::ValueTree preset;

    {
        // The pending tree is the handler's own copy and is only ever replaced, never changed:
        // sharing it costs no second copy of a large preset.
        const juce::ScopedLock sl (pendingLock);

        // A host restore came after this load was asked for: it is what stays.
        if (load <= numDroppedLoads)
            return SafeFunctionCall::OK;

        preset = pendingPreset;
    }

    auto& sm = mc.getSampleManager();
    // Raised after the drop check, so the early return above leaves no flag to lower. It is
    // lowered again once preloadEverything has returned.
    sm.setUserPresetRestoring (true);

    auto* macroChain = mc.getMacroManager().getMacroChain();
    const bool frontendMacros = mc.getMacroManager().isMacroEnabledOnFrontend() && macroChain != nullptr;

    if (frontendMacros)
        macroChain->loadMacrosFromValueTree (preset, false);

    if (auto* scripting = mc.getScriptingService())
    {
        // A module restore may rebuild the tree the interface scripts live in (a registered
        // master chain does): they are found by id again after it, never kept across it.
        juce::StringArray interfaceIds;
        ProcessorIterator<Processor> iter (mc.getMainSynthChainProcessor());

        while (auto* p = iter.getNext())
            if (scripting->isInterfaceScriptProcessor (p))
                interfaceIds.add (p->getId());

        for (const auto& id : interfaceIds)
        {
            UserPresetHelpers::restoreModuleStates (&mc, preset);

            auto* p = findProcessorWithId (mc.getMainSynthChainProcessor(), id);
            // buildPresetTree writes the id of the interface processor into this property. Without
            // a matching child the control restore for that interface is skipped.
            const auto content = preset.getChildWithProperty ("Processor", id);

            if (p != nullptr && scripting->isInterfaceScriptProcessor (p) && content.isValid())
                scripting->restoreControlsFromPreset (p, content);
        }
    }

    if (auto* automationService = mc.getMidiAutomationService())
    {
        const auto automation = preset.getChildWithName ("MidiAutomation");

        if (automation.isValid())
            automationService->restoreFromValueTree (automation);

        // A missing part is handled differently here than above: without MidiAutomation nothing is
        // restored and the current automation stays, but without MPEData the MPE data is reset.
        const auto mpe = preset.getChildWithName ("MPEData");

        if (mpe.isValid())
            automationService->restoreMPEData (mpe);
        else
            automationService->resetMPEData();
    }

    if (frontendMacros)
    {
        const auto macros = preset.getChildWithName ("macro_controls");

        // The values are set with notification after modules, controls and automation have been
        // restored. Children beyond numMacros are ignored, and one without a value counts as 0.
        for (int i = 0; i < juce::jmin (macros.getNumChildren(), MacroControlBroadcaster::numMacros); ++i)
            macroChain->setMacroControl (i, (float) (double) macros.getChild (i).getProperty ("value", 0.0), juce::sendNotification);
    }

    const auto file = getCurrentlyLoadedFile();
    callListeners ([file] (Listener& l) { l.onPresetLoaded (file); });

    sm.preloadEverything();
    sm.setUserPresetRestoring (false);
    return SafeFunctionCall::OK;
}

void MainController::UserPresetHandler::callListeners (std::function<void (Listener&)> f)
{
    // The call may be queued and run after this function has returned, so f is captured by value.
    // Holding listenerLock through the round makes a removeListener on another thread wait until
    // it is over. Listeners deleted in the meantime read as null and are skipped.
    mc.getLockFreeDispatcher().callOrQueue (this, [f] (Dispatchable* d) {
        auto* handler = static_cast<UserPresetHandler*> (d);
        const juce::ScopedLock sl (handler->listenerLock);

        for (auto& l : handler->listeners)
            if (auto* listener = l.get())
                f (*listener);

        return SafeFunctionCall::OK;
    });
}

void MainController::UserPresetHandler::addListener (Listener* l)
{
    const juce::ScopedLock sl (listenerLock);

    for (auto& r : listeners)
        if (r.get() == l)
            return;

    listeners.add (l);
}

void MainController::UserPresetHandler::removeListener (Listener* l)
{
    const juce::ScopedLock sl (listenerLock);

    // Going backwards keeps the indices still to be visited unchanged when an entry is removed.
    for (int i = listeners.size(); --i >= 0;)
        if (listeners.getReference (i).get() == l)
            listeners.remove (i);

    listeners.minimiseStorageOverheads();
}

bool MainController::UserPresetHandler::savePreset (const juce::String& presetName)
{
    VELMORA_ASSERT_THREAD (&mc, Message);
    // The name becomes part of a path: it must not lead out of the preset's folder.
    if (presetName.containsAnyOf ("/\\") || presetName.contains (".."))
    {
        DBG ("User preset name refused: " + presetName);
        return false;
    }

    // The handler may be destroyed within the delay; the weak reference then reads as null and
    // nothing is written.
    juce::WeakReference<Dispatchable> weakHandler (this);

    new DelayedFunctionCaller ([weakHandler, presetName]() {
        auto* handler = static_cast<UserPresetHandler*> (weakHandler.get());

        if (handler == nullptr)
            return;

        // Read when the delay ends, not when savePreset was called. With Bass/Deep.preset current,
        // the name Warm gives Bass/Warm.preset, and an empty name keeps Bass/Deep.preset.
        auto target = handler->getCurrentlyLoadedFile();

        if (presetName.isNotEmpty())
            target = target.getSiblingFile (presetName + ".preset");

        if (! isInsideFolder (target, ProductInfo::getUserPresetDirectory()))
        {
            DBG ("User preset not saved outside the user preset folder: " + target.getFullPathName());
            return;
        }

        handler->setCurrentlyLoadedFile (target);
        UserPresetHelpers::saveUserPreset (&handler->mc, target, juce::sendNotification);
    },
                               savePresetDelayMs);

    return true;
}

void MainController::UserPresetHandler::sendRebuildMessage()
{
    callListeners ([] (Listener& l) { l.onPresetListChanged(); });
}

} // namespace tovel
