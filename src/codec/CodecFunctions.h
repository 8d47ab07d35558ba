#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace mulc
{

class AudioBufferInt16;

/** How many bits a run of 16-bit values needs, which is also the index of the packer that holds
    it: 0 when all are zero, 1 when all are 0 or 1 (as unsigned), k + 1 for the smallest k in
    1..14 with every |v| <= 2^k - 1, else 16. [any thread] Wait-free. */
int getBitsNeeded (const int16_t* values, int n) noexcept;

/** x * 32767 clamped to +-32767 and rounded to nearest, ties to even; NaN becomes 0.
    [any thread] Wait-free. */
int16_t convertFloatToInt16 (float x) noexcept;

/** x * 2^amount * 32767 truncated toward zero (the caller's amount keeps it inside 16 bits);
    NaN becomes 0. [any thread] Wait-free. */
int16_t convertToInt16Normalised (float x, int amount) noexcept;

/** Converts the n samples (n <= 4096) of one channel block into destination, filling its map.
    Mode 0: plain conversion, all amounts 0. Mode 2: per 1024-sample chunk the amount
    min (16 - bits needed, 8), or 0 when below threshold or when the chunk is silent.
    [encoder thread] Wait-free. */
void convertToNormalisedInt16Buffer (const float* source, int n, AudioBufferInt16& destination,
                                     uint8_t normalisationMode, uint8_t normalisationThreshold) noexcept;

/** Rebuilds a cycle of 4 (m - 1) samples from m anchors (every fourth sample plus the last):
    linear thirds and quarters in 32-bit integer maths with truncating division. With errors
    (3 m - 4 of them), the cycle's stored errors come off every sample but the anchors, in order,
    in wrapping 16-bit arithmetic. Nothing is written for m < 2. The output must not overlap
    the anchors or the errors. [any thread] Wait-free. */
void interpolateAnchors (const int16_t* anchors, int m, int16_t* output, const int16_t* errors = nullptr) noexcept;

/** Writes a cycle header: the header byte and the 16-bit word, little-endian. [encoder thread] */
bool writeCycleHeader (juce::OutputStream& output, uint8_t header, uint16_t word);

} // namespace mulc
