#pragma once

#include "MulcMonolithInfo.h"
#include "resources/PoolHelpers.h"

#include <juce_data_structures/juce_data_structures.h>

namespace tovel
{

class ModulatorSampler;
class ModulatorSamplerSound;

// Least form until the sample map is built in full: loading a map (monolith files included),
// clearing it, the listener list and the change watcher; the sounds follow the tree's "sample"
// children.
/** The samples of a sampler as a "samplemap" tree with one "sample" child per sound. In monolith
    save mode (2) the samples live in monolith files of the sample folder, which the map finds by
    its monolith id and shares with every other map of that id through the sound pool.

    Loading and clearing hold the sampler's sound lock for writing from start to end, so that
    iterating code never sees a half-built map. [loading thread] for load and clear.
*/
class SampleMap : public juce::ValueTree::Listener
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

    /** Told when the map or its samples change. */
    class Listener
    {
    public:
        virtual ~Listener() { masterReference.clear(); }

        /** A new map was loaded (its pool reference; empty for an embedded map). */
        virtual void onMapReplaced (PoolHelpers::Reference newMap) = 0;

        /** A light-weight property of a sound changed. */
        virtual void onSamplePropertyChanged (ModulatorSamplerSound*, const juce::Identifier&, const juce::var&) {}

        virtual void onSampleCountChanged() {}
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

    explicit SampleMap (ModulatorSampler* owner);
    ~SampleMap() override;

    /** Replaces the samples with those of the tree; monolith maps find (or share) their files
        first. Errors go to the overlay (and the debug log) and leave the map without sounds or
        without its monolith info. [loading thread] Allocates; opens files; takes the sound lock
        for writing. */
    void load (const juce::ValueTree& tree);

    /** Empties the map (a new "samplemap" tree in save mode 0). [loading thread] */
    void clear (juce::NotificationType notify);

    /** "MonolithReference", or the map's id without one. */
    juce::String getMonolithID() const;

    /** [any non-audio thread] Adds once; takes the listener lock. */
    void addListener (Listener* l);

    /** [any non-audio thread] Removes every entry of the listener; takes the listener lock. */
    void removeListener (Listener* l);

    int getNumListeners() const;

    ModulatorSampler* getSampler() const noexcept { return sampler; }
    const juce::ValueTree& getValueTree() const noexcept { return data; }
    MulcMonolithInfo* getMonolithInfo() const noexcept { return monolithInfo.get(); }
    int getSaveMode() const noexcept { return saveMode; }
    const juce::String& getId() const noexcept { return sampleMapId; }
    const ChangeWatcher* getChangeWatcher() const noexcept { return changeWatcher.get(); }

    /** The sound of a "sample" tree, null when none. */
    ModulatorSamplerSound* getSoundForTree (const juce::ValueTree& sampleTree) const;

    /** Builds the sound of one "sample" tree and adds it to the sampler (see
        ModulatorSamplerSound); throws the text "Can't find monolith" for a monolith map without
        its info. [loading thread] Allocates; opens files. */
    void addSampleFromValueTree (const juce::ValueTree& sampleTree);

    /** Tells the sound pool and the listeners that the sample count changed. */
    void sendSampleAddedMessage();

    /** As sendSampleAddedMessage, without the change messages of the pool and the sampler. */
    void sendSampleDeletedMessage (ModulatorSampler* s);

    /** Set by the scripting API around its own edits: samples are added and removed at once on
        the calling thread. */
    void setIsDirectEdit (bool isDirectEdit) noexcept { directEdit = isDirectEdit; }
    bool isDirectEdit() const noexcept { return directEdit; }

    /** The sampler's export of the map: "SampleMapID" with the pool reference, or the map's
        tree as a child once it was edited or when it has no pool entry. */
    void exportToSamplerTree (juce::ValueTree& samplerTree) const;

    /** [loading thread] Loads an embedded map (no pool link) and announces it. */
    void loadEmbeddedValueTree (const juce::ValueTree& tree);

    //==============================================================================
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& id) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int index) override;

private:
    void setNewValueTree (const juce::ValueTree& tree);
    bool directEdit = false;
    void loadMonolithData();

    ModulatorSampler* const sampler;
    juce::ValueTree data{"samplemap"};
    int saveMode = 0;
    juce::String sampleMapId;
    MulcMonolithInfo::Ptr monolithInfo;
    std::unique_ptr<ChangeWatcher> changeWatcher;

    juce::CriticalSection listenerLock;
    juce::Array<juce::WeakReference<Listener>> listeners;

    JUCE_DECLARE_WEAK_REFERENCEABLE (SampleMap)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SampleMap)
};

} // namespace tovel
