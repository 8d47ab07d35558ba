#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <deque>

namespace tovel
{

/** The "Sample Loading Thread": runs one job at a time — streaming fills, file-handle releases
    and the engine's deferred structural work ("Internal Preloading").

    A job returns whether it is finished or must run again; an idle pool waits 500 ms between
    looks at its queue. Jobs are owned by whoever posts them and must outlive their queue entry.

    [any non-audio thread] to add jobs; jobs run on the pool's own thread.
*/
class SampleThreadPool : public juce::Thread
{
public:
    static constexpr int queueCapacity = 8192;
    static constexpr int idleWaitMs = 500;

    class Job
    {
    public:
        enum JobStatus
        {
            jobHasFinished = 0,
            jobNeedsRunningAgain = 1
        };

        explicit Job (const juce::String& name) : jobName (name) {}
        virtual ~Job() = default;

        /** [loading thread] Does one step of the work. */
        virtual JobStatus runJob() = 0;

        /** [any thread] Asks a running job to stop at its next check (full fence). */
        void requestStop() noexcept { stopRequested.store (true); }
        bool shouldStop() const noexcept { return stopRequested.load(); }
        void resetStopFlag() noexcept { stopRequested.store (false); }

        bool isQueued() const noexcept { return queued.load(); }
        bool isRunning() const noexcept { return running.load(); }

        const juce::String& getName() const noexcept { return jobName; }

    private:
        friend class SampleThreadPool;

        juce::String jobName;
        std::atomic<bool> queued { false }, running { false }, stopRequested { false };
    };

    SampleThreadPool();
    ~SampleThreadPool() override;

    /** [any non-audio thread] Marks the job queued and wakes the thread; a queue of 8192
        waiting jobs refuses more. Takes the queue lock briefly. */
    void addJob (Job* job);

    /** [any thread] Takes every waiting job out, marks it not queued and asks it to stop; none
        of them runs. Takes the queue lock. */
    void clearPendingJobs();

    /** [any thread] Removes one waiting job (if queued). Takes the queue lock. */
    void removeJob (Job* job);

    int getNumQueuedJobs() const;

    /** The thread's loop. */
    void run() override;

    /** The lock guarding the job queue. */
    const juce::CriticalSection& getQueueLock() const noexcept { return queueLock; }

private:
    juce::CriticalSection queueLock;
    std::deque<Job*> jobs;

    JUCE_DECLARE_NON_COPYABLE (SampleThreadPool)
};

} // namespace tovel
