#pragma once

#include "ThreadTokenQueue.h"

#include <juce_events/juce_events.h>

#include <atomic>

namespace tovel
{

class MainController;

/** One 30 ms timer that delivers the pending updates of many listeners through one lock-free
    queue, instead of one timer per listener. Each script processor and script content owns one.

    Threads: requestUpdate and cancelPendingUpdate from any thread; delivery on the message thread.
*/
class UpdateDispatcher : private juce::Timer
{
public:
    static constexpr int queueCapacity = 8192;
    static constexpr int tickIntervalMs = 30;

    /** An object that asks for one later handleAsyncUpdate on the message thread. */
    class Listener
    {
    public:
        /** d may be null: then a request stays pending forever and nothing is delivered. */
        explicit Listener (UpdateDispatcher* d) : dispatcher (d) {}
        virtual ~Listener();

        /** [any thread] Lock-free; queues at most one entry per listener. Allocates only the
            first time (the weak-reference holder) and when the dispatcher's queue grows. */
        void requestUpdate();

        /** [any thread] Marks a pending update as cancelled; returns whether one was pending.
            A later requestUpdate clears the mark again. */
        bool cancelPendingUpdate();

        bool isPending() const noexcept { return pending.load(); }

        /** [message thread] */
        virtual void handleAsyncUpdate() = 0;

    private:
        friend class UpdateDispatcher;

        std::atomic<bool> cancelled { false };
        std::atomic<bool> pending { false };
        juce::WeakReference<UpdateDispatcher> dispatcher;

        JUCE_DECLARE_WEAK_REFERENCEABLE (Listener)
        JUCE_DECLARE_NON_COPYABLE (Listener)
    };

    /** [message thread] Creates the queue and starts the 30 ms timer. */
    explicit UpdateDispatcher (MainController* mc);

    /** Stops the timer and empties the queue without calling any listener. */
    ~UpdateDispatcher() override;

    MainController* getMainController() const noexcept { return mainController; }

    /** [message thread] Delivers the queued updates now (the timer does this every 30 ms). */
    void timerCallback() override;

private:
    ThreadTokenQueue<juce::WeakReference<Listener>> queue { queueCapacity };
    MainController* mainController;

    JUCE_DECLARE_WEAK_REFERENCEABLE (UpdateDispatcher)
    JUCE_DECLARE_NON_COPYABLE (UpdateDispatcher)
};

} // namespace tovel
