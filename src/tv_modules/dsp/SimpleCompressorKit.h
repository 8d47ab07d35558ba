#pragma once

#include <juce_core/juce_core.h>

#include <cmath>

/** The gate, compressor and limiter the dynamics effect and the waveshaper's input limiter run:
    envelope followers over the louder channel of a stereo pair, in double precision.

    Settings (threshold in dB, times in ms, sample rate) are plain fields written by the control
    thread and read per sample by the audio thread; a torn write only ever mixes two valid
    settings. Nothing allocates after construction; process never locks.
*/
namespace chunkware_simple
{

/** A one-pole follower with a time constant in milliseconds: state moves towards the input by
    1 - exp (-1000 / (ms * sampleRate)) per sample. */
class EnvelopeDetector
{
public:
    explicit EnvelopeDetector (double ms = 1.0, double sr = 44100.0) : timeMs (ms), sampleRate (sr) { update(); }

    /** Times below the floor (and values that are not numbers) are raised to it. */
    void setTc (double ms, double floorMs = 0.01) noexcept
    {
        timeMs = ms >= floorMs ? ms : floorMs;
        update();
    }

    double getTc() const noexcept { return timeMs; }

    void setSampleRate (double sr) noexcept
    {
        if (sr > 0.0)
            sampleRate = sr;

        update();
    }

    double getSampleRate() const noexcept { return sampleRate; }

    void run (double in, double& state) const noexcept { state = in + coefficient * (state - in); }

private:
    void update() noexcept { coefficient = std::exp (-1000.0 / (timeMs * sampleRate)); }

    double timeMs, sampleRate, coefficient = 0.0;
};

/** Attack while the input rises above the state, release while it falls below. */
class AttRelEnvelope
{
public:
    AttRelEnvelope (double attackMs, double releaseMs) : attack (attackMs), release (releaseMs) {}

    void setAttack (double ms) noexcept { attack.setTc (ms, attackFloorMs); }
    void setRelease (double ms) noexcept { release.setTc (ms); }
    double getAttack() const noexcept { return attack.getTc(); }
    double getRelease() const noexcept { return release.getTc(); }

    void setSampleRate (double sr) noexcept
    {
        attack.setSampleRate (sr);
        release.setSampleRate (sr);
    }

    double getSampleRate() const noexcept { return attack.getSampleRate(); }

protected:
    void run (double in, double& state) const noexcept
    {
        if (in > state)
            attack.run (in, state);
        else
            release.run (in, state);
    }

    double attackFloorMs = 0.01;
    EnvelopeDetector attack, release;
};

/** The per-sample decibel conversions go through exp and log with this factor: a general power
    and log10 cost about twice as much. */
constexpr double ln10 = 2.302585092994046;

/** Shared by the three: a threshold in dB. */
struct ThresholdSetting
{
    void setThresh (double dB) noexcept
    {
        if (dB == dB)
        {
            thresholdDb = juce::jlimit (-1000.0, 1000.0, dB);
            thresholdGain = std::pow (10.0, thresholdDb / 20.0);
        }
    }

    double getThresh() const noexcept { return thresholdDb; }

    /** The level above the threshold in dB, 0 below it (no logarithm for quiet keys). */
    double overThreshold (double key) const noexcept { return key > thresholdGain ? (20.0 / ln10) * std::log (key) - thresholdDb : 0.0; }

    double thresholdDb = 0.0, thresholdGain = 1.0;
};

/** Holds the louder channel's peak for a fixed time, so a steady tone reads its peak level
    between its zero crossings instead of rippling at twice its frequency. */
class PeakHold
{
public:
    void setHoldSamples (int n) noexcept { holdSamples = juce::jmax (1, n); }

    double process (double key) noexcept
    {
        if (key >= peak || --timer <= 0)
        {
            peak = key;
            timer = holdSamples;
        }

        return peak;
    }

    void reset() noexcept
    {
        peak = 0.0;
        timer = 0;
    }

private:
    double peak = 0.0;
    int timer = 0, holdSamples = 1;
};

/** Longer than one period of the lowest tone worth compressing (40 Hz). */
constexpr double keyHoldSeconds = 0.025;

inline double dbToLinear (double dB) noexcept { return std::exp (dB * (ln10 / 20.0)); }

/** Turns the signal off (gain 0) while the louder channel stays below the threshold; the gain
    follows the key with the attack and release times. */
class SimpleGate : public AttRelEnvelope, public ThresholdSetting
{
public:
    SimpleGate() : AttRelEnvelope (1.0, 100.0) { setSampleRate (44100.0); }

    void setSampleRate (double sr) noexcept
    {
        AttRelEnvelope::setSampleRate (sr);
        hold.setHoldSamples ((int) (keyHoldSeconds * getSampleRate()));
    }

    void initRuntime() noexcept
    {
        envelope = 1.0e-25;
        hold.reset();
    }

