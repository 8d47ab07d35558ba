#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#if JUCE_USE_SSE_INTRINSICS
#include <emmintrin.h>
#endif

#include <array>
#include <cmath>

namespace tovel
{

/** The filter algorithms that MultiChannelFilter runs over up to 16 channels.

    Each sub type holds its per-channel state in fixed arrays (no allocation after construction)
    and supplies: updateCoefficients (sampleRate, frequency, q, gainFactor), processSamples over a
    buffer range, processFrame over one sample of several channels, reset (numChannels) and its
    display table (getDisplayKind: type -> kind of MultiChannelFilter's display coefficients).
    Sub types that keep their own copy of the type say so with hasOwnType and take setType.

    [audio thread] for processing, [any thread] for the rest; the owner serialises them.
*/
namespace FilterLimits
{
constexpr int maxChannels = 16;
constexpr double pi = 3.141592653589793;

/** The highest frequency a design is given, as a fraction of the rate: at half the rate the
    designs' pre-warping passes its pole and the filters diverge. */
constexpr double highestFrequencyFraction = 0.49;

/** f, lowered to 0.49 x the rate where it lies above; a rate of 0 or below leaves it alone. Every
    filter design of the engine takes its frequency through here. [any thread] wait-free */
inline double limitBelowNyquist (double f, double sampleRate) noexcept
{
    return sampleRate > 0.0 ? juce::jmin (f, highestFrequencyFraction * sampleRate) : f;
}
} // namespace FilterLimits

/** The block and frame loops of sub types that process one sample of one channel at a time
    (Derived::processSample (x, channel)). */
template <class Derived>
struct PerSampleSubType
{
    void processSamples (juce::AudioSampleBuffer& b, int startSample, int numSamples) noexcept
    {
        const int numChannels = juce::jmin (b.getNumChannels(), FilterLimits::maxChannels);

        for (int c = 0; c < numChannels; ++c)
        {
            float* data = b.getWritePointer (c, startSample);

            for (int i = 0; i < numSamples; ++i)
                data[i] = self().processSample (data[i], c);
        }
    }

    void processFrame (float* frame, int numChannels) noexcept
    {
        for (int c = 0; c < numChannels; ++c)
            frame[c] = self().processSample (frame[c], c);
    }

private:
    Derived& self() noexcept { return *static_cast<Derived*> (this); }
};

//==============================================================================
/** Fixed biquads: 0 low-pass, 1 high-pass, 2 low shelf, 3 high shelf, 4 peak, 5 resonant
    low-pass (three times the Q). Another type keeps the previous coefficients. */
struct StaticBiquadSubType
{
    static constexpr bool hasOwnType = true;

    static int getDisplayKind (int t) noexcept
    {
        constexpr int kinds[] = { 0, 2, 5, 6, 4, 1 };
        return juce::isPositiveAndBelow (t, 6) ? kinds[t] : 0;
    }

    /** Also clears the channel states (not the coefficients). */
    void setType (int newType) noexcept
    {
        type = newType;

        for (int c = 0; c < numChannels; ++c)
            filters[(size_t) c].reset();
    }

    void updateCoefficients (double sampleRate, double f, double q, double g) noexcept
    {
        using C = juce::IIRCoefficients;

        switch (type)
        {
            case 0: coefficients = C::makeLowPass (sampleRate, f); break;
            case 1: coefficients = C::makeHighPass (sampleRate, f, 0.7071067811865475); break;
            case 2: coefficients = C::makeLowShelf (sampleRate, f, q, (float) g); break;
            case 3: coefficients = C::makeHighShelf (sampleRate, f, q, (float) g); break;
            // A gain factor of 0 (-100 dB, or a gain envelope at rest) would divide by zero in
            // the peak's denominator: it becomes the -100 dB level instead.
            case 4: coefficients = C::makePeakFilter (sampleRate, f, q, juce::jmax (minPeakGain, (float) g)); break;
            case 5: coefficients = makeResonantLowPass (sampleRate, f, q); break;
            default: break;
        }

        for (int c = 0; c < numChannels; ++c)
            filters[(size_t) c].setCoefficients (coefficients);
    }

