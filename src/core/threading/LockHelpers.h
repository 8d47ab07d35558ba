#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <optional>

namespace tovel
{

class MainController;

/** The engine's typed locks: one lock order for the whole engine.

    Types, in ascending order: 0 message thread (a check only, never a mutex), 1 script lock,
    2 sample lock, 3 iterator lock, 4 audio lock. A thread may take a type while it holds only
    lower types (and never the iterator lock while it holds the sample lock); re-entering a type
    the same thread holds is free. A request that breaks the order is refused — the guarded scope
    runs without the lock — and reported (an assertion in debug builds, a counted and logged
    warning otherwise), so an order mistake can never dead-lock the engine.
*/
struct LockHelpers
{
    enum class Type
    {
        MessageThread = 0,
        ScriptLock,
        SampleLock,
        IteratorLock,
        AudioLock,
        numLockTypes
    };

    /** A recursive mutex that knows which thread holds it, so re-entrance and the order check
        are decided per thread (two host threads never count as one holder). */
    class EngineMutex
    {
    public:
        EngineMutex() = default;

        /** [any thread] Waits while another thread holds it. */
        void enter() const noexcept;

        /** [any thread, wait-free] Takes it only when free or already held by this thread. */
        bool tryEnter() const noexcept;

        void exit() const noexcept;

        /** [any thread] True when the calling thread holds it (at any depth). */
        bool isHeldByCurrentThread() const noexcept;

        /** True when some thread holds it. */
        bool isLocked() const noexcept { return owner.load() != nullptr; }

        using ScopedLockType = juce::GenericScopedLock<EngineMutex>;
        using ScopedTryLockType = juce::GenericScopedTryLock<EngineMutex>;
        using ScopedUnlockType = juce::GenericScopedUnlock<EngineMutex>;

    private:
        juce::CriticalSection mutex;
        mutable std::atomic<juce::Thread::ThreadID> owner { nullptr };
        mutable int depth = 0; // only touched by the holding thread

        JUCE_DECLARE_NON_COPYABLE (EngineMutex)
    };

    /** The refusal of an out-of-order request. It never leaves ScopedEngineLock. */
    struct BadLockException
    {
        Type type;
    };

    /** Takes a typed engine lock for its scope (or nothing, see the struct's description). */
    class ScopedEngineLock
    {
    public:
        /** [any thread] Takes a lock; may wait for another thread. */
        ScopedEngineLock (MainController* mc, Type type);
        ~ScopedEngineLock();

        /** True when this guard took the mutex. */
        bool holdsLock() const noexcept { return holds; }

    private:
        void check() const;

        MainController* mc;
        Type type;
        bool holds = false;
        const EngineMutex* mutex = nullptr;

        JUCE_DECLARE_NON_COPYABLE (ScopedEngineLock)
    };

    /** The iterator lock, then the audio lock, for a change of a module tree's structure; taken
        only when asked to (the structure is on air), otherwise nothing is locked. */
    class ScopedStructureLock
    {
    public:
        /** [non-audio thread] May wait for the audio thread's current block. */
        ScopedStructureLock (MainController* mc, bool shouldLock)
        {
            if (shouldLock)
            {
                iteratorLock.emplace (mc, Type::IteratorLock);
                audioLock.emplace (mc, Type::AudioLock);
            }
        }

    private:
        std::optional<ScopedEngineLock> iteratorLock, audioLock;

        JUCE_DECLARE_NON_COPYABLE (ScopedStructureLock)
    };

    /** [any thread] True when the calling thread holds the lock of that type. */
    static bool isLockedBySameThread (const MainController* mc, Type type) noexcept;

    /** The process-wide spare mutex for types outside the table. */
    static const EngineMutex& getSpareMutex();

    /** How many out-of-order requests were refused in this process (for diagnostics and tests). */
    static int getNumRefusedRequests() noexcept;

    /** The type's name for messages ("audio lock", ...). */
    static const char* getTypeName (Type type) noexcept;
};

} // namespace tovel
