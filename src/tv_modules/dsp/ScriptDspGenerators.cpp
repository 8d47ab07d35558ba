/*
 * Generates tones and noise, damages test signals on purpose, measures levels and turns blocks
 * into spectra, with each job in a small class driven by numbered float parameters. setParameter
 * stores settings or ramp targets, and processBlock picks them up while it reads or changes the
 * caller's channel buffers in place. Ramp lengths, the meter's decay and the FFT size depend on
 * what prepareToPlay was given, so it has to run before processing for these to fit the stream.
 * The FFT throws when a block does not match its settings; the other classes return without
 * touching the buffers unless they get one or two channels.
 */
#include "tv_modules/dsp/ScriptDspGenerators.h"

#include <cmath>
#include <cstring>

namespace tovel::ScriptingDsp
{

namespace
{
float peakMagnitude (const float* data, int numSamples) noexcept
{
    // Both ends of the range count, because the largest excursion may be negative: samples between
    // -0.8 and 0.3 give 0.8.
    const auto range = juce::FloatVectorOperations::findMinAndMax (data, numSamples);
    return juce::jmax (std::abs (range.getStart()), std::abs (range.getEnd()));
}

// getIdForConstant passes these tables to copyName together with an index, so the order of the
// names has to follow the order of the parameter numbers.
constexpr const char* sineNames[] = { "ResetPhase", "Frequency", "Phase", "Amplitude", "GlideTime" };
constexpr const char* noiseNames[] = { "Gain" };
constexpr const char* glitchNames[] = { "EnableGlitches", "SlowParameter" };
constexpr const char* meterNames[] = { "EnablePeak", "EnableRMS", "StereoMode", "PeakDecayFactor", "RMSDecayFactor",
                                       "PeakLevelLeft", "PeakLevelRight", "RMSLevelLeft", "RMSLevelRight" };
// Holds the values for Domain and Window as well as the parameters, which is why the lookup is
// bounded by numConstants.
constexpr const char* fftNames[] = { "ImplementationType", "Domain", "Window", "Inverse", "Normalise", "NumChannels", "Raw",
                                     "Magnitude", "Phase", "Rectangle", "Hann", "BlackmanHarris", "FlatTop" };
} // namespace

//==============================================================================
SineGenerator::SineGenerator()
{
    amplitude.setCurrentAndTargetValue (1.0f);
}

namespace
{
/** Limited before the conversion: a huge time is the longest glide, not an overflowed integer;
    a negative or NaN time is none. */
int glideLengthInSamples (double seconds, double sampleRate) noexcept
{
    // Zero stands first in jmax because JUCE returns the first argument when a comparison with NaN
    // fails. Half a second at 48000 Hz gives 24000 samples.
    return (int) juce::jmin ((double) (1 << 30), std::floor (juce::jmax (0.0, seconds * sampleRate)));
}
} // namespace

double SineGenerator::getIncrement() const noexcept
{
    // Radians per sample: 440 Hz at 44100 Hz gives about 0.0627. Before a sample rate is known the
    // result is 0, so the phase stands still instead of dividing by zero.
    return sampleRate > 0.0 ? frequency / sampleRate * juce::MathConstants<double>::twoPi : 0.0;
}

void SineGenerator::prepareToPlay (double newSampleRate, int)
{
    // Written as a negated comparison so that a NaN rate is rejected too.
    if (! (newSampleRate > 0.0))
        return;

    sampleRate = newSampleRate;
    amplitude.reset (sampleRate, 0.02);
    // The increment is put straight on the value for the new rate, so playback starts at the set
    // frequency rather than gliding to it from the old rate's increment. Only then is the glide
    // length set, for later frequency changes.
    increment.reset (0);
    increment.setCurrentAndTargetValue (getIncrement());
    increment.reset (glideLengthInSamples (glideTime, sampleRate));
}

void SineGenerator::processBlock (float** data, int numChannels, int numSamples)
{
    if (numChannels < 1 || numChannels > 2)
        return;

    for (int i = 0; i < numSamples; ++i)
    {
        // Both ramps advance once per sample, outside the channel loop; advancing them per channel
        // would halve the glide and fade times in stereo. The phase moves on after it is read, so
        // the first sample after ResetPhase is the sine of phaseOffset alone.
        const float s = (float) std::sin (phase + phaseOffset) * amplitude.getNextValue();
        phase += increment.getNextValue();

        // Each channel keeps its own input: a stereo signal stays stereo under the added tone.
        for (int c = 0; c < numChannels; ++c)
            data[c][i] += s;
    }
}

void SineGenerator::setParameter (int index, float newValue)
{
    if (! std::isfinite (newValue))
        return;

    switch (index)
    {
        case ResetPhase: phase = 0.0; break;
        case Frequency:
            frequency = newValue;
            // Starts a glide over the length last set. Before prepareToPlay this target is 0, but
            // the stored frequency is what prepareToPlay computes from.
            increment.setTargetValue (getIncrement());
            break;
        case Phase: phaseOffset = newValue; break;
        case Amplitude: amplitude.setTargetValue (newValue); break;
        case GlideTime:
            glideTime = newValue;

            // Without a sample rate the time cannot be turned into samples; the stored value is
            // used by prepareToPlay instead.
            if (sampleRate > 0.0)
            {
                // reset() would jump to the target; a new length must keep the glide's position.
                const double current = increment.getCurrentValue();
                const double target = increment.getTargetValue();
                // Current and target were read first because reset() loses the position. With a
                // glide at 0.03 on its way to 0.04, the increment stays at 0.03 and then takes the
                // full new length to reach 0.04.
                increment.reset (glideLengthInSamples (newValue, sampleRate));
                increment.setCurrentAndTargetValue (current);
                increment.setTargetValue (target);
            }
            break;
        default: break;
    }
}

void SineGenerator::getIdForConstant (int index, char* name, int& size) const noexcept
{
    copyName (sineNames, numParameters, index, name, size);
}

//==============================================================================
NoiseGenerator::NoiseGenerator()
{
    // Fades the noise in from silence over 20 ms, 882 samples at the assumed 44100 Hz. The target
    // has to be set last, since setCurrentAndTargetValue ends a running ramp.
    gain.reset (44100.0, 0.02);
    gain.setCurrentAndTargetValue (0.0f);
    gain.setTargetValue (1.0f);
}

void NoiseGenerator::prepareToPlay (double sampleRate, int)
{
    if (sampleRate > 0.0)
    {
        const float target = gain.getTargetValue();
        // reset() puts the gain on its target, so the 0.2 s ramp applies to gain changes made
        // afterwards.
        gain.reset (sampleRate, 0.2);
        gain.setTargetValue (target);
    }
}

void NoiseGenerator::processBlock (float** data, int numChannels, int numSamples)
{
    if (numChannels < 1 || numChannels > 2)
        return;

    for (int i = 0; i < numSamples; ++i)
    {
        // Maps nextFloat's range of 0 up to but not including 1 onto -1 up to 1. One value is
        // drawn per sample, so both channels of a stereo block get the same noise.
        const float n = (2.0f * random.nextFloat() - 1.0f) * gain.getNextValue();

        // A mono block is overwritten, whereas in stereo the noise is added to the input of both
        // channels.
        if (numChannels == 1)
        {
            data[0][i] = n;
        }
        else
        {
            data[0][i] += n;
            data[1][i] += n;
        }
    }
}

// The index is ignored: whatever number is passed, the value becomes the gain target.
void NoiseGenerator::setParameter (int, float newValue)
{
    if (std::isfinite (newValue))
        gain.setTargetValue (newValue);
}

void NoiseGenerator::getIdForConstant (int index, char* name, int& size) const noexcept
{
    copyName (noiseNames, 1, index, name, size);
}

//==============================================================================
void AdditiveSynthesiser::processBlock (float** data, int numChannels, int numSamples)
{
    if (numChannels < 1 || numChannels > 2)
        return;

    for (int i = 0; i < numSamples; ++i)
    {
        float sum = 0.0f;
        const float p = (float) phase;

        for (int k = 0; k < numHarmonics; ++k)
        {
            // Smooths each harmonic's gain per sample, so that a changed target does not click:
            // after 1000 samples about 63% of the step is done. The gains persist between blocks.
            currentGains[k] = targetGains[k] * 0.001f + currentGains[k] * 0.999f;
            // Entry k is harmonic k + 1, so entry 0 is the fundamental. Whole multiples are also
            // what lets the phase wrap by two pi without a jump in the upper harmonics.
            sum += currentGains[k] * std::sin ((float) (k + 1) * p);
        }

        data[0][i] = sum;
        phase += phaseIncrement;
    }

    // The phase is never read beyond its sine, so it wraps before float precision runs out.
    phase = std::fmod (phase, juce::MathConstants<double>::twoPi);

    if (numChannels == 2)
        juce::FloatVectorOperations::copy (data[1], data[0], numSamples);
}

float AdditiveSynthesiser::getParameter (int index) const
{
    return juce::isPositiveAndBelow (index, numHarmonics) ? targetGains[index] : 0.0f;
}

void AdditiveSynthesiser::setParameter (int index, float newValue)
{
    if (juce::isPositiveAndBelow (index, numHarmonics) && std::isfinite (newValue))
        targetGains[index] = newValue;
}

//==============================================================================
GlitchCreator::GlitchCreator() : work (8192, 0.0f) {}

void GlitchCreator::insertTestGlitches (float* data, int numSamples) noexcept
{
    if (numSamples <= 0)
        return;

    juce::Random r;
    // All four draws happen up front and are tested in order, so at most one kind of damage occurs
    // per call. Each test passes with a chance of about 0.8%, which leaves roughly 97% of calls
    // without a glitch.
    const float r1 = r.nextFloat(), r2 = r.nextFloat(), r3 = r.nextFloat(), r4 = r.nextFloat();
    // The factor is the largest finite float and the random part stays within -1 and 1, so these
    // values are huge but still finite; infinity and NaN have their own cases.
    auto extreme = [&r] { return (2.0f * r.nextFloat() - 1.0f) * 3.4028235e38f; };

    if (r1 > 0.992f)
    {
        for (int i = 0; i < numSamples; ++i)
            data[i] = extreme();
    }
    else if (r2 > 0.992f)
    {
        data[0] = extreme();
    }
    else if (r3 > 0.992f)
    {
        data[0] = std::numeric_limits<float>::infinity();
    }
    else if (r4 > 0.992f)
    {
        const uint32_t quietNaN = 0x7fc00000;
        // Copies the bit pattern directly, so the sample becomes NaN without any float arithmetic.
        std::memcpy (data, &quietNaN, sizeof (float));
    }
}

void GlitchCreator::processBlock (float** data, int numChannels, int numSamples)
{
    if (! enabled || numChannels < 1 || numChannels > 2)
        return;

    // Each channel gets its own draws, so a glitch can hit one side of a stereo signal and not the
    // other.
    for (int c = 0; c < numChannels; ++c)
        insertTestGlitches (data[c], numSamples);
}

void GlitchCreator::setParameter (int index, float newValue)
{
    // Every other index falls through to the slow loop, which runs 100 passes over 8192 values,
    // about 819,000 sines, on the calling thread.
    if (index == EnableGlitches)
    {
        enabled = newValue > 0.5f;
        return;
    }

    // Stands for a parameter change that takes long: the result never reaches the output.
    for (int pass = 0; pass < 100; ++pass)
        for (auto& w : work)
            w = std::sin (2.0f + w) * random.nextFloat();
}

void GlitchCreator::getIdForConstant (int index, char* name, int& size) const noexcept
{
    copyName (glitchNames, numParameters, index, name, size);
}

//==============================================================================
void PeakMeter::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    // A zero block size or an unusable rate keeps the previous block length.
    if (samplesPerBlock != 0 && sampleRate > 0.0)
        blockLength = samplesPerBlock / sampleRate;

