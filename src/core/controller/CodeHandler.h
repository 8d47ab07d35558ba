#pragma once

#include "core/EngineCapacities.h"
#include "tools/Dispatchable.h"
#include "tools/LockfreeAsyncUpdater.h"
#include "tools/ThreadTokenQueue.h"

#include <atomic>

namespace tovel
{

class MainController;
class Processor;

/** Collects script console messages from any thread through a lock-free queue. In the plug-in
    nothing shows them, so its asynchronous update only empties the queue. */
class CodeHandler : public Dispatchable,
                    public LockfreeAsyncUpdater
{
public:
    static constexpr int queueSize = EngineCapacities::consoleQueueSize;

    enum class WarningLevel
    {
        Message = 0,
        Error
    };

    struct ConsoleMessage
    {
        WarningLevel level = WarningLevel::Message;
        juce::WeakReference<Processor> processor;
        juce::String text;
    };

    explicit CodeHandler (MainController* mc) : mc (mc) {}

    /** [any thread] Queues a console line; may allocate. */
    void writeToConsole (const juce::String& text, WarningLevel level, Processor* source);

    /** [any thread, wait-free] Asks for the console to be cleared: sets the console-clear flag
        and triggers the update, which clears the messages and the flag on the message thread. */
    void requestClear() noexcept
    {
        clearRequested.store (true);
        triggerAsyncUpdate();
    }

    /** True from requestClear until the message thread has cleared the console. */
    bool isClearRequested() const noexcept { return clearRequested.load(); }

    /** [message thread] */
    void handleAsyncUpdate() override;

    int getNumPendingMessages() const { return (int) queue.sizeApprox(); }

private:
    MainController* mc;
    ThreadTokenQueue<ConsoleMessage> queue { queueSize };
    std::atomic<bool> clearRequested { false };
};

} // namespace tovel
