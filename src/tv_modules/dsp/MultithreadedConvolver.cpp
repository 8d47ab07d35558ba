#include "tv_modules/dsp/MultithreadedConvolver.h"

#include "core/threading/ThreadPriorities.h"

#include <thread>

namespace tovel
{

namespace
{
constexpr int backgroundThreadPriority = 9;
constexpr int stopTimeoutMs = 1000;
constexpr int idleWaitMs = 500;
} // namespace

MultithreadedConvolver::MultithreadedConvolver (int type, RealFft::BackEnd backEnd) : TwoStageFFTConvolver (backEnd), fftType (type) {}

MultithreadedConvolver::~MultithreadedConvolver()
{
    // The thread works on the buffers the base frees: it has to end first.
    backgroundThread.stopThread (stopTimeoutMs);
    runPendingJob (nullptr);
}

void MultithreadedConvolver::switchBackgroundThread (bool shouldUse)
{
    if (useBackgroundThread.exchange (shouldUse) == shouldUse && backgroundThread.isThreadRunning() == shouldUse)
        return;

    if (shouldUse)
    {
        backgroundThread.startThread (toThreadPriority (backgroundThreadPriority));
    }
    else if (backgroundThread.isThreadRunning())
    {
        backgroundThread.stopThread (stopTimeoutMs);
    }
}

bool MultithreadedConvolver::shouldUseThread() const noexcept
{
    return useBackgroundThread.load() && ! runInline.load() && backgroundThread.isThreadRunning();
}

void MultithreadedConvolver::beginTailJob()
{
    if (! shouldUseThread())
    {
        lastTailThread.store (nullptr);
        processTailBlock();
        return;
    }

    jobState.store (pending, std::memory_order_release);
    backgroundThread.notify();
}

void MultithreadedConvolver::awaitTailJob()
{
    for (;;)
    {
        const int state = jobState.load (std::memory_order_acquire);

        if (state == idle)
            return;

        // Nobody else will run it: the thread stopped, or offline rendering wants it here.
        if (state == pending && ! shouldUseThread() && runPendingJob (nullptr))
            return;

        std::this_thread::yield();
    }
}

bool MultithreadedConvolver::runPendingJob (const juce::Thread* runner) noexcept
{
    int expected = pending;

    if (! jobState.compare_exchange_strong (expected, running, std::memory_order_acq_rel))
        return false;

    lastTailThread.store (runner);
    processTailBlock();
    jobState.store (idle, std::memory_order_release);
    return true;
}

void MultithreadedConvolver::BackgroundThread::run()
{
    // A decaying tail runs into denormals, which the audio thread flushes and this one must too.
    const juce::ScopedNoDenormals noDenormals;

    while (! threadShouldExit())
    {
        convolver.runPendingJob (this);

        if (threadShouldExit())
            break;

        // A job may have arrived while the last one ran: then no wait.
        if (convolver.jobState.load (std::memory_order_acquire) != pending)
            wait (idleWaitMs);
    }
}

} // namespace tovel
