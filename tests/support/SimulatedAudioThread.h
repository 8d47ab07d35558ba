#pragma once

#include "core/controller/MainController.h"
#include "core/threading/KillStateHandler.h"
#include "core/threading/LockHelpers.h"
#include "tools/RealtimeContext.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace velmora::test
{

/** A host's audio thread for tests: a thread the engine's kill-state handler knows as an audio
    thread, calling a block function over and over until it is stopped or destroyed. For tests
    that change the engine from the message thread while blocks run (races, allocation-freedom
    of the audio side, deferred work waiting for the engine).

        SimulatedAudioThread audio (mc, [&] { synth.renderNextBlock (out, events); });
        ... change the module tree ...
        audio.waitForBlocks (10);

    The constructor returns after the first block, so the engine runs when the test goes on. */
class SimulatedAudioThread
{
public:
    struct Options
    {
        /** Every block holds the engine's audio lock, as the engine's own block does. */
        bool holdAudioLock = false;

        /** Sleeps this long between blocks, as a host's callback comes once per buffer; 0 yields
            and goes on at once. */
        int blockIntervalMs = 0;

        /** Ends the thread after this many blocks; 0 runs until stop(). */
        int maxBlocks = 0;
    };

    /** Blocks under the audio lock, back to back. */
    static Options locked()
    {
        Options o;
        o.holdAudioLock = true;
        return o;
    }

    /** A block every millisecond. */
    static Options everyMillisecond()
    {
        Options o;
        o.blockIntervalMs = 1;
        return o;
    }

    /** numBlocks blocks back to back, then the thread ends. */
    static Options blocks (int numBlocks)
    {
        Options o;
        o.maxBlocks = numBlocks;
        return o;
    }

    SimulatedAudioThread (tovel::MainController& mc, std::function<void()> block, Options options)
        : controller (mc), renderBlock (std::move (block)), settings (options)
    {
        thread = std::thread ([this] { run(); });
        waitForBlocks (1);
    }

    SimulatedAudioThread (tovel::MainController& mc, std::function<void()> block)
        : SimulatedAudioThread (mc, std::move (block), Options())
    {
    }

    ~SimulatedAudioThread() { stop(); }

    /** Ends the loop after the current block and joins the thread. */
    void stop()
    {
        stopRequested.store (true);

        if (thread.joinable())
            thread.join();
    }

    int getNumBlocks() const noexcept { return numBlocks.load(); }

    /** True once the loop has ended: maxBlocks blocks ran, or stop() was called. */
    bool isFinished() const noexcept { return finished.load(); }

    /** Yields until the thread has run at least n blocks in all, or has ended. */
    void waitForBlocks (int n) const
    {
        while (numBlocks.load() < n && ! finished.load())
            std::this_thread::yield();
    }

private:
    void run()
    {
        // The host's audio thread: real-time work from start to end.
        const tovel::RealtimeContext::Scope realtime;
        controller.getKillStateHandler().addCurrentThreadAsAudioThread();

        while (! stopRequested.load())
        {
            if (settings.holdAudioLock)
            {
                const tovel::LockHelpers::ScopedEngineLock lock (&controller, tovel::LockHelpers::Type::AudioLock);
                renderBlock();
            }
            else
            {
                renderBlock();
            }

            const int done = ++numBlocks;

            if (settings.maxBlocks > 0 && done >= settings.maxBlocks)
                break;

            if (settings.blockIntervalMs > 0)
                std::this_thread::sleep_for (std::chrono::milliseconds (settings.blockIntervalMs));
            else
                std::this_thread::yield();
        }

        finished.store (true);
    }

    tovel::MainController& controller;
    std::function<void()> renderBlock;
    const Options settings;
    std::atomic<bool> stopRequested { false }, finished { false };
    std::atomic<int> numBlocks { 0 };
    std::thread thread;
};

/** A host callback that runs only the engine's per-block state step (the kill-state handler's)
    every millisecond: deferred work suspends the engine at it and resumes it after, as in a host
    with no modules playing. afterStep, when given, sees whether the step let the block render. */
class SimulatedEngineLoop : public SimulatedAudioThread
{
public:
    explicit SimulatedEngineLoop (tovel::MainController& mc, std::function<void (bool rendered)> afterStep = {})
        : SimulatedAudioThread (
              mc,
              [&mc, afterStep = std::move (afterStep)] {
                  const bool rendered = mc.getKillStateHandler().handleKillState();

                  if (afterStep)
                      afterStep (rendered);
              },
              everyMillisecond())
    {
    }
};

} // namespace velmora::test
