#pragma once

#include "core/threading/SampleThreadPool.h"

#include <atomic>

namespace velmora::test
{

/** A loading-thread job that holds the pool's thread until released, so the jobs queued behind
    it stay queued while a test looks at them. */
struct BlockingJob : public tovel::SampleThreadPool::Job
{
    BlockingJob() : Job ("blocker") {}
    ~BlockingJob() override { detachFromPool(); }

    JobStatus execute() override
    {
        started = true;

        while (! release.load())
            juce::Thread::sleep (1);

        return jobHasFinished;
    }

    std::atomic<bool> started { false }, release { false };
};

} // namespace velmora::test
