/*
 * Marks threads as real-time in a shared table of atomic ids, where null means a free slot. A
 * scope claims a slot on construction and frees it on destruction; queries scan for the caller's
 * id.
 */
#include "RealtimeContext.h"

namespace tovel
{

std::atomic<juce::Thread::ThreadID> RealtimeContext::threads[maxThreads] {};

int RealtimeContext::findSlot (juce::Thread::ThreadID id) noexcept
{
    for (int i = 0; i < maxThreads; ++i)
        if (threads[i].load (std::memory_order_relaxed) == id)
            return i;

    return -1;
}

bool RealtimeContext::isActiveOnThisThread() noexcept
{
    return findSlot (juce::Thread::getCurrentThreadId()) != -1;
}

RealtimeContext::Scope::Scope() noexcept
{
    const auto id = juce::Thread::getCurrentThreadId();

    // Nested: the outer scope keeps the mark.
    if (findSlot (id) != -1)
        return;

    for (int i = 0; i < maxThreads; ++i)
    {
        juce::Thread::ThreadID expected = nullptr;

        // Relaxed order suffices: a thread looks only for its own id, which only it writes.
        if (threads[i].compare_exchange_strong (expected, id, std::memory_order_relaxed))
        {
            slot = i;
            return;
        }
    }
}

RealtimeContext::Scope::~Scope() noexcept
{
    if (slot != -1)
        threads[slot].store (nullptr, std::memory_order_relaxed);
}

} // namespace tovel
