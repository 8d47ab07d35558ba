#include "CodecFunctions.h"

#include "AudioBufferInt16.h"
#include "MulcConstants.h"

#include <juce_audio_basics/juce_audio_basics.h> // JUCE_USE_SSE_INTRINSICS

#include <algorithm>
#include <cmath>

#if JUCE_USE_SSE_INTRINSICS
#include <emmintrin.h>
#endif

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

#if JUCE_USE_SSE_INTRINSICS
namespace
{
/** Eight errors from e spread to the lanes of samples 1-3 of two groups of four (lanes 0 and 4
    hold the anchors, which carry none). */
inline __m128i spreadErrors (const int16_t* e) noexcept
{
    const __m128i firstGroup = _mm_setr_epi16 (0, -1, -1, -1, 0, 0, 0, 0);
    const __m128i secondGroup = _mm_setr_epi16 (0, 0, 0, 0, 0, -1, -1, -1);
    const __m128i x = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (e));
    return _mm_or_si128 (_mm_and_si128 (_mm_slli_si128 (x, 2), firstGroup), _mm_and_si128 (_mm_slli_si128 (x, 4), secondGroup));
}

/** x / 2^shift, truncating toward zero as the integer division does. */
template <int shift>
inline __m128i divideTruncating (__m128i x) noexcept
{
    const __m128i bias = _mm_and_si128 (_mm_srai_epi32 (x, 31), _mm_set1_epi32 ((1 << shift) - 1));
    return _mm_srai_epi32 (_mm_add_epi32 (x, bias), shift);
}
} // namespace
#endif

void interpolateAnchors (const int16_t* anchors, int m, int16_t* output, const int16_t* errors) noexcept
{
    if (m < 2)
        return;

    auto subtract = [] (int16_t& sample, int16_t error) { sample = (int16_t) (uint16_t) ((uint16_t) sample - (uint16_t) error); };
    int i = 0;

#if JUCE_USE_SSE_INTRINSICS
    // Four anchor pairs at a time: the four samples of each pair are computed side by side, then
    // transposed into place. The same integer maths as below, so the same samples.
    const __m128i threeOne = _mm_setr_epi16 (3, 1, 3, 1, 3, 1, 3, 1);
    const __m128i oneOne = _mm_set1_epi16 (1);
    const __m128i oneThree = _mm_setr_epi16 (1, 3, 1, 3, 1, 3, 1, 3);

    for (; i + 4 <= m - 2; i += 4)
    {
        // Each anchor beside the next, so one multiply-add per weighting gives four 32-bit sums.
        const __m128i a = _mm_loadl_epi64 (reinterpret_cast<const __m128i*> (anchors + i));
        const __m128i pairs = _mm_unpacklo_epi16 (a, _mm_loadl_epi64 (reinterpret_cast<const __m128i*> (anchors + i + 1)));
        const __m128i v1 = divideTruncating<2> (_mm_madd_epi16 (pairs, threeOne));
        const __m128i v2 = divideTruncating<1> (_mm_madd_epi16 (pairs, oneOne));
        const __m128i v3 = divideTruncating<2> (_mm_madd_epi16 (pairs, oneThree));

        // Back to 16 bits (the averages stay inside them), then a v1 v2 v3 per group.
        const __m128i v13 = _mm_packs_epi32 (v1, v3);
        const __m128i v22 = _mm_packs_epi32 (v2, v2);
        const __m128i left = _mm_unpacklo_epi16 (a, v13);
        const __m128i right = _mm_unpacklo_epi16 (v22, _mm_unpackhi_epi64 (v13, v13));
        __m128i first = _mm_unpacklo_epi32 (left, right);
        __m128i second = _mm_unpackhi_epi32 (left, right);

        // None of these four groups is the last, so the loads stay inside the 3m - 4 errors.
        if (errors != nullptr)
        {
            first = _mm_sub_epi16 (first, spreadErrors (errors + 3 * i));
            second = _mm_sub_epi16 (second, spreadErrors (errors + 3 * i + 6));
        }

        auto* out = reinterpret_cast<__m128i*> (output + 4 * i);
        _mm_storeu_si128 (out, first);
        _mm_storeu_si128 (out + 1, second);
    }
#endif

    for (; i < m - 2; ++i)
    {
        const int a = anchors[i];
        const int b = anchors[i + 1];
        auto* t = output + 4 * i;
        t[0] = (int16_t) a;
        t[1] = (int16_t) ((3 * a + b) / 4);
        t[2] = (int16_t) ((a + b) / 2);
        t[3] = (int16_t) ((a + 3 * b) / 4);

        if (errors != nullptr)
        {
            subtract (t[1], errors[3 * i]);
            subtract (t[2], errors[3 * i + 1]);
            subtract (t[3], errors[3 * i + 2]);
        }
    }

    const int a = anchors[m - 2];
    const int b = anchors[m - 1];
    auto* t = output + 4 * (m - 2);
    t[0] = (int16_t) a;
    t[3] = (int16_t) b;
    t[1] = (int16_t) ((b + 2 * a) / 3);
    t[2] = (int16_t) ((a + 2 * b) / 3);

    // The last group ends on its anchor, which carries no error.
    if (errors != nullptr)
    {
        subtract (t[1], errors[3 * (m - 2)]);
        subtract (t[2], errors[3 * (m - 2) + 1]);
    }
}

bool writeCycleHeader (juce::OutputStream& output, uint8_t header, uint16_t word)
{
    const uint8_t bytes[3] = { header, (uint8_t) (word & 0xFF), (uint8_t) (word >> 8) };
    return output.write (bytes, sizeof (bytes));
}

} // namespace mulc
