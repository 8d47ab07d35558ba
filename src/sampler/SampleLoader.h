#pragma once

#include "StreamingSamplerSound.h"
#include "core/EngineCapacities.h"
#include "core/threading/SampleThreadPool.h"
#include "tools/Prefetch.h"

#include <atomic>

namespace tovel
{

/** The streaming job of one voice: two buffers that the "Sample Loading Thread" fills ahead of the
    voice while the voice reads the other one (or the sound's preload).

    Protocol: the voice reads readBuffer and, between fills, the head of writeBuffer; execute()
    writes writeBuffer only. The voice swaps the two when it passes the end of readBuffer and asks
    for the next fill at once; a fill still queued then is late, and the request is refused.
    Buffers hold at least 16 host blocks, so a voice at pitch ratio 16 never needs more than the
    read and the write buffer in one block.

    Threads: start, swap, requestNewData and reset on the audio thread (wait-free, no allocation:
    the job posts through its own producer token); execute on the loading thread (or on the
    caller's thread with runSynchronously); resizing on the message thread.
*/
class SampleLoader : public SampleThreadPool::Job
{
public:
    static constexpr int defaultBufferSize = EngineCapacities::defaultLoaderBufferSize;
    static constexpr int blocksPerBuffer = 16;

    /** Releases the file handles of single files after the last voice using them stopped. Every
        stopped sound waits in its list until the job runs, however many stops come before. */
    class Unmapper : public SampleThreadPool::Job
    {
    public:
        explicit Unmapper (SampleLoader& owner) : Job ("Unmapper"), loader (owner) {}

        /** Closes what still waits. */
        ~Unmapper() override;

        /** [loading thread] Waits for the loader's running fill, then closes the file of every
            waiting sound that no voice streams from any more and releases the sounds. */
        JobStatus execute() override;

        /** True while some sound waits to be closed. */
        bool hasWaitingSounds() const noexcept { return waiting.load() != nullptr; }

    private:
        friend class SampleLoader;

        /** [audio thread, wait-free] Adds a counted reference to the sound unless the sound
            already waits (here or in another loader's list, which closes it just as well). */
        void add (StreamingSamplerSound* s) noexcept;

        /** [loading thread] Takes the whole list, closes and releases every sound in it. */
        void closeWaitingSounds();

        SampleLoader& loader;

        // A lock-free stack linked through the sounds, so adding never allocates. Each entry is a
        // counted reference taken on the audio thread and released on the loading thread, so a
        // sound is never deleted on the audio thread.
        std::atomic<StreamingSamplerSound*> waiting { nullptr };
    };

    /** Buffers float, 2 channels, 8192 samples. [message thread] Allocates. */
    explicit SampleLoader (SampleThreadPool* pool);
    ~SampleLoader() override;

    //==============================================================================
    /** [message thread] Stores the requested size and regrows the buffers when needed. Takes the
        loader lock; may allocate. */
    void setBufferSize (int newBufferSize);

    /** [message thread] 16 x the host block size (the voice's prepare). */
    void setMinimumBufferSize (int newMinimum) noexcept { minimumBufferSize = newMinimum; }

    /** Grows both buffers to max(bufferSize, minimumBufferSize) when they are smaller (then
        resets); never shrinks them. [message thread] May allocate. */
    void refreshBufferSizes();

    /** Makes both buffers float or 16-bit (nothing when they are of that kind already).
        [message thread] Takes the loader lock; allocates. */
    void setStreamingBufferDataType (bool isFloat);

    /** Fills and unmapping run on the calling thread instead of the pool (offline rendering). */
    void setRunSynchronously (bool shouldRunSynchronously) noexcept { runSynchronously = shouldRunSynchronously; }
    bool isRunningSynchronously() const noexcept { return runSynchronously; }

    //==============================================================================
    /** The state of a voice start: read the preload from sampleStartOffset, fill bufferA with
        what follows (unless the sound is loaded entirely). [audio thread] Wait-free. */
    void startNote (StreamingSamplerSound* s, int sampleStartOffset);

    /** The voice passed the end of the read buffer: the filled buffer becomes the read buffer and
        the next fill is requested. False when the previous fill was late (the voice stops).
        [audio thread] Wait-free. */
    bool swapBuffersAndRequestNewData (double voiceUptime);

