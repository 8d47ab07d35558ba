#pragma once

#include "MainController.h"
#include "SafeFunctionCall.h"

#include <atomic>

namespace tovel
{

/** Knows which thread is which and lets threads that need a quiet engine hand work over.

    Thread kinds: 0 the message thread and every thread not listed, 1 the sample-loading thread,
    2 an audio thread (every thread that ran an engine block), 3 the scripting thread.
*/
class MainController::KillStateHandler
{
public:
    enum class TargetThread
    {
        MessageThread = 0,
        SampleLoadingThread = 1,
        AudioThread = 2,
        ScriptingThread = 3,
        numTargetThreads
    };

    /** The engine's kill states; the numeric order matters (up to 3 counts as running). */
    enum class State
    {
        NotInitialised = 0,
        Running = 1,
        FadingOut = 2,
        Suspended = 4,
        ShuttingDown = 6,
        ShutDown = 7
    };

    /** The lock-owner value of a lock nobody holds. */
    static constexpr TargetThread noOwner = (TargetThread) 6;

    static constexpr int maxAudioThreads = 16;

    explicit KillStateHandler (MainController& mc);
    ~KillStateHandler();

    /** [any thread] The calling thread's kind. */
    TargetThread identifyCallingThread() const noexcept;

    /** [audio thread] Adds the calling thread to the audio-thread list unless it is there. */
    void addCurrentThreadAsAudioThread() noexcept;

    /** Records the two engine threads' ids (captured when they start). */
    void setSampleLoadingThreadId (juce::Thread::ThreadID id) noexcept { sampleLoadingThreadId.store (id); }
    void setScriptingThreadId (juce::Thread::ThreadID id) noexcept { scriptingThreadId.store (id); }

    /** [any thread] True when the calling thread holds the lock of that type. */
    bool currentThreadHoldsLock (LockHelpers::Type type) const noexcept;

    /** The kind of thread holding the typed lock (noOwner when free); for diagnostics. */
    TargetThread getLockOwner (LockHelpers::Type type) const noexcept;
    void setLockOwner (LockHelpers::Type type, TargetThread kind) noexcept;

    /** [any thread, wait-free] The current kill state. */
    State getCurrentState() const noexcept { return state.load(); }

    /** [audio thread] Stores the kill state. Stand-in for the per-block state step, which
        arrives with the kill-state machine; tests drive it directly. */
    void setCurrentState (State newState) noexcept { state.store (newState); }

    /** True once the first engine block ran and until the engine shut down. */
    bool isAudioRunning() const noexcept;

    /** True while the engine renders and no work waits for a quiet engine. */
    bool isRunningUnsuspended() const noexcept;

    /** [any thread] Runs f on the target thread once the engine is quiet: at once (true) when
        the engine does not run yet, or when the caller is the target and the engine is quiet;
        otherwise hands it over (false). */
    bool deferToThread (Processor* p, const SafeFunctionCall::Function& f, TargetThread target);

private:
    MainController& mc;
    std::atomic<TargetThread> lockOwners[(int) LockHelpers::Type::numLockTypes];
    std::atomic<juce::Thread::ThreadID> sampleLoadingThreadId { nullptr }, scriptingThreadId { nullptr };
    std::atomic<juce::Thread::ThreadID> audioThreads[maxAudioThreads] {};
    std::atomic<int> numAudioThreads { 0 };
    std::atomic<bool> initialised { false };
    std::atomic<State> state { State::NotInitialised };

    JUCE_DECLARE_NON_COPYABLE (KillStateHandler)
};

} // namespace tovel
