#pragma once

#include "core/EngineCapacities.h"

#include <juce_core/juce_core.h>

#include <concurrentqueue/concurrentqueue.h>
#include <concurrentqueue/lightweightsemaphore.h>

#include <atomic>
#include <memory>

namespace tovel
{

/** The "Sample Loading Thread": runs one job at a time — streaming fills, file-handle releases
    and the engine's deferred structural work ("Internal Preloading").

    The queue holds weak references, so a job destroyed while it waits is skipped; a job that
    returns jobNeedsRunningAgain goes to the end of the queue. Posting a job again while an older
    entry of it still waits supersedes that entry (only the newest entry of a job runs).

    Posting is lock-free from any thread. Jobs prepared with enableRealtimePosting() post through
    their own producer token, which makes addJob wait-free and allocation-free (the audio thread
    posts streaming fills that way); other jobs post through the calling thread's implicit producer,
    which allocates on a thread's first post. The thread is woken through a lightweight semaphore
    (an atomic, plus a futex wake when it sleeps); an idle pool looks at its queue every 500 ms.
*/
class SampleThreadPool : public juce::Thread, private juce::Thread::Listener
{
public:
    static constexpr int queueCapacity = EngineCapacities::sampleThreadQueueSize;
    static constexpr int idleWaitMs = 500;
    static constexpr int stopTimeoutMs = 1000;

    class Job
    {
    public:
        enum JobStatus
        {
            jobHasFinished = 0,
            jobNeedsRunningAgain = 1
        };

        explicit Job (const juce::String& name);

        /** Clears the weak-reference master; waits while the pool is running this job.
            [any thread but the pool's] */
        virtual ~Job();

        /** [loading thread] Does one step of the work: jobHasFinished, or jobNeedsRunningAgain to be
            put back at the end of the queue. */
        virtual JobStatus execute() = 0;

        /** [any thread] Asks a running job to stop at its next check (full fence). Wait-free. */
        void requestStop() noexcept
        {
            stopRequested.store (true);
            std::atomic_thread_fence (std::memory_order_seq_cst);
        }

        bool shouldStop() const noexcept { return stopRequested.load(); }
        void resetStopFlag() noexcept { stopRequested.store (false); }

        /** From addJob until a run of it returns jobHasFinished (in the queue or running). */
        bool isQueued() const noexcept { return queued.load(); }
        bool isRunning() const noexcept { return running.load(); }

        const juce::String& getName() const noexcept { return jobName; }

        /** The pool that ran the job last (cleared by resetJobState). */
        SampleThreadPool* getPool() const noexcept { return pool.load(); }

    protected:
        /** Stops the job from being run: clears the weak-reference master and waits while the pool
            runs it. Derived destructors call it before their members go. [any thread but the
            pool's] */
        void detachFromPool() noexcept;

        /** Forgets any waiting entry and clears queued, running, stop request and pool (a
            streaming job's reset). [audio thread] Wait-free. */
        void resetJobState() noexcept;

    private:
        friend class SampleThreadPool;

        juce::String jobName;
        std::atomic<bool> queued { false }, running { false }, stopRequested { false };
        std::atomic<SampleThreadPool*> pool { nullptr };
        std::atomic<uint32_t> generation { 0 };
        std::unique_ptr<moodycamel::ProducerToken> producerToken;
        SampleThreadPool* tokenOwner = nullptr;

        // Cleared under the pool's resolve lock by detachFromPool; the toolkit's macro would clear
        // it once more, unguarded, while the loading thread may be resolving an entry.
        juce::WeakReference<Job>::Master masterReference;
        friend class juce::WeakReference<Job>;

        JUCE_DECLARE_NON_COPYABLE (Job)
    };

    SampleThreadPool();

    /** Stops the thread (at most 1000 ms after asking the current job to stop) and drops the
        waiting entries. Jobs prepared for real-time posting must be gone before. */
    ~SampleThreadPool() override;

    /** Gives the job its own producer token and weak-reference master, so that addJob for it
        never allocates or locks. [message or loading thread] Allocates. */
    void enableRealtimePosting (Job& job);

    /** Marks the job queued (full fence), appends a weak reference and wakes the thread.
        [any thread] Lock-free; wait-free and allocation-free for jobs prepared with
        enableRealtimePosting (then false, and the job is not queued, when its producer has no room
        left, which only a pool stalled with a block's worth of its entries waiting allows). Other
        jobs may allocate. */
    bool addJob (Job* job);

    /** Takes every waiting entry out; each job still waiting is marked not queued and asked to
        stop; none of them runs. [non-audio thread] Takes the queue lock. */
    void clearPendingJobs();

    /** Drops the job's waiting entry (if any) and marks it not queued. [any thread] Wait-free. */
    void removeJob (Job* job);

    /** Wakes the thread to look at its queue. [any thread] Wait-free. */
    void wakeUpThread() noexcept { wakeUp.signal(); }

    /** Entries in the queue, including superseded ones (approximate). [any thread] */
    int getNumQueuedJobs() const;

    /** Posts that were refused because a real-time job's producer had no room. [any thread] */
    int getNumRefusedPosts() const noexcept { return refusedPosts.load(); }

    /** The job being run, or null. [any thread] */
    Job* getCurrentlyExecutedJob() const noexcept { return currentlyExecutedJob.load(); }

    /** The thread's loop. */
    void run() override;

    /** Serialises the pool's bookkeeping after a run with compound checks of other threads
        ("not queued and not running, then post"). A job may take it for the last look of its
        run (after the job lock, as the pool does), never across its work. */
    const juce::CriticalSection& getQueueLock() const noexcept { return queueLock; }

    /** Held while a job runs. */
    const juce::CriticalSection& getJobLock() const noexcept { return jobLock; }

private:
    struct Entry
    {
        juce::WeakReference<Job> job;
        uint32_t generation = 0;
    };

    void exitSignalSent() override;

    /** The job of an entry when it exists and the entry is its newest; sets running when asked
        to. */
    static Job* resolve (const Entry& e, bool markRunning);

    /** Runs enqueue (which returns whether the entry went in) with the entry counted in
        numEntries around it. */
    template <typename EnqueueFunction>
    bool countedEnqueue (EnqueueFunction&& enqueue);

    /** Takes every entry out in batches, through a consumer token: a dequeue without one looks
        at every producer, and every streaming job brings one (with its placeholder entries). */
    template <typename BatchCallback>
    void drainQueue (BatchCallback&& callback);

    juce::CriticalSection jobLock, queueLock;
    moodycamel::ConcurrentQueue<Entry> queue { (size_t) queueCapacity };
    moodycamel::LightweightSemaphore wakeUp;
    std::atomic<Job*> currentlyExecutedJob { nullptr };
    std::atomic<int> refusedPosts { 0 }, numRealtimeJobs { 0 };

    // Entries posted and not yet taken out (counted before they go in, uncounted after they come
    // out), so an empty queue is seen without looking at its producers.
    std::atomic<int> numEntries { 0 };

    JUCE_DECLARE_NON_COPYABLE (SampleThreadPool)
};

} // namespace tovel
