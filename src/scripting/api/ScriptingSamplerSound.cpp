#include "scripting/api/ScriptingSamplerSound.h"

#include "core/controller/MainController.h"
#include "core/threading/KillStateHandler.h"
#include "core/threading/LockHelpers.h"
#include "core/threading/SuspendHelpers.h"
#include "resources/PoolHelpers.h"
#include "sampler/ModulatorSampler.h"
#include "sampler/ModulatorSamplerSoundPool.h"
#include "sampler/SampleMap.h"
#include "scripting/api/ScriptingApiSampler.h"
#include "scripting/api/SuspensionWait.h"
#include "scripting/processors/JavascriptProcessor.h"
#include "tools/IdentifierTables.h"
#include "tools/RealtimeContext.h"
#include "tools/VariantBuffer.h"

#include <cstdio>
#include <vector>

namespace tovel
{
namespace ScriptingObjects
{

namespace
{
bool isSoundCallOnAudioThread (MainController* mc) noexcept
{
    return RealtimeContext::isActiveOnThisThread() || mc->getKillStateHandler().identifyCallingThread() == MainController::KillStateHandler::TargetThread::AudioThread;
}

/** Waits for the voices to stop: through the calling script processor when there is one, else
    on the kill-state handler (which waits only on the loading and scripting threads). */
void waitForVoicesKilled (MainController* mc, Processor* scriptProcessor)
{
    if (auto* jp = dynamic_cast<JavascriptProcessor*> (scriptProcessor))
        waitUntilVoicesKilled (jp);
    else
        mc->getKillStateHandler().waitUntilSuspended();
}

/** One microphone position's part of replaceAudioFile: its file, its format and its buffers. */
struct PositionWrite
{
    StreamingSamplerSound* sound = nullptr;
    juce::File target, temporary;
    double sampleRate = 44100.0;
    unsigned int numChannels = 1;
    int bitDepth = 16;
    juce::Array<juce::VariantBuffer*> channels;
};
} // namespace

ScriptingSamplerSound::ScriptingSamplerSound (Processor* p, ModulatorSampler* s, ModulatorSamplerSound::Ptr so)
    : ConstScriptingObject (p, 24), sampler (s), sound (std::move (so))
{
    for (int i = 1; i < SamplePropertyIndex::numProperties; ++i)
        addConstant (SamplePropertyIndex::get (i), i);

    addMethod1 ("get", wrap<&ScriptingSamplerSound::get>);
    addMethod2 ("set", wrap<&ScriptingSamplerSound::set>);
    addMethod1 ("setFromJSON", wrap<&ScriptingSamplerSound::setFromJSON>);
    addMethod0 ("deleteSample", wrap<&ScriptingSamplerSound::deleteSample>);
    addMethod0 ("duplicateSample", wrap<&ScriptingSamplerSound::duplicateSample>);
    addMethod0 ("loadIntoBufferArray", wrap<&ScriptingSamplerSound::loadIntoBufferArray>);
    addMethod1 ("replaceAudioFile", wrap<&ScriptingSamplerSound::replaceAudioFile>);
}

juce::String ScriptingSamplerSound::getValueText() const
{
    return sound != nullptr ? sound->getSampleProperty (SamplePropertyIds::FileName).toString() : juce::String();
}

bool ScriptingSamplerSound::checkSound (bool isWrite, const char* methodName)
{
    if (sound == nullptr)
    {
        refuse ("Sound does not exist");
        return false;
    }

    if (isWrite && isSoundCallOnAudioThread (sound->getMainController()))
    {
        refuse (methodName, "() can't be called from the audio thread");
        return false;
    }

    return true;
}

template <typename Write>
void ScriptingSamplerSound::writeUnlessLoading (const char* methodName, Write&& write)
{
    // A map loading on the loading thread replaces the sampler's trees under its sound lock
    // for writing: a sampler that is loading refuses the whole write. A sound whose sampler
    // is gone has a tree nobody else edits.
    auto* s = dynamic_cast<ModulatorSampler*> (sampler.get());

    if (s == nullptr)
    {
        write();
        return;
    }

    const SpinReadWriteLock::ScopedTryReadLock sl (s->getSoundLock());

    if (sl.ownsLock())
        write();
    else
        refuse (methodName, samplerLoadingRefusal);
}

//==============================================================================
juce::var ScriptingSamplerSound::get (int propertyIndex)
{
    if (! checkSound (false, "get"))
        return {};

    return sound->getSampleProperty (SamplePropertyIndex::get (propertyIndex));
}

void ScriptingSamplerSound::set (int propertyIndex, juce::var newValue)
{
    if (! checkSound (true, "set"))
        return;

    const auto id = SamplePropertyIndex::get (propertyIndex);

    writeUnlessLoading ("set", [&] {
        if (id.isValid())
            juce::ValueTree (sound->getData()).setProperty (id, newValue, sound->getMainController()->getControlUndoManager());
    });
}

void ScriptingSamplerSound::setFromJSON (juce::var object)
{
    if (! checkSound (true, "setFromJSON"))
        return;

    if (auto* o = object.getDynamicObject())
    {
        writeUnlessLoading ("setFromJSON", [&] {
            juce::ValueTree tree (sound->getData());

            for (auto& nv : o->getProperties())
                tree.setProperty (nv.name, nv.value, sound->getMainController()->getControlUndoManager());
        });
    }
}

juce::var ScriptingSamplerSound::duplicateSample()
{
    if (! checkSound (true, "duplicateSample"))
        return {};

    auto* s = dynamic_cast<ModulatorSampler*> (sampler.get());

    if (s == nullptr || s->getSampleMap() == nullptr)
    {
        refuse ("Can't find sampler");
        return {};
    }

    auto* mc = s->getMainController();
    SuspendHelpers::ScopedTicket ticket (mc);

    waitForVoicesKilled (mc, getProcessor());

    // A bounded wait: an engine that never suspends refuses the copy instead of hanging.
    for (int waited = 0; mc->getKillStateHandler().isRunningUnsuspended(); waited += 100)
    {
        if (waited >= maxSuspensionWaitMs)
        {
            refuse ("duplicateSample() timed out waiting for the audio engine to suspend");
            return {};
        }

        juce::Thread::sleep (100);
    }

    LockHelpers::ScopedEngineLock sl (mc, LockHelpers::Type::SampleLock);

    // A map loading on the loading thread replaces the tree appended to here.
    const SpinReadWriteLock::ScopedTryWriteLock soundLock (s->getSoundLock());

    if (! soundLock.ownsLock())
    {
        refuse ("duplicateSample", samplerLoadingRefusal);
        return {};
    }

    auto* map = s->getSampleMap();
    const SampleMap::ScopedNotificationHold hold (*map); // set under the sound lock, as a load sets it
    juce::ValueTree mapTree (map->getValueTree());

    // A load since this object was made dropped the sound: there is nothing to copy it beside.
    if (sound->getData().getParent() != mapTree)
    {
        refuse ("Sound does not exist");
        return {};
    }

    const auto copy = sound->getData().createCopy();

    {
        // The engine is suspended and both locks are held: the copy's sound is built here
        // instead of later on the loading thread, so it can be handed back.
        const bool wasDirect = map->isDirectEdit();
        map->setIsDirectEdit (true);
        mapTree.appendChild (copy, mc->getControlUndoManager());
        map->setIsDirectEdit (wasDirect);
    }

    auto newSound = map->getSoundForTree (copy);

    if (newSound == nullptr)
    {
        refuse ("Can't find sampler");
        return {};
    }

    return juce::var (new ScriptingSamplerSound (getProcessor(), s, newSound));
}

juce::var ScriptingSamplerSound::loadIntoBufferArray()
{
    if (! checkSound (false, "loadIntoBufferArray"))
        return {};

    juce::Array<juce::var> result;

    for (int i = 0; i < sound->getNumMultiMicSamples(); ++i)
    {
        auto* position = sound->getReferenceToSound (i);
        auto reader = position != nullptr ? position->getFileAccess().createReader() : nullptr;

        // A header may claim far more than its file holds: such a position adds nothing
        // rather than allocating what it claims.
        if (reader == nullptr || reader->lengthInSamples <= 0 || reader->lengthInSamples > std::numeric_limits<int>::max() || reader->lengthInSamples > PoolHelpers::getMaxSamplesHeldBy (*reader))
            continue;

        const auto length = (int) reader->lengthInSamples;
        const int numChannels = reader->numChannels == 2 ? 2 : 1;

        juce::AudioBuffer<float> data (numChannels, length);

        if (! reader->read (&data, 0, length, 0, true, numChannels > 1))
            continue;

        for (int c = 0; c < numChannels; ++c)
        {
            auto* b = new juce::VariantBuffer (length);
            b->buffer.copyFrom (0, 0, data, c, 0, length);
            result.add (juce::var (b));
        }
    }

    return result;
}

bool ScriptingSamplerSound::replaceAudioFile (juce::var buffers)
{
    if (! checkSound (true, "replaceAudioFile"))
        return false;

    if (! buffers.isArray())
    {
        refuse ("You need to pass in an array of buffers.");
        return false;
    }

    auto* s = dynamic_cast<ModulatorSampler*> (sampler.get());

    if (s == nullptr || s->getSoundPool() == nullptr)
    {
        refuse ("Can't find sampler");
        return false;
    }

    std::vector<PositionWrite> positions;
    int numChannelsTotal = 0;

    for (int i = 0; i < sound->getNumMultiMicSamples(); ++i)
    {
        auto* position = sound->getReferenceToSound (i);

        if (position == nullptr)
            continue;

        if (position->getFileAccess().isMonolith())
        {
            refuse ("Can't write to monolith files");
            return false;
        }

        PositionWrite w;
        w.sound = position;
        w.target = position->getFile();
        w.numChannels = position->isStereo() ? 2 : 1;
        numChannelsTotal += (int) w.numChannels;
        positions.push_back (w);
    }

    const auto& array = *buffers.getArray();

    if (array.size() != numChannelsTotal)
    {
        refuse ("Channel amount doesn't match.");
        return false;
    }

    // Every position is checked before anything is written.
    int index = 0;

    for (auto& w : positions)
    {
        int expected = -1;

        for (unsigned int c = 0; c < w.numChannels; ++c, ++index)
        {
            auto* b = juce::VariantBuffer::getBuffer (array.getReference (index));

            if (b == nullptr)
            {
                refuse ("Invalid channel data at index " + juce::String (index));
                return false;
            }

            if (expected == -1)
                expected = b->getNumSamples();
            else if (b->getNumSamples() != expected)
            {
                refuse ("channel length mismatch: " + juce::String (b->getNumSamples()) + ", Expected: " + juce::String (expected));
                return false;
            }

            w.channels.add (b);
        }

        auto reader = w.sound->getFileAccess().createReader();

        if (reader == nullptr)
        {
            refuse ("Error writing sample " + w.target.getFullPathName());
            return false;
        }

        w.sampleRate = reader->sampleRate;
        w.bitDepth = (int) reader->bitsPerSample;
    }

    auto deleteTemporaries = [&positions] {
        for (auto& w : positions)
            if (w.temporary != juce::File())
                w.temporary.deleteFile();
    };

    // Every position goes to a temporary file first: a failure leaves all sample files as they were.
    auto& formats = s->getSoundPool()->getFormatManager();

    for (auto& w : positions)
    {
        // Names nobody uses yet: a file beside the sample is never overwritten or deleted.
        w.temporary = w.target.getSiblingFile (w.target.getFileNameWithoutExtension() + ".tmp" + w.target.getFileExtension()).getNonexistentSibling (false);

        bool ok = w.temporary.create().wasOk();
        auto* format = ok ? formats.findFormatForFileExtension (w.target.getFileExtension()) : nullptr;
        std::unique_ptr<juce::FileOutputStream> stream;

        if (format != nullptr)
            stream = std::make_unique<juce::FileOutputStream> (w.temporary, 16384);

        ok = stream != nullptr && stream->openedOk();

        if (ok)
        {
            std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (stream.get(), w.sampleRate, w.numChannels, w.bitDepth, {}, 0));

            if (writer != nullptr)
            {
                stream.release(); // the writer owns it now

                const float* data[2] = { w.channels[0]->buffer.getReadPointer (0),
                                         w.channels.size() > 1 ? w.channels[1]->buffer.getReadPointer (0) : nullptr };

                ok = writer->writeFromFloatArrays (data, (int) w.numChannels, w.channels[0]->getNumSamples()) && writer->flush();
                writer.reset();

                // A buffered stream reports a full disk only when it closes: read the file back.
                if (ok)
                {
                    std::unique_ptr<juce::AudioFormatReader> check (formats.createReaderFor (w.temporary));
                    const auto numSamples = (juce::int64) w.channels[0]->getNumSamples();
                    const auto dataBytes = numSamples * (juce::int64) w.numChannels * (juce::int64) (w.bitDepth / 8);
                    ok = check != nullptr && check->lengthInSamples == numSamples && check->numChannels == w.numChannels && w.temporary.getSize() >= dataBytes;
                }
            }
            else
            {
                ok = false;
            }
        }

        if (! ok)
        {
            refuse ("Error writing sample " + w.target.getFullPathName());
            deleteTemporaries();
            return false;
        }
    }

