#pragma once

#include "codec/MulcCodec.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <vector>

namespace velmora::test::codec
{

/** The random source behind every check word in golden tests: r = 0x1232, so each check word
    is the bytes 32 12 84 03 (0x12 x 0x32 = 0x0384). */
inline mulc::RandomSource fixedRandomSource()
{
    return [] { return (uint32_t) (0x1232 - 2); };
}

/** Blocks encoded in memory, with their offset table (no file header). */
struct EncodedBlocks
{
    juce::MemoryBlock data;
    std::vector<uint32_t> table;
    int numChannels = 1;
};

/** Encodes the buffer (1 or 2 channels) in one call. */
EncodedBlocks encode (const juce::AudioBuffer<float>& buffer, uint8_t normalisationMode = 0);

/** Decodes count samples from file sample start into a fresh 16-bit buffer of `count` samples. */
tovel::HybridSampleBuffer decodeInt16 (const EncodedBlocks& blocks, int64_t start, int count, bool* ok = nullptr);

/** Same into a float buffer. */
tovel::HybridSampleBuffer decodeFloat (const EncodedBlocks& blocks, int64_t start, int count, bool* ok = nullptr);

/** What the encoder forms for one channel block: 16-bit values and amounts. */
struct ExpectedBlock
{
    std::vector<int16_t> values;
    uint8_t amounts[4] = {};
};

ExpectedBlock expectedBlock (const float* samples, int n, uint8_t normalisationMode);

/** Material. */
juce::AudioBuffer<float> makeDecayingSines (int numChannels, int numSamples, double sampleRate = 44100.0, uint32_t seed = 1);
juce::AudioBuffer<float> makeNoise (int numChannels, int numSamples, float level, uint32_t seed = 2);

/** The header bytes of every cycle in one channel block (after amounts and check word),
    as (header byte, 16-bit word) pairs; parsed independently of the decoder. */
std::vector<std::pair<uint8_t, uint16_t>> listCycles (const uint8_t* block, size_t numBytes, bool withAmounts = true);

/** 16-bit value i of channel c of a 16-bit hybrid buffer. */
inline int16_t int16At (const tovel::HybridSampleBuffer& b, int channel, int i)
{
    return *static_cast<const int16_t*> (b.getReadPointer (channel, i));
}

} // namespace velmora::test::codec
