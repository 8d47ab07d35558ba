/*
 * Keeps the beginning of a sample in memory and reads the rest on demand, from a file of its own
 * or from one record of a monolith. The setters store a value under the sound's lock and hand over
 * to lengthChanged or loopChanged, which refresh the preload, the buffer for short loops and the
 * prepared crossfade. fillSampleBuffer then serves a streaming request in pieces from those
 * buffers or from the file. Readers and mappings belong to SampleFileAccess, which opens them when
 * they are first needed and guards them with a lock of its own.
 */
#include "StreamingSamplerSound.h"

#include "codec/MulcSubSectionReader.h"
#include "resources/SafeAudioFile.h"
#include "tools/FileTools.h"
#include "tools/MappedFileWatch.h"

namespace tovel
{

namespace
{
// Reads float data into the float channels of a hybrid buffer; a mono source fills both channels.
void readFloatData (juce::AudioFormatReader& r, HybridSampleBuffer& buffer, int offset, int numSamples, juce::int64 start)
{
    // At most two channels are read. The float channels are passed as int pointers because an
    // AudioFormatReader delivers fixed-point or float samples in the same 32-bit slots.
    const int numChannels = juce::jmin (2, buffer.getNumChannels());
    int* channels[2] = { nullptr, nullptr };

    for (int c = 0; c < numChannels; ++c)
        channels[c] = reinterpret_cast<int*> (buffer.getFloatChannel (c) + offset);

    r.read (channels, numChannels, start, numSamples, true);

    // Integer formats leave full-range 32-bit ints in the float buffer. They are converted in
    // place: 0x7fffffff becomes 1.0, 0x40000000 about 0.5. Float formats have already written
    // floats, which must not be scaled again.
    if (! r.usesFloatingPointData)
        for (int c = 0; c < numChannels; ++c)
            juce::FloatVectorOperations::convertFixedToFloat (reinterpret_cast<float*> (channels[c]), channels[c],
                                                              1.0f / (float) 0x7fffffff, numSamples);
}

juce::AudioFormatManager& getDefaultFormatManager()
{
    // Built on first use and shared by every file access without a pool.
    static StreamingSamplerSoundPool defaultPool;
    return defaultPool.getFormatManager();
}

/** A monolith record's samples within a file of fileLength samples: offset and length come from
    a sample map and are cut to the file (compared without adding, so nothing overflows). */
juce::Range<juce::int64> clampToFile (const MulcMonolithInfo::SampleInfo& record, juce::int64 fileLength)
{
    // In a file of 1000 samples, offset 900 with length 300 becomes 900 to 1000, and offset 1200
    // becomes the empty range at 1000. Negative values read as 0.
    fileLength = juce::jmax<juce::int64> (0, fileLength);
    const auto offset = juce::jlimit<juce::int64> (0, fileLength, record.offset);
    const auto length = juce::jlimit<juce::int64> (0, fileLength - offset, record.length);
    return { offset, offset + length };
}

/** A 64-bit position as an int, saturated: positions beyond the int range read as beyond the
    sample. */
int toIntPosition (juce::int64 position) noexcept
{
    // A plain cast could wrap: 2147483648 would come out negative and look like a position in
    // front of the sample.
    return (int) juce::jlimit<juce::int64> (std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), position);
}
} // namespace

//==============================================================================
StreamingSamplerSound::SampleFileAccess::~SampleFileAccess()
{
    // Taken for writing, so a read that still holds the lock finishes before its mapping and
    // reader go away.
    const juce::ScopedWriteLock sl (fileAccessLock);
    releaseMemoryReader();
    reader.reset();
}

juce::AudioFormatManager& StreamingSamplerSound::SampleFileAccess::getFormatManager() const
{
    return pool != nullptr ? pool->getFormatManager() : getDefaultFormatManager();
}

void StreamingSamplerSound::SampleFileAccess::decreaseUsageCount() noexcept
{
    // Keeps an unmatched decrease from leaving the count at -1. The exchange replaces exactly -1,
    // so an increase that gets in between and makes it 0 is not overwritten.
    if (--usageCount < 0)
    {
        int expected = -1;
        usageCount.compare_exchange_strong (expected, 0);
    }
}

