#include "core/modulation/TimeModulation.h"

#include "core/processors/Processor.h"

#include <cmath>

namespace tovel
{

namespace
{
constexpr double controlRateFactor = 1.0 / (double) TimeModulation::controlRateDivider;
constexpr double intensityRampSeconds = 0.05;

// Blocks whose ratio moves by less than this, either way, are treated as level.
constexpr float minimumPitchRatioChange = 0.0003f;
} // namespace

TimeModulation::TimeModulation (Mode m) : Modulation (m)
{
}

TimeModulation::~TimeModulation() = default;

float* TimeModulation::getCalculatedValues()
{
    return internalBuffer.getNumChannels() > 0 ? internalBuffer.getWritePointer (0) : nullptr;
}

void TimeModulation::prepareControlRate (double sampleRate, int)
{
    controlRate = sampleRate * controlRateFactor;

    // Take a pending intensity first (with the old ramp length), then settle on it.
    updateIntensitySmoother();
    setIntensityRampLength (intensityRampSeconds);
}

bool TimeModulation::isInitialised()
{
    auto* p = getProcessor();
    return p != nullptr && p->getSampleRate() != -1.0;
}

void TimeModulation::setIntensityRampLength (double seconds) noexcept
{
    const int numSteps = controlRate > 0.0 ? (int) std::floor (seconds * controlRate) : 0;
    intensitySmoother.reset (juce::jmax (0, numSteps));
}

void TimeModulation::setScratchBuffer (float* data, int numValues) noexcept
{
    jassert (data != nullptr); // the chain buffer hands out its scratch region

    float* channels[1] = { data };
    internalBuffer.setDataToReferTo (channels, 1, juce::jmax (0, numValues));
}

bool TimeModulation::getSteadyGainIntensity (float& k) noexcept
{
    if (mode != GainMode)
        return false;

    updateIntensitySmoother();

    if (intensitySmoother.isSmoothing())
        return false;

    k = intensitySmoother.getTargetValue();
    return true;
}

void TimeModulation::applyTimeModulation (float* destination, int startIndex, int numValues) noexcept
{
    auto* ownData = getCalculatedValues();

    if (destination == nullptr || ownData == nullptr || numValues <= 0)
        return;

    jassert (startIndex + numValues <= internalBuffer.getNumSamples()); // scratch too small

    internalBuffer.setNotClear();
    updateIntensitySmoother();

    float* own = ownData + startIndex;
    float* dest = destination + startIndex;

    const bool ramping = intensitySmoother.isSmoothing();
    const float k = intensitySmoother.getTargetValue();
    const bool bipolar = isBipolar();

    switch (mode)
    {
        case GainMode:
            if (ramping)
            {
                for (int i = 0; i < numValues; ++i)
                {
                    const float ki = intensitySmoother.getNextValue();
                    dest[i] *= own[i] * ki + (1.0f - ki);
                }
            }
            else
            {
                // One pass with the roundings of the three vector operations it replaces (own x k,
                // + (1 - k), into dest): at a few control values per block their calls cost more
                // than the arithmetic.
                for (int i = 0; i < numValues; ++i)
                {
                    const float v = gainFactor (own[i], k);
                    own[i] = v;
                    dest[i] *= v;
                }
            }
            break;

        case PitchMode:
            for (int i = 0; i < numValues; ++i)
            {
                const float ki = ramping ? intensitySmoother.getNextValue() : k;
                own[i] = applyPolarity (own[i], bipolar) * ki;
            }

            convertToPitchRatios (own, numValues);
            juce::FloatVectorOperations::multiply (dest, own, numValues);
            break;

        case PanMode:
            for (int i = 0; i < numValues; ++i)
            {
                const float ki = ramping ? intensitySmoother.getNextValue() : k;
                dest[i] += applyPolarity (own[i], bipolar) * ki;
            }
            break;

        case numModes:
        default:
            jassertfalse; // modes are fixed at construction
            break;
    }
}

void TimeModulation::convertToPitchRatios (float* values, int numValues) noexcept
{
    if (values == nullptr || numValues < 1)
        return;

    if (numValues == 1)
    {
        values[0] = std::exp2 (values[0]);
        return;
    }

    const float first = std::exp2 (values[0]);
    const float last = std::exp2 (values[numValues - 1]);
    const float delta = last - first;

    // Falling blocks ramp like rising ones: averaging them would stair-step every downward glide.
    if (std::abs (delta) < minimumPitchRatioChange)
    {
        juce::FloatVectorOperations::fill (values, (first + last) * 0.5f, numValues);
        return;
    }

    const float step = delta / (float) numValues;

    for (int i = 0; i < numValues; ++i)
        values[i] = first + (float) i * step;
}

} // namespace tovel
