#pragma once

#include "tv_modules/dsp/TwoStageFFTConvolver.h"

#include <juce_core/juce_core.h>

#include <atomic>

namespace tovel
{

/** The two-stage convolver whose tail partitions may run on a "Convolution Background Thread",
    so the audio thread carries only the head stage and the large tail transform happens while it
    renders the next blocks.

    The audio thread hands a tail block over (beginTailJob) and, one tail block later, waits until
    the job has finished before it swaps the tail buffers (awaitTailJob). A job handed over counts
    as running from that moment, so the wait never slips in before the thread has picked it up. A
    job that no thread will run (the thread was stopped, or offline rendering asks for inline
    tails) is run by the waiting caller itself.

    Threads: switchBackgroundThread, init and reset [non-audio thread] (may allocate, start or stop
    the thread); process and clear [audio thread] (no allocation; may wait for the background
    thread); setRunTailsInline [any thread].
*/
class MultithreadedConvolver : public fftconvolver::TwoStageFFTConvolver
{
public:
    /** The background setting starts on, without a running thread: switchBackgroundThread starts
        it. The FFT type is kept only to be reported back: the back end is the system's fastest
        unless one is asked for (benchmarks and tests). */
    explicit MultithreadedConvolver (int fftType = 0, RealFft::BackEnd backEnd = RealFft::BackEnd::fastest);
    ~MultithreadedConvolver() override;

    /** Starts the background thread (priority 9) or stops it (waiting at most 1000 ms); nothing
        when the setting is unchanged. [non-audio thread] may allocate, may wait. */
    void switchBackgroundThread (bool shouldUseBackgroundThread);

    /** The background setting (whether or not offline rendering runs the tails inline now). */
    bool isUsingBackgroundThread() const noexcept { return useBackgroundThread.load(); }

    /** Offline rendering: the tails run inline on the calling thread even while the background
        thread runs. [any thread] wait-free. */
    void setRunTailsInline (bool shouldRunInline) noexcept { runInline.store (shouldRunInline); }

    bool isBackgroundThreadRunning() const noexcept { return backgroundThread.isThreadRunning(); }
    int getFftType() const noexcept { return fftType; }

    /** The background thread when it ran the last tail job, null when another thread (the
        audio thread) did or before any job (diagnostics and tests). */
    const juce::Thread* getLastTailThread() const noexcept { return lastTailThread.load(); }

protected:
    void beginTailJob() override;
    void awaitTailJob() override;

private:
    enum JobState
    {
        idle = 0,
        pending,
        running
    };

    /** Runs the pending job when the calling thread claims it first; runner is the background
        thread or null. (No juce::Thread::getCurrentThread here: its first call on a thread
        allocates.) */
    bool runPendingJob (const juce::Thread* runner) noexcept;

    bool shouldUseThread() const noexcept;

    struct BackgroundThread : public juce::Thread
    {
        explicit BackgroundThread (MultithreadedConvolver& c) : juce::Thread ("Convolution Background Thread"), convolver (c) {}
        void run() override;
        MultithreadedConvolver& convolver;
    };

    const int fftType;
    std::atomic<bool> useBackgroundThread { true };
    std::atomic<bool> runInline { false };
    std::atomic<int> jobState { idle };
    std::atomic<const juce::Thread*> lastTailThread { nullptr };
    BackgroundThread backgroundThread { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MultithreadedConvolver)
};

} // namespace tovel