void StreamingSamplerSound::SampleFileAccess::openFileHandles()
{
    const juce::ScopedWriteLock sl (fileAccessLock);

    // Tested with the lock held: of two threads that arrive together, the second finds the handles
    // open and leaves.
    if (fileHandlesOpen)
        return;

    // Set before anything is opened, so a file that cannot be read counts as open without a reader
    // and is not tried again at each read, until closeFileHandles resets the flag.
    fileHandlesOpen = true;
    releaseMemoryReader();
    reader.reset();

    if (monolithInfo != nullptr)
    {
        const int s = juce::jmax (0, sampleIndex);

        // A file whose record list is shorter than the first file's has no such sample: no reader
        // rather than another sample's data.
        if (s < monolithInfo->getNumSampleInfos (0) && channelIndex >= 0 && channelIndex < monolithInfo->getNumChannels() && channelIndex < monolithInfo->getNumMemoryMappedReaders() && s < monolithInfo->getNumSampleInfos (channelIndex))
        {
            if (auto* mapped = monolithInfo->getMemoryMappedReader (channelIndex))
            {
                const auto& record = monolithInfo->getSampleInfo (channelIndex, s);
                const auto section = clampToFile (record, mapped->lengthInSamples);
                reader = std::make_unique<mulc::MulcSubSectionReader> (mapped, section.getStart(), section.getLength());
                reader->sampleRate = record.sampleRate;
            }
        }

        // The record as the file holds it: a map's offset and length are believed no further.
        isStereo = reader != nullptr && reader->numChannels > 1;
        lengthInFile = reader != nullptr ? reader->lengthInSamples : 0;
        // Monolith samples read through the mapping that monolithInfo provides, so they leave
        // before the pool counts an opened file handle.
        return;
    }

    if (file == juce::File())
        return;

    auto& formats = getFormatManager();

    if (sound.useMemoryMapping)
    {
        if (auto* format = formats.findFormatForFileExtension (file.getFileExtension()))
        {
            std::unique_ptr<juce::MemoryMappedAudioFormatReader> mapped (format->createMemoryMappedReader (file));

            if (mapped != nullptr)
            {
                // The jmax keeps the section from running backwards when the end lies before the
                // start.
                mapped->mapSectionOfFile ({ (juce::int64) sound.sampleStart, (juce::int64) juce::jmax (sound.sampleEnd, sound.sampleStart) });
                isStereo = mapped->numChannels > 1;
                lengthInFile = juce::jmax<juce::int64> (0, mapped->getMappedSection().getLength());

                // The mapping covers at most the file as it is now: a file shorter than that later
                // has lost pages of it.
                MappedFileWatch watch (file);
                const auto watchedSize = watch.currentSize();
                std::unique_ptr<juce::MemoryMappedAudioFormatReader> old;

                {
                    // touchFirstPage tries this lock and gives up if it is taken, so only pointers
                    // and the watch change hands here. Whatever they replace is destroyed after
                    // the lock is released.
                    const juce::SpinLock::ScopedLockType ml (mappingLock);
                    old = std::move (memoryReader);
                    memoryReader = std::move (mapped);
                    std::swap (watch, mappedFileWatch);
                    mappedFileSize = juce::jmax<juce::int64> (0, watchedSize);
                }
            }
        }
    }

    // A chunk that claims more than the file holds is refused like an unreadable file.
    reader = SafeAudioFile::open (formats, file).reader;
    // The stream reader is opened beside a mapping too: reads outside the mapped section, or after
    // the file has shrunk, go through it. Its length and channel count replace those taken from
    // the mapping, which may cover only a part of the file.
    lengthInFile = reader != nullptr ? reader->lengthInSamples : 0;
    isStereo = reader != nullptr && reader->numChannels > 1;

    if (pool != nullptr && reader != nullptr)
        pool->countFileHandleOpened();
}

void StreamingSamplerSound::SampleFileAccess::closeFileHandles (bool notifyPool)
{
    // Handles stay open for a sample with a monolith index and while anyone holds a usage count.
    // Callers such as loopChanged can therefore ask for a close after their own reads without
    // taking the reader from a voice that is still counted.
    if (sampleIndex != -1 || usageCount.load() != 0)
        return;

    const juce::ScopedWriteLock sl (fileAccessLock);

    if (! fileHandlesOpen)
        return;

    fileHandlesOpen = false;
    // Noted before the reader is released, because the pool counts only handles that had a reader,
    // here as in openFileHandles.
    const bool hadReader = reader != nullptr;
    releaseMemoryReader();
    reader.reset();

    if (notifyPool && pool != nullptr && hadReader)
        pool->countFileHandleClosed();
}

void StreamingSamplerSound::SampleFileAccess::readIntoBuffer (HybridSampleBuffer& buffer, int offsetInBuffer, int numSamples,
                                                              int startInFile, bool allowMemoryMapping)
{
    // Comes before the read lock below, since opening takes the same lock for writing.
    if (! fileHandlesOpen)
        openFileHandles();

    // A request that runs past the buffer is cut to it: 512 samples at offset 100 of a 512-sample
    // buffer become 412.
    numSamples = juce::jmin (numSamples, buffer.getNumSamples() - offsetInBuffer);

    if (numSamples <= 0 || offsetInBuffer < 0)
        return;

    const juce::ScopedReadLock sl (fileAccessLock);

    if (auto* section = dynamic_cast<mulc::MulcSubSectionReader*> (reader.get()); section != nullptr && ! buffer.isFloatingPoint())
    {
        // Set before writesAll is worked out, which reads the flag back. loopChanged also relies
        // on it to tell whether the right channel holds data of its own.
        buffer.setMonoSource (buffer.getNumChannels() == 1 || ! isStereo);

        // A compressed section writes every sample of the range in each channel its file has,
        // silence where the file has no data or is damaged: clearing first would write it all
        // twice. Raw sections, and files with fewer channels than the buffer plays, still get
        // their silence first.
        const bool writesAll = section->getReaderState() != nullptr && ! section->isHeaderless() && (section->numChannels == 2 || buffer.isMonoSource());

        // Even where the old samples are simply overwritten, the normalisation ranges recorded for
        // them have to be dropped.
        if (writesAll)
            buffer.clearNormalisationRanges (offsetInBuffer, offsetInBuffer + numSamples);
        else
            buffer.clear (offsetInBuffer, numSamples);

        section->readIntoSampleBuffer (buffer, offsetInBuffer, startInFile, numSamples);
        return;
    }

    buffer.clear (offsetInBuffer, numSamples);
    const juce::Range<juce::int64> wanted ((juce::int64) startInFile, (juce::int64) startInFile + numSamples);

    // The mapping serves a request only if it holds the whole range; one that is partly outside
    // goes to the stream reader in full. The file's size is checked last, right before its pages
    // are read.
    if (monolithInfo == nullptr && allowMemoryMapping && memoryReader != nullptr && buffer.isFloatingPoint() && memoryReader->getMappedSection().contains (wanted) && isMappingBacked())
    {
        readFloatData (*memoryReader, buffer, offsetInBuffer, numSamples, startInFile);
        return;
    }

    if (reader == nullptr)
        return;

    if (buffer.isFloatingPoint())
        readFloatData (*reader, buffer, offsetInBuffer, numSamples, startInFile);
}

