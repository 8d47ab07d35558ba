#pragma once

#include "FilterSubTypes.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace tovel
{

/** What MultiChannelFilter::render filters and the modulation it applies (built by the caller
    for each call). The buffer's channel count is the number of channels to filter. */
struct FilterRenderData
{
    explicit FilterRenderData (juce::AudioSampleBuffer& b) noexcept : buffer (b) {}

    juce::AudioSampleBuffer& buffer;
    int voiceIndex = -1;
    int startSample = 0;
    int numSamples = 0;
    double frequencyModValue = 1.0;
    double bipolarFrequencyDelta = 0.0;
    double gainModValue = 1.0;
    double qModValue = 1.0;
};

/** The engine's filter building block: up to 16 channels filtered by one SubType algorithm with
    one set of parameters (frequency, Q, gain factor, type).

    Parameter changes ramp over the smoothing time at a 64th of the sample rate: each render call,
    or every 64th processFrame call, takes one step. Coefficients are recomputed only when a
    smoothed or modulated value, the type, the rate or the channel count changed.

    Not polymorphic: owners of several sub types dispatch on a sub type id. One thread at a time:
    the owner serialises setters and processing. Nothing allocates after construction and
    processing takes no lock.
*/
template <class SubType>
class MultiChannelFilter
{
public:
    static constexpr int maxChannels = FilterLimits::maxChannels;
    static constexpr int framesPerUpdate = 64;
    static constexpr double minFrequency = 20.0, maxFrequency = 20000.0;
    static constexpr double minQ = 0.3, maxQ = 9.999;
    static constexpr double minGain = -18.0, maxGain = 18.0;

    MultiChannelFilter()
    {
        frequencySmoother.setCurrentAndTargetValue (frequency);
        qSmoother.setCurrentAndTargetValue (q);
        gainSmoother.setCurrentAndTargetValue (gain);
    }

    //==============================================================================
    /** Hz, limited to 20..20000; the ramp's new target. [any thread, owner-serialised] */
    void setFrequency (double f) noexcept
    {
        targetFrequency = limit (minFrequency, maxFrequency, f, targetFrequency);
        frequencySmoother.setTargetValue (targetFrequency);
    }

    /** Limited to 0.3..9.999. [any thread, owner-serialised] */
    void setQ (double newQ) noexcept
    {
        targetQ = limit (minQ, maxQ, newQ, targetQ);
        qSmoother.setTargetValue (targetQ);
    }

    /** A linear gain factor (not decibels), limited to -18..18. [any thread, owner-serialised] */
    void setGain (double g) noexcept
    {
        targetGain = limit (minGain, maxGain, g, targetGain);
        gainSmoother.setTargetValue (targetGain);
    }

    /** Ramps take floor (smoothingTime x sr / 64) steps; clears the state. [non-audio thread] */
    void setSampleRate (double sr) noexcept
    {
        sampleRate = sr;
        const double updateRate = sr / (double) framesPerUpdate;

        frequencySmoother.reset (updateRate, smoothingTime);
        qSmoother.reset (updateRate, smoothingTime);
        gainSmoother.reset (updateRate, smoothingTime);

        reset();
        dirty = true;
    }

    /** Seconds of a parameter ramp. [non-audio thread] */
    void setSmoothingTime (double seconds) noexcept
    {
        if (std::isfinite (seconds) && seconds >= 0.0)
            smoothingTime = seconds;

        setSampleRate (sampleRate);
    }

    /** Meaning per sub type; the same type changes nothing. [any thread, owner-serialised] */
    void setType (int newType) noexcept
    {
        if (newType == type)
            return;

        type = newType;

        if constexpr (SubType::hasOwnType)
            subType.setType (newType);

        dirty = true;
    }

    /** Limited to 0..16; clears the state. */
    void setNumChannels (int n) noexcept
    {
        numChannels = juce::jlimit (0, maxChannels, n);
        reset();
        dirty = true;
    }

    /** The ramps jump to their targets and the channel state is cleared. */
    void reset() noexcept
    {
        frequencySmoother.setCurrentAndTargetValue (frequencySmoother.getTargetValue());
        qSmoother.setCurrentAndTargetValue (qSmoother.getTargetValue());
        gainSmoother.setCurrentAndTargetValue (gainSmoother.getTargetValue());
        subType.reset (numChannels);
    }

    //==============================================================================
    /** Filters the range of every channel of the buffer in place with the record's modulation;
        a buffer of more than 16 channels has its first 16 filtered. [audio thread] no
        allocation, no lock. */
    void render (FilterRenderData& d) noexcept
    {
        const double fs = frequencySmoother.getNextValue();
        const double gs = gainSmoother.getNextValue();
        const double qs = qSmoother.getNextValue();

        const double f = limitFrequency (fs * d.frequencyModValue + maxFrequency * d.bipolarFrequencyDelta);
        const double g = d.gainModValue * gs;
        const double newQ = juce::jlimit (minQ, maxQ, qs * d.qModValue);

        updateParameters (f, g, newQ);

        // State exists for 16 channels: channels beyond them pass unfiltered, and the count the
        // filter keeps is compared as limited (else every block of 17 or more would reset it).
        if (const int n = juce::jmin (d.buffer.getNumChannels(), maxChannels); n != numChannels)
            setNumChannels (n);

        subType.processSamples (d.buffer, d.startSample, d.numSamples);
    }

    /** One sample of n channels in place (n at most 16). Parameters update on the first call and
        then on every 64th; no modulation applies. [audio thread] no allocation, no lock. */
    void processFrame (float* frame, int n) noexcept
    {
        if (frameCountdown <= 1)
        {
            frameCountdown = framesPerUpdate;

            const double f = limitFrequency (frequencySmoother.getNextValue());
            const double g = gainSmoother.getNextValue();
            const double newQ = juce::jlimit (minQ, maxQ, qSmoother.getNextValue());

            updateParameters (f, g, newQ);
        }
        else
        {
            --frameCountdown;
        }

        subType.processFrame (frame, juce::jlimit (0, maxChannels, n));
    }

    //==============================================================================
    /** Coefficients for drawing the response from the last targets (not the smoothed or modulated
        values); the sub type's display table picks the kind. [message thread] */
    juce::IIRCoefficients getApproximateCoefficients() const noexcept
    {
        using C = juce::IIRCoefficients;
        const auto f = FilterLimits::limitBelowNyquist (targetFrequency, sampleRate);
        const auto g = (float) targetGain;

        switch (SubType::getDisplayKind (type))
        {
            case 1: return C::makeLowPass (sampleRate, f, targetQ);
            case 2: return C::makeHighPass (sampleRate, f, targetQ);
            case 3: return C::makeBandPass (sampleRate, f, 0.7071067811865475);
            case 4: return C::makePeakFilter (sampleRate, f, targetQ, g);
            case 5: return C::makeLowShelf (sampleRate, f, targetQ, g);
            case 6: return C::makeHighShelf (sampleRate, f, targetQ, g);
            case 7: return C::makeAllPass (sampleRate, f, targetQ);
            default: return C::makeLowPass (sampleRate, f);
        }
    }

    //==============================================================================
    int getType() const noexcept { return type; }
    int getNumChannels() const noexcept { return numChannels; }
    double getSampleRate() const noexcept { return sampleRate; }
    double getSmoothingTime() const noexcept { return smoothingTime; }

    double getTargetFrequency() const noexcept { return targetFrequency; }
    double getTargetQ() const noexcept { return targetQ; }
    double getTargetGain() const noexcept { return targetGain; }

    /** The values the coefficients were last computed from. */
    double getFrequency() const noexcept { return frequency; }
    double getQ() const noexcept { return q; }
    double getGain() const noexcept { return gain; }

    bool isDirty() const noexcept { return dirty; }

    /** [audio thread] For owners that computed the coefficients themselves. */
    void clearDirtyFlag() noexcept { dirty = false; }

    SubType& getSubType() noexcept { return subType; }
    const SubType& getSubType() const noexcept { return subType; }

    /** On/off flag of an EQ band; the filter itself never reads it. */
    bool enabled = false;

private:
    /** 20..20000 Hz and below Nyquist at the current rate, whatever the rate. */
    double limitFrequency (double f) const noexcept
    {
        return FilterLimits::limitBelowNyquist (juce::jlimit (minFrequency, maxFrequency, f), sampleRate);
    }

    /** A value that is not a number keeps the previous one. */
    static double limit (double lo, double hi, double v, double previous) noexcept
    {
        return v != v ? previous : juce::jlimit (lo, hi, v);
    }

    void updateParameters (double f, double g, double newQ) noexcept
    {
        if (f != frequency || g != gain || newQ != q)
            dirty = true;

        frequency = f;
        gain = g;
        q = newQ;

        if (dirty)
        {
            subType.updateCoefficients (sampleRate, frequency, q, gain);
            dirty = false;
        }
    }

    SubType subType;

    using Smoother = juce::SmoothedValue<double, juce::ValueSmoothingTypes::Linear>;

    bool dirty = false;
    double smoothingTime = 0.03;
    double sampleRate = 44100.0;
    Smoother frequencySmoother, qSmoother, gainSmoother;
    double frequency = 1000.0, gain = 1.0, q = 1.0;
    double targetFrequency = 1000.0, targetQ = 1.0, targetGain = 1.0;
    int frameCountdown = 0;
    int type = -1;
    int numChannels = 2;
};

} // namespace tovel
