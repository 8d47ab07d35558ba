#include "SampleMap.h"

#include "ModulatorSampler.h"
#include "ModulatorSamplerSound.h"
#include "ModulatorSamplerSoundPool.h"
#include "core/DebugLogger.h"
#include "core/KillStateHandler.h"
#include "core/MainController.h"
#include "core/SampleManager.h"
#include "resources/FrontendHandler.h"

namespace tovel
{

namespace
{
using LoadingError = StreamingSamplerSound::LoadingError;

juce::StringArray getMicPositionNames (const juce::ValueTree& data)
{
    auto names = juce::StringArray::fromTokens (data.getProperty ("MicPositions").toString(), ";", "");
    names.removeEmptyStrings();
    return names;
}
} // namespace

//==============================================================================
SampleMap::ChangeWatcher::ChangeWatcher (const juce::ValueTree& t) : tree (t)
{
    tree.addListener (this);
}

SampleMap::ChangeWatcher::~ChangeWatcher()
{
    tree.removeListener (this);
}

//==============================================================================
SampleMap::SampleMap (ModulatorSampler* owner) : sampler (owner)
{
    data.addListener (this);
    changeWatcher = std::make_unique<ChangeWatcher> (data);
}

SampleMap::~SampleMap()
{
    if (auto* pool = sampler->getSoundPool())
        pool->clearUnreferencedMonoliths();

    data.removeListener (this);
    monolithInfo = nullptr;

    {
        const juce::ScopedLock sl (listenerLock);
        listeners.clear();
    }

    changeWatcher = nullptr;
    masterReference.clear();
}

juce::String SampleMap::getMonolithID() const
{
    return data.getProperty ("MonolithReference", sampleMapId).toString();
}

void SampleMap::addListener (Listener* l)
{
    const juce::ScopedLock sl (listenerLock);
    listeners.addIfNotAlreadyThere (l);
}

void SampleMap::removeListener (Listener* l)
{
    const juce::ScopedLock sl (listenerLock);
    listeners.removeAllInstancesOf (l);
}

int SampleMap::getNumListeners() const
{
    const juce::ScopedLock sl (listenerLock);
    return listeners.size();
}

//==============================================================================
void SampleMap::setNewValueTree (const juce::ValueTree& tree)
{
    data.removeListener (this);
    sampler->removeAllSounds();
    data = tree;
    data.addListener (this);
}

void SampleMap::load (const juce::ValueTree& tree)
{
    const bool oldDelay = sampler->isDelayingUpdates();
    sampler->setDelayUpdates (true);

    {
        const SpinReadWriteLock::ScopedWriteLock sl (sampler->getSoundLock());

        setNewValueTree (tree.createCopy());
        saveMode = (int) data.getProperty ("SaveMode", 0);
        sampleMapId = data.getProperty ("ID").toString();
        monolithInfo = nullptr;

        if (saveMode == Monolith)
            loadMonolithData();

        sampler->setAttribute (ModulatorSampler::RRGroupAmount, (float) (int) data.getProperty ("RRGroupAmount", 1),
                               juce::dontSendNotification);

        const auto firstSample = data.getChildWithName ("sample");
        const int numPositions = juce::jmax (1, firstSample.getNumChildren());

        if (!sampler->isUsingStaticMatrix())
        {
            const auto names = getMicPositionNames (data);

            if (!names.isEmpty())
                sampler->setMicPositionNames (names);
            else
                sampler->setChannelCount (numPositions);
        }

        auto& sampleManager = sampler->getMainController()->getSampleManager();
        const int numSamples = data.getNumChildren();

        for (int i = 0; i < numSamples; ++i)
        {
            sampleManager.setPreloadProgress ((double) i / (double) juce::jmax (1, numSamples));

            try
            {
                addSampleFromValueTree (data.getChild (i));
            }
            catch (const juce::String&)
            {
                sampler->getMainController()->postOverlayMessage (OverlayMessageBroadcaster::SamplesNotFound, {});
                break;
            }
        }

        int highestGroup = 1;

        for (int i = 0; i < sampler->getNumSounds(); ++i)
            if (auto* s = dynamic_cast<ModulatorSamplerSound*> (sampler->getSound (i).get()))
                highestGroup = juce::jmax (highestGroup, s->getRRGroup());

        sampler->setAttribute (ModulatorSampler::RRGroupAmount, (float) highestGroup, juce::sendNotification);
    }

    sampler->setDelayUpdates (oldDelay);
}

void SampleMap::loadMonolithData()
{
    auto* mc = sampler->getMainController();
    auto* pool = sampler->getSoundPool();
    const auto fileId = getMonolithID().replaceCharacter ('/', '_');

    if (pool != nullptr)
    {
        if (auto existing = pool->findMonolithInfo (getMonolithID()))
        {
            monolithInfo = existing;
            return;
        }
    }

    auto& handler = mc->getSampleManager().getProjectHandler();
    const auto projectFolder = handler.getFolderOfType (FileHandlerBase::Samples);

    // The map's own handler is the project's until expansions own maps.
    const auto mapFolder = projectFolder;

    if (!projectFolder.isDirectory())
    {
        mc->postOverlayMessage (OverlayMessageBroadcaster::CustomInformation, "The sample directory does not exist");
        sampler->removeAllSounds();
        return;
    }

    const auto firstSample = data.getChildWithName ("sample");
    const int numPositions = juce::jmax (1, firstSample.getNumChildren());
    const int numFiles = juce::jmax (numPositions, (int) data.getProperty ("MonolithSplitAmount", 0));

    auto reportError = [&] (const LoadingError& e)
    {
        const auto text = "Error at loading sample " + e.fileName + ": " + e.errorDescription;
        mc->getDebugLogger().logMessage (text);
        mc->postOverlayMessage (OverlayMessageBroadcaster::CustomInformation, text);
        monolithInfo = nullptr;
    };

    // A monolith info has room for eight files: more cannot be played, so none is opened.
    if (numFiles > MulcMonolithInfo::maxNumFiles)
    {
        reportError ({fileId, "\nneeds " + juce::String (numFiles) + " monolith files, but at most " + juce::String (MulcMonolithInfo::maxNumFiles) + " are supported"});
        return;
    }

    juce::Array<juce::File> files;

    for (int j = 1; j <= numFiles; ++j)
    {
        const auto name = fileId + ".ch" + juce::String (j);
        auto f = mapFolder.getChildFile (name);

        if (!f.existsAsFile() && mapFolder != projectFolder)
            f = projectFolder.getChildFile (name);

        if (!f.existsAsFile())
        {
            mc->postOverlayMessage (OverlayMessageBroadcaster::CustomInformation,
                                    "The sample " + mapFolder.getChildFile (name).getFullPathName() + " wasn't found");
            sampler->removeAllSounds();
            return;
        }

        files.add (f);
    }

    if (numPositions < 2)
    {
        sampler->setChannelCount (1);
    }
    else
    {
        const auto names = getMicPositionNames (data);

        if (names.size() == numPositions)
            sampler->setMicPositionNames (names);
        else
            sampler->setChannelCount (1);
    }

    if (pool != nullptr)
        pool->clearUnreferencedMonoliths();

    MulcMonolithInfo::Ptr info (new MulcMonolithInfo (files));

    if (pool != nullptr)
        pool->addMonolithInfo (info);

    try
    {
        for (int i = 0; i < data.getNumChildren(); ++i)
        {
            const auto sample = data.getChild (i);

            if (!sample.hasType ("sample"))
                continue;

            const auto fileName = sample.getProperty ("FileName").toString();

            if (!sample.hasProperty ("MonolithLength") || !sample.hasProperty ("MonolithOffset"))
                throw LoadingError{fileName, "\nhas no monolith metadata (probably an export error)"};

            const double sampleRate = (double) sample.getProperty ("SampleRate", 44100.0);
            const auto length = (juce::int64) sample.getProperty ("MonolithLength");
            const auto offset = (juce::int64) sample.getProperty ("MonolithOffset");
            const int splitIndex = (int) sample.getProperty ("MonolithSplitIndex", 0);

            if (!juce::isPositiveAndBelow (splitIndex, numFiles))
                throw LoadingError{fileName, "\nhas the monolith split index " + juce::String (splitIndex) + ", but the map has " + juce::String (numFiles) + " monolith files"};

            if (numFiles == 1)
            {
                info->addSampleInfo (splitIndex, {sampleRate, length, offset, fileName});
            }
            else
            {
                for (int k = 0; k < numFiles; ++k)
                    info->addSampleInfo (k, {sampleRate, length, offset, sample.getChild (k).getProperty ("FileName").toString()});
            }
        }

        auto& dummy = info->getDummyReader();

        for (int i = 0; i < numFiles; ++i)
        {
            const auto& f = info->getFile (i);
            dummy.numChannels = info->isMonoChannel (i) ? 1 : 2;
            dummy.sampleRate = info->getNumSampleInfos (i) > 0 ? info->getSampleInfo (i, 0).sampleRate : 44100.0;

            if (f.getSize() == 0)
                throw LoadingError{f.getFullPathName(), "File is corrupt"};

            dummy.lengthInSamples = (f.getSize() - 1) / (2 * (juce::int64) dummy.numChannels);

            auto* mapped = info->getMemoryMappedReader (i);

            if (mapped == nullptr || mapped->getMappedSection().isEmpty())
                throw LoadingError{f.getFullPathName(), "Error at memory mapping"};
        }

        if (pool != nullptr)
            pool->sendChangeMessageIfNotifying();

        monolithInfo = info;
    }
    catch (const LoadingError& e)
    {
        reportError (e);
    }
}

void SampleMap::clear (juce::NotificationType notify)
{
    const bool oldDelay = sampler->isDelayingUpdates();
    sampler->setDelayUpdates (true);

    {
        const SpinReadWriteLock::ScopedWriteLock sl (sampler->getSoundLock());

        setNewValueTree (juce::ValueTree ("samplemap"));

        if (saveMode != 0 || !data.hasProperty ("SaveMode"))
            data.setProperty ("SaveMode", 0, nullptr);

        saveMode = 0;
        sampleMapId = {};
        changeWatcher = std::make_unique<ChangeWatcher> (data);
        monolithInfo = nullptr;

        if (auto* pool = sampler->getSoundPool())
            pool->sendChangeMessageIfNotifying();

        if (notify != juce::dontSendNotification)
        {
            juce::Array<juce::WeakReference<Listener>> copy;

            {
                const juce::ScopedLock ll (listenerLock);
                copy = listeners;
            }

            for (auto& l : copy)
                if (auto* listener = l.get())
                    listener->onMapReplaced ({});
        }
    }

    sampler->setDelayUpdates (oldDelay);
}

//==============================================================================
ModulatorSamplerSound* SampleMap::getSoundForTree (const juce::ValueTree& sampleTree) const
{
    for (int i = 0; i < sampler->getNumSounds(); ++i)
        if (auto* s = dynamic_cast<ModulatorSamplerSound*> (sampler->getSound (i).get()))
            if (s->getData() == sampleTree)
                return s;

    return nullptr;
}

void SampleMap::addSampleFromValueTree (const juce::ValueTree& sampleTree)
{
    if (saveMode == Monolith && monolithInfo == nullptr)
        throw juce::String ("Can't find monolith");

    ModulatorSamplerSound::Ptr sound (new ModulatorSamplerSound (this, sampleTree, monolithInfo.get()));
    sampler->addSamplerSound (sound.get());
    sound->checkFileReference();

    try
    {
        const int preload = (int) sampler->getAttribute (ModulatorSampler::PreloadSize);

        for (int i = 0; i < sound->getNumMultiMicSamples(); ++i)
            if (auto* s = sound->getReferenceToSound (i))
                s->setPreloadSize (preload, true);

        sound->setReversed (sampler->getAttribute (ModulatorSampler::Reversed) > 0.5f);
    }
    catch (const StreamingSamplerSound::LoadingError& e)
    {
        auto* mc = sampler->getMainController();
        const auto text = "Error at loading sample " + e.fileName + ": " + e.errorDescription;
        mc->getDebugLogger().logMessage (text);
        mc->postOverlayMessage (OverlayMessageBroadcaster::CustomInformation, text);
    }

    sendSampleAddedMessage();
}

void SampleMap::sendSampleAddedMessage()
{
    if (auto* pool = sampler->getSoundPool())
        pool->sendChangeMessageIfNotifying();

    juce::Array<juce::WeakReference<Listener>> copy;

    {
        const juce::ScopedLock sl (listenerLock);
        copy = listeners;
    }

    for (auto& l : copy)
        if (auto* listener = l.get())
            listener->onSampleCountChanged();
}

//==============================================================================
void SampleMap::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& id)
{
    if (tree.getParent() != data)
        return;

    if (auto* sound = getSoundForTree (tree))
        sound->updateInternalData (id, tree.getProperty (id));
}

