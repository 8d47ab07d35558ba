#include "StreamingSamplerVoice.h"

#include "SamplePositions.h"
#include "tools/Prefetch.h"

#include <cmath>
#include <cstring>
#include <type_traits>

#if JUCE_USE_SSE_INTRINSICS
#include <emmintrin.h>
#endif

namespace tovel
{

namespace
{
constexpr float int16ToFloat = 1.0f / 32767.0f;
constexpr int scratchSize = 1024; // floats per channel on the stack for normalised 16-bit data

constexpr int interpolationChunk = 128; // output samples per pass of the 16-bit interpolation

/** Samples k and k + 1 in one load: k in the low half, k + 1 in the high half. */
inline int32_t loadPair (const int16_t* data, int k) noexcept
{
    uint32_t pair;
    std::memcpy (&pair, data + k, sizeof (pair));
    return (int32_t) juce::ByteOrder::swapIfBigEndian (pair);
}

/** Asks for the cache lines of samples first .. last of both channels at once: the streaming
    buffers were written by the loading thread long before and are no longer in the core's caches. */
inline void prefetchBlock (const int16_t* l, const int16_t* r, int first, int last) noexcept
{
    constexpr int samplesPerLine = 64 / (int) sizeof (int16_t);

    for (int k = juce::jmax (0, first); k <= last; k += samplesPerLine)
    {
        prefetchLine (l + k);

        if (r != l)
            prefetchLine (r + k);
    }
}

/** Whether rising positions all lie inside the source, so that no index needs holding: they
    lie between the first and the last. */
inline bool risingInsideSource (const float* positions, int n, int lastK) noexcept
{
    return n > 0 && positions[0] >= 0.0f && positions[n - 1] < (float) lastK;
}

/** Source index k = (int) p held to 0 .. lastK (a position that is no number reads sample 0) and
    fraction p - k of every position, as the sample-by-sample form finds them. Rising positions
    (a constant, non-negative ratio) never fall between one and the next. */
void splitPositions (const float* positions, int lastK, int32_t* indices, float* fractions, int n, bool rising) noexcept
{
    int i = 0;

#if JUCE_USE_SSE_INTRINSICS
    if (rising && risingInsideSource (positions, n, lastK))
    {
        for (; i + 4 <= n; i += 4)
        {
            const __m128 p = _mm_loadu_ps (positions + i);
            const __m128i k = _mm_cvttps_epi32 (p);
            _mm_storeu_si128 (reinterpret_cast<__m128i*> (indices + i), k);
            _mm_storeu_ps (fractions + i, _mm_sub_ps (p, _mm_cvtepi32_ps (k)));
        }
    }

    const __m128i zero = _mm_setzero_si128(), last = _mm_set1_epi32 (lastK);

    for (; i + 4 <= n; i += 4)
    {
        const __m128 p = _mm_loadu_ps (positions + i);
        __m128i k = _mm_cvttps_epi32 (p); // out of range or no number: INT_MIN, held to 0 below
        k = _mm_andnot_si128 (_mm_cmplt_epi32 (k, zero), k);
        const __m128i above = _mm_cmpgt_epi32 (k, last);
        k = _mm_or_si128 (_mm_and_si128 (above, last), _mm_andnot_si128 (above, k));
        _mm_storeu_si128 (reinterpret_cast<__m128i*> (indices + i), k);
        _mm_storeu_ps (fractions + i, _mm_sub_ps (p, _mm_cvtepi32_ps (k)));
    }
#endif

    for (; i < n; ++i)
    {
        const int k = juce::jlimit (0, lastK, (int) positions[i]);
        indices[i] = k;
        fractions[i] = positions[i] - (float) k;
    }
}

const bool runsAvx2 = processorRunsAvx2(); // asked once, at load

#if VELMORA_WIDE_PATHS

/** Eight outputs of one channel for interpolateCompactRuns: the pairs of the run of four at run0
    (the samples from the first index) and of the run at run4, shuffled into place by control. */
template <bool adding, bool withGains>
__attribute__ ((target ("avx2"), always_inline)) inline void interpolateGroup (const int16_t* run0, const int16_t* run4, float* out,
                                                                               __m256i control, __m256 u, __m256 t,
                                                                               __m256 g, __m256 c) noexcept
{
    const __m128i low = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (run0));
    const __m128i high = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (run4));
    const __m256i pair = _mm256_shuffle_epi8 (_mm256_inserti128_si256 (_mm256_castsi128_si256 (low), high, 1), control);
    const __m256 a = _mm256_cvtepi32_ps (_mm256_srai_epi32 (_mm256_slli_epi32 (pair, 16), 16));
    const __m256 b = _mm256_cvtepi32_ps (_mm256_srai_epi32 (pair, 16));
    __m256 v = _mm256_mul_ps (_mm256_add_ps (_mm256_mul_ps (u, a), _mm256_mul_ps (t, b)), _mm256_set1_ps (int16ToFloat));

