#pragma once

#include "tv_modules/dsp/DspBaseObject.h"
#include "tv_modules/dsp/RealFft.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <memory>
#include <vector>

/** The generating and measuring modules of the built-in script DSP library "core": sine, noise,
    a six-harmonic additive tone, a glitch injector for testing, a peak/RMS meter and an FFT.
    The rules of the processing modules apply (ScriptDspModules.h).
*/
namespace tovel::ScriptingDsp
{

/** Adds a sine to the signal; frequency changes glide over the glide time. */
class SineGenerator : public DspBaseObject
{
public:
    enum Parameters
    {
        ResetPhase = 0,
        Frequency,
        Phase,
        Amplitude,
        GlideTime,
        numParameters
    };

    SineGenerator();

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void processBlock (float** data, int numChannels, int numSamples) override;
    int getNumParameters() const override { return numParameters; }
    float getParameter (int) const override { return -1.0f; }
    void setParameter (int index, float newValue) override;
    int getNumConstants() const override { return numParameters; }
    void getIdForConstant (int index, char* name, int& size) const noexcept override;

private:
    double getIncrement() const noexcept;

    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> amplitude;
    juce::SmoothedValue<double, juce::ValueSmoothingTypes::Linear> increment;
    float frequency = 220.0f;
    float glideTime = 0.0f;
    double phaseOffset = 0.0;
    double phase = 0.0;
    double sampleRate = 0.0;
};

/** White noise with a gain ramp: replaces a mono signal, adds to a stereo one. */
class NoiseGenerator : public DspBaseObject
{
public:
    NoiseGenerator();

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void processBlock (float** data, int numChannels, int numSamples) override;
    int getNumParameters() const override { return 1; }
    float getParameter (int) const override { return gain.getTargetValue(); }
    void setParameter (int index, float newValue) override;
    int getNumConstants() const override { return 1; }
    void getIdForConstant (int index, char* name, int& size) const noexcept override;

private:
    juce::Random random;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> gain;
};

/** Six harmonics of a fixed tone whose gains follow their targets by 0.999 per sample. */
class AdditiveSynthesiser : public DspBaseObject
{
public:
    static constexpr int numHarmonics = 6;

    void prepareToPlay (double, int) override {}
    void processBlock (float** data, int numChannels, int numSamples) override;
    int getNumParameters() const override { return numHarmonics; }
    float getParameter (int index) const override;
    void setParameter (int index, float newValue) override;

    /** The harmonics have no named constants. */
    bool getConstant (int, int&) const noexcept override { return false; }

private:
    double phase = 0.0;
    double phaseIncrement = 0.03;
    float targetGains[numHarmonics] = {};
    float currentGains[numHarmonics] = {};
};

/** Injects rare extreme values, infinities and NaNs into the signal, to test what follows it;
    any parameter other than 0 runs a slow calculation that changes nothing. */
class GlitchCreator : public DspBaseObject
{
public:
    enum Parameters
    {
        EnableGlitches = 0,
        SlowParameter,
        numParameters
    };

    GlitchCreator();

    void prepareToPlay (double, int) override {}
    void processBlock (float** data, int numChannels, int numSamples) override;
    int getNumParameters() const override { return numParameters; }
    float getParameter (int) const override { return -1.0f; }
    void setParameter (int index, float newValue) override;
    int getNumConstants() const override { return numParameters; }
    void getIdForConstant (int index, char* name, int& size) const noexcept override;

    /** One channel's glitch, from a freshly seeded generator. [audio thread] no allocation. */
    static void insertTestGlitches (float* data, int numSamples) noexcept;

private:
    bool enabled = true;
    std::vector<float> work;
    juce::Random random;
};

/** Peak and RMS levels per channel with a decay that does not depend on the block size. */
class PeakMeter : public DspBaseObject
{
public:
    enum Parameters
    {
        EnablePeak = 0,
        EnableRMS,
        StereoMode,
        PeakDecayFactor,
        RMSDecayFactor,
        PeakLevelLeft,
        PeakLevelRight,
        RMSLevelLeft,
        RMSLevelRight,
        numParameters
    };

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void processBlock (float** data, int numChannels, int numSamples) override;
    int getNumParameters() const override { return numParameters; }
    float getParameter (int index) const override;
    void setParameter (int index, float newValue) override;
    int getNumConstants() const override { return numParameters; }
    void getIdForConstant (int index, char* name, int& size) const noexcept override;

private:
    void updateCoefficients() noexcept;
    static void follow (float& level, float value, float coefficient) noexcept;

    bool peakEnabled = true, rmsEnabled = false, stereoMode = true;
    float peakDecay = 0.3f, rmsDecay = 0.5f;
    float peakLeft = 0.0f, peakRight = 0.0f, rmsLeft = 0.0f, rmsRight = 0.0f;
    float peakCoefficient = 0.0f, rmsCoefficient = 0.0f;
    double blockLength = 0.0;
};

/** A windowed forward transform of a block (whose size is the prepared power of two) per
    channel, written back as magnitudes, interleaved raw bins or left as the windowed signal.
    Holds its own lock so a parameter change never meets a half-built transform. */
class FFT : public DspBaseObject
{
public:
    enum Parameters
    {
        ImplementationType = 0,
        Domain,
        Window,
        Inverse,
        Normalise,
        NumChannels,
        numParameters
    };

    enum Options
    {
        Raw = numParameters,
        Magnitude,
        PhaseDomain,
        Rectangle,
        Hann,
        BlackmanHarris,
        FlatTop,
        numConstants
    };

    static constexpr int maxChannels = 8;

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;

    /** Throws "config mismatch for FFT" when the channel count or the block size differs from
        the configuration. */
    void processBlock (float** data, int numChannels, int numSamples) override;

    int getNumParameters() const override { return numParameters; }
    float getParameter (int index) const override;
    void setParameter (int index, float newValue) override;
    int getNumConstants() const override { return numConstants; }
    void getIdForConstant (int index, char* name, int& size) const noexcept override;

    /** Every constant (parameter ids and option values) holds its own index. */
    bool getConstant (int index, int& value) const noexcept override
    {
        if (! juce::isPositiveAndBelow (index, (int) numConstants))
            return false;

        value = index;
        return true;
    }

    /** The transform size: the prepared block size rounded up to a power of two, -1 before. */
    int getSize() const noexcept { return size; }

private:
    void rebuild();

    juce::SpinLock lock;
    int implementationType = 0;
    int domain = Magnitude;
    int window = Rectangle;
    bool inverse = false;
    int numChannels = 1;
    int size = -1;
    int windowSize = -1;
    std::vector<std::unique_ptr<RealFft>> engines;
    std::vector<float> real, imag;
    std::array<std::vector<float>, 4> windows;
};

} // namespace tovel::ScriptingDsp
