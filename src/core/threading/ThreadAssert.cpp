/*
 * Decides whether the calling thread fits an expected kind and reports when it doesn't. The
 * switch, handler and failure count are process-wide atomics shared by all controllers. check() in
 * the header reads the switch, asks isCallingThread(), and calls fail() on a mismatch.
 */
#include "core/threading/ThreadAssert.h"

#include "core/threading/KillStateHandler.h"

#include <atomic>
#include <cstdio>

namespace tovel
{

namespace
{
#if JUCE_DEBUG
std::atomic<bool> enabled { true };
#else
std::atomic<bool> enabled { false };
#endif

std::atomic<ThreadAssert::FailureHandler> failureHandler { nullptr };
std::atomic<int> numFailures { 0 };

const char* getKindName (ThreadAssert::Kind kind) noexcept
{
    switch (kind)
    {
        case ThreadAssert::Kind::Audio: return "an audio thread";
        case ThreadAssert::Kind::NonAudio: return "a thread that is not an audio thread";
        case ThreadAssert::Kind::Loading: return "the loading thread";
        case ThreadAssert::Kind::Scripting: return "the scripting thread";
        case ThreadAssert::Kind::Message: return "the message thread";
        default: return "?";
    }
}
} // namespace

// Relaxed order is enough because the flag publishes no other data.
void ThreadAssert::setEnabled (bool shouldBeEnabled) noexcept { enabled.store (shouldBeEnabled, std::memory_order_relaxed); }
bool ThreadAssert::isEnabled() noexcept { return enabled.load (std::memory_order_relaxed); }
void ThreadAssert::setFailureHandler (FailureHandler handler) noexcept { failureHandler.store (handler); }
int ThreadAssert::getNumFailures() noexcept { return numFailures.load(); }

bool ThreadAssert::isCallingThread (const MainController* mc, Kind kind) noexcept
{
    // Answered before the null test, so this kind is really checked even without a controller.
    if (kind == Kind::Message)
        return juce::MessageManager::existsAndIsCurrentThread();

    if (mc == nullptr)
        return true;

    using Target = MainController::KillStateHandler::TargetThread;
    const auto current = const_cast<MainController*> (mc)->getKillStateHandler().identifyCallingThread();

    switch (kind)
    {
        // Tests by exclusion: a thread identified as none of the three targets named here passes
        // both Audio and NonAudio.
        case Kind::Audio: return current != Target::SampleLoadingThread && current != Target::ScriptingThread;
        case Kind::NonAudio: return current != Target::AudioThread;
        case Kind::Loading: return current == Target::SampleLoadingThread;
        case Kind::Scripting: return current == Target::ScriptingThread;
        default: return true;
    }
}

void ThreadAssert::fail (Kind expected, const char* file, int line) noexcept
{
    numFailures.fetch_add (1);

    char text[512];
    // Longer reports are cut to 511 characters plus the terminator.
    std::snprintf (text, sizeof (text), "%s:%d must run on %s", file, line, getKindName (expected));

    // One load serves both test and call, so a concurrent reset to null can't come between them.
    // The text lives on this stack frame, so a handler must copy what it keeps.
    if (auto handler = failureHandler.load())
        handler (text);

    // Not the logger on an audio thread: it may allocate; the counter and the handler say it.
    DBG (text);
    jassertfalse;
}

} // namespace tovel