std::unique_ptr<juce::AudioFormatReader> StreamingSamplerSound::SampleFileAccess::createReader() const
{
    // Gives the caller a reader of its own: the file is opened anew, and the streaming handles and
    // their lock are not involved.
    if (monolithInfo == nullptr)
        return SafeAudioFile::open (getFormatManager(), file).reader;

    const int s = juce::jmax (0, sampleIndex);

    // The same record checks as in openFileHandles; an index without a record gives a null reader.
    if (s >= monolithInfo->getNumSampleInfos (0) || channelIndex < 0 || channelIndex >= monolithInfo->getNumChannels() || s >= monolithInfo->getNumSampleInfos (channelIndex))
        return nullptr;

    std::unique_ptr<juce::InputStream> stream = openRegularFile (monolithInfo->getFile (channelIndex));

    if (stream == nullptr)
        return nullptr;

    const auto& record = monolithInfo->getSampleInfo (channelIndex, s);
    auto* source = new mulc::TovelLosslessAudioFormatReader (stream.release());
    source->usesFloatingPointData = true;
    source->sampleRate = record.sampleRate;
    const auto section = clampToFile (record, source->lengthInSamples);
    // Ownership forms a chain: the source reader has taken over the released stream, and the last
    // argument makes the subsection reader delete the source. Deleting the returned reader closes
    // everything.
    return std::make_unique<juce::AudioSubsectionReader> (source, section.getStart(), section.getLength(), true);
}

juce::String StreamingSamplerSound::SampleFileAccess::getFileName (bool getFullPath) const
{
    if (monolithInfo != nullptr)
        return monolithSampleName;

    // A reference that has not been resolved to a file is shown as written. Its short form is what
    // follows the last backslash: Drums\Snare.wav gives Snare.wav.
    if (unresolvedReference.isNotEmpty())
    {
        if (getFullPath || ! unresolvedReference.containsChar ('\\'))
            return unresolvedReference;

        return unresolvedReference.fromLastOccurrenceOf ("\\", false, false);
    }

    return getFullPath ? file.getFullPathName() : file.getFileName();
}

void StreamingSamplerSound::SampleFileAccess::releaseMemoryReader()
{
    std::unique_ptr<juce::MemoryMappedAudioFormatReader> old;
    MappedFileWatch watch;

    {
        // Callers hold fileAccessLock for writing, so no read is inside the mapping. The spin lock
        // is needed as well because touchFirstPage does not take the file lock.
        const juce::SpinLock::ScopedLockType ml (mappingLock);
        old = std::move (memoryReader);
        std::swap (watch, mappedFileWatch);
        mappedFileSize = 0;
    }

    // Unmapped and closed outside the spin lock.
    old.reset();
}

bool StreamingSamplerSound::SampleFileAccess::isMappingBacked() const noexcept
{
    // A file that could not be watched is not read through its mapping either.
    const auto size = mappedFileWatch.currentSize();
    // Touching mapped pages that a shortened file no longer has raises a bus error on POSIX
    // systems. With 4000 bytes noted at mapping time, a size of 4000 or 5000 passes and 3999 does
    // not; a negative size means it could not be read.
    return size >= 0 && size >= mappedFileSize;
}

void StreamingSamplerSound::SampleFileAccess::touchFirstPage() const noexcept
{
    // Only tries the lock, so the caller never waits for a mapping that is being exchanged.
    // Touching a page just brings it into memory early, so skipping it loses no audio.
    const juce::SpinLock::ScopedTryLockType ml (mappingLock);

    if (! ml.isLocked() || memoryReader == nullptr)
        return;

    const auto section = memoryReader->getMappedSection();

    if (! section.isEmpty() && section.contains ((juce::int64) sound.sampleStart) && memoryReader->getNumBytesUsed() > 0 && isMappingBacked())
        memoryReader->touchSample (sound.sampleStart);
}

