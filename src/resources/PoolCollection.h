#pragma once

#include "SharedPoolBase.h"

namespace tovel
{

class MainController;

// Least form until the resource pools are built: the audio-file and MIDI-file pools.
/** The resource pools of one file handler, one per resource type; the handler owns it. */
class PoolCollection
{
public:
    using AudioSampleBufferPool = SharedPoolBase<juce::AudioBuffer<float>>;
    using MidiFilePool = SharedPoolBase<SharedFileReference<juce::MidiFile>>;

    /** parent is the file handler that owns the collection. */
    explicit PoolCollection (FileHandlerBase* parent);
    ~PoolCollection();

    FileHandlerBase* getParentHandler() const noexcept { return parentHandler; }

    /** The audio-file pool. */
    AudioSampleBufferPool* getAudioSampleBufferPool() noexcept { return &audioPool; }

    /** The MIDI-file pool. */
    MidiFilePool* getMidiFilePool() noexcept { return &midiFilePool; }

    /** [any non-audio thread] The project's pool collection of the controller: the one its
        plug-in file handler owns; null without a controller. */
    static PoolCollection* getProjectPoolCollection (MainController* mc);

private:
    FileHandlerBase* const parentHandler;
    AudioSampleBufferPool audioPool { FileHandlerBase::AudioFiles };
    MidiFilePool midiFilePool { FileHandlerBase::MidiFiles };

    JUCE_DECLARE_WEAK_REFERENCEABLE (PoolCollection)
    JUCE_DECLARE_NON_COPYABLE (PoolCollection)
};

} // namespace tovel
