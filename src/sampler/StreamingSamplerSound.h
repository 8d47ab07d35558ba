#pragma once

#include "MulcMonolithInfo.h"
#include "StreamingSamplerSoundPool.h"
#include "codec/HybridSampleBuffer.h"
#include "core/EngineCapacities.h"
#include "tools/MappedFileWatch.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>

namespace tovel
{

/** One sample as the streaming engine sees it: one audio file, or one sample of one monolith
    file (one microphone position of one sample of a sample map).

    It keeps the head of the sample in memory (the preload), so a voice starts at once, and its
    playback range, loop and loop crossfade. Voices read the preload directly; everything after it
    is read by their loaders, which call fillSampleBuffer on the "Sample Loading Thread".

    Buffers are float for single files and 16-bit (with normalisation ranges) for monolith samples.
    Invariants: a loop that ends inside the preload is unrolled there, with the crossfade pasted at
    every loop end; a short loop beyond it is held whole in a loop buffer (crossfade included).

    Threads: preload and loop rebuilds run on the loading thread while no voice plays the sound;
    fills run on the loading thread (or on the audio thread of a synchronous loader). All of them
    hold the sound's lock; voices read the preload and the range without it.
*/
class StreamingSamplerSound : public juce::SynthesiserSound
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<StreamingSamplerSound>;

    /** sampleEnd and sampleLength before the length is known. */
    static constexpr int unknownLength = 2147483647;

    /** The smallest preload buffer. */
    static constexpr int minimumPreloadSize = EngineCapacities::minimumPreloadSize;

    /** Loops shorter than this that end after the preload are held whole in memory. */
    static constexpr int smallLoopLimit = 8192;

    /** A preload that failed: the sample's file name and what went wrong. */
    struct LoadingError
    {
        juce::String fileName;
        juce::String errorDescription;
    };

    /** Opens and reads the sample's file or its part of a monolith file. */
    class SampleFileAccess
    {
    public:
        explicit SampleFileAccess (StreamingSamplerSound& owner) : sound (owner) {}
        ~SampleFileAccess();

        /** Opens the readers unless they are open. [loading thread] Allocates; takes the write
            lock. */
        void openFileHandles();

        /** Releases a single file's readers when no voice streams from it; monolith samples keep
            theirs. [loading thread] Takes the write lock. */
        void closeFileHandles (bool notifyPool);

        /** Reads numSamples samples from file position startInFile into the buffer at
            offsetInBuffer (cleared first; left cleared without a reader).
            [loading thread] Takes the read lock. */
        void readIntoBuffer (HybridSampleBuffer& buffer, int offsetInBuffer, int numSamples, int startInFile,
                             bool allowMemoryMapping);

        /** A new reader of its own for analysis (float data), or null. [any thread] Allocates. */
        std::unique_ptr<juce::AudioFormatReader> createReader() const;

        /** The monolith's record name, or the file's (full) path or name. */
        juce::String getFileName (bool getFullPath) const;

        /** Reads one byte of the mapping at the sample start so the page is resident; skipped
            while the loading thread opens or closes the readers.
            [audio thread] Try-locks a spin lock; wait-free unless the page has to come in. */
        void touchFirstPage() const noexcept;

        bool isMonolith() const noexcept { return monolithInfo != nullptr; }
        bool isStereoSource() const noexcept { return isStereo; }
        juce::int64 getLengthInFile() const noexcept { return lengthInFile; }
        bool areFileHandlesOpen() const noexcept { return fileHandlesOpen; }

        /** Voices streaming from the sound right now. */
        std::atomic<int> usageCount { 0 };

        /** Decrements usageCount, clamped at 0. [any thread] Wait-free. */
        void decreaseUsageCount() noexcept;

    private:
        friend class StreamingSamplerSound;

        juce::AudioFormatManager& getFormatManager() const;
        void releaseMemoryReader();

        /** False once the file on disk has become shorter than it was when it was mapped (another
            program cut it): the lost pages would fault the reading thread, so the mapping is not
            read from then on. [any thread] One system call. */
        bool isMappingBacked() const noexcept;

