#pragma once

#include "MidiSchedule.h"
#include "PluginInstance.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <vector>

namespace velmora::vsthost
{

struct RenderOptions
{
    int blockSize = defaultBlockSize;
    double tailSeconds = defaultTailSeconds;
    int numChannels = 0; // 0: up to two, as many as the plug-in has outputs
};

/** Plays the schedule through an opened plug-in at the schedule's sample rate: sets rate and
    block size, resumes, and processes whole blocks until the end of the MIDI plus the tail, each
    block's events sent first with their delta frames. Returns exactly endSample + tail samples
    (the last block's excess is cut), so the length does not depend on the block size. Throws
    HostError when the plug-in cannot render the requested channels. */
juce::AudioBuffer<float> render (PluginInstance& plugin, const MidiSchedule& schedule, const RenderOptions& options);

struct ChannelLevels
{
    float peak = 0.0f; // of the finite samples
    float rms = 0.0f;
    int numNonFinite = 0; // NaN and infinities
    int numDenormals = 0;
};

std::vector<ChannelLevels> measureLevels (const juce::AudioBuffer<float>& audio);

/** Writes a 32-bit float WAV, which keeps the plug-in's samples bit for bit. Throws HostError
    when the file cannot be written. */
void writeFloatWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate);

} // namespace velmora::vsthost