    /** Channels run in pairs through one loop: each channel's recursion is a chain of dependent
        operations, and two independent chains interleaved keep the processor busy while either
        waits. Each channel's arithmetic is that of its own loop, so the output is the same. */
    void processSamples (juce::AudioSampleBuffer& b, int startSample, int numSamples) noexcept
    {
        const int n = juce::jmin (b.getNumChannels(), FilterLimits::maxChannels);
        int c = 0;

        for (; c + 1 < n; c += 2)
        {
            auto& f0 = filters[(size_t) c];
            auto& f1 = filters[(size_t) c + 1];
            float* d0 = b.getWritePointer (c, startSample);
            float* d1 = b.getWritePointer (c + 1, startSample);

            if (f0.active && f1.active)
                Biquad::processPair (f0, f1, d0, d1, numSamples);
            else
            {
                f0.processSamples (d0, numSamples);
                f1.processSamples (d1, numSamples);
            }
        }

        if (c < n)
            filters[(size_t) c].processSamples (b.getWritePointer (c, startSample), numSamples);
    }

    void processFrame (float* frame, int n) noexcept
    {
        for (int c = 0; c < n; ++c)
            frame[c] = filters[(size_t) c].processSingleSampleRaw (frame[c]);
    }

    void reset (int newNumChannels) noexcept
    {
        numChannels = newNumChannels;

        for (int c = 0; c < numChannels; ++c)
            filters[(size_t) c].reset();
    }

    /** The toolkit's low-pass formula with three times the Q. */
    static juce::IIRCoefficients makeResonantLowPass (double sampleRate, double f, double q) noexcept
    {
        const double n = 1.0 / std::tan (FilterLimits::pi * f / sampleRate);
        const double nSquared = n * n;
        const double q3 = 3.0 * q;
        const double c1 = 1.0 / (1.0 + n / q3 + nSquared);

        return { c1, 2.0 * c1, c1, 1.0, 2.0 * c1 * (1.0 - nSquared), c1 * (1.0 - n / q3 + nSquared) };
    }

    /** -100 dB, the engine's silence floor. */
    static constexpr float minPeakGain = 1.0e-5f;

    /** One channel's biquad: the toolkit's IIRFilter arithmetic (its single-precision
        coefficients and transposed direct form II state, the state snapped to zero below 1e-8
        after each block and the output after each single sample) without its lock. Inactive
        until its first coefficients, as the toolkit's filter is. */
    struct Biquad
    {
        void setCoefficients (const juce::IIRCoefficients& newCoefficients) noexcept
        {
            for (int i = 0; i < 5; ++i)
                k[(size_t) i] = newCoefficients.coefficients[i];

            active = true;
        }

        void reset() noexcept { v1 = v2 = 0.0f; }

        float processSingleSampleRaw (float in) noexcept
        {
            float out = k[0] * in + v1;
            snapToZero (out);
            v1 = k[1] * in - k[3] * out + v2;
            v2 = k[2] * in - k[4] * out;
            return out;
        }

        void processSamples (float* samples, int numSamples) noexcept
        {
            if (! active)
                return;

            const float c0 = k[0], c1 = k[1], c2 = k[2], c3 = k[3], c4 = k[4];
            float lv1 = v1, lv2 = v2;

            for (int i = 0; i < numSamples; ++i)
            {
                const float in = samples[i];
                const float out = c0 * in + lv1;
                samples[i] = out;
                lv1 = c1 * in - c3 * out + lv2;
                lv2 = c2 * in - c4 * out;
            }

            snapToZero (lv1);
            snapToZero (lv2);
            v1 = lv1;
            v2 = lv2;
        }

        /** Both filters active; a and b may hold different coefficients. */
        static void processPair (Biquad& a, Biquad& b, float* da, float* db, int numSamples) noexcept
        {
            const float a0 = a.k[0], a1 = a.k[1], a2 = a.k[2], a3 = a.k[3], a4 = a.k[4];
            const float b0 = b.k[0], b1 = b.k[1], b2 = b.k[2], b3 = b.k[3], b4 = b.k[4];
            float av1 = a.v1, av2 = a.v2, bv1 = b.v1, bv2 = b.v2;

            for (int i = 0; i < numSamples; ++i)
            {
                const float ina = da[i];
                const float inb = db[i];
                const float outa = a0 * ina + av1;
                const float outb = b0 * inb + bv1;
                da[i] = outa;
                db[i] = outb;
                av1 = a1 * ina - a3 * outa + av2;
                bv1 = b1 * inb - b3 * outb + bv2;
                av2 = a2 * ina - a4 * outa;
                bv2 = b2 * inb - b4 * outb;
            }

            snapToZero (av1);
            snapToZero (av2);
            snapToZero (bv1);
            snapToZero (bv2);
            a.v1 = av1;
            a.v2 = av2;
            b.v1 = bv1;
            b.v2 = bv2;
        }

