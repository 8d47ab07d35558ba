#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

namespace velmora::test
{

/** Audio read back from a WAV file. */
struct WavData
{
    juce::AudioBuffer<float> buffer;
    double sampleRate = 0.0;
    int bitsPerSample = 0;
};

/** Writes the buffer as a WAV file (overwriting); false when it cannot be written. */
bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate, int bitsPerSample = 24);

/** Reads a WAV file; nothing when it is missing or not a valid WAV. */
std::optional<WavData> readWav (const juce::File& file);

/** Absolute peak and RMS of one channel over the whole buffer. */
float peakLevel (const juce::AudioBuffer<float>& buffer, int channel);
float rmsLevel (const juce::AudioBuffer<float>& buffer, int channel);

/** Fails when any sample is NaN, infinite or denormal (tells which channel and sample). */
::testing::AssertionResult allSamplesFiniteAndNormal (const juce::AudioBuffer<float>& buffer);

/** Fails when the buffers differ in shape or any sample differs by more than tolerance. */
::testing::AssertionResult buffersNear (const juce::AudioBuffer<float>& expected, const juce::AudioBuffer<float>& actual, float tolerance);

/** Uniform noise in -amplitude..amplitude, different on every channel and the same for every
    call with the same seed. */
juce::AudioBuffer<float> makeWhiteNoise (int numChannels, int numSamples, int seed = 1, float amplitude = 1.0f);

/** A slow sine at half scale, shifted on every channel: a buffer that survives 16 bits well. */
juce::AudioBuffer<float> makeSlowSine (int numChannels, int numSamples);

/** What a stretch of samples holds. Scanned in the support library, which is optimised as the
    engine is: the stability tests look at minutes of audio. */
struct SampleScan
{
    float peak = 0.0f;                               // the largest magnitude of a finite sample
    int64_t numNonFinite = 0;                        // NaN and infinities
    int64_t numDenormals = 0;                        // non-zero samples below the smallest normal float
    int64_t firstNonFinite = -1, firstDenormal = -1; // their first positions, counted over all scans

    /** Adds a stretch; its first sample is sample `position` of everything scanned. */
    void scan (const float* data, int numSamples, int64_t position) noexcept;
};

/** Uniform noise in -1..1 from a small generator whose state the caller keeps: the same state
    gives the same noise. Fast enough for minutes of audio. */
void fillWithNoise (float* data, int numSamples, uint32_t& state) noexcept;

/** True when golden tests should write new expectations instead of comparing
    (environment variable VELMORA_UPDATE_GOLDENS=1). */
bool shouldUpdateGoldens();

/** tests/data in the source tree. */
juce::File getTestDataDirectory();

} // namespace velmora::test
