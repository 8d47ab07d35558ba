#pragma once

#include "core/EngineCapacities.h"
#include "core/controller/MainController.h"
#include "core/threading/SafeFunctionCall.h"
#include "core/threading/SampleThreadPool.h"
#include "core/threading/SuspendHelpers.h"
#include "tools/ThreadTokenQueue.h"

#include <juce_events/juce_events.h>

namespace tovel
{

/** The "Sample Loading Thread" side of the engine: its thread pool, the sample lock, the queue of
    functions other threads defer to that thread (each holding a kill-state ticket), the preload
    job that runs them once the engine is quiet, and the disk-mode and preload settings. */
class MainController::SampleManager
{
public:
    static constexpr int deferredQueueSize = EngineCapacities::deferredFunctionQueueSize;
    static constexpr int preloadUpdateIntervalMs = 30;

    /** How long the teardown waits for the loading thread. */
    static constexpr int teardownTimeoutMs = 2000;

    /** Told on the message thread when preloading starts or ends. */
    class PreloadListener
    {
    public:
        virtual ~PreloadListener();

        /** [message thread] */
        virtual void preloadStateChanged (bool isPreloading) = 0;

    private:
        friend class SampleManager;
        SampleManager* manager = nullptr;

        JUCE_DECLARE_WEAK_REFERENCEABLE (PreloadListener)
    };

    /** The job that runs the deferred functions on the loading thread ("Internal Preloading"). */
    class PreloadJob : public SampleThreadPool::Job
    {
    public:
        explicit PreloadJob (SampleManager& sm) : Job ("Internal Preloading"), sm (sm) {}
        JobStatus execute() override;

    private:
        SampleManager& sm;
    };

    explicit SampleManager (MainController& mc);

    /** [message thread] Drops the preload listeners, stops the preload job and the loading
        thread (waiting at most teardownTimeoutMs) and drops every deferred function still
        queued without running it. */
    ~SampleManager();

    /** [any thread] Queues f(p) for the loading thread; the engine fades out and suspends until
        it has run (or p is gone). Lock-free for the producer; may allocate. */
    void addDeferredFunction (Processor* p, const SafeFunctionCall::Function& f);

    /** [start-up or settings window] "DISK_MODE": 1 is hard-disk mode (every sampler streams
        with twice the buffer). Takes the iterator lock while collecting samplers. */
    void setDiskMode (int mode);
    bool isHardDiskMode() const noexcept { return hardDiskMode; }

    /** While set, samplers only mark their preload as pending (the start-up restore). */
    void setPreloadHeldBack (bool shouldHoldBack) noexcept { preloadHeldBack.store (shouldHoldBack); }
    bool isPreloadHeldBack() const noexcept { return preloadHeldBack.load(); }

    /** Clears the held-back flag and preloads every sampler whose preload waited. */
    void preloadEverything();

    bool isPreloading() const noexcept { return preloading.load(); }

    /** The progress of the running preload, 0 to 1 (0 again when the preload job ends).
        [any thread] Wait-free. */
    double getPreloadProgress() const noexcept { return preloadProgress.load(); }
    void setPreloadProgress (double newProgress) noexcept { preloadProgress.store (newProgress); }

    /** True once the preload job has ended at least once. [any thread] Wait-free. */
    bool hasPreloadFinishedOnce() const noexcept { return preloadFinishedOnce.load(); }
    /** True from the moment work is deferred to the loading thread until it has run (or was
        dropped at teardown). [any thread] Wait-free. */
    bool hasPendingFunctions() const noexcept { return numPendingFunctions.load() > 0; }

    /** [message thread] Adds the listener once (a second add keeps the one entry). Takes the
        listener lock. */
    void addPreloadListener (PreloadListener* l);

    /** [message thread] Removes every entry of the listener; one never added changes nothing.
        Takes the listener lock. */
    void removePreloadListener (PreloadListener* l);

    /** The number of registered listeners (live or not). Takes the listener lock. */
    int getNumPreloadListeners() const;

    /** The text shown while the loading thread waits ("Kill voices..." or empty). */
    juce::String getPreloadMessage() const;
    void setCurrentPreloadMessage (const juce::String& m);

    bool isUserPresetRestoring() const noexcept { return userPresetRestoring.load(); }
    void setUserPresetRestoring (bool restoring) noexcept { userPresetRestoring.store (restoring); }

    bool isNonRealtime() const noexcept { return nonRealtime.load(); }
    void setNonRealtime (bool isNonRealtimeNow) noexcept { nonRealtime.store (isNonRealtimeNow); }

    SampleThreadPool* getGlobalSampleThreadPool() noexcept { return &samplePool; }
    /** The project's file handler (the resources layer installs it in the controller). */
    FrontendHandler& getProjectHandler() noexcept { return *mc.getFrontendHandler(); }
    const LockHelpers::EngineMutex& getSampleLock() const noexcept { return sampleLock; }
    juce::ValueTree& getSampleClipboard() noexcept { return clipboard; }

    /** [message thread] Shut-down: asks the preload job to stop and stops the loading thread,
        waiting at most 5000 ms. */
    void cancelAllJobs();

    /** How many preload runs finished (for tests and diagnostics). */
    int getNumFinishedPreloadRuns() const noexcept { return finishedPreloadRuns.load(); }

private:
    struct PreloadListenerUpdater : public juce::Timer
    {
        explicit PreloadListenerUpdater (SampleManager& s) : sm (s) { startTimer (preloadUpdateIntervalMs); }
        ~PreloadListenerUpdater() override { stopTimer(); }
        void timerCallback() override;

        SampleManager& sm;
        std::atomic<int> changed { 0 };
    };

    using DeferredElement = SuspendHelpers::Suspended<SafeFunctionCall, SuspendHelpers::ScopedTicket>;

    friend class PreloadJob;

    MainController& mc;
    std::atomic<bool> nonRealtime { false };
    PreloadListenerUpdater preloadListenerUpdater { *this };
    LockHelpers::EngineMutex sampleLock;
    juce::ValueTree clipboard { "clipboard" };
    SampleThreadPool samplePool;
    bool hardDiskMode = false;
    std::atomic<bool> preloadHeldBack { false };
    PreloadJob preloadJob { *this };
    ThreadTokenQueue<DeferredElement> deferredFunctions { deferredQueueSize };

    // Counted before the element is pushed and uncounted once it has run and its ticket is gone:
    // a flag that the job clears when it finds the queue empty can be cleared over a push.
    std::atomic<int> numPendingFunctions { 0 };
    std::atomic<bool> preloading { false }, userPresetRestoring { false };
    std::atomic<bool> preloadFinishedOnce { false };
    std::atomic<double> preloadProgress { 0.0 };
    std::atomic<int> finishedPreloadRuns { 0 };

    juce::CriticalSection pendingLock;
    juce::Array<juce::WeakReference<Processor>> processorsWithPendingFunctions;

    mutable juce::CriticalSection listenerLock;
    juce::Array<juce::WeakReference<PreloadListener>> preloadListeners;

    juce::CriticalSection messageLock;
    juce::String preloadMessage;

    JUCE_DECLARE_NON_COPYABLE (SampleManager)
};

} // namespace tovel
