#include "SampleLoader.h"

namespace tovel
{

//==============================================================================
SampleLoader::Unmapper::~Unmapper()
{
    detachFromPool();
    closeWaitingSounds();
}

SampleThreadPool::Job::JobStatus SampleLoader::Unmapper::execute()
{
    if (loader.isRunning())
        return jobNeedsRunningAgain;

    closeWaitingSounds();
    return jobHasFinished;
}

void SampleLoader::Unmapper::add (StreamingSamplerSound* s) noexcept
{
    if (s->waitingForUnmap.exchange (true))
        return;

    s->incReferenceCount();
    s->nextWaitingForUnmap = waiting.load();

    while (! waiting.compare_exchange_weak (s->nextWaitingForUnmap, s))
    {
    }
}

void SampleLoader::Unmapper::closeWaitingSounds()
{
    auto* s = waiting.exchange (nullptr);

    while (s != nullptr)
    {
        // The link is read before the flag clears: from then on another stop may list the sound
        // again. That stop gave its use back first, so the close below or its own sees it.
        auto* next = s->nextWaitingForUnmap;
        s->nextWaitingForUnmap = nullptr;
        s->waitingForUnmap.store (false);

        s->getFileAccess().closeFileHandles (true);
        s->decReferenceCount();
        s = next;
    }
}

//==============================================================================
SampleLoader::SampleLoader (SampleThreadPool* pool) : Job ("SampleLoader"), backgroundPool (pool)
{
    if (backgroundPool != nullptr)
    {
        backgroundPool->enableRealtimePosting (*this);
        backgroundPool->enableRealtimePosting (unmapper);
    }

    setBufferSize (defaultBufferSize);
}

SampleLoader::~SampleLoader()
{
    // Nothing may run on the buffers once they start to go.
    detachFromPool();
    unmapper.detachFromPool();
    reset();
    unmapper.closeWaitingSounds();

    bufferA.setSize (2, 0);
    bufferB.setSize (2, 0);
}

//==============================================================================
void SampleLoader::setBufferSize (int newBufferSize)
{
    const juce::ScopedLock sl (loaderLock);
    bufferSize = newBufferSize;
    refreshBufferSizes();
}

void SampleLoader::refreshBufferSizes()
{
    const juce::ScopedLock sl (loaderLock);
    const int size = juce::jmax (bufferSize, minimumBufferSize);

    if (bufferA.getNumSamples() >= size)
        return;

    // A fill may be writing the buffers right now: stop streaming first and let it end.
    reset();

    while (isRunning())
        juce::Thread::yield();

    // Every fill writes the whole buffer before a voice reads it, so the new buffers are left
    // as the allocator gives them: zeroing them touched every page of every voice's buffers at
    // load, which was most of an instrument's load time and of its resident memory.
    for (auto* b : { &bufferA, &bufferB })
    {
        b->setSizeUncleared (2, size);
        b->clearNormalisationRanges (0, 0);

        if (! b->isFloatingPoint())
            b->allocateNormalisationTables (0);
    }

    readBuffer.store (&bufferA);
    writeBuffer.store (&bufferB);
    reset();
}

void SampleLoader::setStreamingBufferDataType (bool isFloat)
{
    if (bufferA.isFloatingPoint() == isFloat)
        return;

    const juce::ScopedLock sl (loaderLock);
    reset();

    while (isRunning())
        juce::Thread::yield();

    bufferA = HybridSampleBuffer (isFloat, 2, 0);
    bufferB = HybridSampleBuffer (isFloat, 2, 0);
    refreshBufferSizes();
}

//==============================================================================
void SampleLoader::startNote (StreamingSamplerSound* s, int sampleStartOffset)
{
    diskUsage.store (0.0f);
    sound.store (s);

    const auto& preload = s->getPreloadBuffer();
    readBuffer.store (&preload);
    writeBuffer.store (&bufferA);
    lastSwapPosition = 0.0;
    positionInBuffer = (double) sampleStartOffset;
    readIndex.store (preload.getNumSamples());
    readingFromPreload = true;
    entireSampleLoaded = s->isEntireSampleLoaded();

    if (! entireSampleLoaded)
        requestNewData();
}

bool SampleLoader::swapBuffersAndRequestNewData (double voiceUptime)
{
    lastSwapPosition = (double) readIndex.load();
    readIndex.store (readIndex.load() + bufferA.getNumSamples());
    positionInBuffer = voiceUptime - lastSwapPosition;

    auto* filled = writeBuffer.load();
    readBuffer.store (filled);
    writeBuffer.store (filled == &bufferA ? &bufferB : &bufferA);
    readingFromPreload = false;

    return requestNewData();
}

void SampleLoader::clearWriteBuffer() noexcept
{
    writeBuffer.load()->clear();
}

bool SampleLoader::requestNewData()
{
    cancelled.store (false);

    if (runSynchronously || backgroundPool == nullptr)
    {
        execute();
        return true;
    }

    if (! isQueued() && backgroundPool->addJob (this))
        return true;

    // The previous fill is late (or the post found no room): this voice cannot go on. A fill
    // that has not started yet sees the cancel and writes nothing; one that is running keeps
    // the buffer to itself (the voice stops, so its content no longer matters).
    numLateFills.store (numLateFills.load() + 1);
    cancelled.store (true);

    if (! isRunning())
        clearWriteBuffer();

    backgroundPool->wakeUpThread();
    return false;
}

SampleThreadPool::Job::JobStatus SampleLoader::execute()
{
    if (cancelled.load())
        return jobHasFinished;

    const double t0 = juce::Time::getMillisecondCounterHiRes() * 0.001;

    if (isReadingFromDiskFlag.load())
        return jobNeedsRunningAgain;

    isReadingFromDiskFlag.store (true);
    auto* s = sound.load();

    if (s != nullptr && countedSound.load() != s)
    {
        ++s->getFileAccess().usageCount;

        if (auto* previous = countedSound.exchange (s))
            previous->getFileAccess().decreaseUsageCount(); // a start without a reset before it

        if (sound.load() != s)
        {
            // The voice left the sound while this fill began: give the use back unless its reset
            // already took it, and read nothing.
            auto* expected = s;

            if (countedSound.compare_exchange_strong (expected, nullptr))
                s->getFileAccess().decreaseUsageCount();

            isReadingFromDiskFlag.store (false);
            return jobHasFinished;
        }
    }

    if (s != nullptr)
    {
        auto* destination = writeBuffer.load();
        const int n = bufferA.getNumSamples();
        const int r = readIndex.load();
        const int length = s->getSampleLength();

        destination->setMonoSource (! s->isStereo());

        if (s->loops() || r + n < length)
        {
            s->fillSampleBuffer (*destination, n, r);
        }
        else if (r < length)
        {
            s->fillSampleBuffer (*destination, length - r, r);
            destination->clear (length - r, n - (length - r));
        }
        else
        {
            destination->clear();
        }
    }

    isReadingFromDiskFlag.store (false);
    ++numFills;

    const double t1 = juce::Time::getMillisecondCounterHiRes() * 0.001;

    if (t1 > lastCallToRequestData)
    {
        const auto usage = (float) ((t1 - t0) / (t1 - lastCallToRequestData));

        if (usage > diskUsage.load())
            diskUsage.store (usage);
    }

    lastCallToRequestData = t0;
    return jobHasFinished;
}

void SampleLoader::reset()
{
    // The sound goes first: a fill that counts it from now on sees it gone and gives the use back.
    auto* s = sound.exchange (nullptr);

    // Only a use that a fill counted is given back (a never-counted start would otherwise take
    // another voice's use away).
    if (auto* counted = countedSound.exchange (nullptr))
        counted->getFileAccess().decreaseUsageCount();

    if (s != nullptr)
    {
        if (! s->getFileAccess().isMonolith())
        {
            unmapper.add (s);

            // A refused post (a full queue) leaves the sound waiting for the next stop's post or
            // the loader's end.
            if (runSynchronously || backgroundPool == nullptr)
                unmapper.execute();
            else if (unmapper.hasWaitingSounds())
                backgroundPool->addJob (&unmapper);
        }
    }

    diskUsage.store (0.0f);
    cancelled.store (true);
    resetJobState();
}

} // namespace tovel