        static void snapToZero (float& x) noexcept { JUCE_SNAP_TO_ZERO (x); }

        std::array<float, 5> k {};
        float v1 = 0.0f, v2 = 0.0f;
        bool active = false;
    };

    int type = 0;
    int numChannels = FilterLimits::maxChannels;
    juce::IIRCoefficients coefficients;
    std::array<Biquad, FilterLimits::maxChannels> filters;
};

//==============================================================================
/** The one-pole low-pass (type 0) or high-pass (type 1); Q and gain are not used. Another type
    passes the signal and keeps the state. */
struct SimpleOnePoleSubType : public PerSampleSubType<SimpleOnePoleSubType>
{
    static constexpr bool hasOwnType = true;

    static int getDisplayKind (int t) noexcept { return t == 1 ? 2 : 0; }

    void setType (int newType) noexcept { type = newType; }

    void updateCoefficients (double sampleRate, double f, double, double) noexcept
    {
        const double p = std::exp (-2.0 * FilterLimits::pi * f / sampleRate);
        a0 = (float) (1.0 - p);
        b1 = (float) -p;
    }

    float processSample (float x, int c) noexcept
    {
        if (type != 0 && type != 1)
            return x;

        auto& last = lastLowPass[(size_t) c];
        last = a0 * x - b1 * last;
        return type == 0 ? last : x - last;
    }

    void reset (int numChannels) noexcept
    {
        for (int c = 0; c < numChannels; ++c)
            lastLowPass[(size_t) c] = 0.0f;
    }

    int type = 0;
    float a0 = 1.0f, b1 = 0.0f;
    std::array<float, FilterLimits::maxChannels> lastLowPass {};
};

//==============================================================================
/** The state-variable filter in single precision: 0 low-pass, 1 high-pass, 2 band-pass,
    3 notch, 4 all-pass; gain is not used. Another type passes the signal and keeps the state. */
struct StateVariableFilterSubType : public PerSampleSubType<StateVariableFilterSubType>
{
    static constexpr bool hasOwnType = true;

    static int getDisplayKind (int t) noexcept
    {
        constexpr int kinds[] = { 1, 2, 3, 3, 7 };
        return juce::isPositiveAndBelow (t, 5) ? kinds[t] : 0;
    }

    void setType (int newType) noexcept { type = newType; }

    void updateCoefficients (double sampleRate, double f, double q, double) noexcept
    {
        if (type == 4)
        {
            constexpr float piFloat = 3.1415927f;
            g = std::tan (piFloat * (float) f / (float) sampleRate);
            r = 1.0f / (2.0f * (float) q);
            c1 = g + 2.0f * r;
            h0 = 1.0f / (1.0f + 2.0f * r * g + g * g);
            return;
        }

        // Higher Q, less damping.
        r = juce::jlimit (0.0f, 9.999f, 0.1f * (float) q);
        k = 1.0f - 0.99f * r;
        g = (float) std::tan (FilterLimits::pi * f / sampleRate);
        a1 = g / (1.0f + g * (k + g));
        a2 = 2.0f * (k + g) * a1;
        a3 = g * a1;
        a4 = 2.0f * a1;
    }

    float processSample (float x, int c) noexcept
    {
        auto& xp = previousInput[(size_t) c];
        auto& bp = bandState[(size_t) c];
        auto& lp = lowState[(size_t) c];

        if (type == 4)
        {
            const float hp = (x - c1 * bp - lp) * h0;
            const float b = bp + g * hp;
            bp = b + g * hp;
            lp = lp + 2.0f * g * b;
            return x - 4.0f * r * b;
        }

        if (! juce::isPositiveAndBelow (type, 4))
            return x;

        const float e = x + xp - 2.0f * lp;
        const float bpNew = bp + a1 * e - a2 * bp;
        const float lpNew = lp + a3 * e + a4 * bp;
        bp = bpNew;
        lp = lpNew;
        xp = x;

        switch (type)
        {
            case 0: return lpNew;
            case 1: return x - k * bpNew - lpNew;
            case 2: return bpNew;
            default: return x - k * bpNew;
        }
    }