    if constexpr (adding)
    {
        if constexpr (withGains)
            v = _mm256_mul_ps (v, g);

        _mm256_storeu_ps (out, _mm256_add_ps (_mm256_loadu_ps (out), _mm256_mul_ps (v, c)));
    }
    else
    {
        juce::ignoreUnused (g, c);
        _mm256_storeu_ps (out, v);
    }
}

/** The first groups of eight of interpolateChannels, straight from the positions, for positions
    inside the source (no index held) whose indices rise by at most 6 over any four outputs: each
    group's indices and fractions are split as splitPositions splits them, and each run of four
    reads its pairs out of one 16-byte load at its first index, shuffled into place, instead of
    four loads put together lane by lane. Same arithmetic in the same order, so the same bits.
    Stops at the first group whose loads would reach past sample lastLoad + 7 and returns how many
    outputs it wrote. */
template <int numChannels, bool adding, bool withGains>
__attribute__ ((target ("avx2"))) int interpolateCompactRuns (const int16_t* const* sources, const float* positions, const float* gains,
                                                              const float* constants, float* const* outs, int n,
                                                              int lastLoad) noexcept
{
    const __m256 one = _mm256_set1_ps (1.0f);
    const __m256 c0 = _mm256_set1_ps (adding ? constants[0] : 1.0f), c1 = _mm256_set1_ps (adding ? constants[numChannels - 1] : 1.0f);
    // Each lane's byte offset (twice its index's distance from the run's first) spread to the
    // four bytes of its pair, then the bytes of the pair counted from there.
    const __m256i spread = _mm256_setr_epi8 (0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12,
                                             0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12);
    const __m256i pairBytes = _mm256_set1_epi32 (0x03020100);
    const int16_t* const s0 = sources[0];
    const int16_t* const s1 = sources[numChannels - 1];
    float* const out0 = outs[0];
    float* const out1 = outs[numChannels - 1];
    int i = 0;

    for (; i + 8 <= n; i += 8)
    {
        const auto k0 = (int) positions[i], k4 = (int) positions[i + 4];

        if ((unsigned) k0 > (unsigned) lastLoad || (unsigned) k4 > (unsigned) lastLoad)
            break;

        const __m256 p = _mm256_loadu_ps (positions + i);
        const __m256i k = _mm256_cvttps_epi32 (p);
        const __m256i offsets = _mm256_slli_epi32 (_mm256_sub_epi32 (k, _mm256_shuffle_epi32 (k, 0)), 1);
        const __m256i control = _mm256_add_epi8 (_mm256_shuffle_epi8 (offsets, spread), pairBytes);

        const __m256 t = _mm256_sub_ps (p, _mm256_cvtepi32_ps (k)), u = _mm256_sub_ps (one, t);
        __m256 g = one;

        if constexpr (withGains)
            g = _mm256_loadu_ps (gains + i);

        interpolateGroup<adding, withGains> (s0 + k0, s0 + k4, out0 + i, control, u, t, g, c0);

        if constexpr (numChannels == 2)
            interpolateGroup<adding, withGains> (s1 + k0, s1 + k4, out1 + i, control, u, t, g, c1);
    }

    return i;
}

/** A stereo block added at a constant ratio delta (0 .. 1.6) from position >= 0, for sources
    interpolateCompactRuns can read: the positions of the running sum are made in registers, eight
    at a time, instead of being stored and loaded again. Lane j of a group adds delta in the steps
    1 .. j and 0.0 (exact) in the others, so it holds the running sum's bits. Stops at the first
    group whose loads would reach past sample lastLoad + 7; returns how many outputs it added and
    leaves position at the running sum's next value. */
