/*
 * Implements the in-place audio processing and the indexed parameters of the script modules for
 * filtering, delay, smoothing, gain and stereo width. Setters turn script values into stored
 * settings and push them into the per-channel helpers that processBlock then runs, so the audio
 * path mostly reads values prepared earlier. Left and right keep separate state. StereoWidener is
 * built from the others: for each block it steers three Allpass objects through their public
 * setter, runs them in series and passes the result to a MidSideEncoder. prepareToPlay supplies
 * the sample rate on which ramps, cutoffs and times depend.
 */
#include "tv_modules/dsp/ScriptDspModules.h"

#include "tv_modules/dsp/FilterSubTypes.h"

namespace tovel::ScriptingDsp
{

namespace
{
// Script values arrive as anything; an index or count cast from beyond int's range is undefined.
int truncateToInt (float value) noexcept
{
    // The fraction is cut towards zero: 2.9 gives 2 and -0.5 gives 0. NaN and infinities give 0,
    // and 1.0e12 is held at 1000000000, which still fits an int.
    return std::isfinite (value) ? (int) juce::jlimit (-1.0e9f, 1.0e9f, value) : 0;
}

// The order must match Biquad::Parameters, because an index picks both the name and the setting.
// The other name tables depend on their enums in the same way.
constexpr const char* biquadNames[] = { "Frequency", "Q", "Gain", "Mode" };
constexpr const char* allpassNames[] = { "DelayLeft", "DelayRight", "SmoothingTime" };
constexpr const char* gainerNames[] = { "Gain", "SmoothingTime", "FastMode", "TargetValue" };
constexpr const char* encoderNames[] = { "Width" };
constexpr const char* widenerNames[] = { "Width", "PseudoStereoAmount" };
} // namespace

//==============================================================================
void Biquad::prepareToPlay (double newSampleRate, int)
{
    sampleRate = newSampleRate;
    leftFilter.reset();
    rightFilter.reset();
}

// The channel count is checked before data is touched, so data[0] is never read for an empty
// buffer. With one channel the right filter does not run and keeps its state.
void Biquad::processBlock (float** data, int numChannels, int numSamples)
{
    if (numChannels < 1 || numChannels > 2)
        return;

    leftFilter.processSamples (data[0], numSamples);

    if (numChannels == 2)
        rightFilter.processSamples (data[1], numSamples);
}

float Biquad::getParameter (int index) const
{
    switch (index)
    {
        case Frequency: return (float) frequency;
        case Q: return (float) q;
        case Gain: return (float) gain;
        case Mode: return (float) mode;
        default: return -1.0f;
    }
}

// Any accepted value redesigns the filter at once, even one that the current mode does not use. A
// non-finite value is dropped before it is stored, so the last good setting stays readable.
void Biquad::setParameter (int index, float newValue)
{
    if (index < 0 || index >= numParameters || ! std::isfinite (newValue))
        return;

    switch (index)
    {
        case Frequency: frequency = newValue; break;
        case Q: q = newValue; break;
        case Gain: gain = newValue; break;
        // The range check above leaves Mode as the one index that can arrive here.
        default: mode = truncateToInt (newValue); break;
    }

    updateCoefficients();
}

void Biquad::updateCoefficients()
{
    // The stored values stay as the script set them; the design only sees values it is defined
    // for, so a hostile value never yields coefficients that turn the output into NaN.
    const double rate = sampleRate > 0.0 ? sampleRate : 44100.0;
    // The lower bound is applied first and the Nyquist limit last, so the limit wins if the two
    // ever conflict.
    const double f = FilterLimits::limitBelowNyquist (juce::jmax (1.0, frequency), rate);
    const double quality = juce::jlimit (0.01, 1000.0, q);
    // The gain is a linear factor, not decibels: 1 leaves a shelf or peak flat, 2 lifts it by
    // about 6 dB and 0.5 cuts it by about 6 dB.
    const float factor = (float) juce::jlimit (0.0, 1000.0, gain);

    switch (mode)
    {
        // Low-pass and high-pass ignore the script's Q and gain. Both have a fixed Q of 0.7071,
        // the low-pass through JUCE's default, which gives a flat passband without a resonant
        // bump.
        case 0: coefficients = juce::IIRCoefficients::makeLowPass (rate, f); break;
        case 1: coefficients = juce::IIRCoefficients::makeHighPass (rate, f, 0.7071067811865475); break;
        case 2: coefficients = juce::IIRCoefficients::makeLowShelf (rate, f, quality, factor); break;
        case 3: coefficients = juce::IIRCoefficients::makeHighShelf (rate, f, quality, factor); break;
        // The initial gain of 0 would divide by zero in the peak's denominator: it cuts by
        // 100 dB instead, as the effects' peak does.
        case 4: coefficients = juce::IIRCoefficients::makePeakFilter (rate, f, quality, juce::jmax (StaticBiquadSubType::minPeakGain, factor)); break;
        default: break; // an unknown mode keeps the last filter
    }

    // JUCE keeps the filter's history when coefficients are set, so a change during playback
    // continues from the current signal instead of restarting from silence.
    leftFilter.setCoefficients (coefficients);
    rightFilter.setCoefficients (coefficients);
}

void Biquad::getIdForConstant (int index, char* name, int& size) const noexcept
{
    copyName (biquadNames, numParameters, index, name, size);
}

//==============================================================================
void MoogFilter::prepareToPlay (double newSampleRate, int)
{
    // Only a positive rate is stored, and the member starts at 44100, so the division by the rate
    // in setParameter can never be by zero.
    if (newSampleRate > 0.0)
    {
        sampleRate = newSampleRate;
        left.setSampleRate (newSampleRate);
        right.setSampleRate (newSampleRate);
    }
}

void MoogFilter::processBlock (float** data, int numChannels, int numSamples)
{
    if (numChannels < 1 || numChannels > 2)
        return;

    left.process (data[0], numSamples);

    if (numChannels == 2)
        right.process (data[1], numSamples);
}

float MoogFilter::getParameter (int index) const
{
    switch (index)
    {
        case 0: return frequency;
        case 1: return q;
        case 2: return 0.0f;
        default: return -1.0f;
    }
}

void MoogFilter::setParameter (int index, float newValue)
{
    if (! std::isfinite (newValue))
        return;

    if (index == 0)
    {
        frequency = newValue;
        // The cutoff is a fraction of 0.42 times the stored sample rate. At 44100 Hz that
        // reference is 18522 Hz, so 9261 Hz becomes 0.5.
        normalisedCutoff = (float) (newValue / (0.42 * sampleRate));
        left.setCutoff (normalisedCutoff);
        right.setCutoff (normalisedCutoff);
    }
    else if (index == 1)
    {
        q = newValue;
        left.setResonance (newValue);
        right.setResonance (newValue);
    }
}

//==============================================================================
void Allpass::Stage::process (float* data, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        const float x = data[i];
        // One state variable serves for both the past input and the past output. With a
        // coefficient of 0.5 and a silent start, an impulse of 1 gives -0.5, then 0.75, 0.375 and
        // so on; the squares sum to 1, so the level is kept and only the phase changes. With a
        // coefficient of 0 the stage is a plain delay of one sample.
        const float y = -coefficient * x + state;
        state = coefficient * y + x;
        data[i] = y;
    }