//==============================================================================
StreamingSamplerSound::StreamingSamplerSound (const juce::File& f, StreamingSamplerSoundPool* p)
{
    fileAccess.pool = p;

    if (f.isAbsolutePath (f.getFullPathName()) && f != juce::File())
    {
        fileAccess.file = f;
        fileAccess.hashCode = f.getFullPathName().hashCode64();
        const auto extension = f.getFileExtension();
        // Searching within the extension lets .aiff pass the same test as .aif. Other formats are
        // read through the stream reader alone.
        useMemoryMapping = extension.contains ("wav") || extension.contains ("aif");
    }

    checkFileReference();
    // A size of 0 reads no audio, so building a sound stays cheap until a real preload size is
    // set.
    setPreloadSize (0, false);
}

StreamingSamplerSound::StreamingSamplerSound (MulcMonolithInfo::Ptr monolith, int channelIndex, int sampleIndex)
{
    useMemoryMapping = false;
    fileAccess.monolithInfo = monolith;
    fileAccess.channelIndex = channelIndex;
    fileAccess.sampleIndex = sampleIndex;
    preloadBuffer = createBuffer (2, 0);
    crossfadeBuffer = createBuffer (2, 0);
    loopBuffer = createBuffer (2, 0);

    if (monolith != nullptr && sampleIndex >= 0 && channelIndex >= 0 && sampleIndex < monolith->getNumSampleInfos (channelIndex))
        fileAccess.monolithSampleName = monolith->getSampleInfo (channelIndex, sampleIndex).fileName;

    // The record name identifies a monolith sample, since the file's path is shared by all the
    // records in it.
    fileAccess.hashCode = fileAccess.monolithSampleName.hashCode64();
    checkFileReference();
    setPreloadSize (0, false);
}

StreamingSamplerSound::~StreamingSamplerSound()
{
    // Cleared first, so that nobody can reach the sound through a weak reference while its members
    // are going away.
    masterReference.clear();
    fileAccess.closeFileHandles (true);
}

void StreamingSamplerSound::checkFileReference()
{
    // A monolith sample is missing when its indices name no record, any other sample when its path
    // is not a regular file. setPreloadSize keeps the preload of a missing sample empty.
    if (auto* info = fileAccess.monolithInfo.get())
        missing.store (fileAccess.sampleIndex < 0 || fileAccess.channelIndex < 0 || fileAccess.channelIndex >= info->getNumChannels() || fileAccess.sampleIndex >= info->getNumSampleInfos (fileAccess.channelIndex));
    else
        missing.store (! isRegularFile (fileAccess.file));
}

HybridSampleBuffer StreamingSamplerSound::createBuffer (int numChannels, int numSamples) const
{
    // The sound's buffers are copied into one another, so they take their sample format from this
    // one decision.
    return HybridSampleBuffer (! usesInt16Buffers(), numChannels, numSamples);
}

