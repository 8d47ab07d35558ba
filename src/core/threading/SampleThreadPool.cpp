#include "core/threading/SampleThreadPool.h"

namespace tovel
{

namespace
{
// Guards turning a queue entry's weak reference into a job against the job's destructor clearing
// it. Shared by all pools, so a job never needs its pool to be alive when it is destroyed.
juce::SpinLock& getResolveLock()
{
    static juce::SpinLock lock;
    return lock;
}
} // namespace

//==============================================================================
SampleThreadPool::Job::Job (const juce::String& name) : jobName (name) {}

SampleThreadPool::Job::~Job()
{
    detachFromPool();

    if (tokenOwner != nullptr)
        --tokenOwner->numRealtimeJobs;

    producerToken.reset();
}

void SampleThreadPool::Job::detachFromPool() noexcept
{
    {
        const juce::SpinLock::ScopedLockType sl (getResolveLock());
        masterReference.clear();
    }

    // The pool took the job before the reference was cleared: let that run end first.
    while (running.load())
        juce::Thread::yield();
}

void SampleThreadPool::Job::resetJobState() noexcept
{
    // "running" stays the pool's: it is true exactly while execute() runs, which the unmapper and
    // the destructor rely on.
    ++generation;
    queued.store (false);
    stopRequested.store (false);
    pool.store (nullptr);
}

//==============================================================================
SampleThreadPool::SampleThreadPool() : juce::Thread ("Sample Loading Thread")
{
    addListener (this);
}

SampleThreadPool::~SampleThreadPool()
{
    signalThreadShouldExit();

    if (auto* j = currentlyExecutedJob.load())
        j->requestStop();

    stopThread (stopTimeoutMs);
    removeListener (this);

    drainQueue ([] (const Entry*, size_t) {});

    jassert (numRealtimeJobs.load() == 0); // a streaming job outlives its pool: its token would dangle
}

void SampleThreadPool::exitSignalSent()
{
    wakeUp.signal();
}

template <typename EnqueueFunction>
bool SampleThreadPool::countedEnqueue (EnqueueFunction&& enqueue)
{
    ++numEntries; // before the entry, so the loading thread never takes an entry it has not counted

    if (enqueue())
        return true;

    --numEntries;
    return false;
}

void SampleThreadPool::enableRealtimePosting (Job& job)
{
    if (job.producerToken != nullptr)
        return;

    const juce::WeakReference<Job> master (&job); // creates the master now rather than on the audio thread
    job.producerToken = std::make_unique<moodycamel::ProducerToken> (queue);
    job.tokenOwner = this;
    ++numRealtimeJobs;

    // Empty entries (the pool skips them) give the token's producer two blocks of its own, which
    // it keeps for good and uses in turn. With one block, a stale entry of a voice that stopped
    // and started again (still waiting in a pool that is behind) kept the block from being reused
    // and refused the next post; with two, a post only fails when a block's worth of this job's
    // entries still waits.
    for (size_t i = 0; i <= moodycamel::ConcurrentQueueDefaultTraits::BLOCK_SIZE; ++i)
        countedEnqueue ([&] { return queue.enqueue (*job.producerToken, Entry {}); });
}

bool SampleThreadPool::addJob (Job* job)
{
    if (job == nullptr)
        return false;

    job->queued.store (true);
    std::atomic_thread_fence (std::memory_order_seq_cst);

    const auto generation = ++job->generation;
    Entry e { juce::WeakReference<Job> (job), generation };
    const bool posted = countedEnqueue ([&] {
        return job->producerToken != nullptr ? queue.try_enqueue (*job->producerToken, std::move (e)) : queue.enqueue (std::move (e));
    });

    if (! posted)
    {
        ++refusedPosts;
        job->queued.store (false);
        return false;
    }

    wakeUp.signal();
    return true;
}

template <typename BatchCallback>
void SampleThreadPool::drainQueue (BatchCallback&& callback)
{
    constexpr size_t batchSize = 64;
    moodycamel::ConsumerToken consumer (queue);
    Entry batch[batchSize];

    for (;;)
    {
        const auto n = queue.try_dequeue_bulk (consumer, batch, batchSize);

        if (n == 0)
            break;

        numEntries -= (int) n;

        callback (batch, n);

        for (size_t i = 0; i < n; ++i)
            batch[i].job = nullptr;
    }
}

void SampleThreadPool::clearPendingJobs()
{
    const juce::ScopedLock sl (queueLock);

    drainQueue ([] (const Entry* entries, size_t n) {
        // One lock per batch: most entries are the placeholders of real-time producers.
        const juce::SpinLock::ScopedLockType rl (getResolveLock());

        for (size_t i = 0; i < n; ++i)
        {
            const auto& e = entries[i];

            if (auto* j = e.job.get(); j != nullptr && j->generation.load() == e.generation)
            {
                j->queued.store (false);
                j->requestStop();
            }
        }
    });
}

void SampleThreadPool::removeJob (Job* job)
{
    if (job == nullptr)
        return;

    ++job->generation;
    job->queued.store (false);
}

int SampleThreadPool::getNumQueuedJobs() const
{
    return (int) queue.size_approx();
}

SampleThreadPool::Job* SampleThreadPool::resolve (const Entry& e, bool markRunning)
{
    const juce::SpinLock::ScopedLockType rl (getResolveLock());
    auto* j = e.job.get();

    if (j == nullptr || j->generation.load() != e.generation)
        return nullptr;

    if (markRunning)
        j->running.store (true);

    return j;
}

void SampleThreadPool::run()
{
    moodycamel::ConsumerToken consumer (queue);
    moodycamel::ProducerToken reposts (queue);

    while (! threadShouldExit())
    {
        Entry e;

        // An empty look at the queue walks every producer (one per streaming voice) and the
        // semaphore wakes once per post, not once per empty queue: ask the count first.
        if (numEntries.load() <= 0 || ! queue.try_dequeue (consumer, e))
        {
            wakeUp.wait ((std::int64_t) idleWaitMs * 1000);
            continue;
        }

        --numEntries;
        const juce::ScopedLock sl (jobLock);
        auto* job = resolve (e, true);

        if (job == nullptr)
            continue;

        currentlyExecutedJob.store (job);
        job->pool.store (this);
        const auto status = job->execute();

        {
            const juce::ScopedLock ql (queueLock);

            // A newer entry of the job decides its queued flag from now on.
            if (job->generation.load() == e.generation)
            {
                if (status == Job::jobHasFinished)
                    job->queued.store (false);
                else if (status == Job::jobNeedsRunningAgain)
                    countedEnqueue ([&] { return queue.enqueue (reposts, std::move (e)); });
            }

            currentlyExecutedJob.store (nullptr);
            job->running.store (false); // the last touch: the job may be destroyed from here on
        }
    }
}

} // namespace tovel