    // A non-finite sample must not stay in the state.
    if (! std::isfinite (state))
        state = 0.0f;
}

void Allpass::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    for (auto* s : { &leftSmoother, &rightSmoother })
    {
        s->setSampleRate (sampleRate);
        s->setSmoothingTime (smoothingTime);
    }

    if (sampleRate > 0.0 && samplesPerBlock > 0)
    {
        // The ramps advance once per block, so their rate is blocks per second. At 44100 Hz with
        // 512 samples that is about 86.1, and 0.3 s gives 25 whole steps. The reset also jumps to
        // the current target, so a glide in progress ends here.
        leftRamp.reset (sampleRate / samplesPerBlock, 0.3);
        rightRamp.reset (sampleRate / samplesPerBlock, 0.3);
    }
}

void Allpass::processBlock (float** data, int numChannels, int numSamples)
{
    // The limit is applied at the point of use, so getParameter still returns exactly what the
    // script set.
    auto limited = [] (float c) { return juce::jlimit (-maxCoefficient, maxCoefficient, c); };

    if (numChannels == 1)
    {
        leftStage.coefficient = limited (delayLeft);
        leftStage.process (data[0], numSamples);
    }
    else if (numChannels == 2)
    {
        // Each ramp must be read exactly once per block, since its step count was worked out in
        // blocks. The coefficient then stays constant for the whole block.
        leftStage.coefficient = limited (leftRamp.getNextValue());
        rightStage.coefficient = limited (rightRamp.getNextValue());
        leftStage.process (data[0], numSamples);
        rightStage.process (data[1], numSamples);
    }
}

float Allpass::getParameter (int index) const
{
    switch (index)
    {
        case DelayLeft: return delayLeft;
        case DelayRight: return delayRight;
        default: return -1.0f;
    }
}

