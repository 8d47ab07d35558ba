#pragma once

#include "resources/PoolCollection.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>

#include <atomic>

namespace tovel
{

class MainController;
class Processor;

/** The way editors and scripts reach the audio file of a module (convolution impulses, looped
    samples, audio-file envelopes) without knowing its type. The module derives from it.

    It holds at most one pooled audio file, the sample range that the module plays (clamped to
    the file on both ends, whatever a stored state says), an optional loop range and the file's
    sample rate (-1 when nothing is loaded).

    Threads: loading and range changes run on the message or loading thread under the owner's
    file lock (getFileLock), which the owner's audio code also takes (with a try-lock) before it
    reads the buffer and the ranges.
*/
class AudioSampleProcessor : public PoolBase::Listener
{
public:
    using AudioPool = PoolCollection::AudioSampleBufferPool;

    /** The owner is the module itself; the project's audio-file pool is remembered. */
    explicit AudioSampleProcessor (Processor* owner);
    ~AudioSampleProcessor() override;

    /** [audio thread under the file lock] The loaded buffer, or an empty one. */
    const juce::AudioSampleBuffer& getBuffer() const noexcept;

    /** The loaded buffer's sample count, 0 when nothing is loaded. */
    int getTotalLength() const noexcept;

    /** [message or loading thread] Loads the file of the reference from the pool (nothing when it
        is the one loaded already); an empty or unusable reference unloads. The sample range
        becomes the whole file, or ends at the loop end when the file carries an enabled loop.
        Takes the file lock; reads the file. May allocate. */
    void setLoadedFile (const juce::String& referenceString);

    /** [message or loading thread] A counted reference to the loaded file (an empty handle when
        none): what an editor keeps while it shows the buffer, so an unload never frees memory
        under it. Takes the file lock. */
    PooledPointer<juce::AudioBuffer<float>> getLoadedFileHandle() const;

    /** The reference text of the loaded file, empty when none. */
    juce::String getFileReferenceString() const;

    /** [message or loading thread] A range whose start equals its end is ignored (unless
        allowEmpty: a script that asks for an empty range gets one); otherwise both ends are
        clamped to 0..total length (the start never beyond the end), and the loop end follows
        an end beyond it. Takes the file lock. */
    void setRange (juce::Range<int> newRange, bool allowEmpty = false);

    juce::Range<int> getRange() const noexcept { return sampleRange; }
    int getRangeLength() const noexcept { return rangeLength.load(); }
    juce::Range<int> getLoopRange() const noexcept { return loopRange; }

    /** The loaded file's sample rate; -1 when nothing is loaded. */
    double getSampleRateOfLoadedFile() const noexcept { return sampleRateOfLoadedFile; }

    /** Enabling with an empty loop range loops the whole sample range. */
    void setLoopEnabled (bool shouldBeEnabled);
    bool isLoopEnabled() const noexcept { return loopEnabled.load(); }

    /** [message thread] Writes "FileName", "min", "max", "loopStart" and "loopEnd". */
    void exportAudioFileData (juce::ValueTree& v) const;

    /** [message or loading thread] Loads "FileName", then sets the range "min" .. the larger of
        "max" and "min" (clamped to the file). May allocate. */
    void restoreAudioFileData (const juce::ValueTree& v);

    /** The pool the last file came from (the project's pool before any load), null after an
        unload. */
    AudioPool* getPool() const noexcept { return currentPool.get(); }

    /** The file was read again from disk: it is loaded anew. */
    void poolEntryReloaded (PoolHelpers::Reference r) override;

protected:
    /** [message or loading thread] Leaves the pool's listeners, waiting for a reload notice
        under way. A reload reaches the module at once on the loading thread, so each module
        type calls this first in its destructor: from this base's destructor a reload would
        meet the type's own part (its file lock) already gone. Takes the pool's listener lock. */
    void stopListening();

    /** Called after every range change. */
    virtual void rangeUpdated() {}

    /** Called after every load or unload. */
    virtual void newFileLoaded() {}

    /** The owner's lock that guards the loaded buffer and the ranges. */
    virtual juce::CriticalSection& getFileLock() const = 0;

private:
    /** Under the file lock: holds the new file (or none) and names the file lock to its entry. */
    void setLoadedFileLocked (PooledPointer<juce::AudioBuffer<float>> newFile);

    /** Clamps a range to 0..total length, the start never beyond the end. */
    juce::Range<int> clampToFile (juce::Range<int> r) const noexcept;

    Processor* const owner;
    MainController* const mc;

    PooledPointer<juce::AudioBuffer<float>> loadedFile;
    const juce::CriticalSection* namedFileLock = nullptr;
    juce::Range<int> sampleRange;
    std::atomic<int> rangeLength { 0 };
    juce::Range<int> loopRange;
    double sampleRateOfLoadedFile = -1.0;
    std::atomic<bool> loopEnabled { false };
    juce::WeakReference<AudioPool> currentPool;
    const juce::WeakReference<AudioPool> projectPool;
    juce::AudioSampleBuffer emptyBuffer;

    JUCE_DECLARE_NON_COPYABLE (AudioSampleProcessor)
};

} // namespace tovel