void SampleMap::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    if (parent != data)
        return;

    juce::WeakReference<SampleMap> weakMap (this);
    const juce::ValueTree added (child);

    sampler->getMainController()->getKillStateHandler().deferToThread (
        sampler,
        [weakMap, added] (Processor*)
        {
            if (auto* map = weakMap.get())
            {
                try
                {
                    map->addSampleFromValueTree (added);
                }
                catch (const juce::String& message)
                {
                    map->getSampler()->getMainController()->postOverlayMessage (OverlayMessageBroadcaster::SamplesNotFound, message);
                }
            }

            return SafeFunctionCall::OK;
        },
        MainController::KillStateHandler::TargetThread::SampleLoadingThread);
}

void SampleMap::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int)
{
    if (parent != data)
        return;

    juce::WeakReference<SampleMap> weakMap (this);
    const juce::ValueTree removed (child);

    sampler->getMainController()->getKillStateHandler().deferToThread (
        sampler,
        [weakMap, removed] (Processor*)
        {
            if (auto* map = weakMap.get())
                if (auto* sound = map->getSoundForTree (removed))
                    map->getSampler()->removeSamplerSound (sound);

            return SafeFunctionCall::OK;
        },
        MainController::KillStateHandler::TargetThread::SampleLoadingThread);
}

void SampleMap::sendSampleDeletedMessage (ModulatorSampler*) {}

void SampleMap::exportToSamplerTree (juce::ValueTree& samplerTree) const
{
    if (data.getNumChildren() > 0)
        samplerTree.addChild (data.createCopy(), -1, nullptr);
}

void SampleMap::loadEmbeddedValueTree (const juce::ValueTree& tree) { load (tree); }

void ModulatorSampler::loadSampleMapReference (const PoolHelpers::Reference&) {}

} // namespace tovel