void Allpass::setParameter (int index, float newValue)
{
    if (! std::isfinite (newValue))
        return;

    switch (index)
    {
        case DelayLeft:
            delayLeft = newValue;
            // The plain value serves mono and getParameter, the ramp serves stereo, so both must
            // be updated together.
            leftRamp.setTargetValue (newValue);
            break;
        case DelayRight:
            delayRight = newValue;
            rightRamp.setTargetValue (newValue);
            break;
        case SmoothingTime:
            smoothingTime = newValue;
            leftSmoother.setSmoothingTime (newValue);
            rightSmoother.setSmoothingTime (newValue);
            break;
        default: break;
    }
}

void Allpass::getIdForConstant (int index, char* name, int& size) const noexcept
{
    copyName (allpassNames, numParameters, index, name, size);
}

//==============================================================================
void Delay::prepareToPlay (double sampleRate, int)
{
    leftDelay.setSampleRate (sampleRate);
    rightDelay.setSampleRate (sampleRate);
}

void Delay::processBlock (float** data, int numChannels, int numSamples)
{
    if (numChannels < 1 || numChannels > 2)
        return;

    leftDelay.processBlock (data[0], numSamples);

    if (numChannels == 2)
        rightDelay.processBlock (data[1], numSamples);
}

void Delay::setParameter (int, float newValue)
{
    // NaN and infinities become a delay of 0 here rather than being ignored. Negative values also
    // end at 0, and values that are too large end at the line's maximum.
    const int samples = juce::jlimit (0, DelayLine<65536>::maxDelaySamples, truncateToInt (newValue));
    // Stores the limited whole number, so a script that sets 10.7 reads back 10.
    delayTime = (float) samples;
    leftDelay.setDelayTimeSamples (samples);
    rightDelay.setDelayTimeSamples (samples);
}

//==============================================================================
void SignalSmoother::prepareToPlay (double sampleRate, int)
{
    left.setSampleRate (sampleRate);
    right.setSampleRate (sampleRate);
}

void SignalSmoother::processBlock (float** data, int numChannels, int numSamples)
{
    if (numChannels < 1 || numChannels > 2)
        return;

    left.smoothBuffer (data[0], numSamples);

    if (numChannels == 2)
        right.smoothBuffer (data[1], numSamples);
}

void SignalSmoother::setParameter (int, float newValue)
{
    if (! std::isfinite (newValue))
        return;

    smoothingTime = newValue;
    left.setSmoothingTime (newValue);
    right.setSmoothingTime (newValue);
}

//==============================================================================
SmoothedGainer::SmoothedGainer()
{
    // Starts at the same value as the initial gain, so the smoothed mode begins at unity instead
    // of gliding there.
    smoother.resetToValue (1.0f);
}

void SmoothedGainer::prepareToPlay (double sampleRate, int)
{
    smoother.setSampleRate (sampleRate);
    smoother.setSmoothingTime (smoothingTime);
}

void SmoothedGainer::processBlock (float** data, int numChannels, int numSamples)
{
    if (numChannels < 1 || numChannels > 2)
        return;

    for (int i = 0; i < numSamples; ++i)
    {
        float g;

        if (fastMode)
        {
            // Each sample closes about 1% of the gap to the gain, so roughly 63% is covered after
            // 100 samples, whatever the sample rate. The state starts at 0, so the signal fades
            // in. The weights add up to slightly less than 1, so a gain of 1 settles at about
            // 0.999999.
            fastModeState = fastModeState * 0.99f + gain * 0.00999999f;
            g = fastModeState;
        }
        else
        {
            // The smoother advances once per sample frame, outside the channel loop. Calling it
            // per channel would double its speed in stereo and give the two sides different gains.
            g = smoother.smooth (gain);
            lastSmoothed = g;
        }

        for (int c = 0; c < numChannels; ++c)
            data[c][i] *= g;
    }
}

float SmoothedGainer::getParameter (int index) const
{
    switch (index)
    {
        case Gain: return gain;
        case SmoothingTime: return smoothingTime;
        case FastMode: return fastMode ? 1.0f : 0.0f;
        // Reads the gain last applied in smoothed mode, or the value last set through this index;
        // fast mode does not update it.
        case TargetValue: return lastSmoothed;
        default: return -1.0f;
    }
}

void SmoothedGainer::setParameter (int index, float newValue)
{
    if (! std::isfinite (newValue))
        return;

    switch (index)
    {
        case Gain: gain = newValue; break;
        case SmoothingTime:
            smoothingTime = newValue;
            smoother.setSmoothingTime (newValue);
            break;
        case FastMode: fastMode = newValue > 0.5f; break;
        case TargetValue:
            // Makes the smoother jump to this value. The gain setting is untouched, so the next
            // samples in smoothed mode glide from here back towards it.
            lastSmoothed = newValue;
            smoother.resetToValue (newValue);
            break;
        default: break;
    }
}