//==============================================================================
void StreamingSamplerSound::setPreloadSize (int newPreloadSize, bool forceReload)
{
    // A reversed sound keeps the preload it has, even if a reload is forced.
    if (reversed)
        return;

    // A size of -1 asks for the whole sample. Unless a reload is forced, a request for what is
    // already loaded ends here.
    if (newPreloadSize == -1 && entireSampleLoaded)
    {
        if (! forceReload)
            return;
    }
    else if (! forceReload && newPreloadSize == preloadSize)
    {
        return;
    }

    const juce::ScopedLock sl (lock);
    const int numChannels = isStereo() ? 2 : 1;

    // Storing 0 as the size matters for later: after a purge at 8192, asking for 8192 again
    // differs from the stored size and loads the samples.
    if (missing.load() || purged || newPreloadSize == 0)
    {
        preloadSize = 0;
        internalPreloadSize = 0;
        preloadBuffer = createBuffer (numChannels, 0);
        return;
    }

    preloadSize = newPreloadSize;

    // unknownLength marks a length that has not been set, so the file supplies it. The cap of one
    // less keeps a very long file from being mistaken for unset.
    if (sampleLength == unknownLength)
    {
        fileAccess.openFileHandles();
        sampleLength = (int) juce::jmin<juce::int64> (fileAccess.lengthInFile, unknownLength - 1);
        loopLength = juce::jmin (loopLength, sampleLength);
        loopEnd = juce::jmin (loopEnd, sampleLength);
    }

    // The range comes from a sample map: it is cut to the file before any buffer is sized.
    clampRangeToFile();

    // Start modulation moves the point where a voice begins, so the preload covers that shift too.
    // Modulation 1000 and size 8192 want 9192 samples; a sample of 9000 is then loaded whole.
    const auto wanted = (juce::int64) juce::jmin (sampleStartModulation, sampleLength) + preloadSize;

    if (newPreloadSize == -1 || (juce::int64) sampleLength < wanted)
    {
        internalPreloadSize = sampleLength;
        entireSampleLoaded = true;
    }
    else
    {
        internalPreloadSize = (int) wanted;
        entireSampleLoaded = false;
    }

    // The buffer may be longer than the sample: 5000 samples at size 8192 still get at least 8192
    // slots. Those past the end stay silent or are filled with loop passes.
    internalPreloadSize = juce::jmax (preloadSize, internalPreloadSize, minimumPreloadSize);

    fileAccess.openFileHandles();
    // Asked again because opening the file may have changed the answer since numChannels was
    // taken.
    const int channels = isStereo() ? 2 : 1;
    // The old preload is dropped first, so that it does not take up memory beside the new one.
    preloadBuffer = createBuffer (channels, 0);

    try
    {
        preloadBuffer.setSize (channels, internalPreloadSize);

        // The 16-bit channels report a failed allocation by staying empty rather than throwing.
        if (! preloadBuffer.isFloatingPoint() && preloadBuffer.getChannelBuffer (0).size() != internalPreloadSize)
            throw std::bad_alloc();
    }
    catch (std::exception&)
    {
        // Leaves a consistent state before the throw: with a preload length of 0, fillInternal
        // finds no range in memory and turns to the file.
        preloadBuffer = createBuffer (channels, 0);
        internalPreloadSize = 0;
        throw LoadingError { fileAccess.getFileName (false), "Preload error (max memory exceeded)." };
    }

    if (preloadBuffer.getNumSamples() > 0)
    {
        preloadBuffer.clear();

        if (! preloadBuffer.isFloatingPoint())
            preloadBuffer.allocateNormalisationTables (sampleStart);
    }

    // The first load takes the rate from the open reader and settles an end that is still unknown:
    // a file of 48000 samples with start 1000 gets end 48000 and length 47000.
    if (sampleRate <= 0.0)
    {
        if (! fileAccess.fileHandlesOpen)
            fileAccess.openFileHandles();

        juce::AudioFormatReader* r = fileAccess.memoryReader != nullptr ? fileAccess.memoryReader.get() : fileAccess.reader.get();

        if (r != nullptr)
        {
            sampleRate = r->sampleRate;
            sampleEnd = (int) juce::jmin<juce::int64> (sampleEnd, r->lengthInSamples);
            sampleLength = juce::jmax (0, sampleEnd - sampleStart);
            loopEnd = juce::jmin (loopEnd, sampleEnd);
        }
    }

    const int size = preloadBuffer.getNumSamples();

    // A loop that ends inside the preload is unrolled there. With start 0, loop 1000 to 3000 and
    // 8192 slots, 3000 samples are read, then the loop is copied to 3000 and 5000, and its first
    // 1192 samples to 7000.
    if (loopEnabled && loopEnd - loopStart >= 1 && (juce::int64) loopEnd - sampleStart < internalPreloadSize)
    {
        // Past the loop end the buffer no longer matches the file, so it does not count as the
        // entire sample.
        entireSampleLoaded = false;
        const int head = loopEnd - sampleStart;
        fileAccess.readIntoBuffer (preloadBuffer, 0, head, sampleStart, true);

        // Loop copies mix reads: bake the normalisation first.
        preloadBuffer.flushNormalisationInfo();
        const int loopOffset = loopStart - sampleStart;

        for (int pos = head; pos < size && loopOffset >= 0;)
        {
            const int n = juce::jmin (loopLength, size - pos);
            HybridSampleBuffer::copy (preloadBuffer, preloadBuffer, pos, loopOffset, n);
            pos += n;
        }
    }
    else
    {
        const int n = juce::jmin (internalPreloadSize, sampleLength);

        if (n > 0)
            fileAccess.readIntoBuffer (preloadBuffer, 0, n, sampleStart, true);
    }

    // Comes last, because the fade has to overwrite the loop ends that were just read or copied.
    applyCrossfadeToPreloadBuffer();
}

void StreamingSamplerSound::clampRangeToFile()
{
    fileAccess.openFileHandles();

    // Without a reader nothing is known about the file, and the map's values stay for when it
    // can be read.
    if (fileAccess.reader == nullptr && fileAccess.memoryReader == nullptr)
        return;

    const int fileLength = (int) juce::jlimit<juce::int64> (0, unknownLength - 1, fileAccess.lengthInFile);

    // A valid map lies inside its file; only a range beyond it changes.
    if (sampleStart > fileLength)
        sampleStart = fileLength;

    if (sampleEnd != unknownLength && sampleEnd > fileLength)
        sampleEnd = fileLength;

    // With a known end the length follows from the range: a file of 10000 with start 2000 and end
    // 12000 gets end 10000 and length 8000. With an unknown end the length is only shortened.
    if (sampleEnd != unknownLength || sampleLength > fileLength)
        sampleLength = juce::jlimit (0, fileLength, sampleEnd == unknownLength ? sampleLength : sampleEnd - sampleStart);

    sampleStartModulation = juce::jlimit (0, juce::jmax (0, juce::jmin (sampleLength, fileLength)), sampleStartModulation);
    // The order matters, as each limit uses the value before it: the loop end lies in the sample,
    // the loop start before that end, the length within both, and the crossfade within the length.
    loopEnd = juce::jlimit (0, juce::jmax (0, sampleEnd == unknownLength ? fileLength : sampleEnd), loopEnd);
    loopStart = juce::jlimit (sampleStart, juce::jmax (sampleStart, loopEnd), loopStart);
    loopLength = juce::jlimit (0, loopEnd - loopStart, loopLength);
    crossfadeLength = juce::jmin (crossfadeLength, loopLength);
    updateCrossfadeArea();
}

void StreamingSamplerSound::lengthChanged()
{
    // The setters already hold this lock and setPreloadSize takes it again, which works because a
    // juce::CriticalSection can be re-entered by its thread.
    const juce::ScopedLock sl (lock);

    if (sampleEnd != unknownLength)
    {
        sampleLength = juce::jmax (0, sampleEnd - sampleStart);
        // Forced, because the size is unchanged and the request would otherwise be dropped
        // although the range is new.
        setPreloadSize (preloadSize, true);
    }
}