        StreamingSamplerSound& sound;
        StreamingSamplerSoundPool* pool = nullptr;
        MulcMonolithInfo::Ptr monolithInfo;
        int sampleIndex = -1;
        int channelIndex = -1;
        juce::String monolithSampleName;
        juce::File file;
        juce::String unresolvedReference;
        juce::int64 hashCode = 0;
        mutable juce::ReadWriteLock fileAccessLock;
        bool isStereo = true;
        juce::int64 lengthInFile = 0;
        std::unique_ptr<juce::MemoryMappedAudioFormatReader> memoryReader;

        // Our own watch on the mapped file and its size after mapping; both change with
        // memoryReader, under mappingLock.
        MappedFileWatch mappedFileWatch;
        juce::int64 mappedFileSize = 0;
        std::unique_ptr<juce::AudioFormatReader> reader;

        // Held (briefly) while memoryReader changes; the audio thread's page touch only try-locks
        // it, as a voice may start while the unmapper closes the file.
        mutable juce::SpinLock mappingLock;
        bool fileHandlesOpen = false;

        JUCE_DECLARE_NON_COPYABLE (SampleFileAccess)
    };

    /** A single-file sample. missing follows whether the file exists; the pool (null: a shared
        default) opens it. [message or loading thread] */
    explicit StreamingSamplerSound (const juce::File& file, StreamingSamplerSoundPool* pool = nullptr);

    /** A sample of a monolith: record sampleIndex of file channelIndex; missing when there is no
        such record. [message or loading thread] */
    StreamingSamplerSound (MulcMonolithInfo::Ptr monolith, int channelIndex, int sampleIndex);

    ~StreamingSamplerSound() override;

    bool appliesToNote (int) override { return true; }
    bool appliesToChannel (int) override { return true; }

    //==============================================================================
    /** Resizes and refills the preload (-1: the whole sample). Throws LoadingError when the
        buffer cannot be allocated; the preload is then empty. [loading thread] Allocates; takes
        the sound's lock. */
    void setPreloadSize (int newPreloadSize, bool forceReload = false);

    /** After the range or the start modulation changed: new length, preload refreshed.
        [loading thread] */
    void lengthChanged();

    /** After the loop switch, loop points or crossfade length changed: rebuilds the loop buffer,
        the crossfade and the preload. [loading thread] Allocates. */
    void loopChanged();

    /** Fills the first samplesToCopy samples of buffer with the sound from position uptime
        (counted from sampleStart), following the loop. Does nothing while no voice is counted
        as streaming. [loading thread] Takes the sound's lock; reads the file. */
    void fillSampleBuffer (HybridSampleBuffer& buffer, int samplesToCopy, int uptime);

    /** Bytes held by the preload and the crossfade (0 when missing or purged). [any thread] */
    juce::int64 getMemoryUsage() const;

    //==============================================================================
    // Range and loop: each setter takes the lock and rebuilds what depends on it. [loading thread]
    void setSampleStart (int newStart);
    void setSampleEnd (int newEnd);
    void setSampleStartModulation (int newModulation);
    void setLoopEnabled (bool shouldLoop);
    void setLoopStart (int newLoopStart);
    void setLoopEnd (int newLoopEnd);
    void setLoopCrossfade (int newCrossfadeLength);

    /** Purged sounds keep no preload after the next setPreloadSize. */
    void setPurged (bool shouldBePurged) noexcept { purged = shouldBePurged; }
    bool isPurged() const noexcept { return purged; }

    bool isMissing() const noexcept { return missing.load(); }
    void setMissing (bool isNowMissing) noexcept { missing.store (isNowMissing); }

    /** Single files: missing = the file does not exist. [message or loading thread] */
    void checkFileReference();

    const juce::File& getFile() const noexcept { return fileAccess.file; }

    /** A single-file sample whose reference named no file: the text it shows as its name. */
    void setUnresolvedReference (const juce::String& reference) { fileAccess.unresolvedReference = reference; }
    juce::String getFileName (bool getFullPath = false) const { return fileAccess.getFileName (getFullPath); }
    juce::int64 getHashCode() const noexcept { return fileAccess.hashCode; }