template <bool withGains>
__attribute__ ((target ("avx2"))) int addCompactBlock (const int16_t* l, const int16_t* r, float& position, float delta,
                                                       const float* gains, float leftGain, float rightGain, float* outL,
                                                       float* outR, int n, int lastLoad) noexcept
{
    alignas (32) static constexpr int32_t laneMasks[16] = { 0, 0, 0, 0, 0, 0, 0, 0, -1, -1, -1, -1, -1, -1, -1, -1 };
    const __m256 d = _mm256_set1_ps (delta);
    const auto* masks = reinterpret_cast<const float*> (laneMasks);
    const __m256 d1 = _mm256_and_ps (d, _mm256_loadu_ps (masks + 7)), d2 = _mm256_and_ps (d, _mm256_loadu_ps (masks + 6));
    const __m256 d3 = _mm256_and_ps (d, _mm256_loadu_ps (masks + 5)), d4 = _mm256_and_ps (d, _mm256_loadu_ps (masks + 4));
    const __m256 d5 = _mm256_and_ps (d, _mm256_loadu_ps (masks + 3)), d6 = _mm256_and_ps (d, _mm256_loadu_ps (masks + 2));
    const __m256 d7 = _mm256_and_ps (d, _mm256_loadu_ps (masks + 1));
    const __m256i last = _mm256_set1_epi32 (7);
    const __m256 one = _mm256_set1_ps (1.0f), cl = _mm256_set1_ps (leftGain), cr = _mm256_set1_ps (rightGain);
    const __m256i spread = _mm256_setr_epi8 (0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12,
                                             0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12);
    const __m256i pairBytes = _mm256_set1_epi32 (0x03020100);
    __m256 p = _mm256_set1_ps (position);
    int i = 0;

    for (; i + 8 <= n; i += 8)
    {
        const __m256 q = _mm256_add_ps (
            _mm256_add_ps (_mm256_add_ps (_mm256_add_ps (_mm256_add_ps (_mm256_add_ps (_mm256_add_ps (p, d1), d2), d3), d4), d5), d6),
            d7);
        const __m256i k = _mm256_cvttps_epi32 (q);
        const auto k4 = (unsigned) _mm256_extract_epi32 (k, 4);

        // Rising from a position >= 0: k0 <= k4, and both lie in 0 .. lastLoad when k4 does.
        if (k4 > (unsigned) lastLoad)
            break;

        const auto k0 = (unsigned) _mm_cvtsi128_si32 (_mm256_castsi256_si128 (k));
        const __m256i offsets = _mm256_slli_epi32 (_mm256_sub_epi32 (k, _mm256_shuffle_epi32 (k, 0)), 1);
        const __m256i control = _mm256_add_epi8 (_mm256_shuffle_epi8 (offsets, spread), pairBytes);
        const __m256 t = _mm256_sub_ps (q, _mm256_cvtepi32_ps (k)), u = _mm256_sub_ps (one, t);
        __m256 g = one;

        if constexpr (withGains)
            g = _mm256_loadu_ps (gains + i);

        interpolateGroup<true, withGains> (l + k0, l + k4, outL + i, control, u, t, g, cl);
        interpolateGroup<true, withGains> (r + k0, r + k4, outR + i, control, u, t, g, cr);
        p = _mm256_add_ps (_mm256_permutevar8x32_ps (q, last), d);
    }

    position = _mm256_cvtss_f32 (p);
    return i;
}
#endif

/** Linear interpolation of one or both channels at the same indices and fractions, in one pass
    that reads each index, fraction and gain once: out[c][i] = ((1 - t) x a + t x b) / 32767 for
    the pair (a, b) of sources[c] at indices[i], in the order of operations of the sample-by-sample
    form so both give the same bits. Adding, the value is multiplied by gains[i] (when there are
    gains), then by constants[c], and added to out[c][i]. Outputs before first are left alone. */
template <int numChannels, bool adding>
void interpolateChannels (const int16_t* const* sources, const int32_t* indices, const float* fractions, const float* gains,
                          const float* constants, float* const* outs, int first, int n) noexcept
{
    int i = first;

#if JUCE_USE_SSE_INTRINSICS
    const __m128 one = _mm_set1_ps (1.0f), scale = _mm_set1_ps (int16ToFloat);
    const int16_t* const s0 = sources[0];
    const int16_t* const s1 = sources[numChannels - 1];
    float* const out0 = outs[0];
    float* const out1 = outs[numChannels - 1];
    const __m128 c0 = _mm_set1_ps (adding ? constants[0] : 1.0f), c1 = _mm_set1_ps (adding ? constants[numChannels - 1] : 1.0f);

    // Gains or none is decided once, not in every group of four.
    auto run = [&] (auto withGains) {
        for (; i + 4 <= n; i += 4)
        {
            const int k0 = indices[i], k1 = indices[i + 1], k2 = indices[i + 2], k3 = indices[i + 3];
            const __m128 t = _mm_loadu_ps (fractions + i), u = _mm_sub_ps (one, t);
            __m128 g = one;

            if constexpr (decltype (withGains)::value)
                g = _mm_loadu_ps (gains + i);

            auto channel = [&] (const int16_t* s, float* out, __m128 c) {
                const __m128i pair = _mm_set_epi32 (loadPair (s, k3), loadPair (s, k2), loadPair (s, k1), loadPair (s, k0));
                const __m128 a = _mm_cvtepi32_ps (_mm_srai_epi32 (_mm_slli_epi32 (pair, 16), 16));
                const __m128 b = _mm_cvtepi32_ps (_mm_srai_epi32 (pair, 16));
                __m128 v = _mm_mul_ps (_mm_add_ps (_mm_mul_ps (u, a), _mm_mul_ps (t, b)), scale);

                if constexpr (adding)
                {
                    if constexpr (decltype (withGains)::value)
                        v = _mm_mul_ps (v, g);

                    _mm_storeu_ps (out + i, _mm_add_ps (_mm_loadu_ps (out + i), _mm_mul_ps (v, c)));
                }
                else
                {
                    juce::ignoreUnused (c, g);
                    _mm_storeu_ps (out + i, v);
                }
            };

            channel (s0, out0, c0);

            if constexpr (numChannels == 2)
                channel (s1, out1, c1);
        }
    };

    if (adding && gains != nullptr)
        run (std::true_type {});
    else
        run (std::false_type {});
#endif

    for (; i < n; ++i)
    {
        const float t = fractions[i];

        for (int ch = 0; ch < numChannels; ++ch)
        {
            const int32_t pair = loadPair (sources[ch], indices[i]);
            const auto a = (float) (int16_t) (pair & 0xffff);
            const auto b = (float) (pair >> 16);
            float v = ((1.0f - t) * a + t * b) * int16ToFloat;

            if constexpr (adding)
            {
                if (gains != nullptr)
                    v *= gains[i];

                outs[ch][i] += v * constants[ch];
            }
            else
            {
                outs[ch][i] = v;
            }
        }
    }
}