bool StreamingSamplerSound::hasCrossfade() const noexcept
{
    // crossfadeLength is set before the fade itself is computed. Checking the buffer's size keeps
    // an unfinished fade from being pasted or played.
    return loopEnabled && crossfadeLength > 0 && loopLength > 0 && crossfadeBuffer.getNumSamples() >= crossfadeLength;
}

void StreamingSamplerSound::updateCrossfadeArea() noexcept
{
    // These are file positions, and the fade ends where the loop does: loop end 3000 with length
    // 500 gives 2500 to 3000.
    crossfadeStart = loopEnd - crossfadeLength;
    crossfadeEnd = juce::jmax (crossfadeStart, loopEnd);
}

void StreamingSamplerSound::applyCrossfadeToPreloadBuffer()
{
    if (! hasCrossfade())
        return;

    const int size = preloadBuffer.getNumSamples();
    // Turns the file position of the fade into an index of the preload. With start 0, loop 1000 to
    // 3000, fade 500 and 8192 slots, the fade is pasted at 2500, 4500 and 6500.
    auto pos = (juce::int64) loopEnd - sampleStart - crossfadeLength;

    // A fade that begins beyond the preload is taken from crossfadeBuffer by fillInternal during
    // streaming.
    if (pos >= size)
        return;

    preloadBuffer.flushNormalisationInfo();

    for (; pos < size; pos += loopLength)
        if (pos >= 0)
            HybridSampleBuffer::copy (preloadBuffer, crossfadeBuffer, (int) pos, 0, juce::jmin (crossfadeLength, size - (int) pos));
}

void StreamingSamplerSound::pasteCrossfadeIntoLoopBuffer()
{
    // The loop buffer plays every pass of a short loop, so it carries the crossfade at its end just
    // as the preload does.
    if (! useSmallLoopBuffer || ! hasCrossfade() || crossfadeLength > loopBuffer.getNumSamples())
        return;

    loopBuffer.flushNormalisationInfo();
    // In a loop buffer of 2000 samples, a fade of 500 goes to index 1500.
    HybridSampleBuffer::copy (loopBuffer, crossfadeBuffer, loopBuffer.getNumSamples() - crossfadeLength, 0, crossfadeLength);
}