    updateCoefficients();
}

// Turns the decay factors into multipliers per block. A factor of 0.9 stays 0.9 for 512 samples at
// 44100 Hz and becomes 0.81 for 1024, as twice the time passes per block. It has to run again
// whenever a factor or the block length changes.
void PeakMeter::updateCoefficients() noexcept
{
    if (! (blockLength > 0.0))
        return;

    // Relative to the block rate of 512 samples at 44100 Hz, so the decay per second is the
    // same at every block size.
    const double p = std::pow (2.0, std::log2 (blockLength) + 6.428491035332245);
    // A factor above 1 would make a level grow without input until it overflows.
    peakCoefficient = (float) std::pow (juce::jlimit (0.0, 1.0, (double) peakDecay), p);
    rmsCoefficient = (float) std::pow (juce::jlimit (0.0, 1.0, (double) rmsDecay), p);
}

void PeakMeter::follow (float& level, float value, float coefficient) noexcept
{
    // Rises at once and falls by the coefficient, but not below the new value: at level 1.0 with
    // input 0.2 and coefficient 0.9 the result is 0.9. With value as jmax's first argument, a
    // level that became NaN is replaced by the next block's value.
    level = value > level ? value : juce::jmax (value, level * coefficient);
}

void PeakMeter::processBlock (float** data, int numChannels, int numSamples)
{
    if (numChannels < 1 || numChannels > 2 || numSamples <= 0)
        return;

    // Otherwise the right levels are not updated and keep their last values.
    const bool right = stereoMode && numChannels == 2;

    if (peakEnabled)
    {
        follow (peakLeft, peakMagnitude (data[0], numSamples), peakCoefficient);

        if (right)
            follow (peakRight, peakMagnitude (data[1], numSamples), peakCoefficient);
    }

    if (rmsEnabled)
    {
        auto rms = [numSamples] (const float* x) {
            // Summed in double so that long blocks do not lose small squares to rounding.
            double sum = 0.0;

            for (int i = 0; i < numSamples; ++i)
                sum += (double) x[i] * x[i];

            return (float) std::sqrt (sum / numSamples);
        };

        follow (rmsLeft, rms (data[0]), rmsCoefficient);

        if (right)
            follow (rmsRight, rms (data[1]), rmsCoefficient);
    }
}

