#pragma once

#include "ModulatorSamplerSound.h"
#include "MulcMonolithInfo.h"
#include "resources/PoolBase.h"
#include "resources/PoolCollection.h"
#include "resources/PoolHelpers.h"
#include "tools/Dispatchable.h"
#include "tools/LockfreeAsyncUpdater.h"
#include "tools/SafeChangeBroadcaster.h"

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <deque>
#include <vector>

namespace tovel
{

class ModulatorSampler;

/** The samples of a sampler as a "samplemap" tree with one "sample" child per sound. The map
    turns edits of its tree into changes of the sampler's sounds: an added "sample" child builds
    a sound, a removed one deletes it, a property change updates it.

    Property edits are light-weight (applied to the sound at once on the editing thread and
    announced to the listeners on the message thread) or heavy-weight (the streaming properties:
    sample range, loop, purge state; collected and applied in one pass on the "Sample Loading
    Thread" under the engine's sample lock). Structural edits (children added or removed, a pool
    entry reloaded) run on the loading thread with the voices stopped, unless the caller set
    directEdit because it already made that safe.

    In monolith save mode (2) the samples live in monolith files of the sample folder, which the
    map finds by its monolith id and shares with every other map of that id through the sound
    pool. A map loaded from the sample-map pool keeps its pool entry and is saved as a reference
    until its tree is edited; after that, and for maps without a pool entry, the tree is saved.

    Loading and clearing hold the sampler's sound lock for writing from start to end, so that
    iterating code never sees a half-built map. [loading thread] for load and clear.
*/
class SampleMap : public SafeChangeListener,
                  public PoolBase::Listener,
                  public juce::ValueTree::Listener
{
public:
    /** How the map stores its samples; 2 is monolith files. */
    enum SaveMode
    {
        Undefined = 0,
        SingleFiles,
        Monolith,
        numSaveModes
    };

    /** Told when the map or its samples change: on the message thread, except that a clear
        asked to notify synchronously tells them on its own thread. Called under the map's
        listener lock. */
    class Listener
    {
    public:
        virtual ~Listener() { masterReference.clear(); }

        /** A new map was loaded (its pool reference; empty for an embedded map). */
        virtual void onMapReplaced (PoolHelpers::Reference newMap) = 0;

        /** A light-weight property of a sound changed. */
        virtual void onSamplePropertyChanged (ModulatorSamplerSound*, const juce::Identifier&, const juce::var&) {}

        /** Sounds were added or removed. */
        virtual void onSampleCountChanged() {}

        /** Never sent by the map itself. */
        virtual void onMapCleared() {}

    private:
        friend class juce::WeakReference<Listener>;
        juce::WeakReference<Listener>::Master masterReference;
    };

    /** Notes whether the map's tree changed since it was made. */
    class ChangeWatcher : public juce::ValueTree::Listener
    {
    public:
        explicit ChangeWatcher (const juce::ValueTree& tree);
        ~ChangeWatcher() override;

        bool wasChanged() const noexcept { return changed; }

        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { changed = true; }
        void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override { changed = true; }
        void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override { changed = true; }
        void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override { changed = true; }

    private:
        juce::ValueTree tree;
        bool changed = false;

        JUCE_DECLARE_NON_COPYABLE (ChangeWatcher)
    };

    /** Collects the map's property edits and announcements: light-weight edits and count or map
        changes reach the listeners through the engine's lock-free dispatcher on the message
        thread (one pending update at a time); heavy-weight edits wait for the collector, which
        polls every 30 ms and hands them to the loading thread as one pass. */
    class Notifier : public Dispatchable
    {
    public:
        explicit Notifier (SampleMap& parent);
        ~Notifier() override;

        /** Queues the announcement of a light-weight property of the sample at the index (the
            last value of a property wins). [non-audio thread] Takes the light lock; may
            allocate. */
        void addLightWeightPropertyChange (int sampleIndex, ModulatorSamplerSound* sound, const juce::Identifier& id, const juce::var& newValue);

        /** Queues a heavy-weight property for the collector: one entry per property with every
            sound and its latest value. [non-audio thread] Takes the heavy lock; may
            allocate. */
        void addHeavyWeightPropertyChange (ModulatorSamplerSound* sound, const juce::Identifier& id, const juce::var& newValue);

        /** Posts the light-weight update to the message thread unless one is pending.
            [non-audio thread] May allocate (the dispatcher's queue). */
        void triggerLightWeightUpdate();

        /** [loading thread] Applies every queued heavy-weight property to the streaming sounds
            of the sounds that are still in the sampler, in one pass. Takes the engine's sample
            lock; reads files. */
        void handleHeavyweightPropertyChanges();

        /** Listeners will hear onSampleCountChanged. [non-audio thread] */
        void announceCountChange();

        /** Listeners will hear onMapReplaced with the map's current pool reference: later on
            the message thread for sendNotificationAsync (3), at once on the calling thread for
            any other mode. */
        void announceMapChange (int mode);

        /** Forgets the queued property edits (the sounds they name are gone). */
        void clearPendingPropertyChanges();

        /** The number of heavy-weight passes that applied at least one property (for tests and
            diagnostics). [any thread] */
        int getNumHeavyweightPasses() const noexcept { return numHeavyweightPasses.load(); }

        /** Suspends or resumes the collector's 30 ms poll (the sampler's timers are suspended
            while no editor is open); edits made meanwhile are applied after resuming.
            [message thread] */
        void suspendCollector (bool shouldBeSuspended) { collector.suspendPoll (shouldBeSuspended); }

        /** True while heavy-weight edits wait for their pass. [any thread] Takes the heavy lock. */
        bool hasPendingHeavyweightChanges() const;

    private:
        struct Collector : public LockfreeAsyncUpdater
        {
            explicit Collector (Notifier& n) : notifier (n) {}
            void handleAsyncUpdate() override;
            Notifier& notifier;
        };

        struct LightWeightEntry
        {
            int sampleIndex = -1;
            ModulatorSamplerSound::Ptr sound;
            juce::NamedValueSet values;
        };

        struct HeavyWeightEntry
        {
            juce::Identifier id;
            juce::ReferenceCountedArray<ModulatorSamplerSound> sounds;
            juce::Array<juce::var> values;
        };

        void handleLightWeightUpdate();
        bool hasPendingLightWeightWork() const;

        Collector collector { *this };

        mutable juce::CriticalSection lightLock;
        std::deque<LightWeightEntry> lightQueue;

        mutable juce::CriticalSection heavyLock;
        std::vector<HeavyWeightEntry> heavyQueue;

        std::atomic<bool> lightUpdatePending { false };
        bool mapChanged = false;
        bool countChanged = false;
        PoolHelpers::Reference announcedReference;
        std::atomic<int> numHeavyweightPasses { 0 };

        SampleMap& parent;

        JUCE_DECLARE_NON_COPYABLE (Notifier)
    };

    /** An empty "samplemap" tree in save mode 0, listened to and watched. [message thread] */
    explicit SampleMap (ModulatorSampler* owner);

    /** Leaves the sample-map pool; the sound pool drops the monolith infos nothing holds. */
    ~SampleMap() override;

    /** Replaces the samples with those of the tree; monolith maps find (or share) their files
        first. Errors go to the overlay (and the debug log) and leave the map without sounds or
        without its monolith info. [loading thread] Allocates; opens files; takes the sound lock
        for writing. */
    void load (const juce::ValueTree& tree);

    /** Empties the map (a new "samplemap" tree in save mode 0) and drops its pool link; any
        notification but dontSendNotification announces the new map. [loading thread] */
    void clear (juce::NotificationType notify);

    /** Stops listening to the tree, removes every sound of the sampler, announces the count
        change and takes the new tree. [loading thread] Takes the engine's sample lock. */
    void replaceData (const juce::ValueTree& newTree);

    /** "MonolithReference", or the map's id without one. */
    juce::String getMonolithID() const;

    /** [non-audio thread] Adds once; takes the listener lock. */
    void addListener (Listener* l);

    /** [non-audio thread] Removes every entry of the listener; takes the listener lock. */
    void removeListener (Listener* l);

    int getNumListeners() const;

    ModulatorSampler* getSampler() const noexcept { return sampler; }
    const juce::ValueTree& getValueTree() const noexcept { return data; }
    MulcMonolithInfo* getMonolithInfo() const noexcept { return monolith.get(); }
    int getSaveMode() const noexcept { return mode; }
    const juce::String& getId() const noexcept { return mapId; }
    const ChangeWatcher* getChangeWatcher() const noexcept { return changeWatcher.get(); }
    Notifier& getNotifier() noexcept { return notifier; }

    /** The pool reference of the loaded map; an empty reference for an embedded map. */
    PoolHelpers::Reference getReference() const { return mapHandle.getReference(); }

    /** True while the map is linked to an entry of the sample-map pool. */
    bool isUsingPooledMap() const noexcept { return mapHandle.isValid(); }

    /** The sound of a "sample" tree, null when none. [non-audio thread] Takes the sampler's
        sound-list lock briefly. */
    ModulatorSamplerSound::Ptr getSoundForTree (const juce::ValueTree& sampleTree) const;

    /** Builds the sound of one "sample" tree and adds it to the sampler (see
        ModulatorSamplerSound); throws the text "Can't find monolith" for a monolith map without
        its info. [loading thread] Allocates; opens files. */
    void addSampleFromValueTree (const juce::ValueTree& sampleTree);

    /** Removes the sound of a "sample" tree: its voices are reset, the sampler drops it under
        the engine's sample lock; the sample-deleted message follows in every case.
        [loading thread] Takes the engine's sample lock. */
    void removeSampleFromValueTree (const juce::ValueTree& sampleTree);

    /** Tells the sound pool, the sampler and the listeners (later, on the message thread) that
        the sample count changed; only marks it pending while the map loads or clears.
        [non-audio thread] May allocate. */
    void sendSampleAddedMessage();

    /** As sendSampleAddedMessage, without the change messages of the pool and the sampler. */
    void sendSampleDeletedMessage (ModulatorSampler* s);

    /** Set by the scripting API around its own edits: samples are added and removed at once on
        the calling thread. */
    void setIsDirectEdit (bool isDirectEdit) noexcept { directEdit = isDirectEdit; }
    bool isDirectEdit() const noexcept { return directEdit; }

    /** The sampler's export of the map: the map's tree as a child when it has no pool entry
        (and samples) or was edited since it was loaded, else "SampleMapID" with the pool
        reference text. May allocate. */
    void exportToSamplerTree (juce::ValueTree& samplerTree) const;

    /** [loading thread] Loads an embedded map (no pool link) and announces it. */
    void loadEmbeddedValueTree (const juce::ValueTree& tree);

    //==============================================================================
    /** No engine broadcaster talks to the map; the base is here for editors. */
    void changeListenerCallback (SafeChangeBroadcaster*) override {}

    /** [the thread that reloaded the pool entry] Reloads the map when it is its entry. */
    void poolEntryReloaded (PoolHelpers::Reference reference) override;

    /** [the editing thread] Light-weight ids apply at once and are announced; heavy-weight
        ones wait for the collector. */
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& id) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int index) override;

    /** The streaming properties, whose change rebuilds preload and loop buffers. */
    static bool isHeavyWeightProperty (const juce::Identifier& id);

