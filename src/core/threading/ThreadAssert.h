#pragma once

namespace tovel
{

class MainController;

/** Checks that a function runs on the thread its contract names, at the entry points of the
    audio, loading and scripting roads. The thread kinds come from the kill-state handler's thread
    identification, so the check knows the engine's own threads.

    Thread labels in comments use one set: [audio thread], [message thread], [loading thread]
    (the "Sample Loading Thread"), [scripting thread] (the "Javascript Thread"), [host thread]
    (the host's non-audio calls), [non-audio thread], [any thread], combined with "or"
    ("[message or loading thread]") and followed by the cost ("[any thread, wait-free]").
    Generic queues and the codec name their roles ([producer thread], [consumer thread],
    [writer thread], [encoder thread]); a listener callback says which thread calls it ("[the
    thread that changed the tree]").

    The check costs one relaxed load while off. It is on in debug builds and in the tests (which
    turn it on and fail a test on a report); a failed check asserts in debug builds, logs, counts
    and calls the failure handler. [any thread]
*/
struct ThreadAssert
{
    enum class Kind
    {
        Audio,     ///< a host thread rendering: never the loading or the scripting thread
        NonAudio,  ///< any thread that has not rendered an engine block
        Loading,   ///< the "Sample Loading Thread"
        Scripting, ///< the "Javascript Thread"
        Message    ///< the toolkit's message thread
    };

    using FailureHandler = void (*) (const char* text);

    static void setEnabled (bool shouldBeEnabled) noexcept;
    static bool isEnabled() noexcept;

    /** Called with the report's text after every failed check (null: none). */
    static void setFailureHandler (FailureHandler handler) noexcept;

    /** The number of failed checks so far. */
    static int getNumFailures() noexcept;

    /** True when the calling thread is of that kind for the controller (a null controller knows
        only the message thread: every other kind passes). */
    static bool isCallingThread (const MainController* mc, Kind kind) noexcept;

    /** Reports a failed check of the calling thread. */
    static void fail (Kind expected, const char* file, int line) noexcept;

    static void check (const MainController* mc, Kind kind, const char* file, int line) noexcept
    {
        if (isEnabled() && ! isCallingThread (mc, kind))
            fail (kind, file, line);
    }
};

} // namespace tovel

/** Checks that the calling thread is of the kind (Audio, NonAudio, Loading, Scripting,
    Message) for the main controller mc; see ThreadAssert. */
#define VELMORA_ASSERT_THREAD(mc, kind) ::tovel::ThreadAssert::check ((mc), ::tovel::ThreadAssert::Kind::kind, __FILE__, __LINE__)
