#pragma once

#include <juce_audio_basics/juce_audio_basics.h> // JUCE_USE_SSE_INTRINSICS

#include <cmath>
#include <cstdint>
#include <cstring>

#if JUCE_USE_SSE_INTRINSICS
#include <emmintrin.h>
#endif

// The wide (AVX2) forms of the voice's arithmetic are chosen at run time, so the plug-in still
// runs on processors without AVX2.
#if JUCE_USE_SSE_INTRINSICS && defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define VELMORA_WIDE_PATHS 1
#include <immintrin.h>
#else
#define VELMORA_WIDE_PATHS 0
#endif

namespace tovel
{

/** Whether the processor (and the system, which must save the wide registers) runs AVX2 code. */
inline bool processorRunsAvx2() noexcept
{
#if VELMORA_WIDE_PATHS
    __builtin_cpu_init(); // callers may ask among the static initialisers, perhaps before the library's own
    return __builtin_cpu_supports ("avx2") != 0;
#else
    return false;
#endif
}

#if VELMORA_WIDE_PATHS
/** positions[j] = start + j x step for the whole groups of eight of j = 0 .. count - 1; returns
    how many it wrote. Only for processors that run AVX2. */
__attribute__ ((target ("avx2"))) inline int fillPositionRunWide (float* positions, float start, float step, int count) noexcept
{
    const __m256 first = _mm256_set1_ps (start), stepVector = _mm256_set1_ps (step), eight = _mm256_set1_ps (8.0f);
    __m256 index = _mm256_setr_ps (0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f);
    int j = 0;

    for (; j + 8 <= count; j += 8)
    {
        _mm256_storeu_ps (positions + j, _mm256_add_ps (first, _mm256_mul_ps (index, stepVector)));
        index = _mm256_add_ps (index, eight);
    }

    return j;
}
#endif

/** sumPositions for blocks longer than 32 positions. */
inline float sumPositionsInRuns (float p, float delta, float* positions, int n, bool wide) noexcept
{
#if ! VELMORA_WIDE_PATHS
    juce::ignoreUnused (wide);
#endif

    int i = 0;

    // A positive normal delta is its 24-bit mantissa times a power of two: in units of a
    // binade's spacing it is that mantissa shifted, found with integer shifts instead of double
    // arithmetic at every run.
    uint32_t deltaBits;
    std::memcpy (&deltaBits, &delta, sizeof (deltaBits));
    const int deltaExponent = (int) ((deltaBits >> 23) & 0xff);
    const bool integerUnits = (deltaBits >> 31) == 0 && deltaExponent != 0 && deltaExponent != 0xff;
    const uint32_t deltaMantissa = (deltaBits & 0x7fffff) | 0x800000;

    // Below 32 x delta a binade holds fewer than 32 positions: single adds cost less there
    // than setting up a run (a block of a few dozen samples from a fractional start is then
    // one chain of adds).
    const float shortRuns = 32.0f * delta;

    // Eight adds per test: a few single adds past shortRuns are still the running sum.
    while (i + 8 <= n && p < shortRuns)
    {
        const float p1 = p + delta, p2 = p1 + delta, p3 = p2 + delta, p4 = p3 + delta;
        const float p5 = p4 + delta, p6 = p5 + delta, p7 = p6 + delta;
        positions[i] = p;
        positions[i + 1] = p1;
        positions[i + 2] = p2;
        positions[i + 3] = p3;
        positions[i + 4] = p4;
        positions[i + 5] = p5;
        positions[i + 6] = p6;
        positions[i + 7] = p7;
        p = p7 + delta;
        i += 8;
    }

    while (i < n && p < shortRuns)
    {
        positions[i++] = p;
        p += delta;
    }

    while (i < n)
    {
        uint32_t bits;
        std::memcpy (&bits, &p, sizeof (bits));
        const int exponent = (int) ((bits >> 23) & 0xff);
        int32_t steps = 0;
        float step = 0.0f;

        // Only positive normal positions well above the denormals run; delta in units of the
        // binade's spacing u = 2^(exponent - 150) is exact in double precision.
        if (exponent >= 24 && exponent != 0xff && (bits >> 31) == 0 && delta >= 0.0f)
        {
            int32_t whole = -1;
            bool halfWay = false, roundsUp = false;
            const int shift = exponent - deltaExponent;

            if (integerUnits && shift >= 1)
            {
                // delta / u = deltaMantissa / 2^shift: below one half from shift 25 on.
                if (shift <= 24)
                {
                    const uint32_t rest = deltaMantissa & ((1u << shift) - 1u), half = 1u << (shift - 1);
                    whole = (int32_t) (deltaMantissa >> shift);
                    halfWay = rest == half;
                    roundsUp = rest > half;
                }
                else
                {
                    whole = 0;
                }
            }
            else
            {
                const uint64_t scaleBits = (uint64_t) (1023 + 150 - exponent) << 52;
                double scale;
                std::memcpy (&scale, &scaleBits, sizeof (scale));
                const double inUnits = (double) delta * scale;

                if (inUnits < 16777216.0)
                {
                    whole = (int32_t) inUnits;
                    const double rest = inUnits - (double) whole;
                    halfWay = rest == 0.5;
                    roundsUp = rest > 0.5;
                }
            }

            if (whole >= 0)
            {
                // Half-way, every sum ties and rounds to the even mantissa. From an even
                // mantissa that is a constant step, the even one of whole and whole + 1; from an
                // odd one, the first add is made one at a time and leaves it even.
                const auto mantissa = (int32_t) ((bits & 0x7fffff) | 0x800000);

                if (! halfWay || (mantissa & 1) == 0)
                {
                    const int32_t k = halfWay ? whole + (whole & 1) : whole + (roundsUp ? 1 : 0);
                    constexpr int32_t top = (1 << 24) - 1;
                    const int remaining = n - i;

                    // A run that covers the rest of the positions needs no division: it only
                    // has to be known to be that long.
                    if (k == 0)
                        steps = n;
                    else if ((int64_t) remaining * k <= (int64_t) (top - mantissa))
                        steps = remaining;
                    else
                        steps = (top - mantissa) / k;

                    const uint32_t spacingBits = (uint32_t) (exponent - 23) << 23;
                    float spacing;
                    std::memcpy (&spacing, &spacingBits, sizeof (spacing));
                    step = (float) k * spacing;
                }
            }
        }

        if (steps == 0)
        {
            positions[i++] = p;
            p += delta;
            continue;
        }

        // Positions p + j x step for j = 0 .. steps all lie in the binade.
        const int count = steps < n - i ? steps + 1 : n - i;
        int j = 0;

#if VELMORA_WIDE_PATHS
        if (wide)
            j = fillPositionRunWide (positions + i, p, step, count);
#endif

#if JUCE_USE_SSE_INTRINSICS
        const __m128 start = _mm_set1_ps (p), stepVector = _mm_set1_ps (step), four = _mm_set1_ps (4.0f);
        __m128 index = _mm_add_ps (_mm_set_ps (3.0f, 2.0f, 1.0f, 0.0f), _mm_set1_ps ((float) j));

        for (; j < count; j += 4)
        {
            _mm_storeu_ps (positions + i + j, _mm_add_ps (start, _mm_mul_ps (index, stepVector)));
            index = _mm_add_ps (index, four);
        }
#else
        for (; j < count; ++j)
            positions[i + j] = p + (float) j * step;
#endif

        i += count;

        if (count <= steps)
            p += (float) count * step; // still inside the binade: exact
        else
            p = (p + (float) steps * step) + delta; // the add that leaves the binade
    }

    return p;
}

/** The read positions of a voice at a constant ratio, as a running sum in single precision:
    positions[0] = p, positions[i + 1] = positions[i] + delta, rounded after every add. Returns
    the position after the last one written.

    Bit-identical to the running sum but without its chain of dependent adds: while a position
    stays inside one binade [2^e, 2^(e+1)), every add rounds delta to the same multiple of that
    binade's spacing u, so a run of positions is p + i x step, each term exact (where delta sits
    exactly half-way between two multiples of u, from the first position with an even mantissa).
    Runs end where the next sum could leave the binade; that one add is made as the running sum
    makes it. The first positions, while runs would be short, are added one at a time.

    positions needs room for n + 3 values: a run may write up to three past its end. wide: the
    processor runs AVX2, and runs are written eight at a time. */
inline float sumPositions (float p, float delta, float* positions, int n, bool wide = false) noexcept
{
    // A block this short never gets to where runs pay (from a fractional start, 32 x delta): its
    // positions are the running sum itself, added here without a call or the set-up of runs, eight
    // adds per loop test.
    if (n > 32)
        return sumPositionsInRuns (p, delta, positions, n, wide);

#pragma GCC unroll 8
    for (int i = 0; i < n; ++i)
    {
        positions[i] = p;
        p += delta;
    }

    return p;
}

} // namespace tovel
