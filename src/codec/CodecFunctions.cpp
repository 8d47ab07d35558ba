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
    const __m128i notAnchors = _mm_setr_epi16 (0, -1, -1, -1, 0, -1, -1, -1);
    const __m128i shifted = _mm_slli_si128 (_mm_loadu_si128 (reinterpret_cast<const __m128i*> (e)), 2); // - e0 .. e6
    return _mm_and_si128 (_mm_shufflehi_epi16 (shifted, _MM_SHUFFLE (2, 1, 0, 0)), notAnchors);
}

/** The three samples between anchors a and b, lane by lane, as the integer maths gives them:
    (3a + b) / 4, (a + b) / 2 and (a + 3b) / 4, truncated toward zero. In 16 bits, although the
    sums need more: each is a chain of floor averages, (x & y) + ((x ^ y) >> 1), which stay
    inside the range, then a step toward zero where the sum was negative and did not divide. */
struct Between
{
    __m128i first, middle, last;

    Between (__m128i a, __m128i b) noexcept
    {
        const __m128i x = _mm_xor_si128 (a, b); // bit 0: a + b is odd
        const __m128i half = _mm_add_epi16 (_mm_and_si128 (a, b), _mm_srai_epi16 (x, 1));

        // (3a + b) / 2 = a + half, whose parity is that of a ^ half; with the parity of a + b it
        // says whether 3a + b divides by 4. A floor is negative exactly where its sum is.
        auto quarter = [&] (__m128i near) {
            const __m128i y = _mm_xor_si128 (near, half);
            const __m128i floor = _mm_add_epi16 (_mm_and_si128 (near, half), _mm_srai_epi16 (y, 1));
            return _mm_add_epi16 (floor, _mm_and_si128 (_mm_srli_epi16 (floor, 15), _mm_or_si128 (x, y)));
        };

        first = quarter (a);
        middle = _mm_add_epi16 (half, _mm_and_si128 (_mm_srli_epi16 (half, 15), x));
        last = quarter (b);
    }
};

/** Eight (or four) anchor pairs from p: the three samples between each pair side by side, then
    transposed into place, the errors (if any) taken off. None of these pairs is the last, so
    the anchor loads stay inside the m anchors and the error loads inside the 3m - 4 errors. */
template <bool withErrors, int n>
forcedinline void interpolateStep (const int16_t* anchors, int p, int16_t* output, const int16_t* errors) noexcept
{
    auto load = [] (const int16_t* x) {
        if constexpr (n == 8)
            return _mm_loadu_si128 (reinterpret_cast<const __m128i*> (x));
        else
            return _mm_loadl_epi64 (reinterpret_cast<const __m128i*> (x));
    };

    const __m128i a = load (anchors + p);
    const Between v (a, load (anchors + p + 1));
    auto put = [&] (int g, __m128i group) {
        if constexpr (withErrors)
            group = _mm_sub_epi16 (group, spreadErrors (errors + 3 * p + 6 * g));

        _mm_storeu_si128 (reinterpret_cast<__m128i*> (output + 4 * p + 8 * g), group);
    };

    const __m128i a1Low = _mm_unpacklo_epi16 (a, v.first), v23Low = _mm_unpacklo_epi16 (v.middle, v.last);
    put (0, _mm_unpacklo_epi32 (a1Low, v23Low));
    put (1, _mm_unpackhi_epi32 (a1Low, v23Low));

    if constexpr (n == 8)
    {
        const __m128i a1High = _mm_unpackhi_epi16 (a, v.first), v23High = _mm_unpackhi_epi16 (v.middle, v.last);
        put (2, _mm_unpacklo_epi32 (a1High, v23High));
        put (3, _mm_unpackhi_epi32 (a1High, v23High));
    }
}

/** Every one of pairs >= 4 pairs that is not the last. The step that would run past them is
    moved back to end on the last one, redoing a few pairs (the same values, from input that the
    output does not overlap). */
template <bool withErrors>
void interpolatePairs (const int16_t* anchors, int pairs, int16_t* output, const int16_t* errors) noexcept
{
    if (pairs < 8)
    {
        interpolateStep<withErrors, 4> (anchors, 0, output, errors);
        interpolateStep<withErrors, 4> (anchors, pairs - 4, output, errors);
        return;
    }

    int p = 0;

    for (; p + 8 <= pairs; p += 8)
        interpolateStep<withErrors, 8> (anchors, p, output, errors);

    if (p < pairs)
        interpolateStep<withErrors, 8> (anchors, pairs - 8, output, errors);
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
    // Cycles hold 2^k - 1 pairs before the last, and all but the last go side by side.
    const int pairs = m - 2;

    if (pairs >= 4)
    {
        if (errors != nullptr)
            interpolatePairs<true> (anchors, pairs, output, errors);
        else
            interpolatePairs<false> (anchors, pairs, output, nullptr);

        i = pairs;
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
