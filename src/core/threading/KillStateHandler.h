#pragma once

#include "core/EngineCapacities.h"
#include "core/controller/MainController.h"
#include "core/threading/SafeFunctionCall.h"

#include <atomic>
#include <optional>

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

    /** [message thread] Remembers the calling thread as the message thread (the controller's
        construction on it and its timer do), so the audio road tells it apart without the
        toolkit's test, which takes a lock. */
    void rememberMessageThread() noexcept { messageThreadId.store (juce::Thread::getCurrentThreadId()); }

    /** [any thread, wait-free] Whether the calling thread is the message thread, as far as it is
        known: true or false once the message thread was remembered, empty before. */
    std::optional<bool> isKnownMessageThread() const noexcept
    {
        const auto known = messageThreadId.load();
        return known != nullptr ? std::optional<bool> (known == juce::Thread::getCurrentThreadId()) : std::nullopt;
    }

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

    /** Stores the kill state (the audio thread's state step and the plug-in processor's
        destructor write it; tests drive it directly). */
    void setCurrentState (State newState) noexcept { state.store (newState); }

    /** True once the first engine block ran and until the engine shut down. */
    bool isAudioRunning() const noexcept;

    /** True while the engine renders and no work waits for a quiet engine (states up to 3). */
    bool isRunningUnsuspended() const noexcept;

    /** [audio thread] The per-block state step: decides whether this block renders, moving
        between running, fading out and suspended as tickets come and go. Only try-locks. */
    bool handleKillState();

    /** [audio thread] The final shut-down step (from state 6): resets every voice under the
        audio lock and enters state 7. The host's message loop is left alone. */
    void quit();

    //==============================================================================
    /** [any thread] Takes a ticket (never 0): the engine fades out and stays silent while any
        is out. Takes the ticket lock. */
    uint16_t requestNewTicket();

    /** [any thread] Returns a ticket; false when it was not counted. Takes the ticket lock. */
    bool invalidateTicket (uint16_t ticket);

    /** The number of counted tickets. */
    int getNumTickets() const;

    /** [loading or scripting thread] Waits (20 ms steps) until the engine is suspended, at most
        the timeout (1000 ms when null); on success the timeout becomes the time waited. Any other
        thread returns false at once. */
    bool waitUntilSuspended (int* timeoutMs = nullptr);

    /** [any thread] Runs f on the target thread once the engine is quiet: at once (true) when the
        engine does not run, or when the caller is the target and the engine is quiet (waiting for
        it when the caller is the loading or scripting thread); otherwise hands it over (false). */
    bool deferToThread (Processor* p, const SafeFunctionCall::Function& f, TargetThread target);

    //==============================================================================
    /** While the host restores the plug-in state every engine block returns at once. */
    void setStateRestoring (bool isRestoring) noexcept { stateRestoring.store (isRestoring); }
    bool isStateRestoring() const noexcept { return stateRestoring.load(); }

    /** The audio-thread guard: on while a rendered tree and an audio thread exist. */
    bool isAudioThreadGuardActive() const;
    void setGuardEnabled (bool shouldBeEnabled) noexcept { guardEnabled.store (shouldBeEnabled); }

    /** The warning for an illegal call on the audio thread (empty while the guard is off). */
    juce::String warnIllegalCall (int operation) const;

    /** "Processor insertion" (7) … "Script compilation" (13); empty for other values. */
    static juce::String getOperationName (int operation);

private:
    MainController& mc;
    std::atomic<TargetThread> lockOwners[(int) LockHelpers::Type::numLockTypes];
    std::atomic<juce::Thread::ThreadID> sampleLoadingThreadId { nullptr }, scriptingThreadId { nullptr }, messageThreadId { nullptr };
    std::atomic<juce::Thread::ThreadID> audioThreads[maxAudioThreads] {};
    std::atomic<int> numAudioThreads { 0 };
    std::atomic<bool> initialised { false };
    std::atomic<State> state { State::NotInitialised };
    std::atomic<bool> stateRestoring { false }, guardEnabled { true };

    static constexpr int maxTickets = EngineCapacities::maxSuspendTickets;
    juce::CriticalSection ticketLock;
    uint16_t tickets[maxTickets] {};
    int numTickets = 0;
    uint16_t ticketCounter = 0;

    JUCE_DECLARE_NON_COPYABLE (KillStateHandler)
};

} // namespace tovel
