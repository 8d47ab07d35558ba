#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <thread>

namespace tovel
{

// Least form until the convolution effect is built: the background stage and the wait for it.
/** A convolver whose tail stage may run on a "Convolution Background Thread". The audio thread
    hands the tail work over and, before it needs the result, waits for the job flag to clear. */
class MultithreadedConvolver
{
public:
    MultithreadedConvolver() = default;
    ~MultithreadedConvolver() { backgroundThread.stopThread (1000); }

    /** [message thread] Starts or stops the background thread. */
    void setUseBackgroundThread (bool shouldUse)
    {
        useBackgroundThread.store (shouldUse);

        if (shouldUse)
            backgroundThread.startThread();
        else
            backgroundThread.stopThread (1000);
    }

    bool usesBackgroundThread() const noexcept { return useBackgroundThread.load(); }

    /** [message thread, while no job runs] The tail work that the background thread runs. */
    void setBackgroundJob (std::function<void()> job) { backgroundThread.job = std::move (job); }

    /** [audio thread] Hands the tail work to the background thread (or runs it at once without
        one). Allocates nothing. */
    void startBackgroundJob()
    {
        if (! useBackgroundThread.load())
        {
            if (backgroundThread.job)
                backgroundThread.job();

            return;
        }

        backgroundJobActive.store (true, std::memory_order_release);
        backgroundThread.notify();
    }

    /** [audio thread] With the background thread, waits until its job flag is cleared, reading
        the flag anew on every check; otherwise returns at once. */
    void waitForBackgroundProcessing() const noexcept
    {
        if (! useBackgroundThread.load())
            return;

        while (backgroundJobActive.load (std::memory_order_acquire))
            std::this_thread::yield();
    }

    bool isBackgroundJobActive() const noexcept { return backgroundJobActive.load (std::memory_order_acquire); }

private:
    struct BackgroundThread : public juce::Thread
    {
        explicit BackgroundThread (MultithreadedConvolver& c) : juce::Thread ("Convolution Background Thread"), convolver (c) {}

        void run() override
        {
            while (! threadShouldExit())
            {
                if (convolver.backgroundJobActive.load (std::memory_order_acquire))
                {
                    if (job)
                        job();

                    convolver.backgroundJobActive.store (false, std::memory_order_release);
                }

                wait (10);
            }
        }

        MultithreadedConvolver& convolver;
        std::function<void()> job;
    };

    std::atomic<bool> useBackgroundThread { false };
    std::atomic<bool> backgroundJobActive { false };
    BackgroundThread backgroundThread { *this };
};

} // namespace tovel