    //==============================================================================
    // What voices and loaders read (plain values, changed only while no voice plays the sound).
    const HybridSampleBuffer& getPreloadBuffer() const noexcept { return preloadBuffer; }
    HybridSampleBuffer& getPreloadBuffer() noexcept { return preloadBuffer; }
    const HybridSampleBuffer& getCrossfadeBuffer() const noexcept { return crossfadeBuffer; }
    const HybridSampleBuffer& getLoopBuffer() const noexcept { return loopBuffer; }

    double getSampleRate() const noexcept { return sampleRate; }
    int getPreloadSize() const noexcept { return preloadSize; }
    int getInternalPreloadSize() const noexcept { return internalPreloadSize; }
    bool isEntireSampleLoaded() const noexcept { return entireSampleLoaded; }
    int getSampleStart() const noexcept { return sampleStart; }
    int getSampleEnd() const noexcept { return sampleEnd; }
    int getSampleLength() const noexcept { return sampleLength; }
    int getSampleStartModulation() const noexcept { return sampleStartModulation; }
    bool isLoopEnabled() const noexcept { return loopEnabled; }
    int getLoopStart() const noexcept { return loopStart; }
    int getLoopEnd() const noexcept { return loopEnd; }
    int getLoopLength() const noexcept { return loopLength; }
    int getLoopCrossfade() const noexcept { return crossfadeLength; }
    bool isUsingSmallLoopBuffer() const noexcept { return useSmallLoopBuffer; }
    bool isReversed() const noexcept { return reversed; }
    void setReversed (bool isNowReversed) noexcept { reversed = isNowReversed; }

    /** True when the sound loops (switch on and a loop of at least one sample). */
    bool loops() const noexcept { return loopEnabled && loopLength > 0; }

    /** 16-bit buffers (monolith samples) rather than float. */
    bool usesInt16Buffers() const noexcept { return fileAccess.isMonolith(); }
    bool isStereo() const noexcept { return fileAccess.isStereo; }
    bool isUsingMemoryMapping() const noexcept { return useMemoryMapping; }

    SampleFileAccess& getFileAccess() noexcept { return fileAccess; }
    const juce::CriticalSection& getLock() const noexcept { return lock; }

private:
    friend class SampleFileAccess;
    friend class SampleLoader;

    HybridSampleBuffer createBuffer (int numChannels, int numSamples) const;
    void fillInternal (HybridSampleBuffer& buffer, int numSamples, int startIndex, int offsetInBuffer);
    void applyCrossfadeToPreloadBuffer();
    void pasteCrossfadeIntoLoopBuffer();
    void updateCrossfadeArea() noexcept;

    /** Opens the file and cuts the range and the loop to what it holds. [loading thread] */
    void clampRangeToFile();
    bool hasCrossfade() const noexcept;

    juce::CriticalSection lock;
    SampleFileAccess fileAccess { *this };
    bool useMemoryMapping = true;
    std::atomic<bool> missing { true };
    bool purged = false;
    bool reversed = false;

    // A stopped single-file sound waiting for a loader's unmapper to close its file: the flag
    // keeps it in one waiting list at a time, the link chains that list (SampleLoader::Unmapper).
    std::atomic<bool> waitingForUnmap { false };
    StreamingSamplerSound* nextWaitingForUnmap = nullptr;
    HybridSampleBuffer preloadBuffer { true, 2, 0 };
    double sampleRate = -1.0;
    int preloadSize = 0;
    int internalPreloadSize = 0;
    bool entireSampleLoaded = false;
    int sampleStart = 0;
    int sampleEnd = unknownLength;
    int sampleLength = unknownLength;
    int sampleStartModulation = 0;
    bool loopEnabled = false;
    int loopStart = 0;
    int loopEnd = unknownLength;
    int loopLength = 0;
    int crossfadeLength = 0;
    int requestedCrossfadeLength = 0;
    int crossfadeStart = 0;
    int crossfadeEnd = 0;
    HybridSampleBuffer crossfadeBuffer { true, 2, 0 };
    bool useSmallLoopBuffer = false;
    HybridSampleBuffer loopBuffer { true, 2, 0 };

    JUCE_DECLARE_WEAK_REFERENCEABLE (StreamingSamplerSound)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StreamingSamplerSound)
};

} // namespace tovel
