/*
 * Sorts threads into kinds by comparing the calling thread's id with ids recorded earlier. Audio
 * threads enter a fixed list that identifyCallingThread reads without a lock, so a thread is
 * recognised only after its id is stored. Lock owners sit in a separate table of thread kinds.
 */
#include "KillStateHandler.h"

namespace tovel
{

MainController::KillStateHandler::KillStateHandler (MainController& m) : mc (m)
{
    // Needed because value 0 means the message thread, not a free lock.
    for (auto& owner : lockOwners)
        owner.store (noOwner);
}

MainController::KillStateHandler::~KillStateHandler() = default;

MainController::KillStateHandler::TargetThread MainController::KillStateHandler::identifyCallingThread() const noexcept
{
    const auto current = juce::Thread::getCurrentThreadId();
    // The count can pass the array size for a moment while a thread registers, so it is clamped
    // before it bounds the loop.
    const int n = juce::jmin (numAudioThreads.load(), maxAudioThreads);

    for (int i = 0; i < n; ++i)
        if (audioThreads[i].load() == current)
            return TargetThread::AudioThread;

    // The audio list was searched first, so a thread found there counts as audio even if its id is
    // recorded here too.
    if (current == sampleLoadingThreadId.load())
        return TargetThread::SampleLoadingThread;

    if (current == scriptingThreadId.load())
        return TargetThread::ScriptingThread;

    return TargetThread::MessageThread;
}

void MainController::KillStateHandler::addCurrentThreadAsAudioThread() noexcept
{
    const auto current = juce::Thread::getCurrentThreadId();
    const int n = juce::jmin (numAudioThreads.load(), maxAudioThreads);

    for (int i = 0; i < n; ++i)
        if (audioThreads[i].load() == current)
            return;

    // Audio threads register themselves one block at a time; a slot is claimed before it is
    // written, so two host threads never take the same one.
    const int slot = numAudioThreads.fetch_add (1);

    // With 16 threads listed, the next one claims slot 16 and raises the count to 17; it stays off
    // the list and the count returns to 16.
    if (slot < maxAudioThreads)
        audioThreads[slot].store (current);
    else
        numAudioThreads.store (maxAudioThreads);
}

bool MainController::KillStateHandler::currentThreadHoldsLock (LockHelpers::Type type) const noexcept
{
    // Asks the lock helpers rather than lockOwners, which records only a kind and cannot tell two
    // audio threads apart.
    return LockHelpers::isLockedBySameThread (&mc, type);
}

MainController::KillStateHandler::TargetThread MainController::KillStateHandler::getLockOwner (LockHelpers::Type type) const noexcept
{
    const int t = (int) type;
    return juce::isPositiveAndBelow (t, (int) LockHelpers::Type::numLockTypes) ? lockOwners[t].load() : noOwner;
}

void MainController::KillStateHandler::setLockOwner (LockHelpers::Type type, TargetThread kind) noexcept
{
    const int t = (int) type;

    if (juce::isPositiveAndBelow (t, (int) LockHelpers::Type::numLockTypes))
        lockOwners[t].store (kind);
}

bool MainController::KillStateHandler::isAudioRunning() const noexcept
{
    return initialised.load();
}

bool MainController::KillStateHandler::isRunningUnsuspended() const noexcept
{
    return isAudioRunning();
}

bool MainController::KillStateHandler::deferToThread (Processor* p, const SafeFunctionCall::Function& f, TargetThread)
{
    f (p);
    return true;
}

} // namespace tovel