void SmoothedGainer::getIdForConstant (int index, char* name, int& size) const noexcept
{
    copyName (gainerNames, numParameters, index, name, size);
}

//==============================================================================
void MidSideEncoder::processBlock (float** data, int numChannels, int numSamples)
{
    if (numChannels != 2)
        return;

    float* l = data[0];
    float* r = data[1];

    for (int i = 0; i < numSamples; ++i)
    {
        const float left = l[i] * 0.5f;
        const float right = r[i] * 0.5f;
        const float m = left + right;
        // The side signal is right minus left, hence the subtraction for the left output. For 0.8
        // and 0.2, m is 0.5 and s is -0.3 at width 1, which restores 0.8 and 0.2. Width 0 gives
        // 0.5 on both sides, and width 2 gives 1.1 and -0.1.
        const float s = width * (right - left);
        l[i] = m - s;
        r[i] = m + s;
    }
}

void MidSideEncoder::setParameter (int index, float newValue)
{
    if (index == 0 && std::isfinite (newValue))
        width = newValue;
}

void MidSideEncoder::getIdForConstant (int index, char* name, int& size) const noexcept
{
    copyName (encoderNames, 1, index, name, size);
}

//==============================================================================
StereoWidener::StereoWidener()
{
    for (auto& a : allpasses)
    {
        a.setParameter (Allpass::DelayLeft, 0.0f);
        a.setParameter (Allpass::DelayRight, 0.0f);
        a.setParameter (Allpass::SmoothingTime, 20.0f);
    }
}

void StereoWidener::prepareToPlay (double newSampleRate, int samplesPerBlock)
{
    sampleRate = newSampleRate;

    for (auto& a : allpasses)
        a.prepareToPlay (newSampleRate, samplesPerBlock);
}

void StereoWidener::processBlock (float** data, int numChannels, int numSamples)
{
    if (numChannels != 2)
        return;

    // Looked for sample by sample: the vectorised minimum and maximum step over a NaN.
    for (int c = 0; c < 2; ++c)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            if (std::isnan (data[c][i]))
            {
                // One NaN silences its whole channel for this block, before it can reach the
                // all-pass stages. The break ends only the sample loop, so the other channel is
                // still checked.
                juce::FloatVectorOperations::clear (data[c], numSamples);
                break;
            }
        }
    }

    // Time is counted in seconds, so the modulation speed does not depend on the block size.
    if (sampleRate > 0.0)
        time += numSamples / sampleRate;

    // Radians per second: 0.84 repeats after about 7.5 s and 0.07 after about 90 s. The different
    // rates keep the two sides and the three stages from moving together.
    const double rates[6] = { 0.84, 0.53, 0.74, 0.33, 0.24, 0.07 };

    for (int stage = 0; stage < 3; ++stage)
    {
        for (int side = 0; side < 2; ++side)
        {
            const int k = stage * 2 + side;
            // The side doubles as the parameter index, 0 for DelayLeft and 1 for DelayRight. Stage
            // 2, right side, gives k = 5 and so the last rate and offset. Each new target restarts
            // the ramp, so the coefficient covers only one step's share of the remaining gap per
            // block. This must come before the stages run.
            allpasses[stage].setParameter (side, (float) std::sin (rates[k] * time) * depth + offsets[k]);
        }
    }

    for (auto& a : allpasses)
        a.processBlock (data, 2, numSamples);

    encoder.processBlock (data, 2, numSamples);
}

float StereoWidener::getParameter (int index) const
{
    switch (index)
    {
        case Width: return width;
        case PseudoStereoAmount: return amount;
        default: return 0.0f;
    }
}

void StereoWidener::setParameter (int index, float newValue)
{
    if (! std::isfinite (newValue))
        return;

    if (index == Width)
    {
        width = newValue;
        encoder.setParameter (0, newValue);
    }
    else if (index == PseudoStereoAmount)
    {
        // The stored amount is the limited one, so a script that sets 3 reads back 1.
        amount = juce::jlimit (0.0f, 1.0f, newValue);
        const float factors[6] = { 0.4f, 0.87f, 0.93f, 0.83f, 0.23f, 0.7f };

        for (int i = 0; i < 6; ++i)
            offsets[i] = factors[i] * amount;

        depth = 0.013f * amount;
    }
}

void StereoWidener::getIdForConstant (int index, char* name, int& size) const noexcept
{
    copyName (widenerNames, numParameters, index, name, size);
}

} // namespace tovel::ScriptingDsp
