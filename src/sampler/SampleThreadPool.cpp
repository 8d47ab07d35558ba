/*
 * Runs posted jobs one at a time on a single thread, in the order they were added. Adding a job
 * wakes the loop, which takes the front entry under the queue lock, runs it with the lock
 * released, and puts it back if it asks for another step. The queued and running flags change here
 * only while that lock is held.
 */
#include "SampleThreadPool.h"

namespace tovel
{

SampleThreadPool::SampleThreadPool() : juce::Thread ("Sample Loading Thread") {}

SampleThreadPool::~SampleThreadPool()
{
    stopThread (5000);
    clearPendingJobs();
}

void SampleThreadPool::addJob (Job* job)
{
    if (job == nullptr)
        return;

    {
        const juce::ScopedLock sl (queueLock);

        if ((int) jobs.size() >= queueCapacity)
            return;

        job->queued.store (true);
        jobs.push_back (job);
    }

    notify();
}

void SampleThreadPool::clearPendingJobs()
{
    const juce::ScopedLock sl (queueLock);

    for (auto* j : jobs)
    {
        j->queued.store (false);
        j->requestStop();
    }

    jobs.clear();
}

void SampleThreadPool::removeJob (Job* job)
{
    const juce::ScopedLock sl (queueLock);

    for (auto it = jobs.begin(); it != jobs.end(); ++it)
    {
        if (*it == job)
        {
            job->queued.store (false);
            jobs.erase (it);
            return;
        }
    }
}

int SampleThreadPool::getNumQueuedJobs() const
{
    const juce::ScopedLock sl (queueLock);
    return (int) jobs.size();
}

void SampleThreadPool::run()
{
    while (! threadShouldExit())
    {
        Job* job = nullptr;

        {
            const juce::ScopedLock sl (queueLock);

            if (! jobs.empty())
            {
                job = jobs.front();
                jobs.pop_front();
                job->running.store (true);
            }
        }

        if (job == nullptr)
        {
            wait (idleWaitMs);
            continue;
        }

        // A stop requested while the job was waiting finishes it here without a call to runJob.
        const auto status = job->shouldStop() ? Job::jobHasFinished : job->runJob();

        {
            const juce::ScopedLock sl (queueLock);
            job->running.store (false);

            // The job goes to the back, so one with many steps takes turns with the others.
            if (status == Job::jobNeedsRunningAgain && ! job->shouldStop() && ! threadShouldExit())
                jobs.push_back (job);
            else
                job->queued.store (false);
        }
    }
}

} // namespace tovel
