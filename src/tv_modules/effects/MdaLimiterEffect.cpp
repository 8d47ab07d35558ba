/*
 * Limits the stereo signal and publishes peak levels for the meters. All attributes pass straight
 * through to the wrapped limiter. Input peaks are gathered piece by piece inside renderWrapped,
 * whereas output peaks are read from the buffer once everything is rendered.
 */
#include "MdaLimiterEffect.h"

namespace tovel
{

MdaLimiterEffect::MdaLimiterEffect (MainController* mc, const juce::String& id)
    : MdaEffectWrapper (mc, id, std::make_unique<mdaLimiter>())
{
    for (const auto* name : { "Threshhold", "Output", "Attack", "Release", "Knee" })
        addParameterName (name);
}

float MdaLimiterEffect::getAttribute (int index) const
{
    return getEffect().getParameterValue (index);
}

void MdaLimiterEffect::setInternalAttribute (int index, float newValue)
{
    getEffect().setParameterValue (index, newValue);
}

void MdaLimiterEffect::applyEffect (juce::AudioSampleBuffer& buffer, int startSample, int numSamples)
{
    if (buffer.getNumChannels() < 2 || numSamples <= 0)
        return;

    // Running maxima, since a long stretch may arrive in several pieces.
    float inL = 0.0f, inR = 0.0f;

    // The meters show levels: the largest magnitude, so a negative peak counts too.
    const auto magnitude = [] (const float* data, int n) {
        const auto range = juce::FloatVectorOperations::findMinAndMax (data, n);
        // A range of -0.8 to 0.5 gives 0.8.
        return juce::jmax (-range.getStart(), range.getEnd());
    };

    // The input has to be measured from the dry copy, because the buffer itself already holds
    // limited samples.
    renderWrapped (buffer, startSample, numSamples, [&] (int, int n, const float* dryL, const float* dryR) {
        inL = juce::jmax (inL, magnitude (dryL, n));
        inR = juce::jmax (inR, magnitude (dryR, n));
    });

    displayValues.inL = inL;
    displayValues.inR = inR;
    displayValues.outL = magnitude (buffer.getReadPointer (0, startSample), numSamples);
    displayValues.outR = magnitude (buffer.getReadPointer (1, startSample), numSamples);
}

} // namespace tovel