    void reset (int numChannels) noexcept
    {
        for (int c = 0; c < numChannels; ++c)
        {
            previousInput[(size_t) c] = 0.0f;
            bandState[(size_t) c] = 0.0f;
            lowState[(size_t) c] = 0.0f;
        }
    }

    int type = 0;
    float r = 0.0f, k = 1.0f, g = 0.0f, a1 = 0.0f, a2 = 0.0f, a3 = 0.0f, a4 = 0.0f, c1 = 0.0f, h0 = 1.0f;
    std::array<float, FilterLimits::maxChannels> previousInput {}, bandState {}, lowState {};
};

//==============================================================================
/** The Moog four-stage low-pass in double precision; types 0, 1 and 2 process alike and gain
    is not used. Resonance follows the Q (half of it, at most 4). */
struct MoogFilterSubType : public PerSampleSubType<MoogFilterSubType>
{
    static constexpr bool hasOwnType = false;

    static int getDisplayKind (int t) noexcept { return juce::isPositiveAndBelow (t, 3) ? 1 : 0; }

    MoogFilterSubType() noexcept { updateCoefficients (44100.0, 20000.0, 1.0, 1.0); }

    void updateCoefficients (double sampleRate, double f, double q, double) noexcept
    {
        res = juce::jmin (0.5 * q, 4.0);
        const double fc = juce::jlimit (20.0, 20000.0, f) / (sampleRate * 0.5);
        fe = 1.16 * fc;
        fe4 = fe * fe * fe * fe;
        p = 1.0 - fe;
        fb = res * (1.0 - 0.15 * fe * fe);
    }

    float processSample (float x, int c) noexcept
    {
        auto& s = states[(size_t) c];
        const double u = 0.35013 * fe4 * ((double) x - s.out4 * fb);

        s.out1 = u + 0.3 * s.in1 + p * s.out1;
        s.in1 = u;
        s.out2 = s.out1 + 0.3 * s.in2 + p * s.out2;
        s.in2 = s.out1;
        s.out3 = s.out2 + 0.3 * s.in3 + p * s.out3;
        s.in3 = s.out2;
        s.out4 = s.out3 + 0.3 * s.in4 + p * s.out4;
        s.in4 = s.out3;

        return 2.0f * (float) s.out4;
    }

    void reset (int numChannels) noexcept
    {
        for (int c = 0; c < numChannels; ++c)
            states[(size_t) c] = {};
    }

    struct State
    {
        double in1 = 0.0, in2 = 0.0, in3 = 0.0, in4 = 0.0;
        double out1 = 0.0, out2 = 0.0, out3 = 0.0, out4 = 0.0;
    };

    double res = 0.0, fe = 0.0, fe4 = 0.0, p = 0.0, fb = 0.0;
    std::array<State, FilterLimits::maxChannels> states {};
};

//==============================================================================
/** The four-pole ladder low-pass in single precision with feedback from the last stage; the type
    is not used. */
struct LadderSubType : public PerSampleSubType<LadderSubType>
{
    static constexpr bool hasOwnType = false;

    static int getDisplayKind (int t) noexcept { return t == 0 ? 1 : 0; }

    void updateCoefficients (double sampleRate, double f, double q, double) noexcept
    {
        // Above 0.8 the explicit stages stop being stable.
        g = juce::jlimit (0.0f, 0.8f, 6.2831855f * (float) f / (float) sampleRate);
        k = juce::jlimit (0.3f, 4.0f, 0.5f * (float) q);
    }

    float processSample (float x, int c) noexcept
    {
        auto& s = states[(size_t) c];
        s[0] += g * (x - k * s[3] - s[0]);
        s[1] += g * (s[0] - s[1]);
        s[2] += g * (s[1] - s[2]);
        s[3] += g * (s[2] - s[3]);
        return 2.0f * s[3];
    }

