#include "core/threading/LockFreeDispatcher.h"

#include "core/diagnostics/DebugLogger.h"
#include "core/threading/KillStateHandler.h"

namespace tovel
{

int MainController::LockFreeDispatcher::Job::run()
{
    if (status == cancelled)
        return cancelled;

    auto* target = object.get();

    if (target == nullptr)
        return status = done;

    try
    {
        status = (int) function (target);
    }
    catch (const AbortSignal&)
    {
        status = aborted;
    }

    return status;
}

MainController::LockFreeDispatcher::LockFreeDispatcher (MainController& m) : mc (m)
{
    startTimer (tickIntervalMs);
}

MainController::LockFreeDispatcher::~LockFreeDispatcher()
{
    stopTimer();

    // Too late to run anything: what the jobs reach may be gone (the engine ran its deletions).
    queue.clearWithoutCalling();
}

bool MainController::LockFreeDispatcher::shouldHoldJobsBack() const noexcept
{
    const auto& ksh = mc.getKillStateHandler();
    return ksh.isAudioRunning() && ! ksh.isRunningUnsuspended();
}

bool MainController::LockFreeDispatcher::callOrQueue (Dispatchable* object, const Function& f, Kind kind)
{
    if (shouldHoldJobsBack())
    {
        queue.push (Job (object, f, kind));
        return false;
    }

    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr && juce::MessageManager::getInstance()->isThisTheMessageThread())
    {
        // Only the message thread marks the dispatch: a post from another thread must not
        // touch the flag that the message thread's tick sets at the same time.
        const juce::ScopedValueSetter<bool> svs (dispatching, true);
        Job job (object, f, kind);
        const int status = job.run();

        if (status == Job::done)
            return true;

        // An aborted job is dropped here as in the timer's drain; an unfinished one runs again.
        if (status != Job::aborted)
            retryOrDrop (std::move (job));

        return false;
    }

    queue.push (Job (object, f, kind));
    return false;
}

void MainController::LockFreeDispatcher::clearQueue()
{
    const juce::ScopedValueSetter<bool> svs (dispatching, true);

    queue.drain ([] (Job& j) {
        if (j.kind == Kind::deletion)
            j.run();

        return ThreadTokenQueue<Job>::Step::Continue;
    });
}

void MainController::LockFreeDispatcher::timerCallback()
{
    if (shouldHoldJobsBack())
        return;

    const juce::ScopedValueSetter<bool> svs (dispatching, true);

    // Jobs that ask to run again are collected and queued after the drain, so this tick does not
    // meet them again. An aborted job ends the drain and is dropped, leaving the later jobs
    // queued in their order.
    juce::Array<Job> retry;

    queue.drain ([&retry] (Job& j) {
        const auto status = j.run();

        if (status == Job::aborted)
            return ThreadTokenQueue<Job>::Step::Stop;

        if (status != Job::done && status != Job::cancelled)
            retry.add (std::move (j));

        return ThreadTokenQueue<Job>::Step::Continue;
    });

    for (auto& j : retry)
        retryOrDrop (std::move (j));
}

void MainController::LockFreeDispatcher::retryOrDrop (Job&& job)
{
    if (++job.numRetries > maxRetries)
    {
        mc.getDebugLogger().logMessage ("Dispatcher: dropped a job that still asked to run again after " + juce::String (maxRetries) + " retries (last status " + juce::String (job.status) + ")");
        return;
    }

    job.status = Job::created;
    queue.push (std::move (job));
}

void MainController::LockFreeDispatcher::addPresetLoadListener (PresetLoadListener* l)
{
    for (const auto& r : presetLoadListeners)
        if (r.get() == l)
            return;

    presetLoadListeners.add (l);
}

void MainController::LockFreeDispatcher::removePresetLoadListener (PresetLoadListener* l)
{
    for (int i = presetLoadListeners.size(); --i >= 0;)
        if (presetLoadListeners.getReference (i).get() == l)
            presetLoadListeners.remove (i);
}

} // namespace tovel
