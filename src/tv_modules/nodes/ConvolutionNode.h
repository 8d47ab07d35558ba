#pragma once

#include "tv_modules/dsp/MultithreadedConvolver.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <vector>

namespace plexa::filters
{

// Least form until the filter nodes are built: per-channel convolvers, their lock and the reset.
/** The node that convolves every channel with one impulse response, each channel through its
    own convolver. The convolver lock guards the list and the convolvers: preparing and loading
    an impulse hold it while they allocate, the reset holds it for its whole length.

    Threads: prepare and setImpulseResponse [non-audio thread] (allocate); reset and process
    [audio thread] (no allocation). */
class convolution
{
public:
    convolution() = default;
    ~convolution();

    /** Makes one convolver per channel for blocks of up to blockSize samples, dropping any
        impulse. [non-audio thread] allocates. */
    void prepare (int numChannels, int blockSize);

    /** Loads the impulse into every convolver, then resets them. Nothing before prepare.
        [non-audio thread] allocates. */
    void setImpulseResponse (const float* impulse, int numSamples);

    /** Forgets the signal that went in (every convolver zeroed and started over), keeps the
        impulse. An unprepared node only takes and releases the lock. No allocation. */
    void reset() noexcept;

    /** Convolves each channel in place; channels beyond the prepared ones pass unchanged. While
        an impulse is being loaded the block comes out silent rather than waiting for the
        allocation. No allocation. */
    void process (juce::AudioBuffer<float>& buffer) noexcept;

    int getNumConvolvers() const noexcept { return (int) convolvers.size(); }

    juce::SpinLock& getConvolverLock() noexcept { return convolverLock; }

private:
    juce::SpinLock convolverLock;
    std::vector<std::unique_ptr<tovel::MultithreadedConvolver>> convolvers;
    int headBlockSize = 0;

    JUCE_DECLARE_NON_COPYABLE (convolution)
};

} // namespace plexa::filters
