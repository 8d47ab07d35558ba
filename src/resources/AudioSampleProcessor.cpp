#include "resources/AudioSampleProcessor.h"

#include "core/processors/Processor.h"
#include "tools/SaturatingCasts.h"

namespace tovel
{

namespace
{
const juce::Identifier fileNameId ("FileName");
const juce::Identifier minId ("min");
const juce::Identifier maxId ("max");
const juce::Identifier loopStartId ("loopStart");
const juce::Identifier loopEndId ("loopEnd");

AudioSampleProcessor::AudioPool* getProjectAudioPool (MainController* mc)
{
    auto* collection = PoolCollection::getProjectPoolCollection (mc);
    return collection != nullptr ? collection->getAudioSampleBufferPool() : nullptr;
}
} // namespace

AudioSampleProcessor::AudioSampleProcessor (Processor* owner_)
    : owner (owner_),
      mc (owner_->getMainController()),
      currentPool (getProjectAudioPool (owner_->getMainController())),
      projectPool (currentPool)
{
}

AudioSampleProcessor::~AudioSampleProcessor()
{
    stopListening();

    if (auto* pool = currentPool.get())
        pool->removeListener (this);

    loadedFile.clear();
}

void AudioSampleProcessor::stopListening()
{
    // A reload notice under way unloads and loads again, so currentPool may read null for a
    // moment: leave the project's pool, where every file comes from, whatever it says.
    if (auto* pool = projectPool.get())
        pool->removeListener (this);

    // Called first in the modules' destructors, while their file lock still exists: a reload
    // must never try a lock that is being torn down.
    if (auto* e = loadedFile.get(); e != nullptr && namedFileLock != nullptr)
        e->removeReaderLock (*namedFileLock);

    namedFileLock = nullptr;
}

void AudioSampleProcessor::setLoadedFileLocked (PooledPointer<juce::AudioBuffer<float>> newFile)
{
    // A reload of the pool swaps new data into the entry only while it holds the locks its
    // readers named, so the audio code never sees a buffer change under it.
    if (auto* e = loadedFile.get(); e != nullptr && namedFileLock != nullptr)
        e->removeReaderLock (*namedFileLock);

    loadedFile = newFile;
    namedFileLock = nullptr;

    if (auto* e = loadedFile.get())
    {
        namedFileLock = &getFileLock();
        e->addReaderLock (*namedFileLock);
    }
}

const juce::AudioSampleBuffer& AudioSampleProcessor::getBuffer() const noexcept
{
    if (auto* data = loadedFile.getData())
        return *data;

    return emptyBuffer;
}

int AudioSampleProcessor::getTotalLength() const noexcept
{
    if (auto* data = loadedFile.getData())
        return data->getNumSamples();

    return 0;
}

PooledPointer<juce::AudioBuffer<float>> AudioSampleProcessor::getLoadedFileHandle() const
{
    const juce::ScopedLock sl (getFileLock());
    return loadedFile;
}

juce::String AudioSampleProcessor::getFileReferenceString() const
{
    return loadedFile.getReference().getReferenceText();
}

juce::Range<int> AudioSampleProcessor::clampToFile (juce::Range<int> r) const noexcept
{
    // Stored states and pool metadata may carry anything; the playing range must stay inside
    // the buffer on both ends.
    const int total = getTotalLength();
    const int end = juce::jlimit (0, total, r.getEnd());
    const int start = juce::jlimit (0, end, r.getStart());
    return { start, end };
}

void AudioSampleProcessor::setLoadedFile (const juce::String& referenceString)
{
    PoolHelpers::Reference ref (mc, referenceString, FileHandlerBase::AudioFiles);

    if (ref == loadedFile.getReference())
        return;

    if (ref.isValid())
    {
        // Expansion references would take the expansion's pool; without expansions every file
        // comes from the project's pool.
        auto* pool = getProjectAudioPool (mc);

        // The pool calls its listeners under its listener lock, and a reload here takes the file
        // lock: so the listener lock is never asked for while the file lock is held.
        if (auto* previous = currentPool.get(); previous != nullptr && previous != pool)
            previous->removeListener (this);

        {
            const juce::ScopedLock sl (getFileLock());

            currentPool = pool;

            setLoadedFileLocked (pool != nullptr ? pool->loadFromReference (ref, LoadWeak) : PooledPointer<juce::AudioBuffer<float>>());
        }

        if (pool != nullptr)
            pool->addListener (this);

        // A file that could not be read leaves nothing loaded, as an empty reference does.
        if (loadedFile.isValid())
        {
            bool loopFromFile = false;

            {
                const juce::ScopedLock sl (getFileLock());

                const auto metadata = loadedFile.getAdditionalData();
                sampleRateOfLoadedFile = (double) metadata.getProperty ("SampleRate", 0.0);

                setRange ({ 0, getTotalLength() });
                owner->sendChangeMessage();

                loopFromFile = (bool) metadata.getProperty ("LoopEnabled", false);

                if (loopFromFile)
                {
                    const auto start = (juce::int64) metadata.getProperty ("LoopStart", 0);
                    const auto end = juce::jmax (start, (juce::int64) metadata.getProperty ("LoopEnd", 0) + 1);
                    const auto total = (juce::int64) getTotalLength();
                    loopRange = clampToFile ({ (int) juce::jlimit ((juce::int64) 0, total, start), (int) juce::jlimit ((juce::int64) 0, total, end) });

                    sampleRange = clampToFile ({ juce::jmin (sampleRange.getStart(), loopRange.getEnd()), loopRange.getEnd() });
                    rangeLength.store (sampleRange.getLength());
                }
                else
                {
                    loopRange = {};
                }
            }

            setLoopEnabled (loopFromFile);
            newFileLoaded();
            return;
        }
    }

    if (auto* pool = currentPool.get())
        pool->removeListener (this);

    {
        const juce::ScopedLock sl (getFileLock());

        currentPool = nullptr;
        setLoadedFileLocked ({});
        rangeLength.store (0);
        sampleRateOfLoadedFile = -1.0;

        // Nothing is left to play: the old range must not point into a buffer that is gone.
        sampleRange = {};
    }

    setRange ({ 0, 0 });
    owner->sendChangeMessage();
    loopRange = {};
    setLoopEnabled (false);
    newFileLoaded();
}

void AudioSampleProcessor::setRange (juce::Range<int> newRange, bool allowEmpty)
{
    if (newRange.getStart() == newRange.getEnd() && ! allowEmpty)
        return;

    {
        const juce::ScopedLock sl (getFileLock());

        sampleRange = clampToFile (newRange);
        rangeLength.store (sampleRange.getLength());

        if (sampleRange.getEnd() > loopRange.getEnd())
            loopRange.setEnd (sampleRange.getEnd());
    }

    rangeUpdated();
    owner->sendChangeMessage();
}

void AudioSampleProcessor::setLoopEnabled (bool shouldBeEnabled)
{
    if (loopEnabled.load() == shouldBeEnabled)
        return;

    loopEnabled.store (shouldBeEnabled);

    if (shouldBeEnabled && loopRange.isEmpty())
    {
        const juce::ScopedLock sl (getFileLock());
        loopRange = sampleRange;
    }
}

void AudioSampleProcessor::exportAudioFileData (juce::ValueTree& v) const
{
    v.setProperty (fileNameId, getFileReferenceString(), nullptr);
    v.setProperty (minId, sampleRange.getStart(), nullptr);
    v.setProperty (maxId, sampleRange.getEnd(), nullptr);
    v.setProperty (loopStartId, loopRange.getStart(), nullptr);
    v.setProperty (loopEndId, loopRange.getEnd(), nullptr);
}

void AudioSampleProcessor::restoreAudioFileData (const juce::ValueTree& v)
{
    setLoadedFile (v.getProperty (fileNameId, juce::String()).toString());

    const int min = SaturatingCasts::toInt (v.getProperty (minId, 0));
    const int max = SaturatingCasts::toInt (v.getProperty (maxId, 0));

    setRange ({ min, juce::jmax (max, min) });
}

void AudioSampleProcessor::poolEntryReloaded (PoolHelpers::Reference r)
{
    if (r != loadedFile.getReference())
        return;

    const auto referenceString = r.getReferenceText();
    setLoadedFile ({});
    setLoadedFile (referenceString);
}

} // namespace tovel
