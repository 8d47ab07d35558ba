#pragma once

#include "sampler/StreamingSamplerVoice.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <vector>

namespace velmora::test::streaming
{

/** Random 16-bit values as floats (v / 32767), so 16-bit files carry them exactly; a mono buffer
    for one channel. Every channel differs. */
juce::AudioBuffer<float> makeExactMaterial (int numChannels, int numSamples, uint32_t seed = 7);

/** A 32-bit float WAV file of the buffer at 44.1 kHz. */
void writeFloatWav (const juce::File& file, const juce::AudioBuffer<float>& audio);

/** Writes a monolith (.ch1) of the samples (see writeMonolith) and returns its
    info with one record per sample. */
tovel::MulcMonolithInfo::Ptr writeStreamingMonolith (const juce::File& file, const std::vector<juce::AudioBuffer<float>>& samples);

/** The owner's per-block duty: block advance from the ratio, output cleared, render. */
void renderBlock (tovel::StreamingSamplerVoice& voice, juce::AudioBuffer<float>& output, int startSample, int numSamples);

/** Waits (at most 5 s) until the loader's fill is done, as real time would allow it. */
bool waitForFill (tovel::SampleLoader& loader);

/** Renders numSamples in blocks, waiting for every fill before the next block; stops early when
    the voice ends (the output is then cut there). */
juce::AudioBuffer<float> renderPaced (tovel::StreamingSamplerVoice& voice, int numSamples, int blockSize);

/** Linear interpolation of source channel c at a fixed ratio from offset, as the voice does it
    (single-precision position inside each block of blockSize). Samples past the end read 0. */
std::vector<float> interpolateReference (const std::vector<float>& source, double ratio, int offset, int numSamples, int blockSize);

/** The sample positions a loop plays: the unrolled sequence, with the crossfade made from the
    fade-in before the loop start and the fade-out before the loop end: gains j / n and 1 - j / n,
    or j / (n - 1) and 1 - j / (n - 1) for 16-bit ramps, which end on their last sample. */
std::vector<float> loopedReference (const float* source, int loopStart, int loopEnd, int crossfade, int numSamples,
                                    bool rampEndsOnLastSample = false);

} // namespace velmora::test::streaming