/** One chunk of 16-bit interpolation from its positions (at most interpolationChunk of them). At
    a compact ratio (lastLoad >= 0, see interpolate) with every position inside the source, the
    wide form takes what it can; the rest is split into indices and fractions and interpolated
    four at a time. */
template <int numChannels, bool adding>
void interpolateChunk (const int16_t* const* sources, const float* positions, int lastK, int lastLoad, bool rising,
                       const float* gains, const float* constants, float* const* outs, int n) noexcept
{
    int done = 0;

#if VELMORA_WIDE_PATHS
    if (lastLoad >= 0 && runsAvx2 && risingInsideSource (positions, n, lastK))
    {
        if (adding && gains != nullptr)
            done = interpolateCompactRuns<numChannels, adding, true> (sources, positions, gains, constants, outs, n, lastLoad);
        else
            done = interpolateCompactRuns<numChannels, adding, false> (sources, positions, gains, constants, outs, n, lastLoad);
    }
#else
    juce::ignoreUnused (lastLoad);
#endif

    if (done == n)
        return;

    float fractions[interpolationChunk];
    int32_t indices[interpolationChunk];
    splitPositions (positions + done, lastK, indices + done, fractions + done, n - done, rising);
    interpolateChannels<numChannels, adding> (sources, indices, fractions, gains, constants, outs, done, n);
}

/** out[i] += source[i] x gains[i] x constant (x constant alone without gains). */
void addWithGains (const float* source, const float* gains, float constant, float* out, int n) noexcept
{
    int i = 0;

#if JUCE_USE_SSE_INTRINSICS
    const __m128 c = _mm_set1_ps (constant);

    for (; i + 4 <= n; i += 4)
    {
        __m128 v = _mm_loadu_ps (source + i);

        if (gains != nullptr)
            v = _mm_mul_ps (v, _mm_loadu_ps (gains + i));

        _mm_storeu_ps (out + i, _mm_add_ps (_mm_loadu_ps (out + i), _mm_mul_ps (v, c)));
    }
#endif

    for (; i < n; ++i)
        out[i] += (gains != nullptr ? source[i] * gains[i] : source[i]) * constant;
}

// Copies n samples and only the ranges that overlap them, so the scratch buffer's range list never
// has to grow on the audio thread (HybridSampleBuffer::copy reserves room for whole lists).
void copyRegion (HybridSampleBuffer& destination, int a, const HybridSampleBuffer& source, int b, int n) noexcept
{
    n = juce::jmin (n, destination.getNumSamples() - a, source.getNumSamples() - b);

    if (n <= 0 || a < 0 || b < 0)
        return;

    if (destination.isFloatingPoint())
    {
        HybridSampleBuffer::copy (destination, source, a, b, n);
        return;
    }

    const bool sourceHasRight = source.getNumChannels() > 1 && ! source.isMonoSource();
    mulc::copyInt16 (destination.getChannelBuffer (0), a, source.getChannelBuffer (0), b, n);
    mulc::copyInt16 (destination.getChannelBuffer (1), a, source.getChannelBuffer (sourceHasRight ? 1 : 0), b, n);

    for (int i = 0; i < source.getNumNormalisationRanges(); ++i)
    {
        const auto& r = source.getNormalisationRange (i);

        if (r.end <= b || r.start >= b + n || (r.leftAmount == 0 && r.rightAmount == 0))
            continue;

        if (destination.getNumNormalisationRanges() >= destination.getNormalisationRangeCapacity())
            break; // cannot happen with a scratch buffer sized by prepareTemporaryVoiceBuffer

        HybridSampleBuffer::NormalisationRange shifted { r.leftAmount, r.rightAmount, juce::jmax (r.start, b) - b + a,
                                                         juce::jmin (r.end, b + n) - b + a };
        destination.addNormalisationRange (shifted, true);
    }
}
} // namespace

