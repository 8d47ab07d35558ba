#pragma once

#include <cstdint>

/** Fixed sizes of the mulc format and its codec. They are part of the byte format: changing one
    makes existing files unreadable. */
namespace mulc::constants
{
/** Samples per channel in one file block. */
constexpr int blockSize = 4096;

/** log2 (blockSize): a sample index shifted right by this gives its block. */
constexpr int blockShift = 12;

/** Samples that share one normalisation amount. */
constexpr int chunkSize = 1024;

/** Normalisation amounts stored in front of every channel block. */
constexpr int chunksPerBlock = blockSize / chunkSize;

/** Samples per cycle written by the encoder. */
constexpr int cycleLength = 1024;

/** Largest cycle payload: a whole block of raw 16-bit samples. */
constexpr int readBufferBytes = 2 * blockSize;

/** Largest interpolated-cycle length exponent that still fits the 4096-value buffers. */
constexpr int maxInterpolationShift = 12;

/** Highest packer index in a cycle header. */
constexpr int maxPackerIndex = 16;

/** Entries in the shared block offset table of a format object. */
constexpr int maxNumBlocks = 1 << 20;

/** Amounts held inline by a normalisation map; they cover this many samples. */
constexpr int inlineAmounts = 16;
constexpr int inlineAmountSamples = inlineAmounts * chunkSize;

/** Range records held inline by a hybrid buffer. */
constexpr int inlineRanges = 16;

/** Header byte of a plain cycle with the template flag set (ORed with the packer width). */
constexpr uint8_t templateFlag = 0x20;

/** Both top bits of a header byte mark an interpolated cycle. */
constexpr uint8_t interpolatedFlags = 0xC0;

/** Header byte of the raw fallback cycle: 16 bits, template flag. */
constexpr uint8_t rawCycleHeader = 0x30;

/** 16-bit values become float as v / 32767 in compressed files. */
constexpr float int16Scale = 32767.0f;

/** Headerless raw files use v / 32768. */
constexpr float rawInt16Scale = 32768.0f;

/** Sample rates that the header's two rate bits can name, by index. */
constexpr int headerSampleRates[] = { 44100, 48000, 88200, 96000 };

/** Compressed files written by this system. */
constexpr uint8_t currentVersion = 3;
} // namespace mulc::constants
