#pragma once

#include "tools/TryOnlyReadWriteLock.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

#include <atomic>

namespace tovel
{

/** The hand-over of audio from the audio thread to the analyser displays (spectrum, oscilloscope,
    goniometer): a two-channel ring that the audio thread writes and the displays draw from.

    Invariants: the ring is empty (no channels, size -1) until the first resize; a write takes the
    read role of the lock, a resize or a display's copy the write role (a copy must not see samples
    change under it), and neither side ever waits. A write that meets a resize or a copy drops its
    block for the displays (the audio itself is untouched); a resize that meets a write or a copy
    is posted again to the message loop until it gets the lock. Only the audio thread moves the
    write position.
*/
class AnalyserRingBuffer : public juce::AsyncUpdater
{
public:
    /** The largest ring in samples per channel, so a damaged or hostile size never allocates
        gigabytes. */
    static constexpr int maxSize = 1 << 17;

    AnalyserRingBuffer() = default;
    ~AnalyserRingBuffer() override { cancelPendingUpdate(); }

    /** [message, loading or scripting thread] The size the next resize applies (limited to
        0..maxSize), then the resize at once or, when the lock is busy, later on the message
        loop. May allocate. */
    void setRequestedSize (int numSamples)
    {
        requestedSize = juce::jlimit (0, maxSize, numSamples);
        handleAsyncUpdate();
    }

    /** [any thread] The size the next resize applies. */
    int getRequestedSize() const noexcept { return requestedSize.load(); }

    /** [any thread] Samples per channel of the ring; -1 before the first resize. */
    int getCurrentSize() const noexcept { return currentSize.load(); }

    /** [message thread] Applies the requested size when the lock is free: write position 0, two
        cleared channels of that size. Otherwise posts itself again. May allocate. */
    void handleAsyncUpdate() override
    {
        TryOnlyReadWriteLock::ScopedTryWriteLock sl (lock);

        if (! sl.ownsLock())
        {
            triggerAsyncUpdate();
            return;
        }

        const int newSize = requestedSize.load();
        writePosition = 0;
        buffer.setSize (2, newSize, false, true, false);
        buffer.clear();
        currentSize = newSize;
    }

    /** [audio thread, wait-free] Copies channels 0 and 1 of the source's range into the ring (a
        mono source fills both); of a range longer than the ring only its first size samples.
        Nothing happens while the ring is empty or being resized. No allocation. */
    void write (const juce::AudioSampleBuffer& source, int startSample, int numSamples) noexcept
    {
        if (currentSize.load (std::memory_order_relaxed) <= 0 || numSamples <= 0 || source.getNumChannels() == 0)
            return;

        TryOnlyReadWriteLock::ScopedTryReadLock sl (lock);

        if (! sl.ownsLock())
            return;

        const int size = buffer.getNumSamples();

        if (size <= 0)
            return;

        const int position = writePosition.load (std::memory_order_relaxed);
        const int m = juce::jmin (numSamples, size);
        const int first = juce::jmin (m, size - position);
        const int rest = m - first;

        for (int ch = 0; ch < 2; ++ch)
        {
            const float* src = source.getReadPointer (juce::jmin (ch, source.getNumChannels() - 1), startSample);
            buffer.copyFrom (ch, position, src, first);

            if (rest > 0)
                buffer.copyFrom (ch, 0, src + first, rest);
        }

        writePosition.store ((position + m) % size, std::memory_order_relaxed);
    }

    /** [any thread] Displays copy the ring under a ScopedTryWriteLock on this lock and skip a
        frame they cannot get (the audio thread writes under the read role). */
    TryOnlyReadWriteLock& getLock() noexcept { return lock; }

    /** [any thread, under the write role] The ring itself. */
    const juce::AudioSampleBuffer& getReadBuffer() const noexcept { return buffer; }

    /** [any thread] The index the next sample goes to; the oldest sample sits there. */
    int getWritePosition() const noexcept { return writePosition.load (std::memory_order_relaxed); }

private:
    TryOnlyReadWriteLock lock;
    std::atomic<int> writePosition { 0 };
    std::atomic<int> requestedSize { 0 };
    std::atomic<int> currentSize { -1 };
    juce::AudioSampleBuffer buffer;

    JUCE_DECLARE_NON_COPYABLE (AnalyserRingBuffer)
};

} // namespace tovel
