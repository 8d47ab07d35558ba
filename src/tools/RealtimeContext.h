#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

namespace tovel
{

/** Knows which threads are doing real-time (audio) work at this moment, so code far from the
    engine block (change notifications above all) can pick a road that never posts a message,
    takes a lock or allocates.

    The engine block opens a Scope for its whole length; tests open one wherever they stand in
    for the audio thread. Scopes nest (only the outermost one counts). A fixed table of thread
    ids holds the marks: no thread-local storage, which a plug-in loaded at run time would
    allocate on a thread's first use. When every slot is taken a new scope marks nothing, and
    the code it runs takes the ordinary roads.

    [any thread, wait-free]
*/
class RealtimeContext
{
public:
    static constexpr int maxThreads = 64;

    /** Marks the calling thread as real-time from construction to destruction. */
    class Scope
    {
    public:
        Scope() noexcept;
        ~Scope() noexcept;

        Scope (const Scope&) = delete;
        Scope& operator= (const Scope&) = delete;

    private:
        int slot = -1;
    };

    /** True while the calling thread is inside a Scope. */
    static bool isActiveOnThisThread() noexcept;

private:
    static int findSlot (juce::Thread::ThreadID id) noexcept;
    static std::atomic<juce::Thread::ThreadID> threads[maxThreads];
};

} // namespace tovel