    // The swap: no voice may stream from the files while their handles close.
    auto* mc = s->getMainController();
    SuspendHelpers::ScopedTicket ticket (mc);
    waitForVoicesKilled (mc, getProcessor());

    LockHelpers::ScopedEngineLock sl (mc, LockHelpers::Type::SampleLock);

    for (auto& w : positions)
        w.sound->getFileAccess().closeFileHandles (false);

    // Two passes of plain renames, so a failure can put every old file back: first the old
    // files step aside, then the new ones take their places.
    auto renameFile = [] (const juce::File& from, const juce::File& to) {
        return std::rename (from.getFullPathName().toRawUTF8(), to.getFullPathName().toRawUTF8()) == 0;
    };

    std::vector<juce::File> backups;

    auto restore = [&] (size_t numReplaced) {
        for (size_t i = 0; i < backups.size(); ++i)
        {
            if (i < numReplaced)
                positions[i].target.deleteFile();

            // The way back may copy where a rename is refused.
            backups[i].moveFileTo (positions[i].target);
        }

        deleteTemporaries();
    };

    for (auto& w : positions)
    {
        auto backup = w.target.getSiblingFile (w.target.getFileNameWithoutExtension() + ".old" + w.target.getFileExtension()).getNonexistentSibling (false);

        if (! renameFile (w.target, backup))
        {
            refuse ("Error writing sample " + w.target.getFullPathName());
            restore (0);
            return false;
        }

        backups.push_back (backup);
    }

    for (size_t i = 0; i < positions.size(); ++i)
    {
        if (! renameFile (positions[i].temporary, positions[i].target))
        {
            refuse ("Error writing sample " + positions[i].target.getFullPathName());
            restore (i);
            return false;
        }
    }

    for (auto& b : backups)
        b.deleteFile();

    return true;
}

} // namespace ScriptingObjects
} // namespace tovel
