#include "scripting/engine/ScriptStack.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
// Declared here rather than through windows.h, whose macros would reach the sources that share
// this file's unity batch. Kernel32 since Windows 8.
extern "C" __declspec(dllimport) void __stdcall GetCurrentThreadStackLimits (unsigned long long* lowLimit, unsigned long long* highLimit);
#else
#include <pthread.h>
#endif

namespace tovel::ScriptStack
{

namespace
{
/** How far below the highest start of a run on a not yet measured thread a run may go before
    the thread is measured. A host's thread has at least this much left where it calls in. */
constexpr std::ptrdiff_t provisionalDepth = 64 * 1024;

/** What a thread whose end cannot be found is taken to have below the place it was measured. */
constexpr std::ptrdiff_t unknownStackSize = 192 * 1024;

/** The part of a stack kept free above its end: the frames between two checks, the unwinding of
    the error and what the code that reports it calls. A quarter of the stack, within bounds. */
std::ptrdiff_t getMargin (std::ptrdiff_t stackSize) noexcept
{
    return std::clamp<std::ptrdiff_t> (stackSize / 4, 16 * 1024, 256 * 1024);
}

/** Trivially constructible, so a first use on a thread needs no initialisation of its own. */
struct ThreadStack
{
    const char* limit;
    const char* highestEntry;
    bool measured;
};

thread_local ThreadStack thisThread {};

/** The lowest usable address of this thread's stack and the stack's size, or false. */
bool findStackEnd (const char*& end, std::ptrdiff_t& size) noexcept
{
#if defined(_WIN32)
    unsigned long long low = 0, high = 0;
    GetCurrentThreadStackLimits (&low, &high);

    if (high <= low)
        return false;

    end = reinterpret_cast<const char*> (static_cast<std::uintptr_t> (low));
    size = static_cast<std::ptrdiff_t> (high - low);
    return true;
#else
    pthread_attr_t attributes;

    if (pthread_getattr_np (pthread_self(), &attributes) != 0)
        return false;

    void* address = nullptr;
    size_t stackSize = 0;
    const auto found = pthread_attr_getstack (&attributes, &address, &stackSize) == 0 && address != nullptr && stackSize > 0;
    pthread_attr_destroy (&attributes);

    if (! found)
        return false;

    end = static_cast<const char*> (address);
    size = static_cast<std::ptrdiff_t> (stackSize);
    return true;
#endif
}
} // namespace

const char* getEntryLimit() noexcept
{
    auto& t = thisThread;

    if (t.measured)
        return t.limit;

    const auto* here = getPosition();

    if (t.highestEntry == nullptr || here > t.highestEntry)
        t.highestEntry = here;

    return t.highestEntry - provisionalDepth;
}

const char* getThreadLimit() noexcept
{
    auto& t = thisThread;

    if (! t.measured)
    {
        const char* end = nullptr;
        std::ptrdiff_t size = 0;

        if (findStackEnd (end, size))
        {
            t.limit = end + getMargin (size);
        }
        else
        {
            const auto* top = t.highestEntry != nullptr ? std::max (t.highestEntry, getPosition()) : getPosition();
            t.limit = top - unknownStackSize + getMargin (unknownStackSize);
        }

        t.measured = true;
    }

    return t.limit;
}

} // namespace tovel::ScriptStack
