/*
 * Turns a value tree of samples into the sounds of one sampler and keeps the two in step
 * afterwards. A load swaps the tree, opens the monolith files when the map's mode asks for them
 * and builds a sound per child; later edits of the tree come back as listener callbacks that build
 * or remove sounds or pass a property change to the notifier. The notifier keeps two queues:
 * streaming properties wait for a pass on the loading path under the sample lock, while other
 * properties are applied at once and queued just to tell the listeners. Loading and clearing hold
 * the sampler's sound lock for writing, with its updates delayed, and deferred jobs look the map
 * up again from the sampler when they run.
 */
#include "SampleMap.h"

#include "ModulatorSampler.h"
#include "ModulatorSamplerSound.h"
#include "ModulatorSamplerSoundPool.h"
#include "core/controller/MainController.h"
#include "core/controller/SampleManager.h"
#include "core/diagnostics/DebugLogger.h"
#include "core/synths/ModulatorSynthVoice.h"
#include "core/threading/KillStateHandler.h"
#include "core/threading/LockFreeDispatcher.h"
#include "core/threading/LockHelpers.h"
#include "resources/ExpansionHandler.h"
#include "resources/FrontendHandler.h"
#include "resources/MonolithFiles.h"
#include "tools/IdentifierTables.h"
#include "tools/SaturatingCasts.h"

