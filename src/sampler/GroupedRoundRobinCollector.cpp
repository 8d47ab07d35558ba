#include "GroupedRoundRobinCollector.h"

#include "tools/IdentifierTables.h"

namespace tovel
{

ModulatorSampler::GroupedRoundRobinCollector::GroupedRoundRobinCollector (ModulatorSampler* s)
    : sampler (s)
{
    jassert (s != nullptr);

    if (s != nullptr)
        if (auto* map = s->getSampleMap())
            map->addListener (this);

    triggerAsyncUpdate();
}

ModulatorSampler::GroupedRoundRobinCollector::~GroupedRoundRobinCollector()
{
    cancelPendingUpdate();

    if (auto* s = getSampler())
        if (auto* map = s->getSampleMap())
            map->removeListener (this);

    const SpinReadWriteLock::ScopedWriteLock sl (lock);
    groups.clear();
}

ModulatorSampler* ModulatorSampler::GroupedRoundRobinCollector::getSampler() const noexcept
{
    return static_cast<ModulatorSampler*> (sampler.get());
}

void ModulatorSampler::GroupedRoundRobinCollector::collectSounds (const TovelEvent& noteOn, ModulatorSynth::SoundList& soundsToBeStarted)
{
    const SpinReadWriteLock::ScopedReadLock sl (lock, true);

    auto* s = getSampler();

    if (s == nullptr)
        return;

    const int groupIndex = s->currentRRGroup - 1;

    if (! juce::isPositiveAndBelow (groupIndex, (int) groups.size()))
        return;

    // The transposed note, as the default sound search uses, so that a collector changes the cost
    // of a note-on and nothing else.
    const int note = noteOn.getNoteNumber() + noteOn.getTransposeAmount();
    const float velocity = (float) noteOn.getVelocity() / 127.0f;

    for (auto* sound : groups[(size_t) groupIndex])
        if (s->soundCanBePlayed (sound, noteOn.getChannel(), note, velocity))
            if (! soundsToBeStarted.insert (sound))
                break;
}

void ModulatorSampler::GroupedRoundRobinCollector::onMapReplaced (PoolHelpers::Reference)
{
    triggerAsyncUpdate();
}

void ModulatorSampler::GroupedRoundRobinCollector::onSamplePropertyChanged (ModulatorSamplerSound*, const juce::Identifier& id, const juce::var&)
{
    if (id == SamplePropertyIds::RRGroup)
        triggerAsyncUpdate();
}

void ModulatorSampler::GroupedRoundRobinCollector::onSampleCountChanged()
{
    triggerAsyncUpdate();
}

void ModulatorSampler::GroupedRoundRobinCollector::onMapCleared()
{
    triggerAsyncUpdate();
}

void ModulatorSampler::GroupedRoundRobinCollector::handleAsyncUpdate()
{
    auto* s = getSampler();

    if (s == nullptr)
        return;

    const int numGroups = (int) s->getAttribute (ModulatorSampler::RRGroupAmount);
    std::vector<SoundArray> newGroups;

    if (numGroups > 0)
    {
        // A map being loaded holds the sound lock for writing: try again once it is done rather
        // than swap in empty lists that no later notification would replace.
        const SpinReadWriteLock::ScopedTryReadLock sl (s->getSoundLock());

        if (! sl.ownsLock())
        {
            triggerAsyncUpdate();
            return;
        }

        const int numSounds = s->getNumSounds();
        newGroups.resize ((size_t) numGroups);

        for (auto& g : newGroups)
            g.ensureStorageAllocated (numSounds / numGroups);

        for (int i = 0; i < numSounds; ++i)
        {
            if (auto* sound = dynamic_cast<ModulatorSamplerSound*> (s->getSound (i).get()))
            {
                // The group the sound plays in, so that the lists agree with the default search.
                const int groupIndex = sound->getRRGroup() - 1;

                if (juce::isPositiveAndBelow (groupIndex, numGroups))
                    newGroups[(size_t) groupIndex].add (sound);
            }
        }
    }

    {
        const SpinReadWriteLock::ScopedWriteLock sl (lock);
        groups.swap (newGroups);
        built = true;
    }

    // newGroups now holds the old lists; they are released here, outside the lock.
}

int ModulatorSampler::GroupedRoundRobinCollector::getNumSoundsInGroup (int groupIndex) const noexcept
{
    return juce::isPositiveAndBelow (groupIndex, (int) groups.size()) ? groups[(size_t) groupIndex].size() : 0;
}

} // namespace tovel