private:
    friend class ModulatorSampler;

public:
    /** Holds the sample-added and sample-deleted messages back for its scope and sends one
        when any was held (outermost scope only). */
    struct ScopedNotificationHold
    {
        explicit ScopedNotificationHold (SampleMap& m);
        ~ScopedNotificationHold();

        SampleMap& map;
        const bool wasHeld;
    };

private:
    void loadMonolithData();

    /** The toolkit's lock of the sampler's sound list: adding and removing sounds takes it, so
        other threads find their sound under it while the loading thread changes the list. */
    static const juce::CriticalSection& getSoundListLock (const ModulatorSampler& s);

    template <typename Function>
    void callListeners (Function&& f);

    void setCurrentPool (PoolCollection::SampleMapPool* pool);

    bool notificationsHeld = false;
    bool countChangePending = false;
    bool directEdit = false;
    std::unique_ptr<ChangeWatcher> changeWatcher;
    Notifier notifier { *this };
    PooledPointer<juce::ValueTree> mapHandle;
    juce::ValueTree data { "samplemap" };
    ModulatorSampler* const sampler;
    int mode = 0;
    juce::WeakReference<PoolCollection::SampleMapPool> currentPool;
    juce::CriticalSection listenerLock;
    juce::Array<juce::WeakReference<Listener>> listeners;
    MulcMonolithInfo::Ptr monolith;
    juce::String mapId;

    JUCE_DECLARE_WEAK_REFERENCEABLE (SampleMap)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SampleMap)
};

} // namespace tovel
