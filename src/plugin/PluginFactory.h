#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace tovel
{

/** The plug-in factory: builds one complete processor from the data compiled into the library,
    installs the factory presets on first run, applies the general settings and checks the
    samples. [the host's loading thread, under the message-manager lock] */
juce::AudioProcessor* createVelmoraProcessor();

/** The data a processor is built from; the factory uses the compiled-in instrument, tests their
    own. The trees and the user presets are zstd frames, the pools pool resource files; empty
    pool data makes the pool be looked up on disk. */
struct EmbeddedInstrumentData
{
    juce::MemoryBlock presetTree, externalFiles, userPresets;
    juce::MemoryBlock imagePool, audioPool, sampleMapPool, midiPool;

    /** The data compiled into the library. */
    static EmbeddedInstrumentData fromLibrary();
};

/** The factory's steps over the given data. Never throws; an expansion failure of a tree posts
    overlay message 8 with its text. */
juce::AudioProcessor* createProcessorFromData (const EmbeddedInstrumentData& data);

} // namespace tovel
