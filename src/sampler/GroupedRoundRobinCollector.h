#pragma once

#include "ModulatorSampler.h"
#include "ModulatorSamplerSound.h"
#include "SampleMap.h"

#include <atomic>
#include <vector>

namespace tovel
{

/** Keeps a sampler's sounds sorted by round-robin group, so that a note-on walks the current
    group's list instead of every sound.

    The lists are rebuilt on the message thread whenever the map's sounds or a sound's "RRGroup"
    change: the new lists are made outside the lock, the write lock is held only for the swap, and
    the old lists are released after it. Until the first rebuild the lists are empty and nothing
    is collected.

    Threads: collectSounds on the audio thread (read lock, no allocation); the map notifications
    on whichever thread changed the map (they only trigger the rebuild); the rebuild on the
    message thread.
*/
class ModulatorSampler::GroupedRoundRobinCollector : public ModulatorSynth::SoundCollectorBase,
                                                     public SampleMap::Listener,
                                                     public juce::AsyncUpdater
{
public:
    /** Registers with the sampler's sample map and triggers the first rebuild; install it with
        ModulatorSampler::setSoundCollector (which takes ownership).
        [message thread, under the engine's audio lock while live] May allocate. */
    explicit GroupedRoundRobinCollector (ModulatorSampler* sampler);

    /** Unregisters from the map while the sampler still exists; releases the lists.
        [message thread] */
    ~GroupedRoundRobinCollector() override;

    /** Pushes every sound of the current group's list that the sampler may play for the note
        (note number plus transpose) onto the start list; later sounds are dropped once it is
        full. [audio thread] Takes the read lock; allocates nothing. */
    void collectSounds (const TovelEvent& noteOn, ModulatorSynth::SoundList& soundsToBeStarted) override;

    /** [any thread] Triggers the rebuild. */
    void onMapReplaced (PoolHelpers::Reference newMap) override;

    /** [any thread] Triggers the rebuild when the property is "RRGroup". */
    void onSamplePropertyChanged (ModulatorSamplerSound* sound, const juce::Identifier& id, const juce::var& newValue) override;

    /** [any thread] Triggers the rebuild. */
    void onSampleCountChanged() override;

    /** [any thread] Triggers the rebuild. */
    void onMapCleared() override;

    /** The rebuild. [message thread] Allocates; takes the write lock for the swap only. */
    void handleAsyncUpdate() override;

    /** True once the lists were built. [any thread] */
    bool isBuilt() const noexcept { return built.load(); }

    /** The number of group lists (the sampler's group amount at the last rebuild). */
    int getNumGroups() const noexcept { return (int) groups.size(); }

    /** The sounds of a group list (index = group - 1), for tests and editors. [message thread] */
    int getNumSoundsInGroup (int groupIndex) const noexcept;

private:
    using SoundArray = juce::ReferenceCountedArray<ModulatorSamplerSound>;

    ModulatorSampler* getSampler() const noexcept;

    SpinReadWriteLock lock;

    // The sampler owns the collector; the weak reference covers the sound generator's own
    // destructor, which deletes the collector after the sampler part is gone.
    juce::WeakReference<ModulatorSynth> sampler;

    std::atomic<bool> built { false };
    std::vector<SoundArray> groups;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GroupedRoundRobinCollector)
};

} // namespace tovel
