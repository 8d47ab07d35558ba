/*
 * Restores user presets in two stages and keeps the listener list. A load request stores a copy of
 * the tree and defers a job to the sample loading thread. The job copies the tree again, restores
 * modules, MIDI automation and MPE data in that order, queues the listener notification and then
 * preloads samples.
 */
#include "UserPresetHandler.h"

#include "KillStateHandler.h"
#include "LockFreeDispatcher.h"
#include "ProcessorIterator.h"
#include "SampleManager.h"
#include "UserPresetHelpers.h"
#include "resources/MidiControllerAutomationHandler.h"
#include "scripting/processors/JavascriptMidiProcessor.h"

namespace tovel
{

void MainController::UserPresetHandler::loadUserPreset (const juce::ValueTree& presetTree, const juce::File& file)
{
    {
        // The lock covers only the copy. The job reads whatever is pending when it runs, so a
        // second request made before then replaces the first tree.
        const juce::ScopedLock sl (pendingLock);
        pendingPreset = presetTree.createCopy();
    }

    // Without a file argument the previously loaded file stays current.
    if (file != juce::File())
        currentlyLoadedFile = file;

    mc.getKillStateHandler().deferToThread (mc.getMainSynthChainProcessor(), [this] (Processor*) { return loadUserPresetInternal(); },
                                            KillStateHandler::TargetThread::SampleLoadingThread);
}

SafeFunctionCall::Status MainController::UserPresetHandler::loadUserPresetInternal()
{
    juce::ValueTree preset;

    {
        const juce::ScopedLock sl (pendingLock);
        preset = pendingPreset.createCopy();
    }

    auto& sm = mc.getSampleManager();
    sm.setUserPresetRestoring (true);

    bool moduleStatesRestored = false;
    ProcessorIterator<JavascriptMidiProcessor> iter (mc.getMainSynthChainProcessor());

    while (auto* jmp = iter.getNext())
    {
        if (! jmp->isFront())
            continue;

        // The first front script processor triggers the one restore of all modules: three front
        // processors still give one restore, and none gives no module restore.
        if (! moduleStatesRestored)
        {
            UserPresetHelpers::restoreModuleStates (&mc, preset);
            moduleStatesRestored = true;
        }
    }

    const auto automation = preset.getChildWithName ("MidiAutomation");

    if (automation.isValid())
        mc.getMidiControlAutomationHandler().restoreFromValueTree (automation);

    const auto mpe = preset.getChildWithName ("MPEData");
    auto& mpeData = mc.getMidiControlAutomationHandler().getMPEData();

    // A preset without MPE data resets it, whereas missing automation data above leaves the
    // current automation untouched.
    if (mpe.isValid())
        mpeData.restoreFromValueTree (mpe);
    else
        mpeData.reset();

    // Captured by value, so the notification reports this file even if another becomes current
    // before it runs.
    const auto file = currentlyLoadedFile;

    mc.getLockFreeDispatcher().callOrQueue (this, [file] (Dispatchable* d) {
        auto* handler = static_cast<UserPresetHandler*> (d);

        for (auto& l : handler->listeners)
            if (auto* listener = l.get())
                listener->presetChanged (file);

        return SafeFunctionCall::OK;
    });

    sm.preloadEverything();
    // Cleared only after preloading, so the flag spans the whole restore.
    sm.setUserPresetRestoring (false);
    return SafeFunctionCall::OK;
}

void MainController::UserPresetHandler::addListener (Listener* l)
{
    for (auto& r : listeners)
        if (r.get() == l)
            return;

    listeners.add (l);
}

void MainController::UserPresetHandler::removeListener (Listener* l)
{
    // Runs backwards because removal shifts later entries down.
    for (int i = listeners.size(); --i >= 0;)
        if (listeners.getReference (i).get() == l)
            listeners.remove (i);
}

} // namespace tovel
