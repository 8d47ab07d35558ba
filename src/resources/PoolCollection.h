#pragma once

#include "SharedPoolBase.h"

namespace tovel
{

class MainController;

/** The resource pools of one file handler, one slot per folder type; the handler owns it. The
    plug-in's handler has the audio-file, image, sample-map and MIDI-file pools; the text-file
    pool of additional source code exists only in handlers built while expansions are enabled
    (createAdditionalSourceCodePool). Slots of other types stay empty.

    Pools of one data type share the process-wide cache of that type; the image pool always uses
    it, the audio pool only on AUv3 hosts. [message thread] construction and destruction.
*/
class PoolCollection : public ControlledObject
{
public:
    using AudioSampleBufferPool = SharedPoolBase<juce::AudioBuffer<float>>;
    using ImagePool = SharedPoolBase<juce::Image>;
    using SampleMapPool = SharedPoolBase<juce::ValueTree>;
    using MidiFilePool = SharedPoolBase<SharedFileReference<juce::MidiFile>>;
    using AdditionalSourceCodePool = SharedPoolBase<SharedFileReference<juce::String>>;

    /** parent is the file handler that owns the collection (it must have a main controller). */
    explicit PoolCollection (FileHandlerBase* parent);

    /** Deletes the pools in ascending slot order. */
    ~PoolCollection() override;

    FileHandlerBase* getParentHandler() const noexcept { return parentHandler; }

    /** The pool of slot 0. */
    AudioSampleBufferPool* getAudioSampleBufferPool() const noexcept { return getTyped<AudioSampleBufferPool> (FileHandlerBase::AudioFiles); }

    /** The pool of slot 1. */
    ImagePool* getImagePool() const noexcept { return getTyped<ImagePool> (FileHandlerBase::Images); }

    /** The pool of slot 2. */
    SampleMapPool* getSampleMapPool() const noexcept { return getTyped<SampleMapPool> (FileHandlerBase::SampleMaps); }

    /** The pool of slot 3. */
    MidiFilePool* getMidiFilePool() const noexcept { return getTyped<MidiFilePool> (FileHandlerBase::MidiFiles); }

    /** The pool of slot 10, null unless it was created. */
    AdditionalSourceCodePool* getAdditionalSourceCodePool() const noexcept { return getTyped<AdditionalSourceCodePool> (FileHandlerBase::AdditionalSourceCode); }

    /** The pool of a slot, null for an empty slot or a number outside the twelve. */
    PoolBase* getPoolBase (int folderType) const noexcept;

    /** Creates the pool of additional source code (slot 10) unless it exists. [message thread] */
    void createAdditionalSourceCodePool();

    /** Restores the pool of a slot from a pool resource file (taking the stream); false for an
        empty slot. [message thread] allocates */
    bool restorePool (int folderType, std::unique_ptr<juce::InputStream> input);

    /** [non-audio thread] The project's pool collection of the controller: the one its
        plug-in file handler owns; null without a controller or file handler. */
    static PoolCollection* getProjectPoolCollection (MainController* mc);

    /** Builds the pool of one slot for a collection (the sampler layer builds the sample pool). */
    using PoolMaker = std::unique_ptr<PoolBase> (*) (MainController* mc, FileHandlerBase* parent);

    /** [any thread] Every collection built from now on fills that slot with the maker's pool; the
        layer that owns the pool type registers it once at start-up. */
    static void registerPoolType (FileHandlerBase::FolderType type, PoolMaker maker) noexcept;

private:
    template <class PoolType>
    PoolType* getTyped (int slot) const noexcept
    {
        return static_cast<PoolType*> (pools[(size_t) slot].get());
    }

    FileHandlerBase* const parentHandler;
    std::unique_ptr<PoolBase> pools[FileHandlerBase::numFolderTypes];

    JUCE_DECLARE_WEAK_REFERENCEABLE (PoolCollection)
    JUCE_DECLARE_NON_COPYABLE (PoolCollection)
};

} // namespace tovel