    void reset (int numChannels) noexcept
    {
        for (int c = 0; c < numChannels; ++c)
            states[(size_t) c] = {};
    }

    float g = 0.0f, k = 0.3f;
    std::array<std::array<float, 4>, FilterLimits::maxChannels> states {};
};

//==============================================================================
/** Six first-order all-pass stages with feedback (a phaser stage); the output is the input plus
    the chain. The type is not used. A reset only takes over the channel count: a running
    phaser tail is not cut off. */
struct PhaseAllpassSubType
{
    static constexpr bool hasOwnType = false;
    static constexpr int numStages = 6;

    static int getDisplayKind (int t) noexcept { return t == 0 ? 7 : 0; }

    void updateCoefficients (double sampleRate, double f, double q, double) noexcept
    {
        if (! (sampleRate > 0.0))
            return;

        for (int c = 0; c < numChannels; ++c)
        {
            auto& ch = channels[(size_t) c];
            ch.wn = (float) (f / (sampleRate * 0.5));
            ch.feedback = (float) juce::jmin (maxFeedback, (q - 0.3) * 0.99 / 9.6);
        }
    }

    /** The feedback at Q 9.9: above it (up to 1.0002 at Q 9.999) the loop gain passes 1 and the
        phaser grows without end. */
    static constexpr double maxFeedback = 0.99;

    float processSample (float x, int c) noexcept
    {
        auto& ch = channels[(size_t) c];
        const float a = (1.0f - ch.wn) / (1.0f + ch.wn);
        float d = x + ch.last * ch.feedback;

        for (auto& z : ch.stageStates)
        {
            const float y = -a * d + z;
            z = a * y + d;
            d = y;
        }

        ch.last = d;
        return x + d;
    }

    void processSamples (juce::AudioSampleBuffer& b, int startSample, int numSamples) noexcept
    {
        const int n = juce::jmin (b.getNumChannels(), numChannels);

        for (int c = 0; c < n; ++c)
        {
            float* data = b.getWritePointer (c, startSample);

            for (int i = 0; i < numSamples; ++i)
                data[i] = processSample (data[i], c);
        }
    }

    void processFrame (float* frame, int n) noexcept
    {
        for (int c = 0; c < n; ++c)
            frame[c] = processSample (frame[c], c);
    }

    void reset (int newNumChannels) noexcept { numChannels = newNumChannels; }

    struct Channel
    {
        std::array<float, numStages> stageStates {};
        float wn = 0.0f, feedback = 0.0f, last = 0.0f;
    };

    int numChannels = FilterLimits::maxChannels;
    std::array<Channel, FilterLimits::maxChannels> channels {};
};

//==============================================================================
/** A ring modulator: every channel times a sine at the frequency, blended with the dry signal
    by the Q (0.3 dry .. 9.6 fully modulated). Type and gain are not used. */
struct RingmodFilterSubType
{
    static constexpr bool hasOwnType = false;

    static int getDisplayKind (int t) noexcept { return t == 0 ? 7 : 0; }

    void updateCoefficients (double sampleRate, double f, double q, double) noexcept
    {
        increment = f / sampleRate * 2.0 * FilterLimits::pi;
        mix = juce::jlimit (0.0f, 1.0f, ((float) q - 0.3f) / 9.5999994f);
    }

    void processSamples (juce::AudioSampleBuffer& b, int startSample, int numSamples) noexcept
    {
        const int n = juce::jmin (b.getNumChannels(), FilterLimits::maxChannels);

        for (int i = 0; i < numSamples; ++i)
        {
            const float w = (float) std::sin (phase);

            for (int c = 0; c < n; ++c)
            {
                float* x = b.getWritePointer (c, startSample + i);
                *x = modulate (*x, w);
            }

            phase += increment;
        }
    }

    void processFrame (float* frame, int n) noexcept
    {
        const float w = (float) std::sin (phase);

        for (int c = 0; c < n; ++c)
            frame[c] = modulate (frame[c], w);

        phase += increment;
    }

    void reset (int) noexcept { phase = 0.0; }

    float modulate (float x, float w) const noexcept { return x * w * mix + (1.0f - mix) * x; }

