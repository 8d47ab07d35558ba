#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace tovel
{

/** A one-pole low-pass that smooths a control value: y = x (1 - a) + a y[-1], with
    a = exp (-2 pi (1000 / ms) / sampleRate). Inactive (a plain pass-through) while the smoothing
    time is 0. Used by modulators, effects, graph nodes and script DSP modules.

    Until a sample rate is known the coefficients stay 0, so an active smoother outputs 0 then.

    The settings may change on one thread while another smooths. Writers take a spin lock among
    themselves and publish the coefficients as one atomic word; the audio thread only reads that
    word (once per value, or once per run with Run), so it never waits on a writer.
*/
class OnePoleSmoother
{
public:
    OnePoleSmoother() = default;

    /** Stores the time (milliseconds; 0 switches smoothing off) and, once a sample rate is known,
        the coefficients. A value that is not finite or below 0 counts as 0. [any thread]
        wait-free for the audio thread. */
    void setSmoothingTime (float milliseconds);

    /** Stores the rate and applies the stored smoothing time again. [any thread] */
    void setSampleRate (double sampleRate);

    /** The next smoothed value (x itself while inactive). [audio thread] wait-free. */
    float smooth (float x) noexcept
    {
        const auto c = load();
        const float y = c.active ? step (c, x, previous.load (std::memory_order_relaxed)) : x;

        if (c.active)
            previous.store (y, std::memory_order_relaxed);

        return y;
    }

    /** Smooths the array in place (left alone while inactive). [audio thread] wait-free. */
    void smoothBuffer (float* data, int numSamples) noexcept;

    /** Sets the last output, so smoothing continues from this value. [any thread] */
    void resetToValue (float value) noexcept { previous.store (std::isfinite (value) ? value : 0.0f, std::memory_order_relaxed); }

    bool isActive() const noexcept { return load().active; }
    float getSampleRate() const noexcept { return sampleRate.load (std::memory_order_relaxed); }
    float getSmoothingTime() const noexcept { return smoothTime.load (std::memory_order_relaxed); }

    struct Coefficients
    {
        bool active;
        float oneMinusA, minusA;
    };

    /** The settings and the memory taken once for a run of values on the audio thread (one
        block), the memory written back when the run ends: the per-value step then stays in
        registers. A reset made while the run lasts is overwritten by the run's last output. */
    class Run
    {
    public:
        explicit Run (OnePoleSmoother& s) noexcept : owner (s), c (s.load()), y (s.previous.load (std::memory_order_relaxed)) {}
        ~Run() { owner.previous.store (y, std::memory_order_relaxed); }

        float smooth (float x) noexcept { return c.active ? (y = step (c, x, y)) : x; }
        bool isActive() const noexcept { return c.active; }

    private:
        OnePoleSmoother& owner;
        const Coefficients c;
        float y;

        JUCE_DECLARE_NON_COPYABLE (Run)
    };

private:
    static float step (const Coefficients& c, float x, float y) noexcept
    {
        // A non-finite input would stay in the state forever; it holds the last value instead.
        const float v = x * c.oneMinusA - c.minusA * y;
        return std::isfinite (v) ? v : y;
    }

    /** The published word: 1 - a in the low half, -a in the high half; a NaN in the low half
        stands for inactive. */
    Coefficients load() const noexcept
    {
        const uint64_t word = published.load (std::memory_order_acquire);
        const auto lo = (uint32_t) word, hi = (uint32_t) (word >> 32);
        Coefficients c;
        std::memcpy (&c.oneMinusA, &lo, sizeof (float));
        std::memcpy (&c.minusA, &hi, sizeof (float));
        c.active = ! std::isnan (c.oneMinusA);
        return c;
    }

    static uint64_t pack (bool active, float oneMinusA, float minusA) noexcept;

    void updateCoefficients() noexcept;
    void publish() noexcept;

    // Written under the lock only.
    juce::SpinLock writeLock;
    bool active = false;
    float oneMinusA = 0.0f;
    float minusA = 0.0f;

    std::atomic<float> sampleRate { -1.0f };
    std::atomic<float> smoothTime { 0.0f };
    std::atomic<uint64_t> published { pack (false, 0.0f, 0.0f) };
    std::atomic<float> previous { 0.0f };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OnePoleSmoother)
};

} // namespace tovel