StreamingSamplerVoice::StreamingSamplerVoice (SampleThreadPool* pool) : loader (pool) {}

StreamingSamplerVoice::~StreamingSamplerVoice() = default;

void StreamingSamplerVoice::prepareTemporaryVoiceBuffer (HybridSampleBuffer& buffer, bool isFloat, int maxBlockSize)
{
    // A crossing block needs at most 16 blocks + 4 samples; twice that leaves the range list room
    // for the ranges of both sources.
    const int size = 2 * SampleLoader::blocksPerBuffer * juce::jmax (1, maxBlockSize) + 8;
    buffer = HybridSampleBuffer (isFloat, 2, size);

    if (! isFloat)
        buffer.allocateNormalisationTables (0);
}

void StreamingSamplerVoice::prepareToPlay (double sampleRate, int blockSize)
{
    loader.setMinimumBufferSize (SampleLoader::blocksPerBuffer * blockSize);
    loader.refreshBufferSizes();
    setCurrentPlaybackSampleRate (sampleRate);
}

void StreamingSamplerVoice::resetVoice()
{
    nextBlockLeft = nextBlockRight = nullptr;
    readSource = nullptr;
    voiceUptime = 0.0;
    uptimeDelta = 0.0;
    playing = false;
    loader.reset();
    clearCurrentNote();
}

void StreamingSamplerVoice::startNote (int, float, juce::SynthesiserSound* s, int)
{
    auto* sound = dynamic_cast<StreamingSamplerSound*> (s);

    // Filling a buffer of the other kind would copy nothing: such a start plays nothing.
    const bool kindMatches = sound != nullptr && sound->usesInt16Buffers() != loader.isUsingFloatBuffers();

    if (sound == nullptr || sound->isMissing() || sound->getSampleLength() <= 0 || ! kindMatches)
    {
        jassert (sound == nullptr || kindMatches); // the owner sets the loaders' buffer kind to its sounds'
        nextBlockLeft = nextBlockRight = nullptr;
        readSource = nullptr;
        voiceUptime = 0.0;
        uptimeDelta = 0.0;
        playing = false;
        loader.reset();
        clearCurrentNote();
        return;
    }

    if (sound->isUsingMemoryMapping())
        sound->getFileAccess().touchFirstPage();

    loader.startNote (sound, sampleStartOffset);

    if (sound->isUsingMemoryMapping())
        sound->getFileAccess().touchFirstPage();

    voiceUptime = (double) sampleStartOffset;
    const double rate = getSampleRate() > 0.0 ? getSampleRate() : sound->getSampleRate();
    uptimeDelta = juce::jmin (maximumPitchRatio, sound->getSampleRate() / rate * uptimeDelta);
    playing = true;
    findNextBlock();
}

void StreamingSamplerVoice::stopNote (float, bool)
{
    nextBlockLeft = nextBlockRight = nullptr;
    readSource = nullptr;
    clearCurrentNote();
    loader.reset();
}

const HybridSampleBuffer* StreamingSamplerVoice::assembleCrossingBlock (const HybridSampleBuffer& read, int index, double need)
{
    auto* temp = tempVoiceBuffer;

    if (temp == nullptr || temp->isFloatingPoint() != read.isFloatingPoint() || temp->getNumChannels() < 2)
        return nullptr;

    const auto* write = loader.getWriteBuffer();
    const int start = juce::jmax (0, index);

    temp->setMonoSource (read.isMonoSource());
    temp->clearNormalisationRanges (0, 0);

    if (! temp->isFloatingPoint())
    {
        constexpr int blockSize = 4096;
        auto& leftMap = temp->getChannelBuffer (0).getMap();
        leftMap.setOffset (((start % blockSize) + read.getChannelBuffer (0).getMap().getOffset()) % blockSize);

        if (! read.isMonoSource())
            temp->getChannelBuffer (1).getMap().setOffset (read.getChannelBuffer (1).getMap().getOffset() % blockSize);
    }

    const int remaining = read.getNumSamples() - start;

    if (remaining > 0)
        copyRegion (*temp, 0, read, start, remaining);

    if (remaining < 0)
    {
        temp->clear();
        return temp;
    }

    // The rest comes from the head of the write buffer, also when the read buffer's rest is as
    // long as a whole buffer (a block at ratio 16 that starts at the beginning of the read buffer).
    const int m = juce::jmin (write->getNumSamples(), (int) std::ceil (need - remaining) + 1);

    if (m <= 0)
        return temp;

    // A fill that has not finished (waiting or running) has nothing to give yet: silence there.
    if (loader.isReadingFromDisk() || loader.isQueued() || loader.isEntireSampleLoaded())
    {
        temp->clear (remaining, m);
        numSilentCrossings += loader.isEntireSampleLoaded() ? 0 : 1;
    }
    else
        copyRegion (*temp, remaining, *write, 0, m);

    return temp;
}

