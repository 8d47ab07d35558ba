#pragma once

#include <juce_events/juce_events.h>

namespace tovel
{

// Least form until the front-end windows are built: the task queue without its progress window.
/** A background task that the main controller runs one at a time. */
class ThreadWithQuasiModalProgressWindow : public juce::Thread
{
public:
    explicit ThreadWithQuasiModalProgressWindow (const juce::String& name) : juce::Thread (name) {}

    /** Runs queued background tasks one at a time: its asynchronous update starts the first. */
    class Holder : private juce::AsyncUpdater
    {
    public:
        Holder() = default;
        ~Holder() override;

        /** [message thread] Takes ownership and starts it when it is the first in line. */
        void addThreadToQueue (ThreadWithQuasiModalProgressWindow* t);

        /** [message thread] Drops finished tasks and starts the next one. */
        void taskFinished();

        int getNumQueuedTasks() const noexcept { return queue.size(); }

    private:
        void handleAsyncUpdate() override;

        juce::OwnedArray<ThreadWithQuasiModalProgressWindow> queue;
    };
};

} // namespace tovel