namespace tovel
{

namespace
{
using LoadingError = StreamingSamplerSound::LoadingError;

// Empty parts are dropped: "Close;;Room;" gives Close and Room, and a missing property gives an
// empty list, which callers take as "no names".
juce::StringArray getMicPositionNames (const juce::ValueTree& data)
{
    auto names = juce::StringArray::fromTokens (data.getProperty ("MicPositions").toString(), ";", "");
    names.removeEmptyStrings();
    return names;
}

// Used in assertions alone, which compile to nothing in a release build, hence the attribute.
[[maybe_unused]] bool isAudioThread (MainController* mc)
{
    return mc->getKillStateHandler().identifyCallingThread() == MainController::KillStateHandler::TargetThread::AudioThread;
}

// Null for a null processor, one that is no sampler, or a sampler without a map. Deferred jobs go
// through this instead of capturing a map pointer, so they find out at run time whether there is
// still a map to work on.
SampleMap* getMapOf (Processor* p)
{
    auto* s = dynamic_cast<ModulatorSampler*> (p);
    return s != nullptr ? s->getSampleMap() : nullptr;
}
} // namespace

//==============================================================================
SampleMap::ChangeWatcher::ChangeWatcher (const juce::ValueTree& t) : tree (t)
{
    // The listener sits on the watcher's own handle to the tree. When the map's data is assigned
    // another tree, this watcher stays with the old one, so whoever replaces the data must make a
    // new watcher.
    tree.addListener (this);
}

SampleMap::ChangeWatcher::~ChangeWatcher()
{
    tree.removeListener (this);
}

//==============================================================================
SampleMap::ScopedNotificationHold::ScopedNotificationHold (SampleMap& m) : map (m), wasHeld (m.notificationsHeld)
{
    // The former state is kept in wasHeld so that holds can nest: an inner hold ends without
    // releasing the outer one.
    map.notificationsHeld = true;
}

SampleMap::ScopedNotificationHold::~ScopedNotificationHold()
{
    map.notificationsHeld = wasHeld;

    // Just the outermost hold sends, and it sends once: a load of 500 samples sets the pending
    // flag 500 times and gives one message. The hold is already lifted above, since the send would
    // otherwise merely set the flag again.
    if (! wasHeld && map.countChangePending)
    {
        map.countChangePending = false;
        map.sendSampleAddedMessage();
    }
}

//==============================================================================
SampleMap::Notifier::Notifier (SampleMap& p) : parent (p)
{
}

SampleMap::Notifier::~Notifier() = default;

// Queues a change for the listeners; the sound itself has been updated by then. Changes are merged
// per sample index and property, so dragging a volume through ten values before the update runs
// gives one callback with the last value.
void SampleMap::Notifier::addLightWeightPropertyChange (int sampleIndex, ModulatorSamplerSound* sound, const juce::Identifier& id, const juce::var& newValue)
{
    {
        const juce::ScopedLock sl (lightLock);
        LightWeightEntry* entry = nullptr;

        for (auto& e : lightQueue)
        {
            if (e.sampleIndex == sampleIndex)
            {
                entry = &e;
                break;
            }
        }

        if (entry == nullptr)
        {
            lightQueue.push_back ({ sampleIndex, sound, {} });
            entry = &lightQueue.back();
        }

        entry->sound = sound;
        entry->values.set (id, newValue);
    }

    triggerLightWeightUpdate();
}

// Queues a change that still has to be applied to the sound. Entries are grouped by property:
// SampleStart set on sounds A and B and then on A again makes one entry with two sounds, where A
// has its latest value.
void SampleMap::Notifier::addHeavyWeightPropertyChange (ModulatorSamplerSound* sound, const juce::Identifier& id, const juce::var& newValue)
{
    {
        const juce::ScopedLock sl (heavyLock);
        HeavyWeightEntry* entry = nullptr;

        for (auto& e : heavyQueue)
        {
            if (e.id == id)
            {
                entry = &e;
                break;
            }
        }

        if (entry == nullptr)
        {
            heavyQueue.push_back ({ id, {}, {} });
            entry = &heavyQueue.back();
        }

        // The two arrays are parallel: values[i] belongs to sounds[i], so they must grow together
        // and be written at the same index.
        const int index = entry->sounds.indexOf (sound);

        if (index >= 0)
        {
            entry->values.set (index, newValue);
        }
        else
        {
            entry->sounds.add (sound);
            entry->values.add (newValue);
        }
    }

    // Requests made before the callback runs collapse into one, so a burst of edits costs one
    // pass.
    collector.triggerAsyncUpdate();
}

// Turns false as soon as a pass has taken the queue, which is before the pass has applied the
// values.
bool SampleMap::Notifier::hasPendingHeavyweightChanges() const
{
    const juce::ScopedLock sl (heavyLock);
    return ! heavyQueue.empty();
}

// Drops property entries but leaves the map and count flags alone, so an announcement already made
// still reaches the listeners. An entry may hold the last reference to a removed sound; swapping
// the queues into locals keeps that sound's deletion from running under a lock.
void SampleMap::Notifier::clearPendingPropertyChanges()
{
    std::deque<LightWeightEntry> oldLight;
    std::vector<HeavyWeightEntry> oldHeavy;

    {
        const juce::ScopedLock sl (lightLock);
        oldLight.swap (lightQueue);
    }

    {
        const juce::ScopedLock sl (heavyLock);
        oldHeavy.swap (heavyQueue);
    }

    // The sounds they hold go here, outside the locks.
}

void SampleMap::Notifier::Collector::handleAsyncUpdate()
{
    // Captures nothing: the map is looked up when the pass runs, and a sampler that has none by
    // then is skipped.
    const SafeFunctionCall::Function pass = [] (Processor* p) {
        if (auto* map = getMapOf (p))
            map->notifier.handleHeavyweightPropertyChanges();

        return SafeFunctionCall::OK;
    };

    notifier.parent.sampler->runNowOrOnLoadingThread (pass, true);
}

// Applies the queued streaming properties. The sample lock is taken first and held throughout,
// while the queue lock is held just for the swap, so a thread that adds an edit does not wait for
// buffers to be rebuilt.
void SampleMap::Notifier::handleHeavyweightPropertyChanges()
{
    auto* sampler = parent.sampler;
    auto* mc = sampler->getMainController();
    const LockHelpers::ScopedEngineLock sl (mc, LockHelpers::Type::SampleLock);

    std::vector<HeavyWeightEntry> pending;

    {
        // An edit that arrives after this swap goes into the emptied queue and triggers a pass of
        // its own.
        const juce::ScopedLock hl (heavyLock);
        pending.swap (heavyQueue);
    }

    jassert (! isAudioThread (mc)); // streaming buffers are rebuilt here

    if (pending.empty())
        return;

    // Sounds removed since the edit are skipped: only those still in the sampler count.
    juce::SortedSet<const ModulatorSamplerSound*> alive;

    {
        // The list is read once into a sorted set, so the check per queued sound is a quick lookup
        // and the list lock is free again before streaming properties are applied.
        const juce::ScopedLock lock (getSoundListLock (*sampler));

        for (int i = 0; i < sampler->getNumSounds(); ++i)
            alive.add (dynamic_cast<const ModulatorSamplerSound*> (sampler->getSound (i).get()));
    }

    for (auto& entry : pending)
    {
        for (int i = 0; i < entry.sounds.size(); ++i)
        {
            auto* sound = entry.sounds.getUnchecked (i).get();

            // The null check matters because a sound of another type enters the set as null.
            // Comparing addresses is enough: the queue entry keeps its sound alive, so a new sound
            // cannot have taken over the same address.
            if (sound != nullptr && alive.contains (sound))
                sound->applyStreamingProperty (entry.id, SaturatingCasts::toInt (entry.values[i]));
        }
    }

    // Passes that found an empty queue returned earlier and are not counted.
    ++numHeavyweightPasses;
}

// Sets a flag rather than counting, so several changes before the next update reach the listeners
// as one callback.
void SampleMap::Notifier::announceCountChange()
{
    {
        const juce::ScopedLock sl (lightLock);
        countChanged = true;
    }

    triggerLightWeightUpdate();
}

// Tells the listeners of a new map, through the dispatcher for sendNotificationAsync and on the
// calling thread for other modes. A pending count change is absorbed, as the map callback replaces
// it. The reference is copied here, so listeners get the one that was current at the announcement
// even if the handle changes before they are called.
void SampleMap::Notifier::announceMapChange (int notificationMode)
{
    {
        const juce::ScopedLock sl (lightLock);
        mapChanged = true;
        countChanged = false;
        announcedReference = parent.mapHandle.getReference();
    }

    if (notificationMode == juce::sendNotificationAsync)
        triggerLightWeightUpdate();
    else
        handleLightWeightUpdate();
}

void SampleMap::Notifier::triggerLightWeightUpdate()
{
    // The flag lets one update be queued at a time. Whoever finds it set can leave, because the
    // queued update, or the check that follows it, picks up the new work.
    bool expected = false;

    if (! lightUpdatePending.compare_exchange_strong (expected, true))
        return;

    auto* mc = parent.sampler->getMainController();

    const MainController::LockFreeDispatcher::Function update = [] (Dispatchable* d) {
        // The cast relies on this notifier being the object handed to callOrQueue below.
        auto* n = static_cast<Notifier*> (d);
        // Work added while this call runs finds the flag still set and queues nothing. That is why
        // the flag is cleared before the check for remaining work: with the two swapped, an edit
        // landing between them would wait until some later edit triggered an update.
        n->handleLightWeightUpdate();
        n->lightUpdatePending.store (false);

        // Property entries wait while a map or count change is announced; they get an update
        // of their own.
        if (n->hasPendingLightWeightWork())
            n->triggerLightWeightUpdate();

        return SafeFunctionCall::OK;
    };

    mc->getLockFreeDispatcher().callOrQueue (this, update);
}

bool SampleMap::Notifier::hasPendingLightWeightWork() const
{
    const juce::ScopedLock sl (lightLock);
    return mapChanged || countChanged || ! lightQueue.empty();
}

// Handles one kind of news per call, in the order map, count, properties; the first two return
// early. State is taken under the queue lock and listeners are called after its release, so a
// listener may edit the map and other threads can keep queuing.
void SampleMap::Notifier::handleLightWeightUpdate()
{
    bool announceMap = false, announceCount = false;
    PoolHelpers::Reference reference;

    {
        const juce::ScopedLock sl (lightLock);

        if (mapChanged)
        {
            announceMap = true;
            reference = announcedReference;
            mapChanged = false;
            countChanged = false;
        }
        else if (countChanged)
        {
            announceCount = true;
            countChanged = false;
        }
    }

    if (announceMap)
    {
        parent.callListeners ([&reference] (Listener& l) { l.onMapReplaced (reference); });
        return;
    }

    if (announceCount)
    {
        parent.callListeners ([] (Listener& l) { l.onSampleCountChanged(); });
        return;
    }

    auto* sampler = parent.sampler;

    for (;;)
    {
        // Entries are taken one at a time, so the queue lock is free during the callbacks, and
        // what a listener adds meanwhile is handled by this same loop.
        LightWeightEntry entry;

        {
            const juce::ScopedLock sl (lightLock);

            if (lightQueue.empty())
                break;

            entry = std::move (lightQueue.front());
            lightQueue.pop_front();
        }

        // A sound removed after its edit was queued is not announced. The entry still holds it, so
        // the pointer stays valid for the comparison.
        bool stillThere = false;

        {
            const juce::ScopedLock sl (getSoundListLock (*sampler));

            for (int i = 0; i < sampler->getNumSounds() && ! stillThere; ++i)
                stillThere = sampler->getSound (i).get() == entry.sound.get();
        }

        if (! stillThere)
            continue;

        parent.callListeners ([&entry] (Listener& l) {
                                  for (const auto& v : entry.values)
                                      l.onSamplePropertyChanged (entry.sound.get(), v.name, v.value); });
    }
}

//==============================================================================
SampleMap::SampleMap (ModulatorSampler* owner) : sampler (owner)
{
    // The tree has two listeners: the map itself, which turns edits into sounds, and the watcher,
    // which records whether the tree was edited so that exporting can choose between a reference
    // and a full copy.
    data.addListener (this);
    changeWatcher = std::make_unique<ChangeWatcher> (data);
}

SampleMap::~SampleMap()
{
    if (auto* pool = sampler->getSoundPool())
        pool->clearUnreferencedMonoliths();

    data.removeListener (this);

    if (auto* pool = currentPool.get())
        pool->removeListener (this);

    masterReference.clear();

    // The members go in reverse order: monolith, listeners, pool link, data, pool entry,
    // notifier, change watcher.
}

// The sampler's own lock, held here while its list of sounds is walked. It is not the read-write
// lock from getSoundLock(), which guards loading, adding and removing.
const juce::CriticalSection& SampleMap::getSoundListLock (const ModulatorSampler& s)
{
    return s.lock;
}

// Decides the path of an edit. A property listed here is queued for the loading path and skips
// both updateInternalData and the light queue, so moving one in or out of the list also changes
// whether onSamplePropertyChanged is queued for it.
bool SampleMap::isHeavyWeightProperty (const juce::Identifier& id)
{
    namespace ids = SamplePropertyIds;
    return id == ids::SampleStart || id == ids::SampleEnd || id == ids::SampleStartMod || id == ids::LoopStart || id == ids::LoopEnd || id == ids::LoopXFade || id == ids::LoopEnabled || id == ids::SampleState;
}

juce::String SampleMap::getMonolithID() const
{
    return MonolithFiles::getMonolithId (data);
}

void SampleMap::addListener (Listener* l)
{
    // Adding the same listener twice leaves one entry, so it is still told once.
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

// Calls the function for the listeners registered when the round starts. One that is added during
// the round waits for the next.
template <typename Function>
void SampleMap::callListeners (Function&& f)
{
    // Held through the callbacks, so removeListener on another thread returns after the round has
    // ended, and its caller can then delete the listener. The lock can be re-entered, which lets a
    // callback add or remove listeners on this thread.
    const juce::ScopedLock sl (listenerLock);

    // A listener may remove itself while it is told.
    const auto snapshot = listeners;

    for (const auto& l : snapshot)
        if (auto* listener = l.get())
            f (*listener);
}

// Moves the map's registration from the old pool to the new one. Null just detaches, as for a
// cleared or embedded map, and reloads of pool entries then no longer reach it.
void SampleMap::setCurrentPool (PoolCollection::SampleMapPool* pool)
{
    if (auto* old = currentPool.get(); old != nullptr && old != pool)
        old->removeListener (this);

    currentPool = pool;

    if (pool != nullptr)
        pool->addListener (this);
}

//==============================================================================
void SampleMap::replaceData (const juce::ValueTree& newTree)
{
    jassert (! isAudioThread (sampler->getMainController())); // sounds are deleted here

    // Detached during the swap, so that nothing done to the old tree or the handle comes back as
    // an edit. Listening starts again once the new tree is in place.
    data.removeListener (this);
    sampler->removeAllSounds();
    // The queued entries refer to sounds of the old tree and would keep them alive after their
    // removal from the sampler.
    notifier.clearPendingPropertyChanges();
    notifier.announceCountChange();
    data = newTree;
    data.addListener (this);
}

// Replaces the content and builds the sounds. It neither sets the pool handle, nor renews the
// change watcher, nor announces the new map: the callers do that afterwards.
void SampleMap::load (const juce::ValueTree& tree)
{
    // The former state is restored at the end instead of plain false, so a caller that already
    // delays updates keeps its delay.
    const bool oldDelay = sampler->isDelayingUpdates();
    sampler->setDelayUpdates (true);

    {
        // Adding each sample takes this lock for writing again on the same thread, and
        // loadEmbeddedValueTree already holds it here, so the lock has to allow nested writers on
        // one thread.
        const SpinReadWriteLock::ScopedWriteLock sl (sampler->getSoundLock());
        const ScopedNotificationHold held (*this);

        // Works on a copy, so later edits of this map do not change the caller's tree.
        replaceData (tree.createCopy());
        mode = SaturatingCasts::toInt (data.getProperty ("SaveMode", 0));
        mapId = data.getProperty ("ID").toString();
        // The old monolith is let go before the new one is looked up. It also has to be null here
        // because a failed monolith load is recognised by this pointer being null.
        monolith = nullptr;

        if (mode == Monolith)
            loadMonolithData();

        // The group amount stored in the tree is set silently as a starting value; the highest
        // group found among the built sounds replaces it below, with a notification.
        sampler->setAttribute (ModulatorSampler::RRGroupAmount, (float) SaturatingCasts::toInt (data.getProperty ("RRGroupAmount", 1)),
                               juce::dontSendNotification);

        // Microphone positions are the children of a sample: three children mean three channels,
        // none means one. The first sample stands for the whole map.
        const auto firstSample = data.getChildWithName ("sample");
        const int numPositions = juce::jmax (1, firstSample.getNumChildren());

        // A sampler with a static matrix keeps its routing whatever the map holds. Otherwise names
        // given by the map win over the bare number of channels.
        if (! sampler->isUsingStaticMatrix())
        {
            const auto names = getMicPositionNames (data);

            if (! names.isEmpty())
                sampler->setMicPositionNames (names);
            else
                sampler->setChannelCount (numPositions);
        }

        auto& sampleManager = sampler->getMainController()->getSampleManager();
        const int numSamples = data.getNumChildren();

        for (int i = 0; i < numSamples; ++i)
        {
            // Reports the share done before this sample: the 51st of 200 gives 50 / 200 = 0.25,
            // and the last one gives 0.995.
            sampleManager.setPreloadProgress ((double) i / (double) juce::jmax (1, numSamples));

            try
            {
                addSampleFromValueTree (data.getChild (i));
            }
            catch (const juce::String&)
            {
                // A string is what a missing monolith throws, and the samples after this one would
                // fail in the same way, so one message is posted and the loop ends. A loading
                // error of a single sample is caught further down and does not stop the others.
                sampler->getMainController()->postOverlayMessage (OverlayMessageBroadcaster::SamplesNotFound, {});
                break;
            }
        }

        // The preloads are copies: the mapped pages they were read from are not kept.
        if (monolith != nullptr)
            monolith->releaseResidentPages();

        // Starts at 1, so an empty map still has one group; sounds in groups 1, 3 and 2 give 3.
        int highestGroup = 1;

        for (int i = 0; i < sampler->getNumSounds(); ++i)
            if (auto* s = dynamic_cast<ModulatorSamplerSound*> (sampler->getSound (i).get()))
                highestGroup = juce::jmax (highestGroup, s->getRRGroup());

        sampler->setAttribute (ModulatorSampler::RRGroupAmount, (float) highestGroup, juce::sendNotification);

        if (! sampler->isCyclingGroups())
            sampler->buildGroupTable();

        sampler->updateStreamingState();
    }

    sampler->setDelayUpdates (oldDelay);
}

// Sets monolith when every file is present and mapped and every sample has a valid record. On
// failure it posts a message and leaves monolith null, and addSampleFromValueTree then refuses the
// samples.
void SampleMap::loadMonolithData()
{
    auto* mc = sampler->getMainController();
    auto* pool = sampler->getSoundPool();
    // The id uses slashes, the file name underscores: "Keys/Soft" becomes "Keys_Soft".
    // MulcMonolithInfo makes the opposite replacement when it derives its id from the first file.
    const auto fileId = getMonolithID().replaceCharacter ('/', '_');

    if (pool != nullptr)
    {
        // Samplers whose maps name the same monolith share one set of readers and mappings. On
        // this path no file is checked again and the channel setup is left to load().
        if (auto existing = pool->findMonolithInfo (getMonolithID()))
        {
            monolith = existing;
            return;
        }
    }

    auto& handler = mc->getSampleManager().getProjectHandler();
    const auto projectFolder = handler.getFolderOfType (FileHandlerBase::Samples);

    // The map's own handler is the project's until expansions own maps.
    const auto mapFolder = projectFolder;

    if (! projectFolder.isDirectory())
    {
        mc->postOverlayMessage (OverlayMessageBroadcaster::CustomInformation, "The sample directory does not exist");
        sampler->removeAllSounds();
        return;
    }

    const int numPositions = MonolithFiles::getNumMicPositions (data);
    const int numFiles = MonolithFiles::getNumFiles (data);

    // Used both for the early refusal and for errors thrown below: the text goes to the log and to
    // the user, and the monolith is cleared.
    auto reportError = [&] (const LoadingError& e) {
        const auto text = "Error at loading sample " + e.fileName + ": " + e.errorDescription;
        mc->getDebugLogger().logMessage (text);
        mc->postOverlayMessage (OverlayMessageBroadcaster::CustomInformation, text);
        monolith = nullptr;
    };

    // A monolith info has room for eight files: more cannot be played, so none is opened.
    if (numFiles > MulcMonolithInfo::maxNumFiles)
    {
        // The info keeps indices 0 to 7, while the loops below run up to numFiles; with nine files
        // they would ask for index 8.
        reportError ({ fileId, "\nneeds " + juce::String (numFiles) + " monolith files, but at most " + juce::String (MulcMonolithInfo::maxNumFiles) + " are supported" });
        return;
    }

    juce::Array<juce::File> files;

    // The order counts: the position of a name in this list becomes the file index in the info,
    // which the records and readers are looked up by.
    for (const auto& name : MonolithFiles::getFileNames (data))
    {
        auto f = mapFolder.getChildFile (name);

        if (! f.existsAsFile() && mapFolder != projectFolder)
            f = projectFolder.getChildFile (name);

        if (! f.existsAsFile())
        {
            mc->postOverlayMessage (OverlayMessageBroadcaster::CustomInformation,
                                    "The sample " + mapFolder.getChildFile (name).getFullPathName() + " wasn't found");
            // One missing file gives up the whole monolith instead of loading the positions that
            // were found.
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

        // Names are used when there is exactly one per position. Two names for three positions
        // would leave the routing undecided, so the sampler falls back to a single channel.
        if (names.size() == numPositions)
            sampler->setMicPositionNames (names);
        else
            sampler->setChannelCount (1);
    }

    if (pool != nullptr)
        pool->clearUnreferencedMonoliths();

    // Opens and maps the files right away. Monoliths that nobody refers to were dropped just
    // before, so their mappings need not exist beside the new ones.
    MulcMonolithInfo::Ptr info (new MulcMonolithInfo (files));

    if (pool != nullptr)
        pool->addMonolithInfo (info);

    try
    {
        for (int i = 0; i < data.getNumChildren(); ++i)
        {
            const auto sample = data.getChild (i);

            if (! sample.hasType ("sample"))
                continue;

            const auto fileName = sample.getProperty ("FileName").toString();

            // Length and offset say where the sample lies inside the file; without both there is
            // nothing to read, and one such sample fails the whole map.
            if (! sample.hasProperty ("MonolithLength") || ! sample.hasProperty ("MonolithOffset"))
                throw LoadingError { fileName, "\nhas no monolith metadata (probably an export error)" };

            const double sampleRate = (double) sample.getProperty ("SampleRate", 44100.0);
            const auto length = SaturatingCasts::toInt64 (sample.getProperty ("MonolithLength"));
            const auto offset = SaturatingCasts::toInt64 (sample.getProperty ("MonolithOffset"));
            const int splitIndex = SaturatingCasts::toInt (sample.getProperty ("MonolithSplitIndex", 0));

            // The range is 0 to numFiles - 1: with two files, index 2 is refused.
            if (! juce::isPositiveAndBelow (splitIndex, numFiles))
                throw LoadingError { fileName, "\nhas the monolith split index " + juce::String (splitIndex) + ", but the map has " + juce::String (numFiles) + " monolith files" };

            if (numFiles == 1)
            {
                // With a single file, 0 is the one split index that passed the check, and the name
                // comes from the sample itself, not from a child.
                info->addSampleInfo (splitIndex, { sampleRate, length, offset, fileName });
            }
            else
            {
                // Each file gets a record for each sample, so a record index means the same sample
                // in all lists: 100 samples in 3 files make 3 lists of 100. Length and offset are
                // shared, and just the name differs, taken from child k.
                for (int k = 0; k < numFiles; ++k)
                    info->addSampleInfo (k, { sampleRate, length, offset, sample.getChild (k).getProperty ("FileName").toString() });
            }
        }

        // One dummy reader serves all files and is overwritten in each round, so it ends up
        // describing the last file.
        auto& dummy = info->getDummyReader();

        for (int i = 0; i < numFiles; ++i)
        {
            const auto& f = info->getFile (i);
            dummy.numChannels = info->isMonoChannel (i) ? 1 : 2;
            dummy.sampleRate = info->getNumSampleInfos (i) > 0 ? info->getSampleInfo (i, 0).sampleRate : 44100.0;

            if (f.getSize() == 0)
                throw LoadingError { f.getFullPathName(), "File is corrupt" };

            // One byte is left out and a frame counts two bytes per channel: 4001 bytes give 1000
            // frames in stereo and 2000 in mono.
            dummy.lengthInSamples = (f.getSize() - 1) / (2 * (juce::int64) dummy.numChannels);

            // The info stores null for a file it could not open or map, so this is where such a
            // failure becomes an error for the user.
            auto* mapped = info->getMemoryMappedReader (i);

            if (mapped == nullptr || mapped->getMappedSection().isEmpty())
                throw LoadingError { f.getFullPathName(), "Error at memory mapping" };
        }

        if (pool != nullptr)
            pool->sendChangeMessageIfNotifying();

        // Assigned last, so a throw from one of the checks above cannot leave a half-described
        // monolith in use.
        monolith = info;
    }
    catch (const LoadingError& e)
    {
        reportError (e);
    }
}

// Empties the map and cuts its link to the pool. Callers that load something right afterwards pass
// dontSendNotification and announce the result themselves, so listeners are not told of the empty
// state in between.
void SampleMap::clear (juce::NotificationType notify)
{
    const bool oldDelay = sampler->isDelayingUpdates();
    sampler->setDelayUpdates (true);

    {
        const SpinReadWriteLock::ScopedWriteLock sl (sampler->getSoundLock());
        const ScopedNotificationHold held (*this);

        replaceData (juce::ValueTree ("samplemap"));

        if (mode != 0 || ! data.hasProperty ("SaveMode"))
            data.setProperty ("SaveMode", 0, nullptr);

        mode = 0;
        mapId = {};
        // Made after SaveMode has been written, so the map's own write does not count as an edit.
        changeWatcher = std::make_unique<ChangeWatcher> (data);
        // The empty handle also lets the same reference be loaded again: loadSampleMapReference
        // does nothing while the handle still matches.
        mapHandle = {};
        setCurrentPool (nullptr);
        monolith = nullptr;

        sampler->sendChangeMessage();

        if (auto* pool = sampler->getSoundPool())
            pool->sendChangeMessageIfNotifying();

        if (notify != juce::dontSendNotification)
            notifier.announceMapChange ((int) notify);
    }

    sampler->setDelayUpdates (oldDelay);
}

void SampleMap::loadEmbeddedValueTree (const juce::ValueTree& tree)
{
    // Held over both calls, so no other thread gets the lock between the clear and the load and
    // sees the map empty.
    const SpinReadWriteLock::ScopedWriteLock sl (sampler->getSoundLock());

    clear (juce::dontSendNotification);
    load (tree);

    // An embedded map has no pool entry: it is saved as a tree.
    setCurrentPool (nullptr);
    mapHandle = {};
    // Clearing made a watcher for the empty tree, and loading has replaced that tree since.
    changeWatcher = std::make_unique<ChangeWatcher> (data);
    notifier.announceMapChange (juce::sendNotificationAsync);
}

//==============================================================================
ModulatorSamplerSound::Ptr SampleMap::getSoundForTree (const juce::ValueTree& sampleTree) const
{
    // Trees compare equal when they are the same node, not when their content matches, so two
    // samples with identical properties still find their own sounds. Null when no sound was built
    // for the node.
    const juce::ScopedLock sl (getSoundListLock (*sampler));

    for (int i = 0; i < sampler->getNumSounds(); ++i)
        if (auto* s = dynamic_cast<ModulatorSamplerSound*> (sampler->getSound (i).get()))
            if (s->getData() == sampleTree)
                return s;

    return nullptr;
}

// Builds the sound, adds it to the sampler and reads its preloads. Throws a string when the map
// needs a monolith and has none, which callers must catch. A loading error is reported here
// instead, and the sound stays in the sampler.
void SampleMap::addSampleFromValueTree (const juce::ValueTree& sampleTree)
{
    if (mode == Monolith && monolith == nullptr)
        throw juce::String ("Can't find monolith");

    ModulatorSamplerSound::Ptr sound (new ModulatorSamplerSound (this, sampleTree, monolith.get()));

    {
        // The scope covers just the insertion, so a sample added outside a load does not keep the
        // lock while its preload is read from disk.
        const SpinReadWriteLock::ScopedWriteLock sl (sampler->getSoundLock());
        sampler->addSamplerSound (sound.get());
    }

    sound->checkFileReference();

    try
    {
        // Every microphone position gets its own preload. A throw at one of them skips the
        // positions after it and the reverse setting.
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

void SampleMap::removeSampleFromValueTree (const juce::ValueTree& sampleTree)
{
    if (auto sound = getSoundForTree (sampleTree))
    {
        // Voices playing the sound are reset before it leaves the sampler, so none goes on reading
        // a sound that is being removed.
        for (int i = 0; i < sampler->getNumVoices(); ++i)
            if (auto* v = dynamic_cast<ModulatorSynthVoice*> (sampler->getVoice (i)))
                if (v->getCurrentlyPlayingSound().get() == sound.get())
                    v->resetVoice();

        {
            const SpinReadWriteLock::ScopedWriteLock sl (sampler->getSoundLock());
            sampler->removeSamplerSound (sound.get());
        }

        sampler->sendChangeMessage();
    }

    // Sent even when no sound matched, since the tree has lost a child either way.
    sendSampleDeletedMessage (sampler);
}

void SampleMap::sendSampleAddedMessage()
{
    // Under a hold the message is just remembered; the outermost hold sends it when it ends.
    if (notificationsHeld)
    {
        countChangePending = true;
        return;
    }

    // Runs through the dispatcher with the sampler as its object and captures nothing, so the pool
    // and the map are looked up at that time and may be absent.
    const MainController::LockFreeDispatcher::Function announce = [] (Dispatchable* d) {
        auto* s = dynamic_cast<ModulatorSampler*> (d);

        if (s == nullptr)
            return SafeFunctionCall::OK;

        if (auto* pool = s->getSoundPool())
            pool->sendChangeMessageIfNotifying();

        s->sendChangeMessage();

        if (auto* map = s->getSampleMap())
            map->notifier.announceCountChange();

        return SafeFunctionCall::OK;
    };

    sampler->getMainController()->getLockFreeDispatcher().callOrQueue (sampler, announce);
}

void SampleMap::sendSampleDeletedMessage (ModulatorSampler* s)
{
    if (notificationsHeld)
    {
        countChangePending = true;
        return;
    }

    if (s == nullptr)
        return;

    // Announces the count alone: removeSampleFromValueTree has already sent the sampler's change
    // message.
    const MainController::LockFreeDispatcher::Function announce = [] (Dispatchable* d) {
        if (auto* map = getMapOf (dynamic_cast<Processor*> (d)))
            map->notifier.announceCountChange();

        return SafeFunctionCall::OK;
    };

    s->getMainController()->getLockFreeDispatcher().callOrQueue (s, announce);
}

//==============================================================================
void SampleMap::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& id)
{
    // Just direct children of the root are samples. Properties of the root, such as SaveMode, and
    // those of microphone children change no sound here.
    if (tree == data || tree.getParent() != data)
        return;

    auto sound = getSoundForTree (tree);

    // A sample whose sound is still waiting to be built has none yet; the sound is made from this
    // same tree later.
    if (sound == nullptr)
        return;

    const auto value = tree.getProperty (id);

    // The tree already shows the new value, while the sound gets it when the queued pass runs.
    if (isHeavyWeightProperty (id))
    {
        notifier.addHeavyWeightPropertyChange (sound.get(), id, value);
        return;
    }

    // Applied on the calling thread before it is queued, so a listener told later finds the sound
    // up to date.
    sound->updateInternalData (id, value);
    notifier.addLightWeightPropertyChange (data.indexOf (tree), sound.get(), id, value);
}

void SampleMap::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    // Microphone children (and anything deeper) belong to a sound that exists already.
    if (parent != data)
        return;

    // A handle to the same node, not a copy of its content. It keeps the node alive until the job
    // runs and lets the sound be found by it later.
    const juce::ValueTree added (child);

    // Builds the sound, at once on the calling thread for direct edits and otherwise now or on the
    // loading thread, since the preload is read from disk.
    const SafeFunctionCall::Function f = [added] (Processor* p) {
        auto* map = getMapOf (p);

        // Added and removed again before this ran: nothing to build.
        if (map == nullptr || added.getParent() != map->data)
            return SafeFunctionCall::OK;

        try
        {
            map->addSampleFromValueTree (added);
        }
        catch (const juce::String&)
        {
            map->sampler->getMainController()->postOverlayMessage (OverlayMessageBroadcaster::SamplesNotFound, {});
        }

        return SafeFunctionCall::OK;
    };

    if (directEdit)
        f (sampler);
    else
        sampler->runNowOrOnLoadingThread (f, true);
}

void SampleMap::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int)
{
    if (parent != data)
        return;

    // The node has already left the tree, so this handle is what the sound is searched by. If the
    // sound was never built, the search finds nothing and no sound is removed.
    const juce::ValueTree removed (child);

    const SafeFunctionCall::Function f = [removed] (Processor* p) {
        if (auto* map = getMapOf (p))
            map->removeSampleFromValueTree (removed);

        return SafeFunctionCall::OK;
    };

    if (directEdit)
        f (sampler);
    else
        sampler->runNowOrOnLoadingThread (f, true);
}

void SampleMap::poolEntryReloaded (PoolHelpers::Reference reference)
{
    // The pool reports reloads of its other entries too; those that are not this map's are
    // ignored.
    if (reference.getHashCode() != mapHandle.getReference().getHashCode())
        return;

    const SafeFunctionCall::Function reload = [reference] (Processor* p) {
        if (auto* map = getMapOf (p))
        {
            // Needed before the load: it empties the handle, and with the old handle in place the
            // load would see the same hash and return without reading the new content.
            map->clear (juce::dontSendNotification);
            map->sampler->loadSampleMapReference (reference);
        }

        return SafeFunctionCall::OK;
    };

    sampler->runNowOrOnLoadingThread (reload, true);
}

//==============================================================================
void SampleMap::exportToSamplerTree (juce::ValueTree& samplerTree) const
{
    // Three outcomes: a map with samples but no pool entry is stored whole, a pooled map edited
    // since loading is stored whole so the edits are kept, and an unedited one is stored as a
    // reference. An empty map without an entry is not caught by the first test and goes on to the
    // other two.
    if (! mapHandle.isValid() && data.getNumChildren() > 0)
        samplerTree.addChild (data.createCopy(), -1, nullptr);
    else if (changeWatcher != nullptr && changeWatcher->wasChanged())
        samplerTree.addChild (data.createCopy(), -1, nullptr);
    else
        samplerTree.setProperty ("SampleMapID", mapHandle.getReference().getReferenceText(), nullptr);
}

//==============================================================================
void ModulatorSampler::loadSampleMapReference (const PoolHelpers::Reference& reference)
{
    auto* map = sampleMap.get();

    // Loading the reference that is already current does nothing, even if the map has been edited
    // since.
    if (map == nullptr || reference.getHashCode() == map->mapHandle.getReference().getHashCode())
        return;

    auto* mc = getMainController();
    jassert (! isAudioThread (mc)); // loads files and deletes sounds

    const bool oldDelay = delayUpdates;
    delayUpdates = true;

    {
        const SpinReadWriteLock::ScopedWriteLock sl (soundLock);

        map->clear (juce::dontSendNotification);

        PoolCollection::SampleMapPool* pool = nullptr;

        // An expansion reference looks in that expansion's pool first. If the expansion or its
        // pool is not there, the project's pool is asked with the same reference.
        if (reference.getMode() == PoolHelpers::Reference::ExpansionFile)
            if (auto* e = mc->getExpansionHandler().getExpansionForWildcardReference (reference.getReferenceText()))
                if (auto* pools = e->getPoolCollection())
                    pool = pools->getSampleMapPool();

        if (pool == nullptr)
            if (auto* pools = PoolCollection::getProjectPoolCollection (mc))
                pool = pools->getSampleMapPool();

        if (pool != nullptr)
        {
            map->mapHandle = pool->loadFromReference (reference, LoadWeak);
            map->setCurrentPool (pool);
        }

        // Without valid data the map stays as cleared above.
        const auto* pooledTree = map->mapHandle.getData();

        if (pooledTree != nullptr && pooledTree->isValid())
        {
            map->load (pooledTree->createCopy());
            // Made after the load, so it watches the tree now in use and counts edits from this
            // point on; the export then still writes a reference for an untouched map.
            map->changeWatcher = std::make_unique<SampleMap::ChangeWatcher> (map->data);
        }
        else if (reference.getMode() == PoolHelpers::Reference::EmbeddedData)
        {
            // The pool reports missing files itself, but not items missing from its embedded data.
            PoolHelpers::logMissingResource (mc, reference);
        }

        // Announced whether or not data was found, because the old map has been cleared in both
        // cases.
        map->notifier.announceMapChange (juce::sendNotificationAsync);
    }

    delayUpdates = oldDelay;
}

} // namespace tovel