    /** Posts the next fill of the write buffer; false (write buffer cleared) while the previous
        fill is still queued. [audio thread] Wait-free; synchronous mode reads the file. */
    bool requestNewData();

    /** [loading thread] Fills the write buffer from readIndex (or does nothing when cancelled). */
    JobStatus execute() override;

    /** Drops the sound (its usage is given back; a single file is closed on the loading thread
        when no other voice uses it). [audio thread] Wait-free. */
    void reset();

    //==============================================================================
    StreamingSamplerSound* getLoadedSound() const noexcept { return sound.load(); }

    const HybridSampleBuffer* getReadBuffer() const noexcept { return readBuffer.load(); }

    /** Asks the cache for the lines a block's read of the loader needs (its state and both
        buffers' headers: which one is read is not known without reading), without reading them.
        [audio thread] */
    forcedinline void prefetchState() const noexcept
    {
        prefetchLine (&sound);
        prefetchLine (&minimumBufferSize);
        bufferA.prefetchHeader();
        bufferB.prefetchHeader();
        prefetchLine (&readBuffer);
        prefetchLine (&numLateFills);
    }

    const HybridSampleBuffer* getWriteBuffer() const noexcept { return writeBuffer.load(); }

    /** The voice's position inside the read buffer. */
    double getPositionInBuffer() const noexcept { return positionInBuffer; }
    void setPositionInBuffer (double p) noexcept { positionInBuffer = p; }
    double getLastSwapPosition() const noexcept { return lastSwapPosition; }

    bool isReadingFromDisk() const noexcept { return isReadingFromDiskFlag.load(); }
    bool isReadingFromPreload() const noexcept { return readingFromPreload; }
    bool isEntireSampleLoaded() const noexcept { return entireSampleLoaded; }
    bool isCancelled() const noexcept { return cancelled.load(); }

    /** Streaming buffer size in samples (both buffers). */
    int getBufferSize() const noexcept { return bufferA.getNumSamples(); }
    int getRequestedBufferSize() const noexcept { return bufferSize; }
    bool isUsingFloatBuffers() const noexcept { return bufferA.isFloatingPoint(); }

    /** Peak ratio of read time to time between reads since the last call; resets it.
        [message or audio thread] Wait-free. */
    float getAndResetDiskUsage() noexcept { return diskUsage.exchange (0.0f); }

    /** Fills that ran, and requests refused because the previous fill was late (diagnostics). */
    int getNumFills() const noexcept { return numFills.load(); }
    int getNumLateFills() const noexcept { return numLateFills.load(); }

    Unmapper& getUnmapper() noexcept { return unmapper; }

private:
    void clearWriteBuffer() noexcept;

    Unmapper unmapper { *this };
    juce::CriticalSection loaderLock;
    bool runSynchronously = false;
    std::atomic<bool> isReadingFromDiskFlag { false };
    std::atomic<bool> cancelled { false };
    std::atomic<StreamingSamplerSound*> sound { nullptr };
    double positionInBuffer = 0.0;
    double lastSwapPosition = 0.0;
    std::atomic<int> readIndex { 0 };
    bool readingFromPreload = true;
    bool entireSampleLoaded = false;
    // The sound this voice's use is counted on (null: none). Whoever takes it out gives the use
    // back, so a fill still running for a sound the voice has left cannot count it twice or
    // leave a count behind.
    std::atomic<StreamingSamplerSound*> countedSound { nullptr };
    int bufferSize = defaultBufferSize;
    int minimumBufferSize = 0;
    HybridSampleBuffer bufferA { true, 2, 0 }, bufferB { true, 2, 0 };
    std::atomic<const HybridSampleBuffer*> readBuffer { &bufferA };
    std::atomic<HybridSampleBuffer*> writeBuffer { &bufferB };
    std::atomic<float> diskUsage { 0.0f };
    double lastCallToRequestData = 0.0;
    SampleThreadPool* backgroundPool = nullptr;
    std::atomic<int> numFills { 0 }, numLateFills { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SampleLoader)
};

} // namespace tovel