    void process (double& left, double& right) noexcept
    {
        const double key = hold.process (juce::jmax (std::abs (left), std::abs (right)));
        run (key > thresholdGain ? 1.0 : 0.0, envelope);
        left *= envelope;
        right *= envelope;
    }

    /** The gain applied to the last pair (0..1). */
    double getGr() const noexcept { return envelope; }

private:
    PeakHold hold;
    double envelope = 1.0e-25;
};

/** A feed-forward compressor on the level above the threshold in dB. The ratio setting is the
    slope above the threshold: 1 leaves the signal alone, 0.25 is a 4:1 compression. */
class SimpleComp : public AttRelEnvelope, public ThresholdSetting
{
public:
    SimpleComp() : AttRelEnvelope (10.0, 100.0) { setSampleRate (44100.0); }

    void setSampleRate (double sr) noexcept
    {
        AttRelEnvelope::setSampleRate (sr);
        hold.setHoldSamples ((int) (keyHoldSeconds * getSampleRate()));
    }

    /** The slope above the threshold; values that are not numbers change nothing. */
    void setRatio (double r) noexcept
    {
        if (r == r)
            ratio = r;
    }

    double getRatio() const noexcept { return ratio; }

    void initRuntime() noexcept
    {
        envelopeDb = 1.0e-25;
        hold.reset();
    }

    void process (double& left, double& right) noexcept
    {
        const double key = hold.process (juce::jmax (std::abs (left), std::abs (right)));
        run (overThreshold (key), envelopeDb);

        // The slope may come from anywhere: the gain stays finite and never boosts beyond +-200 dB.
        // A settled envelope below the threshold needs no power.
        gain = envelopeDb < 1.0e-9 ? 1.0 : dbToLinear (juce::jlimit (-200.0, 200.0, envelopeDb * (ratio - 1.0)));

        if (! std::isfinite (gain))
            gain = 1.0;

        left *= gain;
        right *= gain;
    }

    double getGr() const noexcept { return gain; }

private:
    PeakHold hold;
    double ratio = 1.0, envelopeDb = 1.0e-25, gain = 1.0;
};

/** A look-ahead limiter: the output is delayed by the attack time (whole samples) so the gain
    is already down when a peak arrives. The peak of the look-ahead window is held for the
    attack time and followed with the attack and release times. */
class SimpleLimit : public AttRelEnvelope, public ThresholdSetting
{
public:
    /** The longest look-ahead: 40 ms at 192 kHz. */
    static constexpr int maxLookahead = 8192;

    SimpleLimit() : AttRelEnvelope (1.0, 10.0), delayLine ((size_t) (2 * maxLookahead), true)
    {
        attackFloorMs = 0.02;
        updateLookahead();
    }

    void setAttack (double ms) noexcept
    {
        AttRelEnvelope::setAttack (ms);
        updateLookahead();
    }

    void setSampleRate (double sr) noexcept
    {
        AttRelEnvelope::setSampleRate (sr);
        updateLookahead();
    }

    /** The output's delay in samples. */
    int getLatency() const noexcept { return lookahead; }

    void initRuntime() noexcept
    {
        envelopeDb = 0.0;
        peakHold = 0.0;
        peakTimer = 0;
        writeIndex = 0;
        gain = 1.0;
        juce::zeromem (delayLine.get(), sizeof (double) * (size_t) (2 * maxLookahead));
    }

    void process (double& left, double& right) noexcept
    {
        const double key = juce::jmax (std::abs (left), std::abs (right));

        if (key >= peakHold || --peakTimer <= 0)
        {
            peakHold = key;
            peakTimer = lookahead + 1;
        }

        run (overThreshold (peakHold), envelopeDb);
        gain = envelopeDb < 1.0e-9 ? 1.0 : juce::jlimit (0.0, 1.0, dbToLinear (-envelopeDb));

        if (! std::isfinite (gain))
            gain = 1.0;

        const int n = lookahead;
        double outL = left, outR = right;

        if (n > 0)
        {
            const int readIndex = (writeIndex + maxLookahead - n) % maxLookahead;
            outL = delayLine[2 * readIndex];
            outR = delayLine[2 * readIndex + 1];
            delayLine[2 * writeIndex] = left;
            delayLine[2 * writeIndex + 1] = right;
            writeIndex = (writeIndex + 1) % maxLookahead;
        }

        left = outL * gain;
        right = outR * gain;
    }

    double getGr() const noexcept { return gain; }

private:
    void updateLookahead() noexcept
    {
        // Limited before the conversion: a very long attack is the longest look-ahead.
        lookahead = (int) juce::jlimit (0.0, (double) (maxLookahead - 1), getAttack() * 0.001 * getSampleRate());
    }

    juce::HeapBlock<double> delayLine;
    int lookahead = 0, writeIndex = 0, peakTimer = 0;
    double envelopeDb = 0.0, peakHold = 0.0, gain = 1.0;
};

} // namespace chunkware_simple