float PeakMeter::getParameter (int index) const
{
    switch (index)
    {
        case EnablePeak: return peakEnabled ? 1.0f : 0.0f;
        case EnableRMS: return rmsEnabled ? 1.0f : 0.0f;
        case StereoMode: return stereoMode ? 1.0f : 0.0f;
        case PeakDecayFactor: return peakDecay;
        case RMSDecayFactor: return rmsDecay;
        case PeakLevelLeft: return peakLeft;
        case PeakLevelRight: return peakRight;
        case RMSLevelLeft: return rmsLeft;
        case RMSLevelRight: return rmsRight;
        default: return 0.0f;
    }
}

void PeakMeter::setParameter (int index, float newValue)
{
    switch (index)
    {
        case EnablePeak:
            peakEnabled = newValue > 0.5f;
            // Switching on or off clears the levels, so no old reading remains.
            peakLeft = peakRight = 0.0f;
            break;
        case EnableRMS:
            rmsEnabled = newValue > 0.5f;
            rmsLeft = rmsRight = 0.0f;
            break;
        case StereoMode: stereoMode = newValue > 0.5f; break;
        case PeakDecayFactor:
            if (std::isfinite (newValue))
                peakDecay = newValue;
            // The factor is stored as given and getParameter returns it unchanged; the limit to 0
            // to 1 is applied only in the coefficients.
            updateCoefficients();
            break;
        case RMSDecayFactor:
            if (std::isfinite (newValue))
                rmsDecay = newValue;
            updateCoefficients();
            break;
        default: break;
    }
}

