#include "CodecFunctions.h"

#include "AudioBufferInt16.h"
#include "MulcConstants.h"

#include <algorithm>
#include <cmath>

namespace mulc
{

int getBitsNeeded (const int16_t* values, int n) noexcept
{
    if (n <= 0)
        return 0;

    uint32_t unsignedBits = 0, magnitudeBits = 0;

    // The OR of the magnitudes has the same bit length as their maximum, and ORs vectorise.
    for (int i = 0; i < n; ++i)
    {
        const int v = values[i];
        unsignedBits |= (uint16_t) v;
        magnitudeBits |= (uint32_t) (v < 0 ? -v : v);
    }

    if (unsignedBits == 0)
        return 0;

    if (unsignedBits == 1)
        return 1;

    int k = 0;

    while (magnitudeBits != 0)
    {
        ++k;
        magnitudeBits >>= 1;
    }

    return k <= 14 ? k + 1 : 16;
}

int16_t convertFloatToInt16 (float x) noexcept
{
    if (std::isnan (x))
        return 0;

    const float scaled = std::clamp (x * constants::int16Scale, -constants::int16Scale, constants::int16Scale);
    return (int16_t) std::nearbyint (scaled);
}

int16_t convertToInt16Normalised (float x, int amount) noexcept
{
    if (std::isnan (x))
        return 0;

    // The clamp only matters for input the amount rule never picks (it keeps the cast defined).
    const float scaled = std::ldexp (x, amount) * constants::int16Scale;
    return (int16_t) (int) std::clamp (scaled, -32768.0f, 32767.0f);
}

void convertToNormalisedInt16Buffer (const float* source, int n, AudioBufferInt16& destination,
                                     uint8_t normalisationMode, uint8_t normalisationThreshold) noexcept
{
    jassert (n <= destination.size());
    n = std::min (n, destination.size());

    auto* dest = destination.getWritePointer (0);
    auto& map = destination.getMap();
    map.clearAmounts();
    map.setOffset (0);

    for (int i = 0; i < n; ++i)
        dest[i] = convertFloatToInt16 (source[i]);

    if (normalisationMode != 2)
    {
        map.setMode (0);
        map.setActive (false);
        return;
    }

    map.setMode (2);
    map.setThreshold (normalisationThreshold);
    map.setActive (true);

    for (int chunk = 0; chunk * constants::chunkSize < n; ++chunk)
    {
        const int start = chunk * constants::chunkSize;
        const int length = std::min (constants::chunkSize, n - start);
        const int bits = getBitsNeeded (dest + start, length);

        int amount = 0;

        if (bits > 0)
        {
            amount = std::min (16 - bits, 8);

            if (amount < normalisationThreshold)
                amount = 0;
        }

        if (amount != 0)
        {
            for (int i = start; i < start + length; ++i)
                dest[i] = convertToInt16Normalised (source[i], amount);
        }

        map.setAmount (chunk, (uint8_t) amount);
    }
}

void interpolateAnchors (const int16_t* anchors, int m, int16_t* output) noexcept
{
    if (m < 2)
        return;

    for (int i = 0; i < m - 2; ++i)
    {
        const int a = anchors[i];
        const int b = anchors[i + 1];
        auto* t = output + 4 * i;
        t[0] = (int16_t) a;
        t[1] = (int16_t) ((3 * a + b) / 4);
        t[2] = (int16_t) ((a + b) / 2);
        t[3] = (int16_t) ((a + 3 * b) / 4);
    }

    const int a = anchors[m - 2];
    const int b = anchors[m - 1];
    auto* t = output + 4 * (m - 2);
    t[0] = (int16_t) a;
    t[3] = (int16_t) b;
    t[1] = (int16_t) ((b + 2 * a) / 3);
    t[2] = (int16_t) ((a + 2 * b) / 3);
}

bool writeCycleHeader (juce::OutputStream& output, uint8_t header, uint16_t word)
{
    const uint8_t bytes[3] = { header, (uint8_t) (word & 0xFF), (uint8_t) (word >> 8) };
    return output.write (bytes, sizeof (bytes));
}

} // namespace mulc
