#pragma once

#include "core/EngineCapacities.h"
#include "tools/Dispatchable.h"
#include "tools/LockfreeAsyncUpdater.h"
#include "tools/ThreadTokenQueue.h"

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

    /** [message thread] */
    void handleAsyncUpdate() override;

    int getNumPendingMessages() const { return (int) queue.sizeApprox(); }

private:
    MainController* mc;
    ThreadTokenQueue<ConsoleMessage> queue { queueSize };
};

} // namespace tovel
