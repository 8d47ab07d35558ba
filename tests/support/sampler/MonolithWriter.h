#pragma once

#include "codec/TovelLosslessAudioFormat.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_data_structures/juce_data_structures.h>

#include <memory>
#include <vector>

namespace velmora::test
{

/** Writes takes one after another into a monolith (.ch1 / .mulc) with the engine's own lossless
    writer, 16 bit. Every take starts on a 4096-sample block: the writer ends each write on a
    whole block, so the takes lie where a sample map's "MonolithOffset" says. The file is
    finished when finish() is called or the writer goes. */
class MonolithWriter
{
public:
    /** Overwrites the file. */
    MonolithWriter (const juce::File& file, int numChannels, double sampleRate = 44100.0, mulc::RandomSource randomSource = {});

    /** Writes into the block, from its start (golden tests pass a fixed random source for the
        check words). */
    MonolithWriter (juce::MemoryBlock& destination, int numChannels, double sampleRate = 44100.0, mulc::RandomSource randomSource = {});

    ~MonolithWriter();

    /** Appends a take; returns where it starts, in samples. */
    juce::int64 add (const juce::AudioBuffer<float>& take);

    /** Finishes the file; false when the writer could not be made or any write failed. */
    bool finish();

private:
    void open (juce::OutputStream* stream, int numChannels, double sampleRate, mulc::RandomSource randomSource);

    mulc::TovelLosslessAudioFormat format;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    juce::int64 position = 0;
    bool ok = false;
};

/** Writes all takes into one monolith file; returns where each starts. */
std::vector<juce::int64> writeMonolith (const juce::File& file, const std::vector<juce::AudioBuffer<float>>& takes, double sampleRate = 44100.0);

/** The monolith file of a map in a folder: the map's ID with "/" as "_", then ".ch" and the
    microphone position counted from 1. */
juce::File getMonolithFile (const juce::File& folder, const juce::String& mapId, int micIndex = 0);

/** Writes the monolith files of a map into the folder, takesPerMic[m] for microphone position m
    (every position with takes of the same lengths), and returns the map's tree: monolith save
    mode, the microphone positions (micNames, or Mic1, Mic2 ...) when there are several, and one
    sample per take named "{PROJECT_FOLDER}<name>.wav" (sampleNames, or s0, s1 ...). */
juce::ValueTree writeMonolithMap (const juce::File& folder, const juce::String& id,
                                  const std::vector<std::vector<juce::AudioBuffer<float>>>& takesPerMic,
                                  const juce::StringArray& sampleNames = {}, const juce::StringArray& micNames = {});

} // namespace velmora::test
