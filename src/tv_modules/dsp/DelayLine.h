#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cmath>
#include <limits>

namespace tovel
{

/** A ring-buffer delay of at most N - 1 samples that crossfades from the old to the new read
    position when its delay time changes, so a change never clicks.

    N is the buffer length (a power of two, so indices wrap by masking). LockType guards the
    state: juce::SpinLock where the time is set from another thread than the one that processes
    (effects, script modules), juce::DummyCriticalSection where one thread does both (graph
    nodes). Without the crossfade flag a change jumps at once.

    A change that arrives while a crossfade runs waits until that crossfade has ended, then starts
    the next one. The fade length defaults to 1024 samples; owners usually set their block size.

    The buffer is a member: a line allocates nothing after construction. processBlock holds the
    lock for the whole block, so a time change never meets a half-processed block.
*/
template <int N, class LockType = juce::SpinLock, bool Crossfade = true>
class DelayLine
{
public:
    static_assert (N > 1 && (N & (N - 1)) == 0, "the length must be a power of two");

    static constexpr int maxDelaySamples = N - 1;
    static constexpr int defaultFadeLength = 1024;

    DelayLine() { buffer.fill (0.0f); }

    /** Stores the rate that setDelayTimeSeconds converts with. [any thread] takes the lock. */
    void setSampleRate (double newSampleRate) noexcept
    {
        const typename LockType::ScopedLockType sl (lock);
        sampleRate = newSampleRate;
    }

    /** The delay in seconds at the stored rate; see setDelayTimeSamples. [any thread] takes the
        lock. */
    void setDelayTimeSeconds (double seconds) noexcept
    {
        const typename LockType::ScopedLockType sl (lock);
        setDelayTimeSamplesInternal (secondsToSamples (seconds));
    }

    /** The delay in samples, limited to 0 .. N - 1. Applies at once (starting a crossfade) unless
        a crossfade is under way; then it waits until that one ends. [any thread] takes the lock. */
    void setDelayTimeSamples (int numSamples) noexcept
    {
        const typename LockType::ScopedLockType sl (lock);
        setDelayTimeSamplesInternal (numSamples);
    }

    /** Samples of a crossfade; 0 or below switches the crossfade off. [any thread] takes the
        lock. */
    void setFadeLength (int numSamples) noexcept
    {
        const typename LockType::ScopedLockType sl (lock);
        fadeLength = numSamples;
    }

    /** Delays the array in place. [audio thread] holds the lock for the whole block, no
        allocation. */
    void processBlock (float* data, int numSamples) noexcept
    {
        const typename LockType::ScopedLockType sl (lock);

        // The fade state is looked at once: a block that starts without a crossfade runs plainly.
        if (fadeCounter < 0 || ! isFading())
        {
            for (int i = 0; i < numSamples; ++i)
                data[i] = processPlain (data[i]);
        }
        else
        {
            for (int i = 0; i < numSamples; ++i)
                data[i] = processOne (data[i]);
        }
    }

    /** One sample in, one out. [audio thread] takes the lock, no allocation. */
    float processSample (float x) noexcept
    {
        const typename LockType::ScopedLockType sl (lock);
        return processOne (x);
    }

    /** Empties the delayed signal and stops any crossfade; the delay time stays. [any thread]
        takes the lock. */
    void clear() noexcept
    {
        const typename LockType::ScopedLockType sl (lock);

        for (int i = 0; i < currentDelay; ++i)
            buffer[(size_t) i] = 0.0f;

        writeIndex = currentDelay & mask;
        readIndex = 0;
        fadeCounter = -1;
    }

    /** clear, and the whole buffer zeroed: for a line that stood still and starts again, where a
        later, longer delay would otherwise read what the buffer held before it stopped.
        [any thread] takes the lock. */
    void clearWholeBuffer() noexcept
    {
        {
            const typename LockType::ScopedLockType sl (lock);
            buffer.fill (0.0f);
        }

        clear();
    }

    int getDelayTimeSamples() const noexcept { return currentDelay; }
    int getFadeLength() const noexcept { return fadeLength; }
    bool isCrossfading() const noexcept { return fadeCounter >= 0 && isFading(); }
    bool hasPendingDelay() const noexcept { return delayPending; }

private:
    static constexpr int mask = N - 1;

    bool isFading() const noexcept { return Crossfade && fadeLength > 0; }

    int secondsToSamples (double seconds) const noexcept
    {
        // Limited before the conversion: a time beyond the buffer is the longest delay, not an
        // overflowed integer.
        const double samples = seconds * sampleRate;

        if (! (samples > 0.0))
            return 0;

        return samples >= (double) maxDelaySamples ? maxDelaySamples : (int) samples;
    }

    void setDelayTimeSamplesInternal (int numSamples) noexcept
    {
        // A negative delay would read almost a whole buffer back.
        const int n = juce::jlimit (0, maxDelaySamples, numSamples);

        if (! isFading() || fadeCounter <= 0)
        {
            startDelay (n);
            return;
        }

        // Its own flag: a pending delay of 0 samples is a change like any other.
        pendingDelay = n;
        delayPending = true;
    }

    void startDelay (int n) noexcept
    {
        currentDelay = n;
        delayPending = false;
        previousReadIndex = readIndex;
        fadeCounter = isFading() ? 0 : -1;
        readIndex = (writeIndex - n) & mask;
    }

    float processPlain (float x) noexcept
    {
        buffer[(size_t) writeIndex] = x;
        const float y = buffer[(size_t) readIndex];
        readIndex = (readIndex + 1) & mask;
        writeIndex = (writeIndex + 1) & mask;
        return y;
    }

    float processOne (float x) noexcept
    {
        if (fadeCounter < 0 || ! isFading())
            return processPlain (x);

        buffer[(size_t) writeIndex] = x;

        const float alpha = (float) fadeCounter / (float) fadeLength;
        const float y = alpha * buffer[(size_t) readIndex] + (1.0f - alpha) * buffer[(size_t) previousReadIndex];

        previousReadIndex = (previousReadIndex + 1) & mask;
        readIndex = (readIndex + 1) & mask;
        writeIndex = (writeIndex + 1) & mask;

        if (fadeCounter + 1 < fadeLength)
        {
            ++fadeCounter;
        }
        else
        {
            fadeCounter = -1;

            if (delayPending)
                startDelay (pendingDelay);
        }

        return y;
    }

    LockType lock;
    int currentDelay = 0;
    double sampleRate = 44100.0;
    int pendingDelay = 0;
    bool delayPending = false;
    std::array<float, (size_t) N> buffer;
    int readIndex = 0;
    int previousReadIndex = 0;
    int writeIndex = 0;
    int fadeCounter = -1;
    int fadeLength = defaultFadeLength;

    JUCE_DECLARE_NON_COPYABLE (DelayLine)
};

} // namespace tovel
