/*
 * Convolves each channel of a buffer with one shared impulse response. prepare makes the
 * convolvers and stores the head block size that setImpulseResponse hands to them, so it has to
 * run first. One spin lock guards both: process only tries it, the other methods wait for it.
 */
#include "tv_modules/nodes/ConvolutionNode.h"

namespace plexa::filters
{

namespace
{
// The tail stage's partitions: long impulses cost one large transform per this many samples.
constexpr int tailBlockSize = 4096;
} // namespace

convolution::~convolution()
{
    const juce::SpinLock::ScopedLockType sl (convolverLock);
    convolvers.clear();
}

void convolution::prepare (int numChannels, int blockSize)
{
    std::vector<std::unique_ptr<tovel::MultithreadedConvolver>> fresh;

    for (int i = 0; i < numChannels; ++i)
        fresh.push_back (std::make_unique<tovel::MultithreadedConvolver>());

    const juce::SpinLock::ScopedLockType sl (convolverLock);
    // The convolvers were built before the lock was taken. The old ones move into fresh, which was
    // declared before sl and so is destroyed after the lock is released.
    convolvers.swap (fresh);
    headBlockSize = juce::jmax (1, blockSize);
}

void convolution::setImpulseResponse (const float* impulse, int numSamples)
{
    {
        const juce::SpinLock::ScopedLockType sl (convolverLock);

        for (auto& c : convolvers)
            c->init (headBlockSize, tailBlockSize, impulse, numSamples);
    }

    // reset takes the lock itself and a SpinLock is not re-entrant, so the scope above has to end
    // first.
    reset();
}

void convolution::reset() noexcept
{
    const juce::SpinLock::ScopedLockType sl (convolverLock);

    for (auto& c : convolvers)
        c->clear();
}

void convolution::process (juce::AudioBuffer<float>& buffer) noexcept
{
    const juce::SpinLock::ScopedTryLockType sl (convolverLock);

    if (! sl.isLocked())
    {
        buffer.clear();
        return;
    }

    const int numChannels = juce::jmin (buffer.getNumChannels(), (int) convolvers.size());

    for (int ch = 0; ch < numChannels; ++ch)
    {
        auto* data = buffer.getWritePointer (ch);
        convolvers[(size_t) ch]->process (data, data, buffer.getNumSamples());
    }
}

} // namespace plexa::filters