void PeakMeter::getIdForConstant (int index, char* name, int& size) const noexcept
{
    copyName (meterNames, numParameters, index, name, size);
}

//==============================================================================
void FFT::prepareToPlay (double, int samplesPerBlock)
{
    if (samplesPerBlock <= 0)
        return;

    // A block size of 480 gives a size of 512, and processBlock then accepts blocks of exactly 512
    // samples.
    size = juce::nextPowerOfTwo (samplesPerBlock);
    rebuild();
}

void FFT::rebuild()
{
    // Everything is built outside the lock and swapped in, so processing waits only for the swap
    // and the old engines are freed after it.
    const int n = size;
    const int channels = numChannels;
    std::vector<std::unique_ptr<RealFft>> newEngines;

    for (int c = 0; c < channels; ++c)
    {
        newEngines.push_back (std::make_unique<RealFft>());

        if (n > 0)
            newEngines.back()->init (n);
    }

    // One run of size/2 + 1 bins per channel, end to end: with size 1024 and two channels there
    // are 1026 values, and channel 1 starts at 513.
    const size_t binCount = (size_t) channels * (size_t) (juce::jmax (0, n) / 2 + 1);
    std::vector<float> newReal (binCount), newImag (binCount);
    std::array<std::vector<float>, 4> newWindows;
    // The tables depend on the size alone, so a change of channel count keeps the existing ones.
    const bool newWindowTables = n > 0 && n != windowSize;

    if (newWindowTables)
    {
        // Slot 0 keeps these ones as the rectangular window; the curves go into slots 1 to 3.
        // Their order has to match the window constants counted from Rectangle, as processBlock
        // selects by that difference.
        for (auto& w : newWindows)
            w.assign ((size_t) n, 1.0f);

        // A single point would divide by n - 1 = 0, so it keeps the weight 1.
        if (n > 1)
        {
            // Computes one half and mirrors it, which makes the tables exactly symmetric. For n =
            // 8, j runs from 0 to 4 and the mirror from 7 down to 3.
            for (int j = 0; j <= n / 2; ++j)
            {
                const double x = juce::MathConstants<double>::twoPi * j / (n - 1);
                const double g = -std::cos (x);
                // Polynomials in g, which runs from -1 at the edges to 1 in the middle. The three
                // curves reach 1 in the middle and 0, 0 and 0.001 at the edges.
                const double values[3] = { 0.5 + 0.5 * g, 0.34 + 0.5 * g + 0.16 * g * g,
                                           0.0555 * std::pow (g, 4.0) + 0.3344 * g * g * g + 0.5005 * g * g + 0.1651 * g - 0.0555 };

                for (int w = 0; w < 3; ++w)
                {
                    newWindows[(size_t) w + 1][(size_t) j] = (float) values[w];
                    newWindows[(size_t) w + 1][(size_t) (n - 1 - j)] = (float) values[w];
                }
            }
        }
    }

    {
        const juce::SpinLock::ScopedLockType sl (lock);
        engines.swap (newEngines);
        real.swap (newReal);
        imag.swap (newImag);

        // Unless new tables were built, newWindows is empty and swapping it in would discard the
        // valid ones.
        if (newWindowTables)
        {
            windows.swap (newWindows);
            windowSize = n;
        }
    }
}

