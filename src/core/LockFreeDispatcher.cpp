/*
 * Runs jobs on the message thread, either directly inside callOrQueue or from a queue that the
 * timer drains. Job::run reduces each outcome to a status, which decides whether callOrQueue
 * queues the job and whether timerCallback goes on to the next one. The preset load listeners are
 * a separate list.
 */
#include "LockFreeDispatcher.h"

#include "KillStateHandler.h"

namespace tovel
{

int MainController::LockFreeDispatcher::Job::run()
{
    if (status == cancelled)
        return cancelled;

    auto* target = object.get();

    // A job without a target counts as done, so it is neither called nor queued again.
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
    // The timer stops first so that no tick starts while the queue is being cleared.
    stopTimer();
    clearQueueWithoutCalling();
}

bool MainController::LockFreeDispatcher::shouldHoldJobsBack() const noexcept
{
    const auto& ksh = mc.getKillStateHandler();
    return ksh.isAudioRunning() && ! ksh.isRunningUnsuspended();
}

bool MainController::LockFreeDispatcher::callOrQueue (Dispatchable* object, const Function& f)
{
    if (shouldHoldJobsBack())
    {
        queue.push (Job (object, f));
        return false;
    }

    const juce::ScopedValueSetter<bool> svs (dispatching, true);

    // The first test keeps getInstance from creating a message manager when none exists.
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr
        && juce::MessageManager::getInstance()->isThisTheMessageThread())
    {
        Job job (object, f);

        if (job.run() == Job::done)
            return true;

        // Not done (or aborted): the timer calls it again.
        job.status = Job::created;
        queue.push (std::move (job));
        return false;
    }

    queue.push (Job (object, f));
    return false;
}

void MainController::LockFreeDispatcher::clearQueueWithoutCalling()
{
    // Cancelled is set before the job is dropped, and run returns early on it, so the function is
    // not called.
    queue.drain ([] (Job& j) {
        j.status = Job::cancelled;
        return ThreadTokenQueue<Job>::Step::Continue;
    });
}

void MainController::LockFreeDispatcher::timerCallback()
{
    if (shouldHoldJobsBack())
        return;

    const juce::ScopedValueSetter<bool> svs (dispatching, true);

    // Every job taken out is consumed whatever its result; status 2 (aborted) ends this tick and
    // leaves the later jobs for the next one.
    queue.drain ([] (Job& j) {
        return j.run() == Job::aborted ? ThreadTokenQueue<Job>::Step::Stop
                                       : ThreadTokenQueue<Job>::Step::Continue;
    });
}

void MainController::LockFreeDispatcher::addPresetLoadListener (PresetLoadListener* l)
{
    // Adding a listener twice keeps one entry.
    for (const auto& r : presetLoadListeners)
        if (r.get() == l)
            return;

    presetLoadListeners.add (l);
}

void MainController::LockFreeDispatcher::removePresetLoadListener (PresetLoadListener* l)
{
    // Counts down so that a removal shifts only entries already visited.
    for (int i = presetLoadListeners.size(); --i >= 0;)
        if (presetLoadListeners.getReference (i).get() == l)
            presetLoadListeners.remove (i);
}

} // namespace tovel