    double phase = 0.0, increment = 0.0;
    float mix = 1.0f;
};

//==============================================================================
/** The fourth-order Linkwitz-Riley crossover in double precision: 0 low-pass, 1 high-pass,
    2 their sum (an all-pass); any other type outputs silence. Q and gain are not used.

    Its owner (MultiChannelFilter) serialises coefficient updates and processing on one thread,
    so a sample takes no lock. */
struct LinkwitzRiley : public PerSampleSubType<LinkwitzRiley>
{
    static constexpr bool hasOwnType = true;

    static int getDisplayKind (int t) noexcept
    {
        constexpr int kinds[] = { 0, 2, 7 };
        return juce::isPositiveAndBelow (t, 3) ? kinds[t] : 0;
    }

    void setType (int newType) noexcept { type = newType; }

    void updateCoefficients (double sampleRate, double f, double, double) noexcept
    {
        const double wc = 2.0 * FilterLimits::pi * f;
        const double wc2 = wc * wc;
        const double wc4 = wc2 * wc2;
        const double k = wc / std::tan (FilterLimits::pi * f / sampleRate);
        const double k2 = k * k;
        const double k4 = k2 * k2;
        const double sqrt2 = std::sqrt (2.0);
        const double s1 = sqrt2 * wc * wc2 * k;
        const double s2 = sqrt2 * wc * k * k2;
        const double a = 4.0 * wc2 * k2 + 2.0 * s1 + k4 + 2.0 * s2 + wc4;

        feedback = { 4.0 * (wc4 + s1 - k4 - s2) / a,
                     (6.0 * wc4 - 8.0 * wc2 * k2 + 6.0 * k4) / a,
                     4.0 * (wc4 - s1 + s2 - k4) / a,
                     (k4 - 2.0 * s1 + wc4 - 2.0 * s2 + 4.0 * wc2 * k2) / a };

        lowPassForward = { wc4 / a, 4.0 * wc4 / a, 6.0 * wc4 / a, 4.0 * wc4 / a, wc4 / a };
        highPassForward = { k4 / a, -4.0 * k4 / a, 6.0 * k4 / a, -4.0 * k4 / a, k4 / a };
    }

    float processSample (float x, int c) noexcept
    {
        const double lp = lowPass[(size_t) c].process ((double) x, lowPassForward, feedback);
        const double hp = highPass[(size_t) c].process ((double) x, highPassForward, feedback);

        switch (type)
        {
            case 0: return (float) lp;
            case 1: return (float) hp;
            case 2: return (float) (lp + hp);
            default: return 0.0f;
        }
    }

    void reset (int numChannels) noexcept
    {
        for (int c = 0; c < numChannels; ++c)
        {
            lowPass[(size_t) c] = {};
            highPass[(size_t) c] = {};
        }
    }

    struct Section
    {
        double process (double x, const std::array<double, 5>& ff, const std::array<double, 4>& fbk) noexcept
        {
            const double y = ff[0] * x + ff[1] * x1 + ff[2] * x2 + ff[3] * x3 + ff[4] * x4 - fbk[0] * y1 - fbk[1] * y2 - fbk[2] * y3 - fbk[3] * y4;
            x4 = x3;
            x3 = x2;
            x2 = x1;
            x1 = x;
            y4 = y3;
            y3 = y2;
            y2 = y1;
            y1 = y;
            return y;
        }

        double x1 = 0.0, x2 = 0.0, x3 = 0.0, x4 = 0.0, y1 = 0.0, y2 = 0.0, y3 = 0.0, y4 = 0.0;
    };

    int type = 0;
    std::array<double, 4> feedback {};
    std::array<double, 5> lowPassForward {}, highPassForward {};
    std::array<Section, FilterLimits::maxChannels> lowPass {}, highPass {};
};

//==============================================================================
/** The state-variable EQ in double precision: 0 low-pass, 1 high-pass, 2 low shelf, 3 high
    shelf, 4 bell, from the gain factor in decibels (floored at -100). Another type keeps the
    previous mix. The running coefficients glide toward their targets by a one-pole step per
    sample position, so parameter changes never click. */
struct StateVariableEqSubType
{
    static constexpr bool hasOwnType = true;

    static int getDisplayKind (int t) noexcept
    {
        constexpr int kinds[] = { 1, 2, 5, 6, 4 };
        return juce::isPositiveAndBelow (t, 5) ? kinds[t] : 0;
    }

