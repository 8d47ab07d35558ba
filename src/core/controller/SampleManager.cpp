#include "core/controller/SampleManager.h"

#include "core/processors/Processor.h"
#include "core/processors/ProcessorIterator.h"
#include "core/processors/StreamingProcessor.h"
#include "core/synths/ModulatorSynth.h"
#include "core/threading/KillStateHandler.h"
#include "core/threading/ThreadAssert.h"

namespace tovel
{

MainController::SampleManager::PreloadListener::~PreloadListener()
{
    if (manager != nullptr)
        manager->removePreloadListener (this);

    masterReference.clear();
}

//==============================================================================
SampleThreadPool::Job::JobStatus MainController::SampleManager::PreloadJob::execute()
{
    VELMORA_ASSERT_THREAD (&sm.mc, Loading);

    // A run queued again for work that came as the last run ended: that run may have reported
    // the preload as over meanwhile.
    bool expected = false;

    if (sm.numPendingFunctions.load() > 0 && sm.preloading.compare_exchange_strong (expected, true))
        sm.preloadListenerUpdater.changed.store (1);

    while (sm.numPendingFunctions.load() > 0 && ! shouldStop())
    {
        bool tookOne = false, leaveEarly = false;

        // One element per pass, so the stop request is checked between them.
        sm.deferredFunctions.drain ([&] (DeferredElement& e) {
            tookOne = true;

            sm.setCurrentPreloadMessage ("Kill voices...");
            sm.mc.getKillStateHandler().waitUntilSuspended (nullptr);
            sm.setCurrentPreloadMessage ({});

            auto* p = e.item.processor.get();
            const auto status = e.item.call();

            {
                const juce::ScopedLock sl (sm.pendingLock);
                sm.processorsWithPendingFunctions.removeAllInstancesOf (p);
                sm.processorsWithPendingFunctions.removeAllInstancesOf (nullptr);
            }

            leaveEarly = status == SafeFunctionCall::cancelled;
            return ThreadTokenQueue<DeferredElement>::Step::Stop; // the element (and its ticket) goes now
        });

        if (! tookOne)
            break; // counted, but its producer has not pushed it yet: come back for it

        --sm.numPendingFunctions;

        if (leaveEarly)
            break;
    }

    // Decided under the queue lock, where producers mark the preload as running: work counted
    // after this look finds the preload over and marks it again before its producer returns, so
    // waiting work never reads as a finished preload.
    const juce::ScopedLock sl (sm.samplePool.getQueueLock());

    if (sm.numPendingFunctions.load() > 0)
        return shouldStop() ? jobHasFinished : jobNeedsRunningAgain;

    sm.preloadProgress.store (0.0);
    sm.preloading.store (false);
    sm.preloadListenerUpdater.changed.store (1);
    sm.preloadFinishedOnce.store (true);
    ++sm.finishedPreloadRuns;
    return jobHasFinished;
}

//==============================================================================
void MainController::SampleManager::PreloadListenerUpdater::timerCallback()
{
    int expected = 1;

    if (! changed.compare_exchange_strong (expected, 0))
        return;

    juce::Array<juce::WeakReference<PreloadListener>> copy;

    {
        const juce::ScopedLock sl (sm.listenerLock);
        copy = sm.preloadListeners;
    }

    const bool isPreloading = sm.isPreloading();

    for (auto& l : copy)
        if (auto* listener = l.get())
            listener->preloadStateChanged (isPreloading);
}

//==============================================================================
MainController::SampleManager::SampleManager (MainController& m) : mc (m)
{
}

MainController::SampleManager::~SampleManager()
{
    {
        const juce::ScopedLock sl (listenerLock);

        for (auto& l : preloadListeners)
            if (auto* listener = l.get())
                listener->manager = nullptr;

        preloadListeners.clear();
    }

    preloadJob.requestStop();
    samplePool.stopThread (teardownTimeoutMs);
    samplePool.clearPendingJobs();

    // Work deferred for a processor that is being torn down has nothing left to act on: it is
    // dropped (its ticket released) without running.
    deferredFunctions.clearWithoutCalling();
    numPendingFunctions.store (0);
}

void MainController::SampleManager::cancelAllJobs()
{
    preloadJob.requestStop();
    samplePool.stopThread (5000);
    samplePool.clearPendingJobs();
}

void MainController::SampleManager::addDeferredFunction (Processor* p, const SafeFunctionCall::Function& f)
{
    DeferredElement element (SafeFunctionCall (p, f), &mc); // from now on the engine fades out

    ++numPendingFunctions;
    deferredFunctions.push (std::move (element));

    {
        const juce::ScopedLock sl (pendingLock);

        if (p != nullptr && ! processorsWithPendingFunctions.contains (p))
            processorsWithPendingFunctions.add (p);
    }

    const juce::ScopedLock sl (samplePool.getQueueLock());
    bool expected = false;

    if (preloading.compare_exchange_strong (expected, true))
        preloadListenerUpdater.changed.store (1);

    // A running job may already have found the queue empty and be about to report that it has
    // finished; it is queued once more, so this element never waits for the next one.
    if (! preloadJob.isQueued() || preloadJob.isRunning())
    {
        // Streaming jobs waiting now would read buffers the deferred work is about to change.
        samplePool.clearPendingJobs();
        preloadJob.resetStopFlag();
        samplePool.addJob (&preloadJob);
    }
}

void MainController::SampleManager::setDiskMode (int mode)
{
    const bool newHardDiskMode = mode == 1;

    if (newHardDiskMode == hardDiskMode)
        return;

    mc.allNotesOff (false);
    hardDiskMode = newHardDiskMode;

    const int multiplier = hardDiskMode ? 2 : 1;
    ProcessorIterator<StreamingProcessor> iter (mc.getMainSynthChainProcessor());

    while (auto* s = iter.getNext())
        if (s->getPreloadMultiplier() != multiplier)
            s->setPreloadMultiplier (multiplier);
}

void MainController::SampleManager::preloadEverything()
{
    bool expected = true;

    if (! preloadHeldBack.compare_exchange_strong (expected, false))
        return;

    ProcessorIterator<StreamingProcessor> iter (mc.getMainSynthChainProcessor());

    while (auto* s = iter.getNext())
        if (s->isPreloadPending())
            s->refreshPreloadSizes();
}

void MainController::SampleManager::addPreloadListener (PreloadListener* l)
{
    if (l == nullptr)
        return;

    const juce::ScopedLock sl (listenerLock);

    for (auto& r : preloadListeners)
        if (r.get() == l)
            return;

    l->manager = this;
    preloadListeners.add (l);
}

void MainController::SampleManager::removePreloadListener (PreloadListener* l)
{
    const juce::ScopedLock sl (listenerLock);

    for (int i = preloadListeners.size(); --i >= 0;)
        if (preloadListeners.getReference (i).get() == l)
            preloadListeners.remove (i);
}

int MainController::SampleManager::getNumPreloadListeners() const
{
    const juce::ScopedLock sl (listenerLock);
    return preloadListeners.size();
}

juce::String MainController::SampleManager::getPreloadMessage() const
{
    const juce::ScopedLock sl (messageLock);
    return preloadMessage;
}

void MainController::SampleManager::setCurrentPreloadMessage (const juce::String& m)
{
    const juce::ScopedLock sl (messageLock);
    preloadMessage = m;
}

} // namespace tovel
