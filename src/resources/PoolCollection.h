#pragma once

#include "SharedPoolBase.h"

namespace tovel
{

class MainController;

// Least form until the file handler owns the pools: the audio-file and MIDI-file pools, and one
// collection for the whole process that every controller shares.
/** The resource pools of one file handler, one per resource type. */
class PoolCollection
{
public:
    using AudioSampleBufferPool = SharedPoolBase<juce::AudioBuffer<float>>;
    using MidiFilePool = SharedPoolBase<SharedFileReference<juce::MidiFile>>;

    PoolCollection();
    ~PoolCollection();

    /** The audio-file pool. */
    AudioSampleBufferPool* getAudioSampleBufferPool() noexcept { return &audioPool; }

    /** The MIDI-file pool. */
    MidiFilePool* getMidiFilePool() noexcept { return &midiFilePool; }

    /** [any non-audio thread] The project's pool collection of the controller; until the file
        handler owns one per controller, the process-wide one (deleted at JUCE shut-down, null
        after that). */
    static PoolCollection* getProjectPoolCollection (MainController* mc);

private:
    AudioSampleBufferPool audioPool { FileHandlerBase::AudioFiles };
    MidiFilePool midiFilePool { FileHandlerBase::MidiFiles };

    JUCE_DECLARE_WEAK_REFERENCEABLE (PoolCollection)
    JUCE_DECLARE_NON_COPYABLE (PoolCollection)
};

} // namespace tovel
