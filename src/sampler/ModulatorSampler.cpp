#include "ModulatorSampler.h"
#include "core/EngineCapacities.h"

#include "ModulatorSamplerSound.h"
#include "ModulatorSamplerSoundPool.h"
#include "ModulatorSamplerVoice.h"
#include "SampleMap.h"
#include "StreamingSamplerVoice.h"
#include "core/controller/MainController.h"
#include "core/controller/SampleManager.h"
#include "core/diagnostics/DebugLogger.h"
#include "core/diagnostics/InputReport.h"
#include "core/processors/ProcessorIterator.h"
#include "core/synths/VoiceMaths.h"
#include "core/threading/KillStateHandler.h"
#include "core/threading/LockHelpers.h"
#include "resources/PoolCollection.h"
#include "tools/SaturatingCasts.h"

#include <cmath>
#include <optional>

namespace tovel
{

juce::ValueTree ModulatorSampler::ChannelData::exportAsValueTree() const
{
    juce::ValueTree v ("channelData");
    v.setProperty ("enabled", enabled, nullptr);
    v.setProperty ("level", VoiceMaths::gainToDecibelsFloor100 (level), nullptr);
    v.setProperty ("suffix", suffix, nullptr);
    return v;
}

void ModulatorSampler::ChannelData::restoreFromValueTree (const juce::ValueTree& v)
{
    enabled = (bool) v.getProperty ("enabled", false);
    const float db = (float) v.getProperty ("level", 0.0);
    level = db <= -100.0f ? 0.0f : VoiceMaths::decibelsToGainFloor100 (db);
    suffix = v.getProperty ("suffix").toString();
}

//==============================================================================
ModulatorSampler::SoundIterator::SoundIterator (const ModulatorSampler* s)
    : sampler (const_cast<ModulatorSampler*> (s))
{
    if (s != nullptr)
        lock = std::make_unique<SpinReadWriteLock::ScopedTryReadLock> (s->getSoundLock());
}

ModulatorSampler::SoundIterator::~SoundIterator()
{
    lock.reset();
    sampler = nullptr;
}

juce::ReferenceCountedObjectPtr<ModulatorSamplerSound> ModulatorSampler::SoundIterator::getNextSound()
{
    auto* s = dynamic_cast<ModulatorSampler*> (sampler.get());

    if (s == nullptr || lock == nullptr || ! lock->ownsLock() || index >= s->getNumSounds())
        return nullptr;

    // Stops at the first entry that is no sampler sound.
    return dynamic_cast<ModulatorSamplerSound*> (s->getSound (index++).get());
}

//==============================================================================
namespace
{
using TargetThread = MainController::KillStateHandler::TargetThread;

constexpr juce::uint32 sampleStartChainColour = 0xff5e8127;
constexpr juce::uint32 crossfadeChainColour = 0xff884b29;

// Entries of the modulation chain collection: the base's gain and pitch come first.
constexpr int sampleStartSlot = 2;
constexpr int crossfadeSlot = 3;

const juce::Identifier numChannelsId ("NumChannels");
const juce::Identifier channelsId ("channels");
const juce::Identifier sampleMapTreeId ("samplemap");
const juce::Identifier sampleMapIdId ("SampleMapID");

/** The ids of attributes 4 .. 14 in index order. */
const char* const samplerParameterIds[] = { "PreloadSize", "BufferSize", "VoiceAmount", "RRGroupAmount", "SamplerRepeatMode", "PitchTracking",
                                            "OneShot", "CrossfadeGroups", "Purged", "Reversed", "UseStaticMatrix" };

/** The attributes the export writes before "NumChannels", in order. */
constexpr int exportedAttributes[] = { ModulatorSampler::PreloadSize, ModulatorSampler::BufferSize, ModulatorSampler::VoiceAmount, ModulatorSampler::SamplerRepeatMode, ModulatorSampler::RRGroupAmount,
                                       ModulatorSampler::PitchTracking, ModulatorSampler::OneShot, ModulatorSampler::CrossfadeGroups, ModulatorSampler::Purged, ModulatorSampler::Reversed };

juce::Identifier getSamplerParameterId (int index)
{
    return samplerParameterIds[index - ModulatorSampler::PreloadSize];
}

juce::String getGroupTableId (int index)
{
    return "Group" + juce::String (index) + "Table";
}

/** The crossfade tables show their values as decibels. */
juce::String crossfadeTableValueText (float gain)
{
    const float db = gain > 0.0f ? 20.0f * std::log10 (gain) : -100.0f;
    return juce::String (db, 1) + " dB";
}

/** True on the loading thread while its current job or the thread itself is asked to stop. */
bool loadingThreadShouldStop (MainController* mc)
{
    auto* pool = mc->getSampleManager().getGlobalSampleThreadPool();

    if (pool == nullptr || juce::Thread::getCurrentThreadId() != pool->getThreadId())
        return false;

    if (pool->threadShouldExit())
        return true;

    auto* job = pool->getCurrentlyExecutedJob();
    return job != nullptr && job->shouldStop();
}

/** The debug log and overlay 11 get the text of a failed preload. */
void reportPreloadError (MainController* mc, const StreamingSamplerSound::LoadingError& e)
{
    const auto text = "Error at preloading sample " + e.fileName + ": " + e.errorDescription;
    mc->getDebugLogger().logMessage (text);
    mc->postOverlayMessage (OverlayMessageBroadcaster::CustomInformation, text);
}

ModulatorSampler* asSampler (Processor* p)
{
    return static_cast<ModulatorSampler*> (p);
}
} // namespace

//==============================================================================
ModulatorSampler::Documentation::Documentation()
{
    title = "Sampler";

    addLine ("A Sampler is a synthesiser which allows playback of samples.");
    addLine ("Features:");
    addLine ("- Disk Streaming with fast MemoryMappedFile reading");
    addLine ("- Looping with crossfades & sample start modulation");
    addLine ("- Round - Robin groups");
    addLine ("- Application - wide sample pool with reference counting to ensure minimal memory usage.");
    addLine ("- Different playback modes(pitch tracking / one shot, etc.)");

    auto add = [this] (int index, const juce::String& name, const juce::String& text) {
        attributes.add ({ index, getSamplerParameterId (index), name, text, {} });
    };

    add (PreloadSize, "Preload Size", "The preload size in samples for all samples that are loaded into the sampler. If the preload size is `-1`, then the whole sample will be loaded into memory.");
    add (BufferSize, "Buffer Size", "The buffer size of the streaming buffers (2 per voice) in samples.  The sampler uses two buffers which are swapped (one is used for reading from disk and one is used to supply the sampler with the audio data)");
    add (VoiceAmount, "Soft Limit", "The amount of voices that the sampler can play. ");
    add (RRGroupAmount, "RR Groups", "The number of groups that are cycled in a round robin manier. This is effectively just another dimension for mapping samples and can be used for many different purposes (handling round robins is just the default).");
    add (SamplerRepeatMode, "Retrigger", "Determines how the sampler treats repeated notes.  ");
    add (PitchTracking, "PitchTracking", "Enables pitch ratio modification for different notes than the root note. Disable this for drum samples.");
    add (OneShot, "OneShot", "Plays the whole sample (ignores the note off) if set to enabled.");
    add (CrossfadeGroups, "Group XF", "If enabled, the groups are played simultanously and can be crossfaded with the Group-Fade Modulation Chain.");
    add (Purged, "Purged", "If this is true, all samples of this sampler won't be loaded into memory. Turning this on will load them.");
    add (Reversed, "Reversed", "If this is true, the samples will be fully loaded into preload buffer and reversed");
    add (UseStaticMatrix, "UseStaticMatrix", "If this is true, then the routing matrix will not be resized when you load a sample map with another mic position amount.");

    chains.add ({ SampleStartModulation, "SampleStartModulation", "Sample Start", "Allows modification of the sample start if the sound allows this. The modulation range is depending on the *SampleStartMod* value of each sample.", {} });
    chains.add ({ CrossFadeModulation, "CrossFadeModulation", "Group Fade", "Fades between the RR groups. This can be used for crossfading dynamics samples.", {} });
}

ProcessorDocumentation* ModulatorSampler::createDocumentation() const
{
    return new Documentation();
}

//==============================================================================
ModulatorSampler::ModulatorSampler (MainController* mc, const juce::String& id, int numVoices, bool voicesAtRestore)
    : ModulatorSynth (mc, id, numVoices),
      voicesAwaitRestore (voicesAtRestore)
{
    // Voices point at it from their construction on; the kind follows the map (float until a
    // monolith map arrives).
    tempVoiceBuffer = std::make_unique<HybridSampleBuffer> (true, 2, 0);

    sampleMap = std::make_unique<SampleMap> (this);

    modChains.addChain (this, "Sample Start", BufferedModulatorChain::VoiceStartOnly, Modulation::GainMode);
    modChains.addChain (this, "Group Fade", BufferedModulatorChain::Normal, Modulation::GainMode);
    finaliseModulationChains();

    for (auto* name : samplerParameterIds)
        addParameterName (name);

    for (auto* name : { "SampleStartChainShown", "SettingsShown", "WaveformShown", "MapPanelShown", "TableShown", "MidiSelectActive",
                        "CrossfadeTableShown", "BigSampleMap", "ChannelShown" })
        addEditorStateId (name);

    setEditorState (MapPanelShown, true);
    setEditorState (BigSampleMap, true);

    if (auto* c = getSampleStartChain())
        c->setColour (juce::Colour (sampleStartChainColour));

    if (auto* c = getCrossfadeChain())
        c->setColour (juce::Colour (crossfadeChainColour));

    setVoiceAmount (numVoices);

    for (int i = 0; i < numCrossfadeTables; ++i)
    {
        auto* t = crossfadeTables.add (new SampleLookupTable());
        t->yConverter = crossfadeTableValueText;
    }
}

ModulatorSampler::~ModulatorSampler()
{
    // Everything here waits until no job of the loading thread runs: a job for this sampler (a
    // restore, a map load) may be running as the destructor starts. The voices go first: a fill
    // of one voice may still read a sound whose file handles another voice's loader closes as
    // it goes (the destructor runs on the message thread). They also refer to the scratch
    // buffer and to this sampler. Work still queued for this sampler (a restore, a voice rebuild)
    // would run on it halfway destroyed once the lock is free: it finds it gone instead.
    invalidateWeakReferencesOnceNoJobRuns ([this] {
        setSoundCollector (nullptr);
        delayUpdates = true;
        deleteAllVoices();
    });

    // The sounds go before the map: while the map exists they can still tell the sound pool
    // that they died, and the pool can drop the monolith infos they held.
    removeAllSounds();
    sampleMap = nullptr;
}

//==============================================================================
ModulatorChain* ModulatorSampler::getSampleStartChain() const noexcept
{
    return modChains.getChain (sampleStartSlot);
}

ModulatorChain* ModulatorSampler::getCrossfadeChain() const noexcept
{
    return modChains.getChain (crossfadeSlot);
}

Processor* ModulatorSampler::getChildProcessor (int index)
{
    switch (index)
    {
        case SampleStartModulation: return getSampleStartChain();
        case CrossFadeModulation: return getCrossfadeChain();
        default: return index < ModulatorSynth::numInternalChains ? ModulatorSynth::getChildProcessor (index) : nullptr;
    }
}

const Processor* ModulatorSampler::getChildProcessor (int index) const
{
    return const_cast<ModulatorSampler*> (this)->getChildProcessor (index);
}

Table* ModulatorSampler::getTable (int index) const
{
    return crossfadeTables[index];
}

//==============================================================================
float ModulatorSampler::getAttribute (int index) const
{
    if (index < ModulatorSynth::numModulatorSynthParameters)
        return ModulatorSynth::getAttribute (index);

    switch (index)
    {
        case PreloadSize: return (float) preloadSize;
        case BufferSize: return (float) bufferSize;
        case VoiceAmount: return (float) voiceAmount;
        case RRGroupAmount: return (float) rrGroupAmount;
        case SamplerRepeatMode: return (float) repeatMode;
        case PitchTracking: return pitchTracking ? 1.0f : 0.0f;
        case OneShot: return oneShot ? 1.0f : 0.0f;
        case CrossfadeGroups: return crossfadeGroups ? 1.0f : 0.0f;
        case Purged: return purged ? 1.0f : 0.0f;
        case Reversed: return reversed ? 1.0f : 0.0f;
        case UseStaticMatrix: return useStaticMatrix ? 1.0f : 0.0f;
        default: return -1.0f;
    }
}

juce::Range<float> ModulatorSampler::getAttributeRange (int index) const
{
    switch (index)
    {
        case PreloadSize: return { -1.0f, (float) EngineCapacities::maxPreloadSize };
        case BufferSize: return { 0.0f, (float) EngineCapacities::maxStreamingBufferSize };
        case VoiceAmount: return { 0.0f, (float) maxVoices };
        case RRGroupAmount: return { 0.0f, 64.0f };
        case SamplerRepeatMode: return { 0.0f, (float) (numRepeatModes - 1) };
        case PitchTracking:
        case OneShot:
        case CrossfadeGroups:
        case Purged:
        case Reversed:
        case UseStaticMatrix: return { 0.0f, 1.0f };
        default: return ModulatorSynth::getAttributeRange (index);
    }
}

void ModulatorSampler::setInternalAttribute (int index, float newValue)
{
    if (index < ModulatorSynth::numModulatorSynthParameters)
    {
        ModulatorSynth::setInternalAttribute (index, newValue);
        return;
    }

    const bool on = newValue > 0.5f;

    switch (index)
    {
        // Attributes may come from a state from outside: saturating casts and capped sizes.
        case PreloadSize:
        {
            const int size = SaturatingCasts::toInt (newValue);
            setPreloadSizeAsync (size == -1 ? -1 : juce::jlimit (0, EngineCapacities::maxPreloadSize, size));
            break;
        }

        case BufferSize:
        {
            const int size = juce::jlimit (0, EngineCapacities::maxStreamingBufferSize, SaturatingCasts::toInt (newValue));

            if (size > bufferSize && ! fitsStreamingCapacity (voiceAmount, numChannels, size))
                break;

            bufferSize = size;
            applyLoaderBufferSizes();
            break;
        }

        case VoiceAmount:
            setVoiceAmount (juce::jmax (0, SaturatingCasts::toInt (newValue)));
            break;

        case RRGroupAmount:
        {
            // Ends the notes of every voice and walks the sounds: on the loading thread with the
            // voice rebuild and the map load that change them. Amounts set while one waits there
            // go with it (an editor drag sets hundreds).
            requestedGroupAmount.store (SaturatingCasts::toInt (newValue));

            if (! groupAmountQueued.exchange (true))
                runNowOrOnLoadingThread ([] (Processor* p) {
                    auto* s = asSampler (p);
                    s->groupAmountQueued.store (false);
                    s->applyRRGroupAmount (s->requestedGroupAmount.load());
                    return SafeFunctionCall::OK;
                },
                                         false);
            break;
        }

        case SamplerRepeatMode:
            repeatMode = SaturatingCasts::toInt (newValue);
            break;

        case PitchTracking:
            pitchTracking = on;
            break;

        case OneShot:
            oneShot = on;
            break;

        case CrossfadeGroups:
            crossfadeGroups = on;
            break;

        case Purged:
            if (on != purged)
            {
                getMainController()->getDebugLogger().logMessage ((on ? "**Purging samples** from " : "**Unpurging samples** from ") + getId());

                runNowOrOnLoadingThread ([on] (Processor* p) {
                    asSampler (p)->purgeAllSamples (on);
                    return SafeFunctionCall::OK;
                },
                                         true);
            }
            break;

        case Reversed:
            if (on != reversed)
            {
                runNowOrOnLoadingThread ([on] (Processor* p) {
                    asSampler (p)->setReversed (on);
                    return SafeFunctionCall::OK;
                },
                                         true);
            }
            break;

        case UseStaticMatrix:
            useStaticMatrix = on;
            break;

        default:
            break;
    }
}

//==============================================================================
bool ModulatorSampler::runNowOrOnLoadingThread (const SafeFunctionCall::Function& f, bool restrictToLoadingThread)
{
    auto* mc = getMainController();
    auto& ksh = mc->getKillStateHandler();
    const auto caller = ksh.identifyCallingThread();

    const bool rightThread = caller == TargetThread::SampleLoadingThread || (caller == TargetThread::ScriptingThread && ! restrictToLoadingThread);

    const bool safe = LockHelpers::isLockedBySameThread (mc, LockHelpers::Type::SampleLock) || ! isLive();

    if (rightThread && safe)
    {
        f (this);
        return true;
    }

    ksh.deferToThread (this, f, TargetThread::SampleLoadingThread);
    return false;
}

void ModulatorSampler::callAsyncIfJobsPending (const SafeFunctionCall::Function& f)
{
    if (getMainController()->getSampleManager().hasPendingFunctions())
        runNowOrOnLoadingThread (f, true);
    else
        f (this);
}

void ModulatorSampler::setPreloadSizeAsync (int newPreloadSize)
{
    runNowOrOnLoadingThread ([newPreloadSize] (Processor* p) {
        auto* s = asSampler (p);

        if (newPreloadSize != 0 && newPreloadSize != s->preloadSize)
        {
            s->preloadSize = newPreloadSize;
            s->refreshPreloadSizes();
        }

        s->updateStreamingState();
        return SafeFunctionCall::OK;
    },
                             true);
}

void ModulatorSampler::setPreloadMultiplier (int newMultiplier)
{
    bufferMultiplier = juce::jmax (1, newMultiplier);

    applyLoaderBufferSizes();
    refreshPreloadSizes();
}

void ModulatorSampler::applyLoaderBufferSizes()
{
    runNowOrOnLoadingThread ([] (Processor* p) {
        auto* s = asSampler (p);

        for (int i = 0; i < s->getNumVoices(); ++i)
            if (auto* v = dynamic_cast<ModulatorSamplerVoice*> (s->getVoice (i)))
                v->setLoaderBufferSize (s->bufferSize * s->bufferMultiplier);

        return SafeFunctionCall::OK;
    },
                             false);
}

void ModulatorSampler::refreshPreloadSizes()
{
    if (getNumSounds() == 0)
        return;

    if (getMainController()->getSampleManager().isPreloadHeldBack())
    {
        preloadPending = true;
        return;
    }

    runNowOrOnLoadingThread ([] (Processor* p) {
        auto* s = asSampler (p);
        auto* mc = s->getMainController();
        auto& sampleManager = mc->getSampleManager();

        // -1 (the whole sample) stays -1 in hard-disk mode.
        const int size = s->preloadSize == -1 ? -1 : (int) s->getAttribute (PreloadSize) * s->bufferMultiplier;

        s->resetAllVoices();

        const bool shouldBeReversed = s->getAttribute (Reversed) > 0.5f;
        const int channels = s->numChannels;
        const int numSounds = s->getNumSounds();
        const double total = (double) juce::jmax (1, numSounds * channels);
        int soundsDone = 0;

        SoundIterator iter (s);

        while (auto sound = iter.getNextSound())
        {
            if (loadingThreadShouldStop (mc))
                return SafeFunctionCall::cancelled;

            sound->checkFileReference();

            if (channels == 1)
            {
                if (! s->preloadWithErrorReport (sound->getFirstStreamingSound().get(), size))
                    return SafeFunctionCall::cancelled;

                sampleManager.setPreloadProgress ((double) (soundsDone * channels) / total);
            }
            else
            {
                for (int j = 0; j < channels; ++j)
                {
                    auto* streamingSound = sound->getReferenceToSound (j);

                    // A disabled position is purged; its preload goes with the size 0 below.
                    if (streamingSound != nullptr && ! s->channelData[j].enabled)
                        streamingSound->setPurged (true);

                    if (! s->preloadWithErrorReport (streamingSound, size))
                        return SafeFunctionCall::cancelled;

                    sampleManager.setPreloadProgress ((double) (soundsDone * channels + j) / total);
                }
            }

            try
            {
                sound->setReversed (shouldBeReversed);
            }
            catch (const StreamingSamplerSound::LoadingError& e)
            {
                reportPreloadError (mc, e);
                return SafeFunctionCall::cancelled;
            }

            ++soundsDone;
        }

        // The preloads are copies: the monolith's mapped pages they were read from are not kept.
        if (s->sampleMap != nullptr)
            if (auto* monolith = s->sampleMap->getMonolithInfo())
                monolith->releaseResidentPages();

        s->updateStreamingState();
        s->preloadPending = false;
        s->sendChangeMessage();
        return SafeFunctionCall::OK;
    },
                             true);
}

bool ModulatorSampler::preloadWithErrorReport (StreamingSamplerSound* s, int newPreloadSize)
{
    if (s == nullptr)
        return true;

    if (s->isMissing() || s->isPurged())
        newPreloadSize = 0;

    try
    {
        s->setPreloadSize (newPreloadSize, true);
        s->getFileAccess().closeFileHandles (true);
        return true;
    }
    catch (const StreamingSamplerSound::LoadingError& e)
    {
        reportPreloadError (getMainController(), e);
        return false;
    }
}

void ModulatorSampler::updateStreamingState()
{
    if (sampleMap == nullptr)
        return;

    // Monolith samples stream as 16-bit data, which halves the voices' buffers.
    const bool shouldBeFloat = sampleMap->getSaveMode() != SampleMap::Monolith;

    if (tempVoiceBuffer->isFloatingPoint() != shouldBeFloat)
        setTemporaryBufferKind (shouldBeFloat);

    sendChangeMessage();

    if (auto* pool = getSoundPool())
        pool->sendChangeMessageIfNotifying();
}

void ModulatorSampler::setTemporaryBufferKind (bool isFloat)
{
    // The object stays, so the pointers the streaming voices hold stay valid.
    StreamingSamplerVoice::prepareTemporaryVoiceBuffer (*tempVoiceBuffer, isFloat, juce::jmax (1, getLargestBlockSize()));

    for (int i = 0; i < getNumVoices(); ++i)
        if (auto* v = dynamic_cast<ModulatorSamplerVoice*> (getVoice (i)))
            v->setStreamingBufferDataType (isFloat);
}

//==============================================================================
void ModulatorSampler::purgeAllSamples (bool shouldBePurged)
{
    purged = shouldBePurged;

    {
        SoundIterator iter (this);

        while (auto sound = iter.getNextSound())
            if (sound->isPurged() != shouldBePurged)
                sound->setPurged (shouldBePurged);
    }

    refreshPreloadSizes();
    updateStreamingState();
}

void ModulatorSampler::setReversed (bool shouldBeReversed)
{
    reversed = shouldBeReversed;

    {
        const SpinReadWriteLock::ScopedReadLock sl (soundLock);

        for (int i = 0; i < getNumSounds(); ++i)
        {
            if (auto* sound = dynamic_cast<ModulatorSamplerSound*> (getSound (i).get()))
            {
                try
                {
                    sound->setReversed (shouldBeReversed);
                }
                catch (const StreamingSamplerSound::LoadingError& e)
                {
                    reportPreloadError (getMainController(), e);
                }
            }
        }
    }

    updateStreamingState();
}

//==============================================================================
void ModulatorSampler::setVoiceAmount (int newVoiceAmount)
{
    applyVoiceAmount (newVoiceAmount, false);
}

void ModulatorSampler::applyVoiceAmount (int newVoiceAmount, bool rebuildAnyway)
{
    if (auto* g = getGroup())
        newVoiceAmount = g->getNumVoices();

    if (newVoiceAmount == voiceAmount && ! rebuildAnyway)
        return;

    newVoiceAmount = juce::jmin (newVoiceAmount, maxVoiceAmount);

    // Only growth is refused. A rebuild for new positions keeps the amount the sampler has even
    // when it is past the capacity now (hard-disk mode doubled its buffers): the voices must
    // match the positions, and the amount is saved with the state.
    if (newVoiceAmount > voiceAmount && ! fitsStreamingCapacity (newVoiceAmount, numChannels, bufferSize))
    {
        if (! rebuildAnyway)
            return;

        newVoiceAmount = voiceAmount;
    }

    voiceAmount = newVoiceAmount;

    if (getVoiceLimit() > voiceAmount)
        setAttribute (VoiceLimit, (float) voiceAmount, juce::sendNotification);

    runNowOrOnLoadingThread ([] (Processor* p) {
        asSampler (p)->rebuildVoices();
        return SafeFunctionCall::OK;
    },
                             false);
}

long long ModulatorSampler::getStreamingBytes (int voices, int positions, int bufferSamples) const noexcept
{
    // Each streaming voice has two stereo buffers, which its loader makes at least its default
    // size; a map of files (not a monolith) streams 32-bit samples.
    const long long samples = juce::jmax ((long long) SampleLoader::defaultBufferSize, (long long) bufferSamples * juce::jmax (1, bufferMultiplier.load()));
    return (long long) juce::jmax (0, voices) * juce::jmax (1, positions) * 2 * 2 * samples * (long long) sizeof (float);
}

bool ModulatorSampler::fitsStreamingCapacity (int voices, int positions, int bufferSamples)
{
    const auto wanted = getStreamingBytes (voices, positions, bufferSamples);
    long long others = 0;

    if (auto* root = getMainController()->getMainSynthChainProcessor())
    {
        ProcessorIterator<ModulatorSampler> it (root);

        while (auto* s = it.getNext())
            if (s != this)
                others += s->getStreamingBytes (s->voiceAmount, s->numChannels, s->bufferSize);
    }

    const bool fits = wanted <= EngineCapacities::maxSamplerStreamingBytes && others + wanted <= EngineCapacities::maxInstanceStreamingBytes;

    if (! fits)
    {
        auto megabytes = [] (long long bytes) { return juce::String ((bytes + (1 << 20) - 1) >> 20) + " MB"; };
        auto atPositions = [] (int n) { return " at " + juce::String (n) + (n == 1 ? " mic position" : " mic positions"); };
        const bool ownLimit = wanted > EngineCapacities::maxSamplerStreamingBytes;

        InputReport::report (getMainController(),
                             "Sampler " + getId() + ": " + juce::String (voices) + " voices" + atPositions (positions) + " with " + juce::String (bufferSamples) + "-sample buffers would take " + megabytes (wanted) + " of streaming buffers" + (ownLimit ? " (at most " + megabytes (EngineCapacities::maxSamplerStreamingBytes) + " per sampler)" : " (at most " + megabytes (EngineCapacities::maxInstanceStreamingBytes) + " for all samplers, " + megabytes (others) + " in use)") + "; it keeps " + juce::String (juce::jmax (0, voiceAmount.load())) + " voices" + atPositions (numChannels) + " with " + juce::String (bufferSize.load()) + "-sample buffers",
                             false);
    }

    return fits;
}

void ModulatorSampler::rebuildVoices()
{
    // The amount, positions and buffer size go on changing until the restore the voices wait
    // for builds them (a demo's 256 default voices cost as much as its 64 restored ones).
    if (voicesAwaitRestore)
        return;

    ++numVoiceBuilds;
    deleteAllVoices();

    const double rate = getSampleRate();
    const int block = getLargestBlockSize();
    const bool isFloat = tempVoiceBuffer->isFloatingPoint();
    auto* threadPool = getMainController()->getSampleManager().getGlobalSampleThreadPool();

    for (int i = 0; i < voiceAmount; ++i)
    {
        ModulatorSamplerVoice* v = nullptr;

        if (numChannels == 1)
        {
            v = new ModulatorSamplerVoice (this);
        }
        else
        {
            auto* multiMicVoice = new MultiMicModulatorSamplerVoice (this, numChannels);

            for (int j = 0; j < numChannels; ++j)
            {
                auto* streamingVoice = new StreamingSamplerVoice (threadPool);

                if (rate != -1.0)
                    streamingVoice->prepareToPlay (rate, block);

                streamingVoice->getLoader().setBufferSize ((int) getAttribute (BufferSize));
                streamingVoice->setTemporaryVoiceBuffer (tempVoiceBuffer.get());
                multiMicVoice->addWrappedVoice (streamingVoice);
            }

            v = multiMicVoice;
        }

        addVoice (v);
        v->setStreamingBufferDataType (isFloat);

        if (rate != -1.0)
            v->prepareToPlay (block, rate);
    }

    setKillFadeTime (getAttribute (KillFadeTime));
    updateStreamingState();

    resetAllVoices();

    for (int i = 0; i < getNumVoices(); ++i)
        if (auto* v = dynamic_cast<ModulatorSamplerVoice*> (getVoice (i)))
            v->setLoaderBufferSize (bufferSize * bufferMultiplier);
}

void ModulatorSampler::resetAllVoices()
{
    // A reset walks each voice's modulator chains, which a module restore on the message thread
    // may change meanwhile (the loading thread rebuilds the voices of the same restore): a live
    // chain changes under the audio lock, so the resets take it too.
    std::optional<LockHelpers::ScopedEngineLock> audioLock;

    if (isLive())
        audioLock.emplace (getMainController(), LockHelpers::Type::AudioLock);

    for (int i = 0; i < getNumVoices(); ++i)
        if (auto* v = getVoiceForIndex (i))
            v->resetVoice();
}

void ModulatorSampler::applyRRGroupAmount (int newGroupAmount)
{
    rrGroupAmount = juce::jmax (1, newGroupAmount);

    {
        // A restore sets the amount on the message thread while the loading thread may rebuild
        // the voices of the same restore: walk them under the lock adding and clearing take.
        const juce::ScopedLock sl (lock);
        allNotesOff (1, true);
    }

    SoundIterator iter (this);

    while (auto sound = iter.getNextSound())
        sound->setMaxRRGroupIndex (rrGroupAmount);
}

void ModulatorSampler::applyRestoredGroupAmount (float amount)
{
    // The restore runs where the walk may run (the loading thread or a sampler not playing) and
    // in the order it was asked for: an amount requested after it waits in the queue and stays.
    // Through the coalesced request it took that amount's place.
    applyRRGroupAmount (SaturatingCasts::toInt (amount));
}

void ModulatorSampler::setChannelCount (int newNumChannels)
{
    newNumChannels = juce::jlimit (1, maxNumChannels, newNumChannels);

    if (newNumChannels > numChannels && ! fitsStreamingCapacity (voiceAmount, newNumChannels, bufferSize))
        return;

    const int oldNumChannels = numChannels;
    numChannels = newNumChannels;

    if (! useStaticMatrix)
    {
        auto& matrix = getMatrix();
        matrix.setNumSourceChannels (numChannels * 2);

        for (int i = 0; i < matrix.getNumSourceChannels(); ++i)
            matrix.removeConnection (i, 0);

        const bool stereoOut = matrix.getNumDestinationChannels() == 2;

        for (int i = 0; i < matrix.getNumSourceChannels(); ++i)
            matrix.addConnection (i, stereoOut ? i % 2 : i);
    }

    const int oldVoiceLimit = getVoiceLimit();

    applyVoiceAmount (voiceAmount, true);
    setAttribute (VoiceLimit, (float) oldVoiceLimit, juce::dontSendNotification);

    for (int i = 0; i < maxNumChannels; ++i)
    {
        auto& c = channelData[i];

        // Positions that come into use play; those in use keep their state (a purged position
        // stays purged), those out of use are off.
        if (i >= numChannels)
            c.enabled = false;
        else if (i >= oldNumChannels)
            c.enabled = true;

        c.level = c.enabled ? 1.0f : 0.0f;
        c.suffix = {};
    }
}

void ModulatorSampler::setMicPositionNames (const juce::StringArray& names)
{
    if (names.isEmpty())
        return;

    setChannelCount (names.size());

    for (int i = 0; i < numChannels; ++i)
        channelData[i].suffix = names[i];

    sendChangeMessage();
}

//==============================================================================
ModulatorSamplerSoundPool* ModulatorSampler::getSoundPool() const
{
    auto* mc = const_cast<ModulatorSampler*> (this)->getMainController();

    if (auto* pools = PoolCollection::getProjectPoolCollection (mc))
        return dynamic_cast<ModulatorSamplerSoundPool*> (pools->getPoolBase (FileHandlerBase::Samples));

    return nullptr;
}

void ModulatorSampler::addSamplerSound (ModulatorSamplerSound* sound)
{
    const LockHelpers::ScopedEngineLock sl (getMainController(), LockHelpers::Type::SampleLock);
    addSound (sound);
}

void ModulatorSampler::removeSamplerSound (ModulatorSamplerSound* sound)
{
    const LockHelpers::ScopedEngineLock sl (getMainController(), LockHelpers::Type::SampleLock);

    for (int i = getNumSounds(); --i >= 0;)
        if (getSound (i).get() == sound)
            removeSound (i);
}

void ModulatorSampler::removeAllSounds()
{
    if (getNumSounds() == 0)
        return;

    auto* mc = getMainController();

    // Sounds go while the engine is quiet (deferred work) or under the sample lock.
    jassert (! isLive() || ! mc->getKillStateHandler().isRunningUnsuspended() || LockHelpers::isLockedBySameThread (mc, LockHelpers::Type::SampleLock) || mc->getKillStateHandler().identifyCallingThread() == TargetThread::SampleLoadingThread);

    resetAllVoices();

    {
        const LockHelpers::ScopedEngineLock sl (mc, LockHelpers::Type::SampleLock);
        clearSounds();

        if (auto* pool = getSoundPool())
            pool->clearUnreferencedMonoliths();
    }

    updateStreamingState();
    sendChangeMessage();
}

//==============================================================================
void ModulatorSampler::prepareToPlay (double newSampleRate, int samplesPerBlock)
{
    ModulatorSynth::prepareToPlay (newSampleRate, samplesPerBlock);

    if (newSampleRate == -1.0)
        return;

    if (tempVoiceBuffer->getNumSamples() < tempBufferBlockMultiplier * samplesPerBlock)
    {
        std::optional<LockHelpers::ScopedEngineLock> audioLock;

        if (isLive())
            audioLock.emplace (getMainController(), LockHelpers::Type::AudioLock);

        StreamingSamplerVoice::prepareTemporaryVoiceBuffer (*tempVoiceBuffer, tempVoiceBuffer->isFloatingPoint(), samplesPerBlock);
    }
}

void ModulatorSampler::renderNextBlock (juce::AudioSampleBuffer& output, const TovelEventBuffer& inputEvents)
{
    if (purged)
        return;

    ModulatorSynth::renderNextBlock (output, inputEvents);
    voiceStretchOpen = false;
}

void ModulatorSampler::preVoiceRendering (int startSample, int numSamples)
{
    ModulatorSynth::preVoiceRendering (startSample, numSamples);
    directVoiceStretch = findDirectVoiceRendering();
    voiceStretchOpen = true;
}

void ModulatorSampler::renderActiveVoices (int startSample, int numSamples)
{
    if (voiceStretchOpen && directVoiceStretch && numChannels.load (std::memory_order_relaxed) == 1 && internalBuffer.getNumChannels() >= 2)
        ModulatorSamplerVoice::renderDirectVoices (*this, startSample, numSamples);
    else
        ModulatorSynth::renderActiveVoices (startSample, numSamples);
}

bool ModulatorSampler::findDirectVoiceRendering() noexcept
{
    if (crossfadeGroups || getMainController()->getDebugLogger().isLogging())
        return false;

    auto* fx = getEffectChain();

    if (fx->isBypassed())
        return true;

    for (auto* v : fx->getVoiceEffects())
        if (! v->isBypassed())
            return false;

    return true;
}

int ModulatorSampler::getNumActiveVoices() const
{
    if (purged)
        return 0;

    int enabledPositions = 0;

    for (int i = 0; i < numChannels; ++i)
        enabledPositions += channelData[i].enabled ? 1 : 0;

    return ModulatorSynth::getNumActiveVoices() * enabledPositions;
}

void ModulatorSampler::onSuspendStateChange (bool shouldBeSuspended)
{
    if (sampleMap != nullptr)
        sampleMap->getNotifier().suspendCollector (shouldBeSuspended);
}

void ModulatorSampler::nonRealtimeStateChanged (bool isNonRealtime)
{
    for (int i = 0; i < getNumVoices(); ++i)
        if (auto* v = dynamic_cast<ModulatorSamplerVoice*> (getVoice (i)))
            v->setNonRealtime (isNonRealtime);
}

//==============================================================================
juce::ValueTree ModulatorSampler::exportAsValueTree() const
{
    juce::ValueTree pending;

    {
        const juce::ScopedLock sl (pendingStateLock);
        pending = pendingOwnState;
    }

    // A restored state that still waits for the loading thread is what the sampler is about to
    // hold, and the job may be writing the fields and the map right now: the export takes the
    // sampler's part from that state.
    if (pending.isValid())
        return exportWithPendingOwnState (pending);

    auto v = ModulatorSynth::exportAsValueTree();

    for (int index : exportedAttributes)
        v.setProperty (getSamplerParameterId (index), (double) getAttribute (index), nullptr);

    v.setProperty (numChannelsId, numChannels.load(), nullptr);
    v.setProperty (getSamplerParameterId (UseStaticMatrix), (double) getAttribute (UseStaticMatrix), nullptr);

    juce::ValueTree channels (channelsId);

    for (int i = 0; i < numChannels; ++i)
        channels.addChild (channelData[i].exportAsValueTree(), -1, nullptr);

    v.addChild (channels, -1, nullptr);

    for (int i = 0; i < crossfadeTables.size(); ++i)
        v.setProperty (getGroupTableId (i), crossfadeTables[i]->exportData(), nullptr);

    sampleMap->exportToSamplerTree (v);
    return v;
}

juce::ValueTree ModulatorSampler::exportWithPendingOwnState (const juce::ValueTree& pending) const
{
    // The layout of the export, with the values as the restore will take them; what the state
    // leaves out stays out, which a restore reads as the pending one does.
    auto v = Processor::exportAsValueTree();

    auto copyChild = [&v, &pending] (const juce::Identifier& type) {
        if (const auto child = pending.getChildWithName (type); child.isValid())
            v.addChild (child.createCopy(), -1, nullptr);
    };

    auto copyProperty = [&v, &pending] (const juce::Identifier& id) {
        if (pending.hasProperty (id))
            v.setProperty (id, pending[id], nullptr);
    };

    auto copyAttribute = [this, &v, &pending] (int index) {
        const auto id = getParameterId (index);

        if (pending.hasProperty (id))
            v.setProperty (id, (double) sanitiseAttribute (index, (double) pending[id]), nullptr);
    };

    copyChild (RoutableProcessor::MatrixData::treeType);

    for (int i = 0; i < numModulatorSynthParameters; ++i)
        copyAttribute (i);

    copyProperty (iconColourId);

    for (int index : exportedAttributes)
        copyAttribute (index);

    if (pending.hasProperty (numChannelsId))
        v.setProperty (numChannelsId, juce::jlimit (1, (int) maxNumChannels, SaturatingCasts::toInt (pending[numChannelsId])), nullptr);

    copyAttribute (UseStaticMatrix);
    copyChild (channelsId);

    for (int i = 0; i < crossfadeTables.size(); ++i)
        copyProperty (getGroupTableId (i));

    if (pending.getChildWithName (sampleMapTreeId).isValid())
        copyChild (sampleMapTreeId);
    else
        copyProperty (sampleMapIdId);

    return v;
}

void ModulatorSampler::restoreFromValueTree (const juce::ValueTree& v)
{
    // The loading thread's voice rebuild and map load read the attributes, the routing and the
    // channels: a running sampler takes them from the state there, as one job in order with the
    // engine suspended, instead of field by field beside the rebuild.
    // Until then an export gives the restored state, as a host that saves right after it
    // restored expects.
    const auto state = v.createCopy();

    {
        const juce::ScopedLock sl (pendingStateLock);
        pendingOwnState = state;
    }

    runNowOrOnLoadingThread ([state] (Processor* p) {
        auto* s = asSampler (p);
        s->restoreOwnState (state);

        const juce::ScopedLock sl (s->pendingStateLock);

        // A later restore waits behind this one with its own state.
        if (s->pendingOwnState == state)
            s->pendingOwnState = {};

        return SafeFunctionCall::OK;
    },
                             false);

    Processor::restoreFromValueTree (v);
}

void ModulatorSampler::restoreOwnState (const juce::ValueTree& v)
{
    auto readAttribute = [this, &v] (int index, const juce::var& defaultValue) {
        return sanitiseAttribute (index, (double) v.getProperty (getSamplerParameterId (index), defaultValue));
    };

    setAttribute (PreloadSize, readAttribute (PreloadSize, false), juce::dontSendNotification);
    setAttribute (UseStaticMatrix, readAttribute (UseStaticMatrix, false), juce::dontSendNotification);
    setAttribute (PitchTracking, readAttribute (PitchTracking, false), juce::dontSendNotification);
    setAttribute (OneShot, readAttribute (OneShot, false), juce::dontSendNotification);

    // The buffer size, the positions and the voices set the streaming buffers together: what
    // shrinks goes first, so a state within the capacity never passes through one beyond it
    // (256 voices at one position becoming 64 at eight would pass through 256 at eight).
    const float restoredBuffer = readAttribute (BufferSize, EngineCapacities::defaultStreamingBufferSize);
    const int restoredChannels = juce::jlimit (1, maxNumChannels, SaturatingCasts::toInt (v.getProperty (numChannelsId, 1)));
    const int restoredVoices = juce::jlimit (0, maxVoiceAmount, SaturatingCasts::toInt (readAttribute (VoiceAmount, voiceAmount.load())));

    // Beyond the capacity the sampler keeps all three (the refusal is reported).
    const bool fits = fitsStreamingCapacity (restoredVoices, restoredChannels, SaturatingCasts::toInt (restoredBuffer));

    for (const bool growing : { false, true })
    {
        if (! fits)
            break;

        if ((SaturatingCasts::toInt (restoredBuffer) > bufferSize) == growing)
            setInternalAttribute (BufferSize, restoredBuffer);

        if (restoredChannels != numChannels && (restoredChannels > numChannels) == growing)
            setChannelCount (restoredChannels);

        if ((restoredVoices > voiceAmount) == growing)
            setVoiceAmount (restoredVoices);
    }

    // Queued behind any rebuild asked for above, which found the voices waiting.
    if (voicesAwaitRestore)
        runNowOrOnLoadingThread ([] (Processor* p) {
            auto* s = asSampler (p);
            s->voicesAwaitRestore = false;
            s->rebuildVoices();
            return SafeFunctionCall::OK;
        },
                                 false);

    const auto channels = v.getChildWithName (channelsId);

    // A tree with fewer entries than positions leaves the others as they are.
    if (channels.isValid())
        for (int i = 0; i < juce::jmin (numChannels.load(), channels.getNumChildren()); ++i)
            channelData[i].restoreFromValueTree (channels.getChild (i));

    setAttribute (Reversed, readAttribute (Reversed, false), juce::dontSendNotification);
    setAttribute (SamplerRepeatMode, readAttribute (SamplerRepeatMode, false), juce::dontSendNotification);
    setAttribute (Purged, readAttribute (Purged, false), juce::dontSendNotification);

    const auto embeddedMap = v.getChildWithName (sampleMapTreeId);

    // A map load sets the group amount from its samples; the stored amount comes after it, also
    // when the load waits on the loading thread.
    const float groupAmount = readAttribute (RRGroupAmount, false);

    if (embeddedMap.isValid())
    {
        const auto mapTree = embeddedMap.createCopy();

        runNowOrOnLoadingThread ([mapTree, groupAmount] (Processor* p) {
            asSampler (p)->getSampleMap()->loadEmbeddedValueTree (mapTree);
            asSampler (p)->applyRestoredGroupAmount (groupAmount);
            return SafeFunctionCall::OK;
        },
                                 false);
    }
    else
    {
        const PoolHelpers::Reference ref (getMainController(), v.getProperty (sampleMapIdId).toString(), FileHandlerBase::SampleMaps);

        // On the loading thread like the voice rebuild above: loaded at once on the message
        // thread, the map's load would walk the voices while the loading thread rebuilds them.
        if (ref.isValid())
            runNowOrOnLoadingThread ([ref, groupAmount] (Processor* p) {
                asSampler (p)->loadSampleMapReference (ref);
                asSampler (p)->applyRestoredGroupAmount (groupAmount);
                return SafeFunctionCall::OK;
            },
                                     false);
    }

    setAttribute (CrossfadeGroups, readAttribute (CrossfadeGroups, false), juce::dontSendNotification);
    applyRestoredGroupAmount (groupAmount);

    for (int i = 0; i < crossfadeTables.size(); ++i)
        crossfadeTables[i]->restoreData (v.getProperty (getGroupTableId (i)).toString());

    restoreSynthState (v);
}

//==============================================================================
void ModulatorSampler::AsyncPurger::handleAsyncUpdate()
{
    if (auto* pool = sampler->getSoundPool(); pool != nullptr && pool->isBusy())
    {
        startTimer (100);
        return;
    }

    {
        SoundIterator iter (sampler);

        while (auto sound = iter.getNextSound())
        {
            if (sound->isPurged())
                continue;

            for (int j = 0; j < sound->getNumMultiMicSamples() && j < maxNumChannels; ++j)
                if (auto* s = sound->getReferenceToSound (j))
                    s->setPurged (! sampler->getChannelData (j).enabled);
        }
    }

    sampler->refreshPreloadSizes();
}

void ModulatorSampler::AsyncPurger::timerCallback()
{
    triggerAsyncUpdate();
    stopTimer();
}

} // namespace tovel
