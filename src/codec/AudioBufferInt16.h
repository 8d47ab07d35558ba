#pragma once

#include "NormalisationMap.h"

#include <cstdint>

namespace mulc
{

/** One channel of 16-bit sample data with its normalisation map.

    The buffer either owns its samples (zero-filled at construction) or refers to samples it does
    not own (a view made for one read; it must not outlive them). Moving transfers ownership.
*/
class AudioBufferInt16
{
public:
    /** Owns numSamples zero-filled values (left as the allocator gives them when not
        zeroFilled, for a buffer that is always written before it is read); a failed allocation
        leaves size 0. [loading thread] Allocates when numSamples > 0. */
    explicit AudioBufferInt16 (int numSamples = 0, bool zeroFilled = true);

    /** Refers to numSamples values it does not own. [any thread] Wait-free. */
    AudioBufferInt16 (int16_t* externalData, int numSamples) noexcept;

    AudioBufferInt16 (AudioBufferInt16&& other) noexcept;
    AudioBufferInt16& operator= (AudioBufferInt16&& other) noexcept;

    AudioBufferInt16 (const AudioBufferInt16&) = delete;
    AudioBufferInt16& operator= (const AudioBufferInt16&) = delete;

    /** Pointer to value i; no bound check (callers write within size). [any thread] Wait-free. */
    int16_t* getWritePointer (int index = 0) noexcept { return getData() + index; }

    /** Pointer to value i, or null when i is not below the size. [any thread] Wait-free. */
    const int16_t* getReadPointer (int index = 0) const noexcept
    {
        return index >= 0 && index < numSamples ? getData() + index : nullptr;
    }

    int size() const noexcept { return numSamples; }

    /** True when the samples belong to someone else. */
    bool isExternal() const noexcept { return external != nullptr; }

    NormalisationMap& getMap() noexcept { return map; }
    const NormalisationMap& getMap() const noexcept { return map; }

    /** Zeroes n values from start, clipped to the buffer. [any thread] Wait-free. */
    void clear (int start, int n) noexcept;

    /** Scales the first min(numSamplesToRamp, size) values by a gain that starts at startGain and
        grows by (endGain - startGain) / (numSamplesToRamp - 1) per value, so a ramp over the
        whole count ends exactly at endGain (one value is scaled by startGain). Products are
        truncated toward zero and saturate at the 16-bit limits. Nothing for a count of 0 or less.
        [any thread] Wait-free. */
    void applyGainRamp (int numSamplesToRamp, float startGain, float endGain) noexcept;

private:
    int16_t* getData() noexcept { return external != nullptr ? external : owned.get(); }
    const int16_t* getData() const noexcept { return external != nullptr ? external : owned.get(); }

    int numSamples = 0;
    juce::HeapBlock<int16_t> owned;
    int16_t* external = nullptr;
    NormalisationMap map;

    JUCE_LEAK_DETECTOR (AudioBufferInt16)
};

/** Zeroes n values. [any thread] Wait-free. */
void clearInt16 (int16_t* data, int n) noexcept;

/** dest[i] += source[i] for n values (wrapping 16-bit addition). [any thread] Wait-free. */
void addInt16 (int16_t* dest, const int16_t* source, int n) noexcept;

/** Copies n values from source at b to dest at a, clipped to both buffers. [any thread] Wait-free. */
void copyInt16 (AudioBufferInt16& dest, int a, const AudioBufferInt16& source, int b, int n) noexcept;

/** Bits needed by the whole buffer (see getBitsNeeded). [any thread] Wait-free. */
int getBitsNeeded (const AudioBufferInt16& buffer) noexcept;

} // namespace mulc
