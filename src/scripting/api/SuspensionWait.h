#pragma once

namespace tovel
{

class JavascriptProcessor;
class MainController;

/** The two questions the wait asks of the kill-state handler; tests answer them themselves. */
class SuspensionWaiter
{
public:
    virtual ~SuspensionWaiter() = default;

    /** True while the engine renders (initialised, no host state restore, not shut down). */
    virtual bool isAudioRunning() const = 0;

    /** Waits for the suspended engine; may write the time waited into the figure. */
    virtual void waitUntilSuspended (int* waitedMs) = 0;
};

/** The limit of one wait and the figure a wait reports when it does not write one. */
static constexpr int voiceKillWaitLimitMs = 1000;

/** [scripting or loading thread] What script calls that change the engine's structure do first:
    waits until the kill-state handler has faded out the voices and suspended the audio, then
    moves the deadline of the processor's running script call later by the time the handler
    reports (the limit when it reports nothing). Returns at once while no audio runs. Blocks for
    at most a second. */
void waitUntilVoicesKilled (JavascriptProcessor* p);

/** The same for a job that may have no processor (the scripting thread's job loop): the wait
    still happens, only the deadline has nobody to move. */
void waitUntilVoicesKilled (MainController& mc, JavascriptProcessor* p);

/** The same with the handler's answers given. */
void waitUntilVoicesKilled (JavascriptProcessor* p, SuspensionWaiter& handler);

} // namespace tovel
