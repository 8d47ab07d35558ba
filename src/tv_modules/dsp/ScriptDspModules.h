#pragma once

#include "tv_modules/dsp/DelayLine.h"
#include "tv_modules/dsp/DspBaseObject.h"
#include "tv_modules/dsp/MoogLadderFilter.h"
#include "tv_modules/dsp/OnePoleSmoother.h"

#include <juce_audio_basics/juce_audio_basics.h>

/** The processing modules of the built-in script DSP library "core": filters, all-pass, delay,
    smoothers, gain, mid/side and the stereo widener. Scripts create them by name, set their
    parameters by index (each parameter name is also an integer constant holding its index) and
    run them in place over one or two channels.

    Common rules: an index outside a module's table reads as the table's fallback and is ignored
    when set; a channel count the module does not handle leaves the data untouched; processBlock
    never allocates. A module has no lock of its own (the script object around it holds one),
    except where a member guards itself (delay lines, one-pole smoothers).
*/
namespace tovel::ScriptingDsp
{

/** Two IIR filters (left, right) with the coefficients of a low-pass, high-pass, shelf or peak.
    Until the first parameter arrives the filters have no coefficients and pass the signal. */
class Biquad : public DspBaseObject
{
public:
    enum Parameters
    {
        Frequency = 0,
        Q,
        Gain,
        Mode,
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
    void updateCoefficients();

    double sampleRate = 44100.0;
    int mode = 0;
    double gain = 0.0;
    double frequency = 20000.0;
    double q = 1.0;
    juce::IIRFilter leftFilter, rightFilter;
    juce::IIRCoefficients coefficients = juce::IIRCoefficients::makeLowPass (44100.0, 20000.0);
};

/** A four-pole ladder low-pass per channel. Parameter 0 the frequency in Hz, 1 the resonance. */
class MoogFilter : public DspBaseObject
{
public:
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void processBlock (float** data, int numChannels, int numSamples) override;
    int getNumParameters() const override { return 2; }
    float getParameter (int index) const override;
    void setParameter (int index, float newValue) override;

    /** The ladder has no named constants. */
    bool getConstant (int, int&) const noexcept override { return false; }

private:
    double sampleRate = 44100.0;
    float normalisedCutoff = 1.0f;
    float frequency = 20000.0f;
    float q = 0.5f;
    MoogLadderFilter left, right;
};

/** A first-order all-pass per channel. In stereo the coefficients ramp towards their targets by
    one step per block over 0.3 s; in mono the left coefficient applies at once. */
class Allpass : public DspBaseObject
{
public:
    enum Parameters
    {
        DelayLeft = 0,
        DelayRight,
        SmoothingTime,
        numParameters
    };

    /** Coefficients beyond this would make the stage ring for ever or grow. */
    static constexpr float maxCoefficient = 0.999f;

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void processBlock (float** data, int numChannels, int numSamples) override;
    int getNumParameters() const override { return numParameters; }
    float getParameter (int index) const override;
    void setParameter (int index, float newValue) override;
    int getNumConstants() const override { return numParameters; }
    void getIdForConstant (int index, char* name, int& size) const noexcept override;

private:
    struct Stage
    {
        float coefficient = 0.0f;
        float state = 0.0f;

        void process (float* data, int numSamples) noexcept;
    };

    Stage leftStage, rightStage;
    OnePoleSmoother leftSmoother, rightSmoother;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> leftRamp, rightRamp;
    float delayLeft = 0.0f, delayRight = 0.0f, smoothingTime = 0.0f;
};

/** A delay of up to 65535 samples per channel that crossfades when its time changes; every
    parameter index sets the time in whole samples. The delayed signal replaces the input. */
class Delay : public DspBaseObject
{
public:
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void processBlock (float** data, int numChannels, int numSamples) override;
    int getNumParameters() const override { return 1; }
    float getParameter (int) const override { return delayTime; }
    void setParameter (int index, float newValue) override;

    /** The delay has no named constants. */
    bool getConstant (int, int&) const noexcept override { return false; }

private:
    DelayLine<65536> leftDelay, rightDelay;
    float delayTime = 0.0f;
};

/** A one-pole smoother per channel; every parameter index sets the time in milliseconds. */
class SignalSmoother : public DspBaseObject
{
public:
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void processBlock (float** data, int numChannels, int numSamples) override;
    int getNumParameters() const override { return 1; }
    float getParameter (int) const override { return smoothingTime; }
    void setParameter (int index, float newValue) override;

    /** The smoother has no named constants. */
    bool getConstant (int, int&) const noexcept override { return false; }

private:
    OnePoleSmoother left, right;
    float smoothingTime = 0.0f;
};

/** A gain with its own smoothing: in fast mode a fixed one-pole of 0.99 per sample, otherwise a
    one-pole smoother with the smoothing time. */
class SmoothedGainer : public DspBaseObject
{
public:
    enum Parameters
    {
        Gain = 0,
        SmoothingTime,
        FastMode,
        TargetValue,
        numParameters
    };

    SmoothedGainer();

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void processBlock (float** data, int numChannels, int numSamples) override;
    int getNumParameters() const override { return numParameters; }
    float getParameter (int index) const override;
    void setParameter (int index, float newValue) override;
    int getNumConstants() const override { return numParameters; }
    void getIdForConstant (int index, char* name, int& size) const noexcept override;

private:
    float gain = 1.0f;
    float smoothingTime = 200.0f;
    bool fastMode = true;
    float fastModeState = 0.0f;
    float lastSmoothed = 1.0f;
    OnePoleSmoother smoother;
};

/** Mid/side width of a stereo signal: 1 leaves it unchanged, 0 makes it mono. */
class MidSideEncoder : public DspBaseObject
{
public:
    void prepareToPlay (double, int) override {}
    void processBlock (float** data, int numChannels, int numSamples) override;
    int getNumParameters() const override { return 1; }
    float getParameter (int index) const override { return index == 0 ? width : 0.0f; }
    void setParameter (int index, float newValue) override;
    int getNumConstants() const override { return 1; }
    void getIdForConstant (int index, char* name, int& size) const noexcept override;

private:
    float width = 1.0f;
};

/** A stereo widener: three slowly modulated all-pass stages decorrelate the channels (pseudo
    stereo), then the mid/side encoder sets the width. */
class StereoWidener : public DspBaseObject
{
public:
    enum Parameters
    {
        Width = 0,
        PseudoStereoAmount,
        numParameters
    };

    StereoWidener();

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void processBlock (float** data, int numChannels, int numSamples) override;
    int getNumParameters() const override { return numParameters; }
    float getParameter (int index) const override;
    void setParameter (int index, float newValue) override;
    int getNumConstants() const override { return numParameters; }
    void getIdForConstant (int index, char* name, int& size) const noexcept override;

private:
    Allpass allpasses[3];
    MidSideEncoder encoder;
    double sampleRate = 44100.0;
    float width = 0.5f;
    float amount = 0.0f;
    float offsets[6] = {};
    float depth = 0.0f;
    double time = 0.0;
};

} // namespace tovel::ScriptingDsp
