/*
 * Holds 16-bit samples in memory of its own or in memory lent by a caller, and provides the clear,
 * add, copy and gain operations on them. The members reach samples through getData, which prefers
 * the external pointer, so the two kinds of storage behave alike. Counts are clipped to numSamples
 * before memory is touched, except in the raw-pointer helpers, which trust the caller's length.
 */
#include "AudioBufferInt16.h"

#include "CodecFunctions.h"

#include <algorithm>
#include <cstring>

namespace mulc
{

AudioBufferInt16::AudioBufferInt16 (int size, bool zeroFilled)
{
    if (size > 0)
    {
        owned.allocate ((size_t) size, zeroFilled);
        numSamples = owned != nullptr ? size : 0;
    }
}

AudioBufferInt16::AudioBufferInt16 (int16_t* externalData, int size) noexcept
    : numSamples (externalData != nullptr ? std::max (0, size) : 0),
      external (externalData)
{
}

AudioBufferInt16::AudioBufferInt16 (AudioBufferInt16&& other) noexcept
{
    *this = std::move (other);
}

AudioBufferInt16& AudioBufferInt16::operator= (AudioBufferInt16&& other) noexcept
{
    if (this != &other)
    {
        // The old block is freed before the swap, so other ends up with no samples, while its map
        // receives the one held here.
        owned.free();
        owned.swapWith (other.owned);
        numSamples = std::exchange (other.numSamples, 0);
        external = std::exchange (other.external, nullptr);
        map.swapWith (other.map);
    }

    return *this;
}

void AudioBufferInt16::clear (int start, int n) noexcept
{
    start = std::max (0, start);
    n = std::min (n, numSamples - start);

    if (n > 0)
        clearInt16 (getData() + start, n);
}

void AudioBufferInt16::applyGainRamp (int numSamplesToRamp, float startGain, float endGain) noexcept
{
    const int n = std::min (numSamplesToRamp, numSamples);

    if (n <= 0)
        return;

    // The step follows the requested count, not the clipped one: a ramp from 0 to 1 over 5 values
    // on a 3-value buffer applies 0, 0.25 and 0.5.
    const float step = numSamplesToRamp > 1 ? (endGain - startGain) / (float) (numSamplesToRamp - 1) : 0.0f;
    auto* data = getData();
    float gain = startGain;

    for (int i = 0; i < n; ++i)
    {
        // A gain above 1 must not wrap a loud sample around to the opposite sign.
        const float scaled = juce::jlimit (-32768.0f, 32767.0f, (float) data[i] * gain);
        data[i] = (int16_t) scaled;
        gain += step;
    }
}

void clearInt16 (int16_t* data, int n) noexcept
{
    if (n > 0)
        std::memset (data, 0, sizeof (int16_t) * (size_t) n);
}

void addInt16 (int16_t* dest, const int16_t* source, int n) noexcept
{
    // Adding as unsigned keeps the wrap well defined: 32767 + 1 gives -32768.
    for (int i = 0; i < n; ++i)
        dest[i] = (int16_t) (uint16_t) ((uint16_t) dest[i] + (uint16_t) source[i]);
}

void copyInt16 (AudioBufferInt16& dest, int a, const AudioBufferInt16& source, int b, int n) noexcept
{
    if (a < 0 || b < 0)
        return;

    // An offset past either end makes n zero or negative, so the null read pointer is never used.
    // memmove allows both ranges to overlap in one buffer.
    n = std::min ({ n, dest.size() - a, source.size() - b });

    if (n > 0)
        std::memmove (dest.getWritePointer (a), source.getReadPointer (b), sizeof (int16_t) * (size_t) n);
}

int getBitsNeeded (const AudioBufferInt16& buffer) noexcept
{
    return buffer.size() > 0 ? mulc::getBitsNeeded (buffer.getReadPointer (0), buffer.size()) : 0;
}

} // namespace mulc