void StreamingSamplerVoice::interpolate (const HybridSampleBuffer& source, int index, float p, float* left, float* right,
                                         int startSample, int numSamples, const AddTarget* add) const noexcept
{
    // The paths that write sample by sample fill left and right first and add them afterwards.
    auto addWritten = [&] {
        if (add == nullptr)
            return;

        const float* g = add->gains.values != nullptr ? add->gains.values + startSample : nullptr;
        addWithGains (left, g, add->gains.left, add->left, numSamples);

        if (add->right != nullptr)
            addWithGains (right != nullptr ? right : left, g, add->gains.right, add->right, numSamples);
    };

    // The last pair k, k + 1 that the source holds; pitch data that runs ahead of blockAdvance
    // cannot read past it.
    const int available = source.getNumSamples() - index;
    const int lastK = available - 2;

    if (lastK < 0)
    {
        if (add != nullptr)
            return; // silence adds nothing

        juce::FloatVectorOperations::clear (left, numSamples);

        if (right != nullptr)
            juce::FloatVectorOperations::clear (right, numSamples);

        return;
    }

    const float constantDelta = (float) uptimeDelta;
    auto delta = [&] (int i) { return pitchData != nullptr ? pitchData[startSample + i] : constantDelta; };

    if (source.isFloatingPoint())
    {
        const auto* l = static_cast<const float*> (source.getReadPointer (0, index));
        const auto* r = static_cast<const float*> (source.getReadPointer (1, index));

        for (int i = 0; i < numSamples; ++i)
        {
            const int k = juce::jmin ((int) p, lastK);
            const float t = p - (float) k;
            left[i] = (1.0f - t) * l[k] + t * l[k + 1];

            if (right != nullptr)
                right[i] = (1.0f - t) * r[k] + t * r[k + 1];

            p += delta (i);
        }

        addWritten();
        return;
    }

    if (source.getNumNormalisationRanges() == 0)
    {
        const auto* l = static_cast<const int16_t*> (source.getReadPointer (0, index));
        const auto* r = static_cast<const int16_t*> (source.getReadPointer (1, index));

        if (r == nullptr)
            r = l;

        // No prefetch here: the loads follow too closely for one to help. The voice's samples are
        // asked for a voice ahead (prefetchNextBlock); a buffer assembled for a crossing block was
        // just written.

        // In chunks: the positions of the running sum in single precision (at a constant ratio
        // computed in runs, with the same bits), so the output does not move by a bit; then each
        // output sample's source index and fraction, and the arithmetic over whole arrays, each
        // pair of source samples read in one load.
        float positions[interpolationChunk + 3];
        const int16_t* sources[2] = { l, r };
        const bool rising = pitchData == nullptr && constantDelta >= 0.0f;

        // At a constant ratio up to 1.6, four outputs span at most 3 x 1.6 positions, so their
        // indices rise by at most 5: each run of four finds its pairs in eight samples from its
        // first index, and such a load must end inside the source.
        const int lastLoad = rising && constantDelta <= 1.6f ? available - 8 : -1;

        for (int start = 0; start < numSamples; start += interpolationChunk)
        {
            const int n = juce::jmin (interpolationChunk, numSamples - start);

            if (pitchData == nullptr)
            {
                p = sumPositions (p, constantDelta, positions, n, runsAvx2);
            }
            else
            {
                const float* d = pitchData + startSample + start;

                for (int i = 0; i < n; ++i)
                {
                    positions[i] = p;
                    p += d[i];
                }
            }

            if (add != nullptr)
            {
                const float* g = add->gains.values != nullptr ? add->gains.values + startSample + start : nullptr;
                const float constants[2] = { add->gains.left, add->gains.right };
                float* outs[2] = { add->left + start, add->right != nullptr ? add->right + start : nullptr };

                if (add->right != nullptr)
                    interpolateChunk<2, true> (sources, positions, lastK, lastLoad, rising, g, constants, outs, n);
                else
                    interpolateChunk<1, true> (sources, positions, lastK, lastLoad, rising, g, constants, outs, n);

                continue;
            }

            float* outs[2] = { left + start, right != nullptr ? right + start : nullptr };

            if (right != nullptr)
                interpolateChunk<2, false> (sources, positions, lastK, lastLoad, rising, nullptr, nullptr, outs, n);
            else
                interpolateChunk<1, false> (sources, positions, lastK, lastLoad, rising, nullptr, nullptr, outs, n);
        }

        return;
    }

    // Normalised 16-bit data: convert windows of it to float on the stack, ranges applied.
    const bool stereo = source.getNumChannels() == 2 && ! source.isMonoSource();
    float scratchL[scratchSize], scratchR[scratchSize];
    float* scratch[2] = { scratchL, scratchR };
    int windowStart = 0, windowEnd = 0;

    for (int i = 0; i < numSamples; ++i)
    {
        const int k = juce::jmin ((int) p, lastK);

        if (k < windowStart || k + 1 >= windowEnd)
        {
            windowStart = k;
            windowEnd = k + juce::jmin (scratchSize, available - k);
            source.convertToFloatWithNormalisation (scratch, stereo ? 2 : 1, index + windowStart, windowEnd - windowStart);
        }

        const float t = p - (float) k;
        const int w = k - windowStart;
        left[i] = (1.0f - t) * scratchL[w] + t * scratchL[w + 1];

        if (right != nullptr)
            right[i] = stereo ? (1.0f - t) * scratchR[w] + t * scratchR[w + 1] : left[i];

        p += delta (i);
    }

    addWritten();
}

