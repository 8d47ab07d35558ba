#include "core/controller/UserPresetHandler.h"

#include "core/controller/ProductInfo.h"
#include "core/controller/SampleManager.h"
#include "core/controller/UserPresetHelpers.h"
#include "core/processors/ProcessorIterator.h"
#include "core/threading/KillStateHandler.h"
#include "core/threading/LockFreeDispatcher.h"
#include "tools/DelayedFunctionCaller.h"
#include "tools/FileTools.h"

namespace tovel
{

void MainController::UserPresetHandler::loadUserPreset (const juce::ValueTree& presetTree, const juce::File& file)
{
    {
        const juce::ScopedLock sl (pendingLock);
        pendingPreset = presetTree.createCopy();
    }

    if (file != juce::File())
        currentlyLoadedFile = file;

    mc.getKillStateHandler().deferToThread (
        mc.getMainSynthChainProcessor(), [this] (Processor*) { return loadUserPresetInternal(); },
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

    // Module states travel with presets of an instrument that has an interface script.
    if (mc.findInterfaceScriptProcessor() != nullptr)
        UserPresetHelpers::restoreModuleStates (&mc, preset);

    if (auto* automationService = mc.getMidiAutomationService())
    {
        const auto automation = preset.getChildWithName ("MidiAutomation");

        if (automation.isValid())
            automationService->restoreFromValueTree (automation);

        const auto mpe = preset.getChildWithName ("MPEData");

        if (mpe.isValid())
            automationService->restoreMPEData (mpe);
        else
            automationService->resetMPEData();
    }

    const auto file = currentlyLoadedFile;

    mc.getLockFreeDispatcher().callOrQueue (this, [file] (Dispatchable* d) {
        auto* handler = static_cast<UserPresetHandler*> (d);
        const juce::ScopedLock sl (handler->listenerLock);

        for (auto& l : handler->listeners)
            if (auto* listener = l.get())
                listener->presetChanged (file);

        return SafeFunctionCall::OK;
    });

    sm.preloadEverything();
    sm.setUserPresetRestoring (false);
    return SafeFunctionCall::OK;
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

    for (int i = listeners.size(); --i >= 0;)
        if (listeners.getReference (i).get() == l)
            listeners.remove (i);
}

bool MainController::UserPresetHandler::savePreset (const juce::String& presetName)
{
    // The name becomes part of a path: it must not lead out of the preset's folder.
    if (presetName.containsAnyOf ("/\\") || presetName.contains (".."))
    {
        DBG ("User preset name refused: " + presetName);
        return false;
    }

    juce::WeakReference<Dispatchable> weakHandler (this);

    new DelayedFunctionCaller ([weakHandler, presetName]() {
        auto* handler = static_cast<UserPresetHandler*> (weakHandler.get());

        if (handler == nullptr)
            return;

        auto target = handler->currentlyLoadedFile;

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
    mc.getLockFreeDispatcher().callOrQueue (this, [] (Dispatchable* d) {
        auto* handler = static_cast<UserPresetHandler*> (d);
        const juce::ScopedLock sl (handler->listenerLock);

        for (auto& l : handler->listeners)
            if (auto* listener = l.get())
                listener->presetListUpdated();

        return SafeFunctionCall::OK;
    });
}

} // namespace tovel
