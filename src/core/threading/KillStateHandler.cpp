/*
 * Decides for each audio block whether the engine renders, and lets other threads bring it to
 * silence by holding tickets. A ticket moves the state from Running through FadingOut to Suspended
 * as the voices die out; once no ticket is counted, the next block that gets both the ticket lock
 * and the audio lock resets the voices and runs again. deferToThread() builds on this: it calls
 * the work directly, waits for silence under a ticket, or queues the work for the target thread.
 * The thread ids recorded here decide which of these paths a caller gets.
 */
#include "core/threading/KillStateHandler.h"

#include "core/controller/SampleManager.h"
#include "core/synths/ModulatorSynth.h"
#include "core/synths/ModulatorSynthChain.h"
#include "core/threading/LockFreeDispatcher.h"
#include "core/threading/SuspendHelpers.h"

namespace tovel
{

MainController::KillStateHandler::KillStateHandler (MainController& m) : mc (m)
{
    // The free marker has to be stored explicitly, because a zero entry would name the message
    // thread as the owner.
    for (auto& owner : lockOwners)
        owner.store (noOwner);

    if (juce::MessageManager::existsAndIsCurrentThread())
        rememberMessageThread();
}

MainController::KillStateHandler::~KillStateHandler() = default;

MainController::KillStateHandler::TargetThread MainController::KillStateHandler::identifyCallingThread() const noexcept
{
    const auto current = juce::Thread::getCurrentThreadId();
    // A registration raises the count before it checks the limit, so the count can briefly exceed
    // the array and is clamped before it is used as a bound.
    const int n = juce::jmin (numAudioThreads.load(), maxAudioThreads);

    for (int i = 0; i < n; ++i)
        if (audioThreads[i].load() == current)
            return TargetThread::AudioThread;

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

    // With all 16 slots taken, a further thread draws slot 16, is not recorded, and the count is
    // set back to 16.
    if (slot < maxAudioThreads)
        audioThreads[slot].store (current);
    else
        numAudioThreads.store (maxAudioThreads);
}

bool MainController::KillStateHandler::currentThreadHoldsLock (LockHelpers::Type type) const noexcept
{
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
    return initialised.load() && state.load() != State::ShutDown;
}

bool MainController::KillStateHandler::isRunningUnsuspended() const noexcept
{
    // The limit 3 lies between FadingOut (2) and Suspended (4), so a fading engine still counts as
    // running and waiters keep waiting for its voices.
    return isAudioRunning() && (int) state.load() <= 3;
}

//==============================================================================
bool MainController::KillStateHandler::handleKillState()
{
    if (! initialised.load())
    {
        // Only NotInitialised is replaced, so a state stored earlier through setCurrentState()
        // survives the first block. The flag follows last, so isAudioRunning() does not turn true
        // before this step is done.
        auto expected = State::NotInitialised;
        state.compare_exchange_strong (expected, State::Running);
        initialised.store (true);
    }

    // The audio thread never waits for the ticket lock: a busy lock counts as pending work.
    const bool gotLock = ticketLock.tryEnter();
    // The count is read only when the lock was taken; the short circuit protects it.
    const bool noWorkPending = gotLock && numTickets == 0;

    auto* master = mc.getMainSynthChain();
    auto* synth = static_cast<ModulatorSynth*> (master);

    auto hasActiveVoices = [synth] { return synth != nullptr && synth->hasActiveVoices(); };

    bool render = false;

    switch (state.load())
    {
        case State::Running:
            if (noWorkPending)
            {
                render = true;
                break;
            }

            state.store (State::FadingOut);

            if (synth != nullptr)
                synth->killAllVoices();

            // The same block goes on to check the voices: with none active the engine is suspended
            // at once, otherwise this block already renders the fade.
            [[fallthrough]];

        // Tickets are not looked at here. A fade that has begun ends in Suspended even if its
        // ticket comes back meanwhile, and the way back to Running leads through the voice reset
        // there.
        case State::FadingOut:
            if (hasActiveVoices())
                render = true;
            else
                state.store (State::Suspended);

            break;

        case State::Suspended:
            if (noWorkPending)
            {
                // The voices are reset under the audio lock, which this thread only tries: while
                // another thread holds it the engine stays quiet and the next block tries again.
                const LockHelpers::EngineMutex::ScopedTryLockType audioLock (mc.audioLock);

                if (! audioLock.isLocked())
                    break;

                if (synth != nullptr)
                    synth->resetAllVoices();

                // Running is stored after the reset and with the audio lock still held, so no
                // block renders voices left over from before the suspension.
                state.store (State::Running);
                render = true;
            }

            break;

        case State::ShuttingDown:
            // Shutting down ignores tickets: blocks render until the last voice is silent, then
            // quit() moves on to ShutDown.
            if (hasActiveVoices())
                render = true;
            else
                quit();

            break;

        default:
            break;
    }

    // When the lock was taken it is kept until here, so no ticket can be taken or returned between
    // reading the count and storing the new state.
    if (gotLock)
        ticketLock.exit();

    return render;
}

void MainController::KillStateHandler::quit()
{
    {
        // The voices are reset before ShutDown is stored, because from then on isAudioRunning() is
        // false and deferToThread() calls its work on whichever thread asks.
        LockHelpers::ScopedEngineLock sl (&mc, LockHelpers::Type::AudioLock);

        if (auto* master = mc.getMainSynthChain())
            static_cast<ModulatorSynth*> (master)->resetAllVoices();
    }

    // The message loop is shared by every plug-in instance of the host: it is not ours to end.
    state.store (State::ShutDown);
}

//==============================================================================
uint16_t MainController::KillStateHandler::requestNewTicket()
{
    const juce::ScopedLock sl (ticketLock);

    // After 65535 the counter wraps to 0, which is skipped, so the next ticket is 1.
    if (++ticketCounter == 0)
        ++ticketCounter;

    // With 4095 tickets out, further tickets land in the last slot without being counted.
    tickets[numTickets] = ticketCounter;
    numTickets = juce::jmin (maxTickets - 1, numTickets + 1);
    return ticketCounter;
}

bool MainController::KillStateHandler::invalidateTicket (uint16_t ticket)
{
    const juce::ScopedLock sl (ticketLock);

    for (int i = 0; i < numTickets; ++i)
    {
        if (tickets[i] == ticket)
        {
            // The last ticket fills the gap, as the order has no meaning: returning 5 from {5, 6,
            // 7} leaves {7, 6} and a count of 2.
            --numTickets;
            tickets[i] = tickets[numTickets];
            tickets[numTickets] = 0;
            return true;
        }
    }

    return false;
}

int MainController::KillStateHandler::getNumTickets() const
{
    const juce::ScopedLock sl (ticketLock);
    return numTickets;
}

bool MainController::KillStateHandler::waitUntilSuspended (int* timeoutMs)
{
    const auto kind = identifyCallingThread();

    // Suspended is reached by the audio thread's own block step, so an audio thread sleeping here
    // would hold up the very change it waits for.
    if (kind != TargetThread::SampleLoadingThread && kind != TargetThread::ScriptingThread)
        return false;

    if (state.load() == State::Suspended)
    {
        if (timeoutMs != nullptr)
            *timeoutMs = 0;

        return true;
    }

    constexpr int stepMs = 20;
    // The division rounds down: the default gives 50 rounds, a timeout of 50 ms gives 2 rounds (40
    // ms), and one below 20 ms does not sleep at all.
    const int rounds = (timeoutMs != nullptr ? *timeoutMs : 1000) / stepMs;
    int slept = 0;

    while (isRunningUnsuspended() && slept < rounds)
    {
        juce::Thread::sleep (stepMs);
        ++slept;
    }

    // The state is read again because the last sleep may have brought the change. A shut-down
    // engine also counts as success here; on failure the caller's timeout keeps its value.
    if (isRunningUnsuspended())
        return false;

    if (timeoutMs != nullptr)
        *timeoutMs = slept * stepMs;

    return true;
}

bool MainController::KillStateHandler::deferToThread (Processor* p, const SafeFunctionCall::Function& f, TargetThread target)
{
    // Without a running engine there is nothing to wait for, so f runs on the calling thread even
    // when that is not the target.
    if (! isAudioRunning())
    {
        f (p);
        return true;
    }

    const auto kind = identifyCallingThread();

    if (! isRunningUnsuspended() && kind == target)
    {
        f (p);
        return true;
    }

    if (isRunningUnsuspended() && kind == target && (kind == TargetThread::SampleLoadingThread || kind == TargetThread::ScriptingThread))
    {
        // The ticket starts the fade-out and stays out during both the wait and the call, so the
        // engine cannot resume while f is working.
        SuspendHelpers::ScopedTicket ticket (&mc);

        if (waitUntilSuspended())
        {
            f (p);
            return true;
        }

        // The engine did not go quiet in time (the host may have stopped calling us): queue the
        // work on the target thread instead of dropping it.
    }

    switch (target)
    {
        case TargetThread::SampleLoadingThread:
            mc.getSampleManager().addDeferredFunction (p, f);
            break;

        case TargetThread::ScriptingThread:
            if (auto* scripting = mc.getScriptingService())
                scripting->deferToScriptingThread (p, f);
            else
                jassertfalse; // no scripting layer installed: nothing runs scripting work

            break;

        case TargetThread::MessageThread:
        {
            // The call is captured by value because the dispatcher may run it on a later tick,
            // when the references passed to this method are no longer valid.
            SafeFunctionCall call (p, f);
            mc.getLockFreeDispatcher().callOrQueue (p, [call] (Dispatchable*) { return call.call(); });
            break;
        }

        default:
            jassertfalse; // the audio thread is no target for deferred work
            break;
    }

    return false;
}

//==============================================================================
bool MainController::KillStateHandler::isAudioThreadGuardActive() const
{
    auto* master = const_cast<MainController&> (mc).getMainSynthChainProcessor();
    return master != nullptr && master->isLive() && numAudioThreads.load() > 0;
}

juce::String MainController::KillStateHandler::warnIllegalCall (int operation) const
{
    if (! guardEnabled.load())
        return {};

    return "Illegal call in audio thread detected: \n" + getOperationName (operation);
}

juce::String MainController::KillStateHandler::getOperationName (int operation)
{
    switch (operation)
    {
        case 7: return "Processor insertion";
        case 8: return "Processor destructor";
        case 9: return "ValueTree operation";
        case 10: return "Sample creation";
        case 11: return "Sample deletion";
        case 12: return "Iterator creation";
        case 13: return "Script compilation";
        default: return {};
    }
}

} // namespace tovel