void StreamingSamplerVoice::prefetchNextBlock() const noexcept
{
    if (nextBlockLeft != nullptr)
        prefetchBlock (nextBlockLeft, nextBlockRight, 0, nextBlockLast);
}

void StreamingSamplerVoice::findNextBlock() noexcept
{
    nextBlockLeft = nextBlockRight = nullptr;
    readSource = nullptr;

    if (! playing || loader.getLoadedSound() == nullptr)
        return;

    const auto& read = *loader.getReadBuffer();
    readSource = &read;
    readLeft = readRight = nullptr;

    // The pointers getReadPointer gives at index 0, for buffers whose channels are as long as the
    // buffer: offset by an index inside the buffer, they are what it gives there.
    if (! read.isFloatingPoint() && read.getNumChannels() >= 2 && read.getChannelBuffer (0).size() == read.getNumSamples())
    {
        const auto* l = static_cast<const int16_t*> (read.getReadPointer (0));
        const auto* r = static_cast<const int16_t*> (read.getReadPointer (1));

        if (l != nullptr && (r == l || (r != nullptr && read.getChannelBuffer (1).size() == read.getNumSamples())))
        {
            readLeft = l;
            readRight = r;
        }
    }

    findNextBlock (read, (int) loader.getPositionInBuffer());
}

forcedinline void StreamingSamplerVoice::findNextBlock (const HybridSampleBuffer& read, int index) noexcept
{
    // Found while the loader's state is in the cache, so the prefetch before the next block
    // reads only these three members.
    nextBlockLeft = nextBlockRight = nullptr;

    if (&read != readSource || readLeft == nullptr)
        return;

    const int last = juce::jmin (read.getNumSamples() - 1 - index, (int) blockAdvance + 2);

    if (index < 0 || last < 0)
        return;

    nextBlockLeft = readLeft + index;
    nextBlockRight = readRight + index;
    nextBlockLast = last;
}

forcedinline bool StreamingSamplerVoice::swapsAt (double uptime, double lastSwap, const HybridSampleBuffer& read) const noexcept
{
    return uptime - lastSwap >= read.getNumSamples() && ! loader.isEntireSampleLoaded();
}

forcedinline const HybridSampleBuffer* StreamingSamplerVoice::findBlockSource (const HybridSampleBuffer& read, int& index, float& start)
{
    // What fmod gives, exactly (the integer part comes off without rounding), without a library
    // call per voice and block.
    const double frac = std::abs (voiceUptime) < 4.0e15 ? voiceUptime - (double) (int64_t) voiceUptime : std::fmod (voiceUptime, 1.0);
    const double need = blockAdvance + frac;
    const double positionInBuffer = loader.getPositionInBuffer();
    start = (float) frac;
    index = (int) positionInBuffer;

    if (read.getNumSamples() > (int) (need + positionInBuffer) + 1)
        return &read;

    const auto* crossing = assembleCrossingBlock (read, index, need);
    index = 0;
    return crossing;
}

