/*
 * Gives scripts three data objects: an audio file with a selectable range, a slider pack and a
 * lookup table. The audio file holds its samples in a reference-counted buffer. Loading builds a
 * new buffer completely and then swaps it in under a spin lock, while a range change moves the
 * window inside the current one. Changes to the file reach listeners later through an async
 * update, and playback movement through a timer that polls the position. The slider pack and the
 * table forward to their data objects, and each table edit is followed by a posted change.
 */
#include "scripting/api/ScriptingComplexData.h"

#include "core/controller/MainController.h"
#include "core/processors/Processor.h"
#include "resources/PoolCollection.h"

namespace tovel
{

namespace ScriptingObjects
{

namespace
{
MainController* complexDataController (Processor* p)
{
    return p != nullptr ? p->getMainController() : nullptr;
}

// Null without a processor or without its controller, so the objects below can also be built with
// no processor.
PooledUIUpdater* complexDataUpdater (Processor* p)
{
    auto* mc = complexDataController (p);
    return mc != nullptr ? mc->getGlobalUIUpdater() : nullptr;
}

/** A channel of an audio file's range as a script buffer: it keeps the file's buffer alive, so
    a later load or clear never frees the memory under a script that still holds it. */
class AudioFileChannelBuffer : public juce::VariantBuffer
{
public:
    // The base class is built before keptAlive, so b still holds the buffer when the range is read
    // and is moved from only afterwards. Pointer and length are taken once: a later setRange on
    // the file leaves buffers already handed out at their old window.
    AudioFileChannelBuffer (ScriptAudioFile::RefCountedBuffer::Ptr b, int channel)
        : juce::VariantBuffer (b->range.getWritePointer (channel), b->range.getNumSamples()), keptAlive (std::move (b))
    {
    }

private:
    ScriptAudioFile::RefCountedBuffer::Ptr keptAlive;
};
} // namespace

//==============================================================================
void ScriptAudioFile::RefCountedBuffer::setRange (int start, int end)
{
    rangeStart = start;
    // A reversed range collapses to an empty one at its start: 600 to 200 gives 600 to 600, so the
    // length is 0 and not negative.
    rangeEnd = juce::jmax (start, end);
    channels.resize ((size_t) all.getNumChannels());

    for (int i = 0; i < all.getNumChannels(); ++i)
        channels[(size_t) i] = all.getWritePointer (i) + rangeStart;

    // The range refers to the samples in all and copies none. With 1000 samples loaded, 200 to 600
    // gives pointers to sample 200 and a length of 400. The whole file stays in all, so a later
    // call can widen the range again.
    range.setDataToReferTo (channels.data(), all.getNumChannels(), rangeEnd - rangeStart);
}

// The buffer starts as an empty object, not null, and is only ever swapped for another new object,
// so readers use it without a null check.
ScriptAudioFile::ScriptAudioFile (Processor* p)
    : ConstScriptingObject (p, 0), PooledUIUpdater::SimpleTimer (complexDataUpdater (p), false), buffer (new RefCountedBuffer())
{
    // The position timer runs only while a file is loaded; started here, a tick on the message
    // thread could call the file before it is built.
    addMethod2 ("setRange", wrap<&ScriptAudioFile::setRange>);
    addMethod1 ("loadFile", wrap<&ScriptAudioFile::loadFile>);
    addMethod0 ("getContent", wrap<&ScriptAudioFile::getContent>);
    addMethod0 ("update", wrap<&ScriptAudioFile::update>);
    addMethod0 ("getNumSamples", wrap<&ScriptAudioFile::getNumSamples>);
    addMethod0 ("getSampleRate", wrap<&ScriptAudioFile::getSampleRate>);
}

ScriptAudioFile::~ScriptAudioFile()
{
    // An update still pending must not reach the listeners through an object that is being
    // destroyed.
    cancelPendingUpdate();
    stop();
}

ScriptAudioFile::RefCountedBuffer::Ptr ScriptAudioFile::getBuffer() const
{
    const juce::SpinLock::ScopedLockType sl (bufferLock);
    return buffer;
}

void ScriptAudioFile::exchangeBuffer (RefCountedBuffer::Ptr newBuffer)
{
    {
        const juce::SpinLock::ScopedLockType sl (bufferLock);
        // Only the pointers change hands here. Freeing a large buffer under the spin lock would
        // keep other threads spinning until it was done.
        std::swap (buffer, newBuffer);
    }

    // newBuffer now holds the old one, released here (outside the lock) unless someone kept it.
}

// The limits count from the start of the whole file, not from the current range. With 1000
// samples, -50 to 2000 becomes 0 to 1000, while 1200 to 2000 becomes 1000 to 1000 and empties the
// object.
void ScriptAudioFile::setRange (int min, int max)
{
    auto current = getBuffer();
    const int numChannels = current->all.getNumChannels();

    if (numChannels > 0)
    {
        // A start past the end would point the range outside the samples.
        min = juce::jlimit (0, current->all.getNumSamples(), min);
        max = juce::jmin (current->all.getNumSamples(), max);
    }

    if (numChannels == 0 || min == max)
    {
        // The file reference goes with the old buffer, so a later loadFile with the same text
        // reads the file again. Script buffers on the old samples stay valid.
        exchangeBuffer (new RefCountedBuffer());
        return;
    }

    {
        const juce::SpinLock::ScopedLockType sl (bufferLock);
        // getNumSamples reads both ends of the range under this lock, so it can't see a new start
        // with an old end.
        current->setRange (min, max);
    }

    triggerAsyncUpdate();
}

void ScriptAudioFile::loadFile (const juce::String& referenceText)
{
    auto* mc = complexDataController (getProcessor());
    const PoolHelpers::Reference ref = referenceText.isNotEmpty() && mc != nullptr ? PoolHelpers::Reference (mc, referenceText, FileHandlerBase::AudioFiles) : PoolHelpers::Reference();

    // A text that names nothing the pool knows of must not clear the file (it would be empty).
    if (referenceText.isNotEmpty() && ref.getReferenceText().isEmpty())
        return;

    // Loading the file that is already there changes nothing: its range and whatever a script
    // wrote into its samples are kept. An empty text on an empty object ends here too.
    if (ref.getReferenceText() == getBuffer()->currentFileReference.getReferenceText())
        return;

    if (referenceText.isEmpty())
    {
        exchangeBuffer (new RefCountedBuffer());
        triggerAsyncUpdate();
        stop();
        return;
    }

    // Filled before anyone else can see it. The returns below leave the previous file in place
    // when the pool or the entry is missing or the data has no channels.
    RefCountedBuffer::Ptr newBuffer (new RefCountedBuffer());
    newBuffer->currentFileReference = ref;

    // mc can't be null here: without a controller the reference stays empty and the call has
    // already returned.
    auto* collection = PoolCollection::getProjectPoolCollection (mc);
    auto* pool = collection != nullptr ? collection->getAudioSampleBufferPool() : nullptr;

    if (pool == nullptr)
        return;

    const auto pooled = pool->loadFromReference (ref, LoadWeak);
    auto* entry = pooled.get();

    if (entry == nullptr)
        return;

    // Another thread may read the file again meanwhile: the copy runs where no reload swaps.
    double rate = 44100.0;

    entry->readData ([&] (const juce::AudioBuffer<float>& data, const juce::var& additionalData) {
        // setSize leaves new memory unset, so a source marked as silent needs the explicit clear
        // below.
        newBuffer->all.setSize (data.getNumChannels(), data.getNumSamples());

        if (data.hasBeenCleared())
            newBuffer->all.clear();
        else
            for (int i = 0; i < data.getNumChannels(); ++i)
                newBuffer->all.copyFrom (i, 0, data, i, 0, data.getNumSamples());

        rate = (double) additionalData.getProperty ("SampleRate", 44100.0);
    });

    if (newBuffer->all.getNumChannels() == 0)
        return;

    // A missing, zero or negative rate falls back to 44100.
    newBuffer->sampleRate = rate > 0.0 ? rate : 44100.0;
    newBuffer->isEmpty = false;
    // No lock is needed yet, as the buffer isn't shared until the exchange below.
    newBuffer->setRange (0, newBuffer->all.getNumSamples());

    exchangeBuffer (newBuffer);
    triggerAsyncUpdate();
    start();
}

// One buffer per channel over the current range, or an empty array without a file. Scripts write
// straight into the loaded samples, and such writes notify nobody until update is called.
juce::var ScriptAudioFile::getContent()
{
    auto current = getBuffer();
    juce::Array<juce::var> channelBuffers;

    if (current->isEmpty)
        return juce::var (channelBuffers);

    {
        // The script may write into it: it no longer counts as silent.
        const juce::SpinLock::ScopedLockType sl (bufferLock);
        current->range.setNotClear();
    }

    for (int i = 0; i < current->range.getNumChannels(); ++i)
        channelBuffers.add (juce::var (new AudioFileChannelBuffer (current, i)));

    return juce::var (channelBuffers);
}

void ScriptAudioFile::update()
{
    triggerAsyncUpdate();
}

// Read under the lock without taking a reference: a script on the audio thread must never be
// the one that releases (and frees) a replaced buffer.
int ScriptAudioFile::getNumSamples() const
{
    const juce::SpinLock::ScopedLockType sl (bufferLock);
    return buffer->isEmpty ? 0 : buffer->rangeEnd - buffer->rangeStart;
}

double ScriptAudioFile::getSampleRate() const
{
    const juce::SpinLock::ScopedLockType sl (bufferLock);
    return buffer->sampleRate;
}

void ScriptAudioFile::addListener (Listener* l)
{
    // A listener added twice is still told once per change.
    listeners.addIfNotAlreadyThere (l);
}

void ScriptAudioFile::removeListener (Listener* l)
{
    listeners.removeAllInstancesOf (l);
}

// Several triggers before this runs are folded into one call, so listeners should read the current
// state and not count changes.
void ScriptAudioFile::handleAsyncUpdate()
{
    // A copy: a listener may remove itself while it is told.
    const auto toTell = listeners;

    for (auto& l : toTell)
        if (auto* listener = l.get())
            listener->audioContentChanged();
}

void ScriptAudioFile::timerCallback()
{
    // Moves between two ticks are folded: positions 10, 20 and 30 give one call with 30.
    const auto now = position.load();

    if (now == lastPosition)
        return;

    lastPosition = now;
    const auto toTell = listeners;

    for (auto& l : toTell)
        if (auto* listener = l.get())
            listener->playbackMoved (now);
}

//==============================================================================
ScriptSliderPackData::ScriptSliderPackData (Processor* p)
    : ConstScriptingObject (p, 0),
      data (complexDataUpdater (p), complexDataController (p) != nullptr ? complexDataController (p)->getControlUndoManager() : nullptr)
{
    // A new pack has 16 sliders until the script sets another number.
    data.setNumSliders (16);

    addMethod2 ("setValue", wrap<&ScriptSliderPackData::setValue>);
    addMethod1 ("setNumSliders", wrap<&ScriptSliderPackData::setNumSliders>);
    addMethod1 ("getValue", wrap<&ScriptSliderPackData::getValue>);
    addMethod0 ("getNumSliders", wrap<&ScriptSliderPackData::getNumSliders>);
    addMethod3 ("setRange", wrap<&ScriptSliderPackData::setRange>);
}

ScriptSliderPackData::~ScriptSliderPackData() = default;

void ScriptSliderPackData::setValue (int index, float value)
{
    data.setValue (index, value, juce::sendNotification, false);
}

void ScriptSliderPackData::setNumSliders (int numSliders)
{
    data.setNumSliders (numSliders);
}

float ScriptSliderPackData::getValue (int index) const
{
    return data.getValue (index);
}

int ScriptSliderPackData::getNumSliders() const
{
    return data.getNumSliders();
}

void ScriptSliderPackData::setRange (double min, double max, double stepSize)
{
    data.setRange (min, max, stepSize);
}

//==============================================================================
ScriptTableData::ScriptTableData (Processor* p) : ConstScriptingObject (p, 0)
{
    auto* updater = complexDataUpdater (p);
    broadcaster.setPooledUpdater (updater);
    table.setPooledUpdater (updater);

    addMethod0 ("reset", wrap<&ScriptTableData::reset>);
    addMethod2 ("addTablePoint", wrap<&ScriptTableData::addTablePoint>);
    addMethod4 ("setTablePoint", wrap<&ScriptTableData::setTablePoint>);
    addMethod1 ("getTableValueNormalised", wrap<&ScriptTableData::getTableValueNormalised>);
}

ScriptTableData::~ScriptTableData() = default;

void ScriptTableData::reset()
{
    table.reset();
    table.postChange();
}

void ScriptTableData::addTablePoint (float x, float y)
{
    // A new point gets the middle curve value 0.5; setTablePoint can change it afterwards.
    table.addTablePoint (x, y, 0.5f);
    table.postChange();
}

void ScriptTableData::setTablePoint (int pointIndex, float x, float y, float curve)
{
    table.setTablePoint (pointIndex, x, y, curve);
    table.postChange();
}

float ScriptTableData::getTableValueNormalised (double x)
{
    // Only a processor that holds lookup tables reports the read position; for others, or none,
    // the value is still returned.
    if (auto* owner = dynamic_cast<LookupTableProcessor*> (getProcessor()))
        owner->sendTableIndexChange (false, &table, (float) x);

    table.postChange();
    // x is scaled from the normalised range to a table index: 0.25 reads a quarter of the way
    // through the table, interpolated between entries.
    return table.getInterpolatedValue (x * (double) SampleLookupTable::tableSize);
}

} // namespace ScriptingObjects
} // namespace tovel