void FFT::processBlock (float** data, int numChannelsToProcess, int numSamples)
{
    // Callers must be ready to catch a juce::String. The check comes before the buffers are
    // touched.
    if (numChannelsToProcess != numChannels || numSamples != size)
        throw juce::String ("config mismatch for FFT");

    const juce::SpinLock::ScopedLockType sl (lock);

    const int numBins = size / 2 + 1;
    // An unknown window number falls back to the rectangular table.
    const float* windowTable = windows[(size_t) (juce::isPositiveAndBelow (window - Rectangle, 4) ? window - Rectangle : 0)].data();

    for (int c = 0; c < numChannelsToProcess; ++c)
    {
        float* x = data[c];
        float* re = real.data() + c * numBins;
        float* im = imag.data() + c * numBins;

        // The window is applied in the caller's buffer, so the input is lost; in a domain other
        // than Raw or Magnitude the windowed samples are what remains there.
        juce::FloatVectorOperations::multiply (x, windowTable, numSamples);
        engines[(size_t) c]->forward (x, re, im);

        if (domain == Raw)
        {
            // Interleaves real and imaginary parts. At size 8 bins 0 to 3 fill the block, and bin
            // 4 has no room.
            for (int j = 0; j + 1 < numSamples; j += 2)
            {
                x[j] = re[j / 2];
                x[j + 1] = im[j / 2];
            }
        }
        else if (domain == Magnitude)
        {
            // The transform is unscaled, so dividing by size/2 brings a bin-centred full-scale
            // sine to 1 with the rectangular window. Size 1 would divide by zero and uses 1.
            const float scale = numSamples > 1 ? 1.0f / (float) (size / 2) : 1.0f;

            for (int j = 0; j < numSamples / 2; ++j)
                x[j] = std::sqrt (re[j] * re[j] + im[j] * im[j]) * scale;

            // Only half the block holds magnitudes; the rest would otherwise still show windowed
            // input.
            juce::FloatVectorOperations::clear (x + numSamples / 2, numSamples - numSamples / 2);
        }
    }
}

float FFT::getParameter (int index) const
{
    switch (index)
    {
        case ImplementationType: return (float) implementationType;
        case Domain: return (float) domain;
        case Window: return (float) window;
        case Inverse: return inverse ? 1.0f : 0.0f;
        case NumChannels: return (float) numChannels;
        default: return 0.0f;
    }
}

void FFT::setParameter (int index, float newValue)
{
    if (! std::isfinite (newValue))
        return;

    // Limited before the cast, because converting a float outside int's range is undefined.
    const int asInt = (int) juce::jlimit (-1.0e6f, 1.0e6f, newValue);

    switch (index)
    {
        case ImplementationType:
            implementationType = asInt;
            rebuild();
            break;
        case Domain: domain = asInt; break;
        case Window: window = asInt; break;
        case Inverse: inverse = newValue > 0.5f; break;
        case NumChannels:
            numChannels = juce::jlimit (1, maxChannels, asInt);
            // Engines and bin arrays are held per channel, so a new count needs a rebuild, which
            // allocates memory.
            rebuild();
            break;
        default: break;
    }
}

void FFT::getIdForConstant (int index, char* name, int& nameLength) const noexcept
{
    copyName (fftNames, numConstants, index, name, nameLength);
}

} // namespace tovel::ScriptingDsp
