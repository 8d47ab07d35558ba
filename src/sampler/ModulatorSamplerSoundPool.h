#pragma once

#include "MulcMonolithInfo.h"
#include "StreamingSamplerSound.h"
#include "StreamingSamplerSoundPool.h"
#include "resources/PoolBase.h"
#include "tools/SafeChangeBroadcaster.h"

#include <juce_events/juce_events.h>

#include <atomic>

namespace tovel
{

/** The project's pool of streaming sounds: it lets sampler sounds share the streaming sound of a
    sample that another sampler sound already loaded, keeps the monolith infos of the loaded
    monolith sample maps, counts the open file handles of single-file samples and tells its
    change listeners (asynchronously) when any of that changes.

    It holds the streaming sounds only weakly: a sound lives as long as a sampler sound uses it.
    A dying sampler sound marks the pool dirty, and the cleaner (a 300 ms message-thread timer)
    then drops the entries whose sound is gone.

    Threads: entries are added and looked up on the loading thread while maps load, read by the
    pool tables on the message thread and swapped by the cleaner; a lock of the pool guards the
    list (never taken on the audio thread). The handle counter is atomic.
*/
class ModulatorSamplerSoundPool : public StreamingSamplerSoundPool,
                                  public SafeChangeBroadcaster,
                                  public PoolBase
{
public:
    /** A shared streaming sound and the reference it was loaded for. */
    struct SoundPoolEntry
    {
        PoolHelpers::Reference ref;
        juce::WeakReference<StreamingSamplerSound> sound;
    };

    /** The cleaner's interval. */
    static constexpr int cleanIntervalMs = 300;

    /** [message thread] Starts the cleaner. */
    ModulatorSamplerSoundPool (MainController* mc, FileHandlerBase* parentHandler);
    ~ModulatorSamplerSoundPool() override;

    //==============================================================================
    /** The base's count, then the change message when notifying. [loading thread] */
    void countFileHandleOpened() noexcept override;
    void countFileHandleClosed() noexcept override;

    //==============================================================================
    int getNumEntries() const override;
    PoolHelpers::Reference getReferenceAt (int index) const override;

    /** Forgets every entry (the sounds live on in their sampler sounds). */
    void clearEntries() override;

    /** Always undefined: the pool keeps no additional data. */
    juce::var getAdditionalDataFor (const PoolHelpers::Reference&) const override { return {}; }

    /** The entry's reference text alone; empty outside the list. */
    juce::StringArray getTableTexts (int index) const override;

    /** The pool is never written to a resource file. */
    void writeEntryData (juce::OutputStream&, const PoolHelpers::Reference&) override {}

    /** "Samples". */
    juce::Identifier getTypeFolderId() const override;

    /** The reference text of the entry at the index; empty outside the list. [any non-audio
        thread] takes the list lock. */
    juce::String getTextForDataItem (int index) const;

    //==============================================================================
    /** [loading thread] Lists a new streaming sound under its reference. Allocates; takes the
        list lock. */
    void addSound (const PoolHelpers::Reference& ref, StreamingSamplerSound* sound);

    /** The first entry with the reference's hash whose sound still lives, or null. [loading
        thread] takes the list lock. */
    StreamingSamplerSound::Ptr findSound (juce::int64 hashCode) const;

    /** Removes every entry with the hash (a sound of the other kind, monolith or file, must not
        be shared). [loading thread] takes the list lock. */
    void removeEntry (juce::int64 hashCode);

    /** Drops a dying sampler sound's streaming sounds under the list lock: one that dies with
        them clears its entry's weak reference while no lookup or cleaner pass reads it (a
        lookup in that moment handed out a sound being deleted). [non-audio thread] takes the
        list lock; frees. */
    void releaseSounds (juce::ReferenceCountedArray<StreamingSamplerSound>& sounds);

    /** A sampler sound died: the next cleaner tick drops the dead entries. [any thread]
        wait-free */
    void markDirty() noexcept { dirty.store (true); }
    bool isDirty() const noexcept { return dirty.load(); }

    /** The cleaner's work, also callable directly: nothing unless dirty; otherwise keeps the
        entries whose sound lives, in order, notifies, and clears the dirty mark.
        [message thread] allocates; takes the list lock. */
    void clearDeadEntries();

    //==============================================================================
    /** [loading thread] Keeps the info (a sample map's monolith files) for sharing. */
    void addMonolithInfo (MulcMonolithInfo::Ptr info);

    /** The kept info whose id, with "/" read as "_", equals the id, or null. [loading thread] */
    MulcMonolithInfo::Ptr findMonolithInfo (const juce::String& monolithId) const;

    int getNumMonolithInfos() const;

    /** Drops every info that only this pool holds, then notifies. [message or loading thread] */
    void clearUnreferencedMonoliths();

    //==============================================================================
    /** The preload and crossfade bytes of every living sound; 0 while the engine preloads.
        [message thread] takes the list lock. */
    juce::int64 getMemoryUsageForAllSamples() const;

    /** Sends the asynchronous change message when notifications are on. [any non-audio
        thread] */
    void sendChangeMessageIfNotifying();

    bool isBusy() const noexcept { return busy.load(); }
    void setBusy (bool isBusy) noexcept { busy.store (isBusy); }

    bool isNotifyingChanges() const noexcept { return notifyChanges.load(); }
    void setNotifyChanges (bool shouldNotify) noexcept { notifyChanges.store (shouldNotify); }

    bool isAllowingDuplicateSamples() const noexcept { return allowDuplicates.load(); }
    void setAllowDuplicateSamples (bool shouldAllow) noexcept { allowDuplicates.store (shouldAllow); }

private:
    /** Drops dead entries every 300 ms once a sound died. */
    struct AsyncCleaner : public juce::Timer
    {
        explicit AsyncCleaner (ModulatorSamplerSoundPool& p) : pool (&p) { startTimer (cleanIntervalMs); }
        ~AsyncCleaner() override { stopTimer(); }
        void timerCallback() override { pool->clearDeadEntries(); }

        ModulatorSamplerSoundPool* pool;
    };

    AsyncCleaner cleaner { *this };
    std::atomic<bool> dirty { false };

    juce::CriticalSection monolithLock;
    juce::ReferenceCountedArray<MulcMonolithInfo> monolithInfos;

    juce::CriticalSection entryLock;
    juce::Array<SoundPoolEntry> entries;

    std::atomic<bool> busy { false };
    std::atomic<bool> notifyChanges { true };
    std::atomic<bool> allowDuplicates { true };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModulatorSamplerSoundPool)
};

} // namespace tovel