void StreamingSamplerSound::loopChanged()
{
    const juce::ScopedLock sl (lock);

    if (sampleEnd == unknownLength && loopEnabled)
    {
        fileAccess.openFileHandles();
        sampleEnd = (int) juce::jmin<juce::int64> (fileAccess.lengthInFile, unknownLength - 1);
    }

    // Loop points and the crossfade come from a sample map: the loop lies inside the sample (and
    // the file, once it is open), the crossfade inside the loop, before any buffer is sized.
    if (loopEnabled)
        clampRangeToFile();

    // Limited here as well, because clampRangeToFile is skipped without a loop and changes nothing
    // without a reader.
    loopStart = juce::jmax (loopStart, sampleStart);
    loopEnd = juce::jmin (loopEnd, sampleEnd);
    loopLength = (int) juce::jlimit<juce::int64> (0, unknownLength, (juce::int64) loopEnd - loopStart);
    // Starts from the requested length, not the current one, so a fade cut by a short loop comes
    // back: a request of 500 gives 300 in a loop of 300 and 500 again in a loop of 2000.
    crossfadeLength = juce::jmin (requestedCrossfadeLength, loopLength);
    updateCrossfadeArea();

    // The preload refresh below must not paste a crossfade of the previous loop.
    crossfadeBuffer = createBuffer (2, 0);

    if (! loopEnabled)
    {
        if (loopEnd < internalPreloadSize)
        {
            useSmallLoopBuffer = false;
            loopBuffer = createBuffer (1, 0);
            // Forced at the same size, to replace the unrolled loop passes with the plain sample.
            setPreloadSize (preloadSize, true);
        }

        return;
    }

    const int channels = isStereo() ? 2 : 1;
    // A loop that ends inside the preload is unrolled by the reload below and needs no buffer of
    // its own.
    const bool covered = loopEnd - sampleStart < preloadBuffer.getNumSamples();

    if (covered)
    {
        useSmallLoopBuffer = false;
        loopBuffer = createBuffer (1, 0);
        setPreloadSize (preloadSize, true);
    }
    else if (loopLength < smallLoopLimit)
    {
        // A short loop beyond the preload would need the file again at every pass, so it is held
        // in memory whole.
        useSmallLoopBuffer = true;
        fileAccess.openFileHandles();
        loopBuffer = createBuffer (channels, loopLength);

        // The tables are given the file position of the buffer's first sample, as for the preload
        // and the fades.
        if (! loopBuffer.isFloatingPoint())
            loopBuffer.allocateNormalisationTables (loopStart);

        fileAccess.readIntoBuffer (loopBuffer, 0, loopLength, loopStart, false);
        fileAccess.closeFileHandles (true);
    }
    else
    {
        useSmallLoopBuffer = false;
        loopBuffer = createBuffer (2, 0);
    }

    if (crossfadeLength == 0)
        return;

    // Positions are file positions, so the fade reads need no shift by the sample start.
    const int fadeInStart = loopStart - crossfadeLength;

    // The fade-in is the audio just before the loop. If there is too little of it, as with loop
    // start 300 and fade 500, the loop plays without a crossfade.
    if (fadeInStart < 0)
        crossfadeLength = 0;

    if (fadeInStart < 0)
        return;

    auto fadeIn = createBuffer (2, crossfadeLength);
    auto fadeOut = createBuffer (2, crossfadeLength);

    if (! fadeIn.isFloatingPoint())
    {
        fadeIn.allocateNormalisationTables (fadeInStart);
        fadeOut.allocateNormalisationTables (loopEnd - crossfadeLength);
    }

    fadeIn.clear();
    fadeOut.clear();
    fileAccess.openFileHandles();

    fileAccess.readIntoBuffer (fadeIn, 0, crossfadeLength, fadeInStart, false);
    fadeIn.flushNormalisationInfo();
    // The two ramps run in opposite directions, so the end of the loop turns gradually into the
    // audio that leads up to loopStart. The jump back to loopStart then continues that audio
    // without a step.
    fadeIn.applyGainRamp (0, crossfadeLength, 0.0f, 1.0f);
    fadeIn.applyGainRamp (1, crossfadeLength, 0.0f, 1.0f);

    fileAccess.readIntoBuffer (fadeOut, 0, crossfadeLength, loopEnd - crossfadeLength, false);
    fadeOut.flushNormalisationInfo();
    fadeOut.applyGainRamp (0, crossfadeLength, 1.0f, 0.0f);
    fadeOut.applyGainRamp (1, crossfadeLength, 1.0f, 0.0f);

    // A mono source read into a two-channel buffer: make the right channel real data.
    for (auto* b : { &fadeIn, &fadeOut })
    {
        if (b->isMonoSource() && ! b->isFloatingPoint())
        {
            mulc::copyInt16 (b->getChannelBuffer (1), 0, b->getChannelBuffer (0), 0, crossfadeLength);
            b->setMonoSource (false);
        }
    }

    if (fadeIn.isFloatingPoint())
    {
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::add (fadeIn.getFloatChannel (c), fadeOut.getFloatChannel (juce::jmin (c, fadeOut.getNumChannels() - 1)), crossfadeLength);
    }
    else
    {
        mulc::addInt16 (fadeIn.getChannelBuffer (0).getWritePointer(), fadeOut.getChannelBuffer (0).getReadPointer(), crossfadeLength);
        mulc::addInt16 (fadeIn.getChannelBuffer (1).getWritePointer(), fadeOut.getChannelBuffer (1).getReadPointer(), crossfadeLength);
    }

    // Stored only once it is complete. From here on hasCrossfade can hold, so the fade is pasted
    // into the preload and the loop buffer, which were filled without it.
    crossfadeBuffer = std::move (fadeIn);
    applyCrossfadeToPreloadBuffer();
    pasteCrossfadeIntoLoopBuffer();
    fileAccess.closeFileHandles (true);
}

//==============================================================================
void StreamingSamplerSound::setSampleStart (int newStart)
{
    const juce::ScopedLock sl (lock);
    // Loop points are left alone here; when the reload clamps the range to the file, it also moves
    // them behind the new start.
    sampleStart = juce::jmax (0, newStart);
    lengthChanged();
}

void StreamingSamplerSound::setSampleEnd (int newEnd)
{
    const juce::ScopedLock sl (lock);
    sampleEnd = juce::jmax (0, newEnd);
    lengthChanged();
}

void StreamingSamplerSound::setSampleStartModulation (int newModulation)
{
    const juce::ScopedLock sl (lock);
    // The length stays the same, but the preload has to be reloaded because its size includes the
    // modulation.
    sampleStartModulation = juce::jmax (0, newModulation);
    lengthChanged();
}

void StreamingSamplerSound::setLoopEnabled (bool shouldLoop)
{
    const juce::ScopedLock sl (lock);
    loopEnabled = shouldLoop;
    loopChanged();
}

void StreamingSamplerSound::setLoopStart (int newLoopStart)
{
    const juce::ScopedLock sl (lock);
    loopStart = juce::jmax (newLoopStart, sampleStart);
    loopChanged();
}

void StreamingSamplerSound::setLoopEnd (int newLoopEnd)
{
    const juce::ScopedLock sl (lock);
    // Limited by the present sampleEnd, so a later sample end has to be set before a loop end that
    // depends on it.
    loopEnd = juce::jlimit (0, juce::jmax (0, sampleEnd), newLoopEnd);
    updateCrossfadeArea();
    loopChanged();
}

void StreamingSamplerSound::setLoopCrossfade (int newCrossfadeLength)
{
    const juce::ScopedLock sl (lock);
    requestedCrossfadeLength = juce::jmax (0, newCrossfadeLength);
    crossfadeLength = requestedCrossfadeLength;
    updateCrossfadeArea();
    loopChanged();
}

