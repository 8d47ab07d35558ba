#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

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
            case 4: coefficients = C::makePeakFilter (sampleRate, f, q, (float) g); break;
            case 5: coefficients = makeResonantLowPass (sampleRate, f, q); break;
            default: break;
        }

        for (int c = 0; c < numChannels; ++c)
            filters[(size_t) c].setCoefficients (coefficients);
    }

    void processSamples (juce::AudioSampleBuffer& b, int startSample, int numSamples) noexcept
    {
        const int n = juce::jmin (b.getNumChannels(), FilterLimits::maxChannels);

        for (int c = 0; c < n; ++c)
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

    int type = 0;
    int numChannels = FilterLimits::maxChannels;
    juce::IIRCoefficients coefficients;
    std::array<juce::IIRFilter, FilterLimits::maxChannels> filters;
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
// Least forms until the phase all-pass and the ring modulator are built: they keep no type of
// their own and have no processing yet.

/** The all-pass phase-shift filter. */
struct PhaseAllpassSubType
{
    static constexpr bool hasOwnType = false;
};

/** The ring modulator. */
struct RingmodFilterSubType
{
    static constexpr bool hasOwnType = false;
};

} // namespace tovel
