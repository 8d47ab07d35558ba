/*
 * Gives a script control over one sampler: round robin groups, microphone positions, sample maps,
 * attributes and the properties of its sounds. A call first resolves the sampler, and where the
 * work could disturb the audio thread it is also refused there. Sound data is shared with the
 * loading thread, so the code here tries for the sound lock without waiting and treats a failed
 * try as a sampler that is loading. Slow or destructive work is handed to the kill state handler
 * or the sampler's job queue and may finish after the call returns. selectSounds() fills a
 * selection of weak references that later calls turn into counted ones.
 */
#include "scripting/api/ScriptingApiSampler.h"

#include "core/controller/MainController.h"
#include "core/threading/KillStateHandler.h"
#include "core/threading/LockHelpers.h"
#include "resources/PoolCollection.h"
#include "resources/PoolDataProvider.h"
#include "sampler/GroupedRoundRobinCollector.h"
#include "sampler/ModulatorSampler.h"
#include "sampler/ModulatorSamplerSoundPool.h"
#include "sampler/SampleMap.h"
#include "scripting/api/ScriptingSamplerSound.h"
#include "tools/IdentifierTables.h"
#include "tools/RealtimeContext.h"

namespace tovel
{

namespace
{
// One of the two tests is enough: an active realtime context on this thread, or a thread that the
// kill state handler identifies as the audio thread.
bool isSamplerCallOnAudioThread (MainController* mc) noexcept
{
    return RealtimeContext::isActiveOnThisThread() || mc->getKillStateHandler().identifyCallingThread() == MainController::KillStateHandler::TargetThread::AudioThread;
}

const char* const roundRobinMessage = "Round Robin is not disabled. Call 'Synth.enableRoundRobin(false)' before calling this method.";
} // namespace

juce::Identifier SamplePropertyIndex::get (int index)
{
    // The order is the contract: a script's property number is the position in this table, so 0 is
    // ID, 1 is FileName and 2 is Root. Inserting an entry in the middle would shift the meaning of
    // every number after it.
    static const juce::Identifier ids[numProperties] = {
        SamplePropertyIds::ID, SamplePropertyIds::FileName, SamplePropertyIds::Root, SamplePropertyIds::HiKey,
        SamplePropertyIds::LoKey, SamplePropertyIds::LoVel, SamplePropertyIds::HiVel, SamplePropertyIds::RRGroup,
        SamplePropertyIds::Volume, SamplePropertyIds::Pan, SamplePropertyIds::Normalized, SamplePropertyIds::Pitch,
        SamplePropertyIds::SampleStart, SamplePropertyIds::SampleEnd, SamplePropertyIds::SampleStartMod,
        SamplePropertyIds::LoopStart, SamplePropertyIds::LoopEnd, SamplePropertyIds::LoopXFade,
        SamplePropertyIds::LoopEnabled, SamplePropertyIds::LowerVelocityXFade, SamplePropertyIds::UpperVelocityXFade,
        SamplePropertyIds::SampleState, SamplePropertyIds::Reversed
    };

    // A number outside the table gives a null identifier, which the property setters below take as
    // "write nothing".
    return juce::isPositiveAndBelow (index, numProperties) ? ids[index] : juce::Identifier();
}

//==============================================================================
ScriptingApi::Sampler::Sampler (Processor* p, Processor* s)
    : ConstScriptingObject (p, 23), sampler (dynamic_cast<ModulatorSampler*> (s))
{
    // Starts at 1, so ID gets no constant and scripts are not offered it by name. The value of
    // each constant is the number that SamplePropertyIndex::get() turns back into the identifier.
    for (int i = 1; i < SamplePropertyIndex::numProperties; ++i)
        addConstant (SamplePropertyIndex::get (i), i);

    // The digit in addMethod0 to addMethod3 is the number of script arguments and has to agree
    // with the method's signature.
    addMethod1 ("enableRoundRobin", wrap<&Sampler::enableRoundRobin>);
    addMethod1 ("setActiveGroup", wrap<&Sampler::setActiveGroup>);
    addMethod0 ("refreshRRMap", wrap<&Sampler::refreshRRMap>);
    addMethod2 ("getRRGroupsForMessage", wrap<&Sampler::getRRGroupsForMessage>);
    addMethod1 ("setSortByRRGroup", wrap<&Sampler::setSortByRRGroup>);
    addMethod1 ("isNoteNumberMapped", wrap<&Sampler::isNoteNumberMapped>);
    addMethod0 ("getNumMicPositions", wrap<&Sampler::getNumMicPositions>);
    addMethod1 ("getMicPositionName", wrap<&Sampler::getMicPositionName>);
    addMethod1 ("isMicPositionPurged", wrap<&Sampler::isMicPositionPurged>);
    addMethod2 ("purgeMicPosition", wrap<&Sampler::purgeMicPosition>);
    addMethod1 ("loadSampleMap", wrap<&Sampler::loadSampleMap>);
    addMethod0 ("getCurrentSampleMapId", wrap<&Sampler::getCurrentSampleMapId>);
    addMethod0 ("getSampleMapList", wrap<&Sampler::getSampleMapList>);
    addMethod0 ("clearSampleMap", wrap<&Sampler::clearSampleMap>);
    addMethod1 ("saveCurrentSampleMap", wrap<&Sampler::saveCurrentSampleMap>);
    addMethod2 ("importSamples", wrap<&Sampler::importSamples>);
    addMethod0 ("getNumAttributes", wrap<&Sampler::getNumAttributes>);
    addMethod1 ("getAttributeId", wrap<&Sampler::getAttributeId>);
    addMethod1 ("getAttribute", wrap<&Sampler::getAttribute>);
    addMethod2 ("setAttribute", wrap<&Sampler::setAttribute>);
    addMethod1 ("setUseStaticMatrix", wrap<&Sampler::setUseStaticMatrix>);
    addMethod0 ("refreshInterface", wrap<&Sampler::refreshInterface>);
    addMethod1 ("selectSounds", wrap<&Sampler::selectSounds>);
    addMethod0 ("getNumSelectedSounds", wrap<&Sampler::getNumSelectedSounds>);
    addMethod2 ("getSoundProperty", wrap<&Sampler::getSoundProperty>);
    addMethod3 ("setSoundProperty", wrap<&Sampler::setSoundProperty>);
    addMethod2 ("setSoundPropertyForSelection", wrap<&Sampler::setSoundPropertyForSelection>);
    addMethod2 ("setSoundPropertyForAllSamples", wrap<&Sampler::setSoundPropertyForAllSamples>);
    addMethod1 ("createSelection", wrap<&Sampler::createSelection>);
    addMethod1 ("createSelectionFromIndexes", wrap<&Sampler::createSelectionFromIndexes>);
    addMethod0 ("createListFromScriptSelection", wrap<&Sampler::createListFromScriptSelection>);
    addMethod0 ("createListFromGUISelection", wrap<&Sampler::createListFromGUISelection>);
    addMethod1 ("loadSampleForAnalysis", wrap<&Sampler::loadSampleForAnalysis>);
}

bool ScriptingApi::Sampler::objectExists() const
{
    return getSamplerSilently() != nullptr;
}

ModulatorSampler* ScriptingApi::Sampler::getSamplerSilently() const
{
    // Null when the processor given to the constructor was no sampler. Callers that should stay
    // quiet in that case use this method; the others use getSampler(), which reports it.
    return dynamic_cast<ModulatorSampler*> (sampler.get());
}

ModulatorSampler* ScriptingApi::Sampler::getSampler (const char* methodName)
{
    auto* s = getSamplerSilently();

    if (s == nullptr)
        refuse (methodName, "() only works with Samplers.");

    return s;
}

ModulatorSampler* ScriptingApi::Sampler::getSamplerForWrite (const char* methodName)
{
    // A null result has already been reported, by getSampler() or by the thread check below, so
    // callers just return.
    auto* s = getSampler (methodName);

    if (s != nullptr && isSamplerCallOnAudioThread (s->getMainController()))
    {
        refuse (methodName, "() can't be called from the audio thread");
        return nullptr;
    }

    return s;
}

bool ScriptingApi::Sampler::needsRoundRobinOff (ModulatorSampler& s)
{
    // Shared condition of the calls that choose or look up groups by hand: a script has to call
    // enableRoundRobin(false) first, since a cycling sampler picks the groups itself.
    if (s.isCyclingGroups())
    {
        refuse (roundRobinMessage);
        return false;
    }

    return true;
}

juce::ReferenceCountedArray<ModulatorSamplerSound> ScriptingApi::Sampler::getSelectedSounds() const
{
    juce::ReferenceCountedArray<ModulatorSamplerSound> result;
    auto* s = getSamplerSilently();

    if (s == nullptr)
        return result;

    // A map load deletes the sounds it drops under the sound lock; a weak reference resolved
    // while its sound dies would revive it and free it twice. A sampler that is loading reads
    // as one without sounds, as its sound list does.
    const SpinReadWriteLock::ScopedTryReadLock sl (s->getSoundLock());

    // The lock is tried, not awaited, so a caller on the audio thread is never held up by a map
    // load.
    if (! sl.ownsLock())
        return result;

    // Dead references are skipped, which moves later sounds forward: if the second of three
    // selected sounds is gone, the third is found at index 1 instead of 2. The counted pointers in
    // the result keep the sounds alive for the caller after the lock is released.
    for (auto& weak : selection)
        if (auto* sound = weak.get())
            result.add (sound);

    return result;
}

//==============================================================================
void ScriptingApi::Sampler::enableRoundRobin (bool shouldUseRoundRobin)
{
    if (auto* s = getSampler ("enableRoundRobin"))
        s->setRRGroupCycling (shouldUseRoundRobin);
}

void ScriptingApi::Sampler::setActiveGroup (int activeGroupIndex)
{
    // Two refusals are possible: while the groups are still cycling, and when the sampler itself
    // rejects the index.
    if (auto* s = getSampler ("setActiveGroup"); s != nullptr && needsRoundRobinOff (*s))
        if (! s->setActiveGroup (activeGroupIndex))
            refuse ("", activeGroupIndex, " is not a valid group index.");
}

void ScriptingApi::Sampler::refreshRRMap()
{
    // Rebuilds the table that getRRGroupsForMessage() reads, so a script calls this before it asks
    // for groups.
    if (auto* s = getSampler ("refreshRRMap"); s != nullptr && needsRoundRobinOff (*s))
        s->buildGroupTable();
}

int ScriptingApi::Sampler::getRRGroupsForMessage (int noteNumber, int velocity)
{
    auto* s = getSampler ("getRRGroupsForMessage");

    if (s == nullptr || ! needsRoundRobinOff (*s))
        return 0;

    // Note number and velocity must both lie in 0 to 127. An invalid pair gives -1, which a script
    // can tell from the 0 of a refused call.
    if (! juce::isPositiveAndBelow (noteNumber, 128) || ! juce::isPositiveAndBelow (velocity, 128))
        return -1;

    return s->getGroupTableEntry (noteNumber, velocity);
}

void ScriptingApi::Sampler::setSortByRRGroup (bool shouldSort)
{
    // Not from onNoteOn: the swap allocates, registers with the map and deletes a collector.
    auto* s = getSamplerForWrite ("setSortByRRGroup");

    if (s == nullptr)
        return;

    auto* current = dynamic_cast<ModulatorSampler::GroupedRoundRobinCollector*> (s->getSoundCollector());

    // Nothing to do when the wanted state is already there; without this test a repeated call
    // would replace a working collector with a new one.
    if ((current != nullptr) == shouldSort)
        return;

    // Made outside the lock: it allocates and registers with the map.
    std::unique_ptr<ModulatorSampler::GroupedRoundRobinCollector> newCollector;

    if (shouldSort)
        newCollector = std::make_unique<ModulatorSampler::GroupedRoundRobinCollector> (s);

    std::unique_ptr<ModulatorSynth::SoundCollectorBase> old;

    {
        // Removal and replacement happen under one lock, so the audio thread cannot see the state
        // between them. With sorting switched off newCollector is empty, release() gives null and
        // the sampler is left without a collector. Ownership moves by hand: the sampler takes the
        // new one, this method the old one.
        LockHelpers::ScopedEngineLock sl (s->getMainController(), LockHelpers::Type::AudioLock);
        old = s->releaseSoundCollector();
        s->setSoundCollector (newCollector.release());
    }

    // The old collector goes after the lock, so the audio thread never waits for its delete.
    old.reset();
}

bool ScriptingApi::Sampler::isNoteNumberMapped (int noteNumber)
{
    auto* s = getSampler ("isNoteNumberMapped");

    if (s == nullptr)
        return false;

    // Scripts ask this from onNoteOn: a try-lock on the stack, no iterator on the heap.
    SpinReadWriteLock::ScopedTryReadLock sl (s->getSoundLock());

    // False can therefore also mean that a map is loading, not just that no sound covers the note.
    if (! sl.ownsLock())
        return false;

    // Stops at the first sound that covers the note. Sounds of another type fail the cast and are
    // passed over.
    for (int i = 0; i < s->getNumSounds(); ++i)
        if (auto* sound = dynamic_cast<ModulatorSamplerSound*> (s->getSound (i).get()); sound != nullptr && sound->appliesToNote (noteNumber))
            return true;

    return false;
}

//==============================================================================
int ScriptingApi::Sampler::getNumMicPositions()
{
    auto* s = getSampler ("getNumMicPositions");
    return s != nullptr ? s->getNumMicPositions() : 0;
}

juce::String ScriptingApi::Sampler::getMicPositionName (int channelIndex)
{
    auto* s = getSampler ("getMicPositionName");

    if (s == nullptr)
        return {};

    // A sampler with a single position has no name to offer unless it uses the static matrix; the
    // same condition guards purgeMicPosition().
    if (s->getNumMicPositions() < 2 && ! s->isUsingStaticMatrix())
    {
        refuse ("getMicPositionName() only works with multi mic Samplers.");
        return {};
    }

    // An index out of range falls back to the first position: with two positions, 5 gives the name
    // of position 0. isMicPositionPurged() answers false for such an index instead.
    if (! juce::isPositiveAndBelow (channelIndex, s->getNumMicPositions()))
        channelIndex = 0;

    return s->getChannelData (channelIndex).suffix;
}

bool ScriptingApi::Sampler::isMicPositionPurged (int micIndex)
{
    auto* s = getSampler ("isMicPositionPurged");

    if (s == nullptr || ! juce::isPositiveAndBelow (micIndex, s->getNumMicPositions()))
        return false;

    // Purged is the opposite of the channel's enabled flag.
    return ! s->getChannelData (micIndex).enabled;
}

void ScriptingApi::Sampler::purgeMicPosition (juce::String micName, bool shouldBePurged)
{
    // Checked before the sampler is resolved, so an empty name is reported whatever processor the
    // object belongs to.
    if (micName.isEmpty())
    {
        refuse ("Mic position name must not be empty.");
        return;
    }

    auto* s = getSamplerForWrite ("purgeMicPosition");

    if (s == nullptr)
        return;

    // A map load renames the positions and rewrites their channel data.
    const SpinReadWriteLock::ScopedTryReadLock sl (s->getSoundLock());

    // Without the lock the names could change while they are compared, so a loading sampler is
    // refused rather than searched.
    if (! sl.ownsLock())
    {
        refuse ("purgeMicPosition", samplerLoadingRefusal);
        return;
    }

    if (s->getNumMicPositions() < 2 && ! s->isUsingStaticMatrix())
    {
        refuse ("purgeMicPosition() only works with multi mic Samplers.");
        return;
    }

    for (int i = 0; i < s->getNumMicPositions(); ++i)
    {
        // The name must match the channel's suffix exactly, and the first match is the only one
        // changed.
        if (s->getChannelData (i).suffix != micName)
            continue;

        // The job takes the position's index and the wanted state by value, since it may run after
        // this call has returned and its lock is gone.
        s->callAsyncIfJobsPending ([i, shouldBePurged] (Processor* p) {
            auto* sampler = static_cast<ModulatorSampler*> (p);

            // enabled equal to shouldBePurged means that the state still has to change: an enabled
            // channel to be purged is switched off and the purge triggered, while one already
            // purged has enabled false against true and is left alone. The index is tested against
            // the fixed channel limit before it is used.
            if (i < ModulatorSampler::maxNumChannels && sampler->getChannelData (i).enabled == shouldBePurged)
            {
                sampler->getChannelData (i).enabled = ! shouldBePurged;
                sampler->triggerChannelPurge();
            }

            return SafeFunctionCall::OK;
        });

        return;
    }

    refuse ("Channel not found. Use getMicPositionName()");
}

//==============================================================================
void ScriptingApi::Sampler::loadSampleMap (juce::String sampleMapId)
{
    if (sampleMapId.isEmpty())
    {
        refuse ("Trying to load a empty sample map...");
        return;
    }

    // Resolved without a report: on a processor that is no sampler this call does nothing, while
    // an empty id is refused even there.
    auto* s = getSamplerSilently();

    if (s == nullptr)
        return;

    PoolHelpers::Reference ref (s->getMainController(), sampleMapId, FileHandlerBase::SampleMaps);

    // The map must be there to be had: loading a missing one would only empty the sampler.
    bool available = ref.isValid();

    if (available && ref.getMode() == PoolHelpers::Reference::EmbeddedData)
    {
        auto* pools = PoolCollection::getProjectPoolCollection (s->getMainController());
        auto* pool = pools != nullptr ? pools->getSampleMapPool() : nullptr;
        // A valid reference does not prove that the embedded map exists, so the answer starts
        // again from false and becomes true only when the provider lists an entry with the same
        // reference text. A missing pool or provider thus counts as not available.
        available = false;

        if (auto* provider = pool != nullptr ? pool->getDataProvider() : nullptr)
            for (const auto& entry : provider->getListOfAllEntries())
                available = available || entry.getReferenceText() == ref.getReferenceText();
    }
    else if (available)
    {
        // Any other valid reference stands for a file, which has to exist on disk.
        available = ref.getResolvedFile().existsAsFile();
    }

    if (! available)
    {
        refuse ("Samplemap " + ref.getReferenceText() + " is not valid");
        return;
    }

    // Always on the loading thread with the voices killed: the load deletes sounds.
    s->getMainController()->getKillStateHandler().deferToThread (
        s, [ref] (Processor* p) {
            // The reference is captured by value because the load can outlive this call. A script
            // must not expect getCurrentSampleMapId() to name the new map right after
            // loadSampleMap().
            static_cast<ModulatorSampler*> (p)->loadSampleMapReference (ref);
            return SafeFunctionCall::OK;
        },
        MainController::KillStateHandler::TargetThread::SampleLoadingThread);
}

juce::String ScriptingApi::Sampler::getCurrentSampleMapId()
{
    auto* s = getSamplerSilently();

    // A sampler without a map gives empty text, the same as no sampler at all.
    if (s == nullptr || s->getSampleMap() == nullptr)
        return {};

    return s->getSampleMap()->getId();
}

juce::var ScriptingApi::Sampler::getSampleMapList()
{
    juce::StringArray texts;
    // The list belongs to the project, not to one sampler, so the script's own processor supplies
    // the controller when there is no sampler. With neither, the result is an empty array.
    auto* mc = getProcessor() != nullptr ? getProcessor()->getMainController() : nullptr;

    if (auto* s = getSamplerSilently())
        mc = s->getMainController();

    if (auto* pools = mc != nullptr ? PoolCollection::getProjectPoolCollection (mc) : nullptr)
        if (auto* pool = pools->getSampleMapPool())
            for (int i = 0; i < pool->getNumEntries(); ++i)
                texts.add (pool->getReferenceAt (i).getReferenceText());

    // Sorted with regard to case, which makes the list independent of the order in the pool.
    texts.sort (false);

    juce::Array<juce::var> result;

    for (auto& t : texts)
        result.add (t);

    return result;
}

bool ScriptingApi::Sampler::clearSampleMap()
{
    auto* s = getSampler ("clear");

    // False means that there was no sampler or no map to clear.
    if (s == nullptr || s->getSampleMap() == nullptr)
        return false;

    s->getSampleMap()->clear (juce::sendNotificationAsync);
    return true;
}

bool ScriptingApi::Sampler::saveCurrentSampleMap (juce::String)
{
    // Writing the map is left out: the call never touches a file, so it cannot empty or delete one.
    getSampler ("setAttribute");
    return false;
}

void ScriptingApi::Sampler::importSamples (juce::var, bool)
{
}

//==============================================================================
int ScriptingApi::Sampler::getNumAttributes()
{
    auto* s = getSamplerSilently();
    return s != nullptr ? s->getNumAttributes() : 0;
}

juce::String ScriptingApi::Sampler::getAttributeId (int index)
{
    auto* s = getSamplerSilently();
    // Empty text without a sampler, and no refusal, so a script can loop up to getNumAttributes()
    // on any processor.
    return s != nullptr ? s->getParameterId (index).toString() : juce::String();
}

juce::var ScriptingApi::Sampler::getAttribute (int index)
{
    auto* s = getSampler ("getAttribute");
    // Void, not 0, without a sampler, so a failed read differs from an attribute that is 0.
    return s != nullptr ? juce::var (s->getAttribute (index)) : juce::var();
}

void ScriptingApi::Sampler::setAttribute (int index, float value)
{
    if (auto* s = getSampler ("setAttribute"))
        s->setAttribute (index, value, juce::sendNotification);
}

void ScriptingApi::Sampler::setUseStaticMatrix (bool shouldUseStaticMatrix)
{
    if (auto* s = getSampler ("setAttribute"))
        s->setAttribute (ModulatorSampler::UseStaticMatrix, shouldUseStaticMatrix ? 1.0f : 0.0f, juce::dontSendNotification);
}

void ScriptingApi::Sampler::refreshInterface()
{
    if (auto* s = getSampler ("refreshInterface"))
    {
        // The sampler and its sound pool have separate listeners, so each of them sends its own
        // change message.
        s->sendChangeMessage();

        if (auto* pool = s->getSoundPool())
            pool->sendChangeMessage();
    }
}

//==============================================================================
void ScriptingApi::Sampler::selectSounds (juce::String pattern)
{
    // Works on the member selection, which setSoundProperty(), setSoundPropertyForSelection(),
    // createListFromScriptSelection() and loadSampleForAnalysis() read afterwards. Until a script
    // has selected something, these find no sounds.
    if (auto* s = getSampler ("selectSounds"))
        ModulatorSamplerSound::selectSoundsBasedOnRegex (pattern, s, selection);
}

int ScriptingApi::Sampler::getNumSelectedSounds()
{
    // -1 means no sampler. While a map is loading the count reads as 0, because
    // getSelectedSounds() then returns an empty list.
    if (getSampler ("getNumSelectedSounds") == nullptr)
        return -1;

    return getSelectedSounds().size();
}

juce::var ScriptingApi::Sampler::getSoundProperty (int propertyIndex, int soundIndex)
{
    auto* s = getSampler ("getSoundProperty");

    if (s == nullptr)
        return {};

    // The sound list changes on the loading thread under the sound lock.
    const SpinReadWriteLock::ScopedTryReadLock sl (s->getSoundLock());

    // soundIndex counts through all sounds of the sampler here, not through the selection. A
    // failed lock is treated like a missing sound, so a read during a map load ends in the refusal
    // below.
    if (auto* sound = sl.ownsLock() ? dynamic_cast<ModulatorSamplerSound*> (s->getSound (soundIndex).get()) : nullptr)
        return sound->getSampleProperty (SamplePropertyIndex::get (propertyIndex));

    refuse ("no sound with index ", soundIndex, "");
    return {};
}

void ScriptingApi::Sampler::setSoundProperty (int soundIndex, int propertyIndex, juce::var newValue)
{
    auto* s = getSamplerForWrite ("setSoundProperty");

    if (s == nullptr)
        return;

    // The map loading on the loading thread replaces the trees written here.
    const SpinReadWriteLock::ScopedTryReadLock sl (s->getSoundLock());

    // The lock stays held until the value is written, which keeps a map load from replacing the
    // tree in between.
    if (! sl.ownsLock())
    {
        refuse ("setSoundProperty", samplerLoadingRefusal);
        return;
    }

    const auto id = SamplePropertyIndex::get (propertyIndex);
    // soundIndex is a position in the script's selection, so selectSounds() has to come first. The
    // array gives null for an index out of range, which leads to the refusal at the end.
    auto sounds = getSelectedSounds();

    if (auto* sound = sounds[soundIndex].get())
    {
        // A ValueTree is a counted handle on shared data, so the write through this temporary
        // reaches the sound's own tree. The null argument means that no undo step is recorded. An
        // unknown property number changes nothing and is not reported.
        if (id.isValid())
            juce::ValueTree (sound->getData()).setProperty (id, newValue, nullptr);

        return;
    }

    refuse ("no sound with index ", soundIndex, "");
}

void ScriptingApi::Sampler::setPropertyDeferred (ModulatorSampler& s, const juce::Identifier& id, const juce::var& value,
                                                 juce::ReferenceCountedArray<ModulatorSamplerSound> sounds)
{
    // An unknown property number stops here, before a job is queued.
    if (id.isNull())
        return;

    // The copied array holds counted references, so the sounds stay alive until the job has run,
    // even if a map load drops them meanwhile. The loop uses each pointer without a test, so
    // callers must pass an array without null entries; both callers below do.
    s.callAsyncIfJobsPending ([id, value, sounds] (Processor*) {
        for (auto* sound : sounds)
            juce::ValueTree (sound->getData()).setProperty (id, value, nullptr);

        return SafeFunctionCall::OK;
    });
}

void ScriptingApi::Sampler::setSoundPropertyForSelection (int propertyIndex, juce::var newValue)
{
    // The selection is resolved now, not when the job runs: a later selectSounds() does not change
    // which sounds get the value.
    if (auto* s = getSamplerForWrite ("setSoundsProperty"))
        setPropertyDeferred (*s, SamplePropertyIndex::get (propertyIndex), newValue, getSelectedSounds());
}

void ScriptingApi::Sampler::setSoundPropertyForAllSamples (int propertyIndex, juce::var newValue)
{
    auto* s = getSamplerForWrite ("setSoundsProperty");

    if (s == nullptr)
        return;

    juce::ReferenceCountedArray<ModulatorSamplerSound> all;
    ModulatorSampler::SoundIterator iter (s);

    // Collects the sounds before the job is made, so the job works on a fixed list and does not
    // walk the sampler's own.
    while (auto sound = iter.getNextSound())
        all.add (sound);

    setPropertyDeferred (*s, SamplePropertyIndex::get (propertyIndex), newValue, all);
}

//==============================================================================
juce::var ScriptingApi::Sampler::makeSampleObjects (const juce::ReferenceCountedArray<ModulatorSamplerSound>& sounds)
{
    juce::Array<juce::var> result;
    auto* s = getSamplerSilently();

    // Each sound gets its own script object, owned by the var that holds it. No sounds give an
    // empty array, not void.
    for (int i = 0; i < sounds.size(); ++i)
        result.add (juce::var (new ScriptingObjects::ScriptingSamplerSound (getProcessor(), s, sounds[i])));

    return result;
}

juce::var ScriptingApi::Sampler::createSelection (juce::String pattern)
{
    auto* s = getSampler ("createSelection");

    if (s == nullptr)
        return {};

    // A local set: the script's own selection from selectSounds() stays as it was.
    ModulatorSamplerSound::SelectedItemSet newSelection;
    ModulatorSamplerSound::selectSoundsBasedOnRegex (pattern, s, newSelection);

    juce::ReferenceCountedArray<ModulatorSamplerSound> sounds;

    for (auto& weak : newSelection)
        if (auto* sound = weak.get())
            sounds.add (sound);

    return makeSampleObjects (sounds);
}

juce::var ScriptingApi::Sampler::createSelectionFromIndexes (juce::var indexData)
{
    auto* s = getSampler ("selectSounds");

    if (s == nullptr)
        return {};

    juce::ReferenceCountedArray<ModulatorSamplerSound> sounds;

    // The sound list changes on the loading thread under the sound lock: while a map loads it
    // reads as empty.
    const SpinReadWriteLock::ScopedTryReadLock sl (s->getSoundLock());
    // A count of 0 makes every lookup below miss, so the sampler is not asked for sounds while a
    // load is changing them.
    const int numSounds = sl.ownsLock() ? s->getNumSounds() : 0;
    auto soundAt = [s, numSounds] (int index) { return index < numSounds ? dynamic_cast<ModulatorSamplerSound*> (s->getSound (index).get()) : nullptr; };

    if (indexData.isArray())
    {
        // Keeps one entry per index, also for an index past the end, whose entry holds no sound:
        // with ten sounds, [0, 99] gives two objects, the first of them with a sound. Positions in
        // the result thus match those in the script's array.
        for (auto& v : *indexData.getArray())
            sounds.add (soundAt ((int) v));
    }
    else if ((indexData.isInt() || indexData.isInt64() || indexData.isDouble()) && (int) indexData == -1)
    {
        // The number -1 stands for all sounds, so it has to be tested before the case of a single
        // index.
        for (int i = 0; i < numSounds; ++i)
            sounds.add (soundAt (i));
    }
    else if (indexData.isInt() || indexData.isInt64() || indexData.isDouble())
    {
        // A fractional number is cut to a whole one, so 2.7 picks sound 2. Values that are neither
        // array nor number give an empty array.
        sounds.add (soundAt ((int) indexData));
    }

    return makeSampleObjects (sounds);
}

juce::var ScriptingApi::Sampler::createListFromScriptSelection()
{
    if (getSampler ("createListFromScriptSelection") == nullptr)
        return {};

    // A snapshot of the sounds selected now; a later selectSounds() does not change the returned
    // array.
    return makeSampleObjects (getSelectedSounds());
}

juce::var ScriptingApi::Sampler::loadSampleForAnalysis (int soundIndex)
{
    auto* s = getSampler ("loadSampleForAnalysis");

    if (s == nullptr)
        return {};

    auto sounds = getSelectedSounds();

    if (auto* sound = sounds[soundIndex].get())
    {
        // The wrapper lives only for this call, while the local array keeps the sound alive. An
        // index outside the selection gives void without a refusal.
        ScriptingObjects::ScriptingSamplerSound sample (getProcessor(), s, sound);
        return sample.loadIntoBufferArray();
    }

    return {};
}

} // namespace tovel