bool StreamingSamplerVoice::addNextBlock (juce::AudioBuffer<float>& output, juce::AudioBuffer<float>& scratch, int startSample,
                                          int numSamples, const Gains& gains)
{
    auto* sound = loader.getLoadedSound();

    if (sound == nullptr)
    {
        resetVoice(); // nothing to add
        return true;
    }

    // The test renderNextBlock makes after the block, on the same values: a late fill found there
    // would have to take back samples already added.
    const double end = voiceUptime + blockAdvance;
    const double lastSwap = loader.getLastSwapPosition();
    const auto* source = loader.getReadBuffer();

    if (swapsAt (end, lastSwap, *source))
        return false;

    AddTarget target;
    target.left = output.getWritePointer (0, startSample);
    target.right = output.getNumChannels() > 1 ? output.getWritePointer (1, startSample) : nullptr;
    target.gains = gains;

    int index = 0;
    float start = 0.0f;

    // Without a source there is nothing to add; the block's advance and the end test still hold.
    if (const auto* read = findBlockSource (*source, index, start))
    {
        int done = 0;

#if VELMORA_WIDE_PATHS
        // What interpolate's compact path takes, straight from the read buffer: 16-bit samples
        // without ranges, a constant ratio of at most 1.6 from a position >= 0, loads that end
        // inside the buffer.
        const float delta = (float) uptimeDelta;
        const int lastLoad = read->getNumSamples() - index - 8;

        if (read == readSource && readLeft != nullptr && read->getNumNormalisationRanges() == 0 && pitchData == nullptr && target.right != nullptr && runsAvx2 && delta >= 0.0f && delta <= 1.6f && start >= 0.0f && index >= 0 && lastLoad >= 0)
        {
            if (gains.values != nullptr)
                done = addCompactBlock<true> (readLeft + index, readRight + index, start, delta, gains.values + startSample, gains.left,
                                              gains.right, target.left, target.right, numSamples, lastLoad);
            else
                done = addCompactBlock<false> (readLeft + index, readRight + index, start, delta, nullptr, gains.left, gains.right,
                                               target.left, target.right, numSamples, lastLoad);
        }
#endif

        if (done < numSamples)
            addRest (*read, index, start, scratch, target, startSample, numSamples, done);
    }

    // The swap test after the block is the one above: it found no swap.
    voiceUptime = end;
    loader.setPositionInBuffer (end - lastSwap);

    if (! sound->loops() && (int) end >= sound->getSampleLength())
        resetVoice();
    else
        findNextBlock (*source, (int) (end - lastSwap));

    return true;
}

void StreamingSamplerVoice::addRest (const HybridSampleBuffer& read, int index, float p, juce::AudioBuffer<float>& scratch,
                                     const AddTarget& target, int startSample, int numSamples, int done) const noexcept
{
    // From where the wide path stopped (or from the start): the running sum goes on from the same
    // position, so the bits are the same. The other paths write through scratch first.
    float* left = scratch.getWritePointer (0, startSample + done);
    float* right = scratch.getNumChannels() > 1 ? scratch.getWritePointer (1, startSample + done) : nullptr;
    AddTarget rest = target;
    rest.left += done;

    if (rest.right != nullptr)
        rest.right += done;

    interpolate (read, index, p, left, right, startSample + done, numSamples - done, &rest);
}

void StreamingSamplerVoice::renderNextBlock (juce::AudioBuffer<float>& output, int startSample, int numSamples)
{
    auto* sound = loader.getLoadedSound();

    auto clearOutput = [&] {
        output.clear (0, startSample, numSamples);

        if (output.getNumChannels() > 1)
            output.clear (1, startSample, numSamples);
    };

    if (sound == nullptr)
    {
        clearOutput();
        resetVoice();
        return;
    }

    float* left = output.getWritePointer (0, startSample);
    float* right = output.getNumChannels() > 1 ? output.getWritePointer (1, startSample) : nullptr;
    int index = 0;
    float start = 0.0f;

    if (const auto* read = findBlockSource (*loader.getReadBuffer(), index, start))
        interpolate (*read, index, start, left, right, startSample, numSamples, nullptr);
    else
        clearOutput();

    voiceUptime += blockAdvance;
    loader.setPositionInBuffer (voiceUptime - loader.getLastSwapPosition());

    if (swapsAt (voiceUptime, loader.getLastSwapPosition(), *loader.getReadBuffer()))
    {
        if (! loader.swapBuffersAndRequestNewData (voiceUptime))
        {
            clearOutput();
            resetVoice();
            return;
        }
    }

    if (sound->loops() || (int) voiceUptime < sound->getSampleLength())
    {
        findNextBlock();
        return;
    }

    resetVoice();
}

} // namespace tovel