    void setType (int newType) noexcept { type = newType; }

    struct Coefficients
    {
        double m0 = 0.0, m1 = 0.0, m2 = 1.0, a1 = 0.0, a2 = 0.0, a3 = 0.0;

        bool operator== (const Coefficients& o) const noexcept
        {
            return m0 == o.m0 && m1 == o.m1 && m2 == o.m2 && a1 == o.a1 && a2 == o.a2 && a3 == o.a3;
        }
    };

    void updateCoefficients (double sampleRate, double f, double q, double gainFactor) noexcept
    {
        const double db = gainFactor > 0.0 ? juce::jmax (-100.0, 20.0 * std::log10 (gainFactor)) : -100.0;
        const double A = std::pow (10.0, db / 40.0);
        double g = std::tan (FilterLimits::pi * f / sampleRate);
        double k = 1.0 / q;
        auto& t = target;

        switch (type)
        {
            case 0: t.m0 = 0.0, t.m1 = 0.0, t.m2 = 1.0; break;
            case 1: t.m0 = 1.0, t.m1 = -k, t.m2 = -1.0; break;
            case 2:
                g /= std::sqrt (A);
                t.m0 = 1.0, t.m1 = k * (A - 1.0), t.m2 = A * A - 1.0;
                break;
            case 3:
                g *= std::sqrt (A);
                t.m0 = A * A, t.m1 = k * (1.0 - A) * A, t.m2 = 1.0 - A * A;
                break;
            case 4:
                k = 1.0 / (q * A);
                t.m0 = 1.0, t.m1 = k * (A * A - 1.0), t.m2 = 0.0;
                break;
            default: break;
        }

        t.a1 = 1.0 / (1.0 + g * (g + k));
        t.a2 = g * t.a1;
        t.a3 = g * t.a2;

        // The first set starts where it is aimed instead of gliding in from nothing.
        if (! started)
        {
            running = target;
            started = true;
        }
    }

    void processSamples (juce::AudioSampleBuffer& b, int startSample, int numSamples) noexcept
    {
        const int n = juce::jmin (b.getNumChannels(), FilterLimits::maxChannels);

        // The coefficients and states stay in locals (the output could alias the members), and
        // once a glide step no longer moves the coefficients it is a fixed point: the block
        // leaves it out. The values are those of the step taken per sample.
        Coefficients r = running;
        const Coefficients t = target;
        const bool settled = step (r, t) == r;

        std::array<float*, FilterLimits::maxChannels> data {};

        for (int c = 0; c < n; ++c)
            data[(size_t) c] = b.getWritePointer (c, startSample);

        // Stereo gets a loop of its own, its two states in registers and the two channels'
        // recursions interleaved; the arithmetic per channel is the same.
        if (n == 2)
            processStereo (data[0], data[1], numSamples, r, t, settled);
        else
            processChannels (data.data(), n, numSamples, r, t, settled);

        running = r;
    }

    void processChannels (float* const* data, int n, int numSamples, Coefficients& r, const Coefficients& t, bool settled) noexcept
    {
        std::array<State, FilterLimits::maxChannels> st {};

        for (int c = 0; c < n; ++c)
            st[(size_t) c] = states[(size_t) c];

        for (int i = 0; i < numSamples; ++i)
        {
            if (! settled)
                r = step (r, t);

            for (int c = 0; c < n; ++c)
                data[c][i] = process (data[c][i], r, st[(size_t) c]);
        }

        for (int c = 0; c < n; ++c)
            states[(size_t) c] = st[(size_t) c];
    }

    void processStereo (float* left, float* right, int numSamples, Coefficients& r, const Coefficients& t, bool settled) noexcept
    {
        State sl = states[0], sr = states[1];

        if (settled)
        {
#if JUCE_USE_SSE_INTRINSICS
            processStereoSettled (left, right, numSamples, r, sl, sr);
#else
            const Coefficients c = r;

            for (int i = 0; i < numSamples; ++i)
            {
                left[i] = process (left[i], c, sl);
                right[i] = process (right[i], c, sr);
            }
#endif
        }
        else
        {
            for (int i = 0; i < numSamples; ++i)
            {
                r = step (r, t);
                left[i] = process (left[i], r, sl);
                right[i] = process (right[i], r, sr);
            }
        }

        states[0] = sl;
        states[1] = sr;
    }

