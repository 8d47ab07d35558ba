#pragma once

#include "support/AllocationGuard.h"
#include "support/AudioFixtures.h"
#include "support/MessageThread.h"
#include "support/RenderSetups.h"
#include "support/TestMainController.h"

#include <functional>

namespace velmora::test
{

/** What a guarded render saw: allocations and lock waits inside the render calls, whether every
    sample was finite and normal, and the loudest sample. */
struct GuardedRenderResult
{
    int64_t numAllocations = 0;
    int64_t numLockWaits = 0;
    bool finite = true;
    float peak = 0.0f;
};

/** Renders numBlocks blocks of the sound generator at the setup's block size, advancing the
    engine uptime like the engine block does. Before each block eventsForBlock (block, events)
    fills the block's events (outside the guard); only the render call is guarded. After each
    block the message loop delivers what is pending, as a running loop would. */
inline GuardedRenderResult renderGuarded (TestMainController& mc, tovel::ModulatorSynth& synth, const RenderSetup& setup, int numBlocks,
                                          const std::function<void (int, tovel::TovelEventBuffer&)>& eventsForBlock)
{
    juce::AudioSampleBuffer out (2, setup.blockSize);
    tovel::TovelEventBuffer events;
    GuardedRenderResult result;

    for (int block = 0; block < numBlocks; ++block)
    {
        events.clear();
        eventsForBlock (block, events);
        out.clear();

        {
            AllocationGuard guard;
            synth.renderNextBlock (out, events);
            result.numAllocations += guard.getNumAllocations();
            result.numLockWaits += guard.getNumLockWaits();
        }

        dispatchPendingMessages();

        result.finite = result.finite && static_cast<bool> (allSamplesFiniteAndNormal (out));
        result.peak = juce::jmax (result.peak, out.getMagnitude (0, 0, setup.blockSize));
        mc.addToUptime ((double) setup.blockSize / setup.sampleRate);
    }

    return result;
}

} // namespace velmora::test
