#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace tovel
{

/** Whole audio files as buffers, for test data: the language's test files read their block
    inputs and expected outputs with loadTestAudioFile and write missing outputs with
    dumpBufferAsWav. Not for the audio thread. [any thread] May allocate, reads and writes
    files. */
namespace TestAudioFile
{
/** Files longer than this (frames times channels) are refused rather than read into memory. */
constexpr juce::int64 maxSamples = 1 << 25;

/** Reads every channel and sample of the file into destination (resized to fit) and sets
    speed to the decoding speed in multiples of real time. Fails with "File " + full path +
    " does not exist", "File " + file name + " can not be opened" (no reader, or the data can't
    be read) or "File " + file name + " is too long" (beyond maxSamples); destination is then
    left empty. Logs "PCM Decoding Performance: " + speed + "x realtime". */
juce::Result loadTestAudioFile (const juce::File& file, juce::AudioBuffer<float>& destination, double& speed);
} // namespace TestAudioFile

/** Writes the buffer as a 16-bit WAV file at 44100 Hz with its channel count to the absolute
    path, replacing the file only once the whole file is written. */
juce::Result dumpBufferAsWav (const juce::AudioBuffer<float>& buffer, const juce::File& file);

using TestAudioFile::loadTestAudioFile;

} // namespace tovel