    void processFrame (float* frame, int n) noexcept
    {
        smoothCoefficients();

        for (int c = 0; c < n; ++c)
            frame[c] = processSample (frame[c], c);
    }

    void reset (int numChannels) noexcept
    {
        for (int c = 0; c < numChannels; ++c)
            states[(size_t) c] = {};
    }

    void smoothCoefficients() noexcept { running = step (running, target); }

    /** One glide step of the running coefficients toward the target. */
    static Coefficients step (const Coefficients& r, const Coefficients& target) noexcept
    {
        constexpr double keep = 0.99, take = 0.010000000000000009;
        Coefficients next;
        next.m0 = keep * r.m0 + take * target.m0;
        next.m1 = keep * r.m1 + take * target.m1;
        next.m2 = keep * r.m2 + take * target.m2;
        next.a1 = keep * r.a1 + take * target.a1;
        next.a2 = keep * r.a2 + take * target.a2;
        next.a3 = keep * r.a3 + take * target.a3;
        return next;
    }

    struct State;

    float processSample (float input, int c) noexcept { return process (input, running, states[(size_t) c]); }

    static float process (float input, const Coefficients& r, State& s) noexcept
    {
        const double x = input;
        const double e = x - s.ic2;
        const double b = r.a1 * s.ic1 + r.a2 * e;
        const double l = s.ic2 + r.a2 * s.ic1 + r.a3 * e;
        s.ic1 = 2.0 * b - s.ic1;
        s.ic2 = 2.0 * l - s.ic2;
        return (float) (r.m0 * x + r.m1 * b + r.m2 * l);
    }

    struct State
    {
        double ic1 = 0.0, ic2 = 0.0;
    };

#if JUCE_USE_SSE_INTRINSICS
    /** process() for both channels at once, left in the low lane and right in the high one:
        each operation is the one of process() in the same order, so the bits are the same. */
    static void processStereoSettled (float* left, float* right, int numSamples, const Coefficients& c, State& sl, State& sr) noexcept
    {
        const __m128d m0 = _mm_set1_pd (c.m0), m1 = _mm_set1_pd (c.m1), m2 = _mm_set1_pd (c.m2);
        const __m128d a1 = _mm_set1_pd (c.a1), a2 = _mm_set1_pd (c.a2), a3 = _mm_set1_pd (c.a3), two = _mm_set1_pd (2.0);
        __m128d ic1 = _mm_set_pd (sr.ic1, sl.ic1), ic2 = _mm_set_pd (sr.ic2, sl.ic2);

        for (int i = 0; i < numSamples; ++i)
        {
            const __m128d x = _mm_set_pd ((double) right[i], (double) left[i]);
            const __m128d e = _mm_sub_pd (x, ic2);
            const __m128d b = _mm_add_pd (_mm_mul_pd (a1, ic1), _mm_mul_pd (a2, e));
            const __m128d l = _mm_add_pd (_mm_add_pd (ic2, _mm_mul_pd (a2, ic1)), _mm_mul_pd (a3, e));
            ic1 = _mm_sub_pd (_mm_mul_pd (two, b), ic1);
            ic2 = _mm_sub_pd (_mm_mul_pd (two, l), ic2);

            const __m128d y = _mm_add_pd (_mm_add_pd (_mm_mul_pd (m0, x), _mm_mul_pd (m1, b)), _mm_mul_pd (m2, l));
            const __m128 out = _mm_cvtpd_ps (y);
            left[i] = _mm_cvtss_f32 (out);
            right[i] = _mm_cvtss_f32 (_mm_shuffle_ps (out, out, 1));
        }

        sl.ic1 = _mm_cvtsd_f64 (ic1);
        sl.ic2 = _mm_cvtsd_f64 (ic2);
        sr.ic1 = _mm_cvtsd_f64 (_mm_unpackhi_pd (ic1, ic1));
        sr.ic2 = _mm_cvtsd_f64 (_mm_unpackhi_pd (ic2, ic2));
    }
#endif

    int type = 0;
    bool started = false;
    Coefficients running, target;
    std::array<State, FilterLimits::maxChannels> states {};
};

} // namespace tovel