//==============================================================================
void StreamingSamplerSound::fillSampleBuffer (HybridSampleBuffer& buffer, int samplesToCopy, int uptime)
{
    // The setters hold the same lock, so the loop points and buffers cannot change in the middle
    // of a fill.
    const juce::ScopedLock sl (lock);

    if (buffer.getNumSamples() == samplesToCopy)
        buffer.clearNormalisationRanges (0, samplesToCopy);

    // Without a registered user nothing is read, and the buffer keeps the samples it had.
    if (fileAccess.usageCount.load() == 0)
        return;

    // uptime counts from the sample start and keeps growing while the loop repeats. With start 0
    // and loop 1000 to 3000, an uptime of 7500 folds to 1000 + 6500 % 2000 = 1500.
    const auto position = (juce::int64) sampleStart + uptime;

    // A request that ends by the loop end needs no folding. Testing loopLength here also keeps the
    // remainder below from dividing by zero.
    if (! loopEnabled || loopLength == 0 || position + samplesToCopy <= loopEnd)
    {
        fillInternal (buffer, samplesToCopy, toIntPosition (position), 0);
        return;
    }

    // The read index runs on through the unrolled loop: fold it back into the loop.
    int pos = position >= loopEnd ? (int) (loopStart + (position - loopStart) % loopLength) : (int) position;

    int offset = 0;

    if (useSmallLoopBuffer)
    {
        int k;

        // The lead-in before the loop is not in the loop buffer, so it is fetched separately, up
        // to loopStart at most.
        if (pos < loopStart)
        {
            k = juce::jmin (samplesToCopy, loopStart - pos);
            fillInternal (buffer, k, pos, 0);
        }
        else
        {
            // Begins in the middle of a pass: at index 500 of a 2000-sample loop, up to 1500
            // samples remain before the copies start again from index 0. The fade is already part
            // of this buffer.
            const int idx = (pos - loopStart) % loopLength;
            k = juce::jmin (samplesToCopy, loopLength - idx);
            HybridSampleBuffer::copy (buffer, loopBuffer, 0, idx, k);
        }

        for (offset = k; offset < samplesToCopy; offset += loopLength)
            HybridSampleBuffer::copy (buffer, loopBuffer, offset, 0, juce::jmin (loopLength, samplesToCopy - offset));

        return;
    }

    // From position 2500 in a loop from 1000 to 3000, 4096 samples are made of 500 up to the loop
    // end, a full pass of 2000, and 1596 of the next.
    const int first = juce::jmin (samplesToCopy, loopEnd - pos);
    fillInternal (buffer, first, pos, 0);

    for (offset = first; offset < samplesToCopy; offset += loopLength)
        fillInternal (buffer, juce::jmin (loopLength, samplesToCopy - offset), loopStart, offset);
}

void StreamingSamplerSound::fillInternal (HybridSampleBuffer& buffer, int numSamples, int startIndex, int offsetInBuffer)
{
    if (numSamples <= 0)
        return;

    if (hasCrossfade() && (juce::int64) startIndex + numSamples > crossfadeStart && startIndex < crossfadeEnd)
    {
        // Splits the range around the fade. With a fade from 2500 to 3000, 400 samples from 2400
        // become 100 plain ones and the first 300 of the fade. The parts passed on lie outside the
        // fade, so the recursion ends.
        const int before = toIntPosition ((juce::int64) crossfadeStart - startIndex);

        if (before > 0)
            fillInternal (buffer, before, startIndex, offsetInBuffer);

        const int skip = juce::jmax (0, before);
        const int from = toIntPosition (juce::jmax<juce::int64> (0, (juce::int64) startIndex - crossfadeStart));
        const int n = juce::jmin (numSamples - skip, crossfadeLength - from);
        HybridSampleBuffer::copy (buffer, crossfadeBuffer, offsetInBuffer + skip, from, n);

        // Anything past the crossfade area (only when a caller reads across the loop end).
        if (skip + n < numSamples)
            fillInternal (buffer, numSamples - skip - n, startIndex + skip + n, offsetInBuffer + skip + n);

        return;
    }

    const auto indexInPreload = (juce::int64) startIndex - sampleStart;

    // fillSampleBuffer folds positions back into the loop first, so the unrolled part of the
    // preload is not mistaken for file data behind the loop end.
    if (indexInPreload >= 0 && indexInPreload + numSamples < internalPreloadSize)
    {
        // If the buffer holds less than internalPreloadSize says, the range is silent instead of
        // being read beyond its end.
        if (preloadBuffer.getNumSamples() >= indexInPreload + numSamples)
            HybridSampleBuffer::copy (buffer, preloadBuffer, offsetInBuffer, (int) indexInPreload, numSamples);
        else
            buffer.clear (offsetInBuffer, numSamples);

        return;
    }

    fileAccess.readIntoBuffer (buffer, offsetInBuffer, numSamples, startIndex, true);
}

juce::int64 StreamingSamplerSound::getMemoryUsage() const
{
    if (missing.load() || purged)
        return 0;

    // Counts the preload and the crossfade: 8192 stereo samples at 16 bits take 32768 bytes.
    const juce::int64 bytesPerSample = usesInt16Buffers() ? 2 : 4;
    return ((juce::int64) crossfadeBuffer.getNumSamples() * crossfadeBuffer.getNumChannels() + (juce::int64) internalPreloadSize * preloadBuffer.getNumChannels()) * bytesPerSample;
}

} // namespace tovel
