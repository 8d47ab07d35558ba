#include "ModulatorSampler.h"

#include "ModulatorSamplerSound.h"
#include "ModulatorSamplerSoundPool.h"
#include "SampleMap.h"
#include "core/LockHelpers.h"
#include "core/MainController.h"
#include "resources/PoolCollection.h"
#include "tv_modules/dsp/DecibelConversion.h"

namespace tovel
{

juce::ValueTree ModulatorSampler::ChannelData::exportAsValueTree() const
{
    juce::ValueTree v ("channelData");
    v.setProperty ("enabled", enabled, nullptr);
    v.setProperty ("level", gainToDecibelsFloor100 (level), nullptr);
    v.setProperty ("suffix", suffix, nullptr);
    return v;
}

void ModulatorSampler::ChannelData::restoreFromValueTree (const juce::ValueTree& v)
{
    enabled = (bool) v.getProperty ("enabled", false);
    const float db = (float) v.getProperty ("level", 0.0);
    level = db <= -100.0f ? 0.0f : juce::Decibels::decibelsToGain (db, -100.0f);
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

    if (s == nullptr || lock == nullptr || !lock->ownsLock() || index >= s->getNumSounds())
        return nullptr;

    // Stops at the first entry that is no sampler sound.
    return dynamic_cast<ModulatorSamplerSound*> (s->getSound (index++).get());
}

//==============================================================================
ModulatorSampler::ModulatorSampler (MainController* mc, const juce::String& id, int numVoices)
    : ModulatorSynth (mc, id, numVoices),
      voiceAmount (numVoices)
{
    for (auto* name : {"PreloadSize", "BufferSize", "VoiceAmount", "RRGroupAmount", "SamplerRepeatMode", "PitchTracking",
                       "OneShot", "CrossfadeGroups", "Purged", "Reversed", "UseStaticMatrix"})
        addParameterName (name);

    sampleMap = std::make_unique<SampleMap> (this);
    finaliseModulationChains();
}

ModulatorSampler::~ModulatorSampler()
{
    // The sounds go first: they tell the sound pool through their map that they died.
    delayUpdates = true;
    clearSounds();
    sampleMap = nullptr;
}

float ModulatorSampler::getAttribute (int index) const
{
    switch (index)
    {
        case PreloadSize:
            return (float) preloadSize;
        case BufferSize:
            return (float) bufferSize;
        case VoiceAmount:
            return (float) voiceAmount;
        case RRGroupAmount:
            return (float) rrGroupAmount;
        case SamplerRepeatMode:
            return (float) repeatMode;
        case PitchTracking:
            return pitchTracking ? 1.0f : 0.0f;
        case OneShot:
            return oneShot ? 1.0f : 0.0f;
        case CrossfadeGroups:
            return crossfadeGroups ? 1.0f : 0.0f;
        case Purged:
            return purged ? 1.0f : 0.0f;
        case Reversed:
            return reversed ? 1.0f : 0.0f;
        case UseStaticMatrix:
            return useStaticMatrix ? 1.0f : 0.0f;
        default:
            return ModulatorSynth::getAttribute (index);
    }
}

void ModulatorSampler::setInternalAttribute (int index, float newValue)
{
    switch (index)
    {
        case PreloadSize:
            preloadSize = (int) newValue;
            break;
        case BufferSize:
            bufferSize = (int) newValue;
            break;
        case VoiceAmount:
            voiceAmount = (int) newValue;
            break;
        case RRGroupAmount:
            rrGroupAmount = juce::jmax (1, (int) newValue);
            break;
        case SamplerRepeatMode:
            repeatMode = (int) newValue;
            break;
        case PitchTracking:
            pitchTracking = newValue > 0.5f;
            break;
        case OneShot:
            oneShot = newValue > 0.5f;
            break;
        case CrossfadeGroups:
            crossfadeGroups = newValue > 0.5f;
            break;
        case Purged:
            purged = newValue > 0.5f;
            break;
        case Reversed:
            reversed = newValue > 0.5f;
            break;
        case UseStaticMatrix:
            useStaticMatrix = newValue > 0.5f;
            break;
        default:
            ModulatorSynth::setInternalAttribute (index, newValue);
            break;
    }
}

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

    {
        const LockHelpers::ScopedEngineLock sl (getMainController(), LockHelpers::Type::SampleLock);
        clearSounds();
    }

    if (auto* pool = getSoundPool())
        pool->clearUnreferencedMonoliths();
}

void ModulatorSampler::setChannelCount (int newNumChannels)
{
    numChannels = juce::jlimit (1, maxNumChannels, newNumChannels);

    for (auto& c : channelData)
        c.suffix = {};
}

void ModulatorSampler::setMicPositionNames (const juce::StringArray& names)
{
    setChannelCount (names.size());

    for (int i = 0; i < numChannels; ++i)
        channelData[i].suffix = names[i];
}

void ModulatorSampler::setPreloadMultiplier (int newMultiplier) { bufferMultiplier = newMultiplier; }
void ModulatorSampler::refreshPreloadSizes() { preloadPending = false; }

ModulatorSampler::Documentation::Documentation() {}
ProcessorDocumentation* ModulatorSampler::createDocumentation() const { return new Documentation(); }
juce::ValueTree ModulatorSampler::exportAsValueTree() const { return ModulatorSynth::exportAsValueTree(); }
void ModulatorSampler::restoreFromValueTree (const juce::ValueTree& v) { ModulatorSynth::restoreFromValueTree (v); }
Processor* ModulatorSampler::getChildProcessor (int index) { return ModulatorSynth::getChildProcessor (index); }
const Processor* ModulatorSampler::getChildProcessor (int index) const { return ModulatorSynth::getChildProcessor (index); }
int ModulatorSampler::getNumActiveVoices() const { return ModulatorSynth::getNumActiveVoices(); }
void ModulatorSampler::renderNextBlock (juce::AudioSampleBuffer& output, const TovelEventBuffer& inputEvents) { ModulatorSynth::renderNextBlock (output, inputEvents); }
void ModulatorSampler::prepareToPlay (double sampleRate, int samplesPerBlock) { ModulatorSynth::prepareToPlay (sampleRate, samplesPerBlock); }
void ModulatorSampler::onSuspendStateChange (bool) {}
void ModulatorSampler::nonRealtimeStateChanged (bool) {}
Table* ModulatorSampler::getTable (int index) const { return crossfadeTables[index]; }
void ModulatorSampler::AsyncPurger::handleAsyncUpdate() {}
void ModulatorSampler::AsyncPurger::timerCallback() {}

} // namespace tovel
