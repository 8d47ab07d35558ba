/*
 * Follows the running peak of channel 0 through a one-pole smoother and publishes the result in an
 * atomic, leaving the samples as they are. Setting "Smoothing" retunes the smoother at once, while
 * preparation gives it the sample rate. Saving and restoring run through the shared attribute
 * helpers, which pair each index with its registered name.
 */
#include "GainCollector.h"

#include "tv_modules/effects/EffectAttributes.h"

#include <cmath>

namespace tovel
{

GainCollector::GainCollector (MainController* mc, const juce::String& id)
    : MasterEffectProcessor (mc, id)
{
    // Same order as the Attributes enum, because state is saved and restored by index under these
    // names.
    for (const auto* name : { "Smoothing", "Mode", "Attack", "Release" })
        addParameterName (name);

    completeModulationChainSetup();
    // The member's default never passes through the setter, so the smoother is given it here.
    levelSmoother.setSmoothingTime (smoothingTime);
}

GainCollector::~GainCollector() = default;

float GainCollector::getAttribute (int index) const
{
    switch (index)
    {
        case Smoothing: return smoothingTime;
        case Mode: return (float) mode;
        case Attack: return attack;
        case Release: return release;
        default: return -1.0f;
    }
}

juce::Range<float> GainCollector::getAttributeRange (int index) const
{
    switch (index)
    {
        case Smoothing:
        case Attack:
        case Release: return { 0.0f, 2000.0f };
        case Mode: return { 0.0f, 2.0f };
        default: return Processor::getAttributeRange (index);
    }
}

void GainCollector::setInternalAttribute (int index, float newValue)
{
    // An infinite time or mode would be stored and written into presets as it came.
    if (! std::isfinite (newValue))
        return;

    // Limited so that the truncation to an integer is defined.
    constexpr float intLimit = 2.0e9f;

    switch (index)
    {
        case Smoothing:
            smoothingTime = newValue;
            levelSmoother.setSmoothingTime (newValue);
            break;
        // The cast drops the fraction: 1.9 is stored as 1, -0.5 as 0.
        case Mode: mode = (int) juce::jlimit (-intLimit, intLimit, newValue); break;
        case Attack: attack = newValue; break;
        case Release: release = newValue; break;
        default: break;
    }
}

void GainCollector::prepareToPlay (double newSampleRate, int samplesPerBlock)
{
    MasterEffectProcessor::prepareToPlay (newSampleRate, samplesPerBlock);
    levelSmoother.setSampleRate (newSampleRate);
}

void GainCollector::applyEffect (juce::AudioSampleBuffer& buffer, int startSample, int numSamples)
{
    if (buffer.getNumChannels() < 1)
        return;

    const float* data = buffer.getReadPointer (0, startSample);
    float peak = 0.0f;
    // Starting from the published level means an empty block stores the same value back.
    float level = currentLevel.load (std::memory_order_relaxed);
    OnePoleSmoother::Run smoothing (levelSmoother);

    for (int i = 0; i < numSamples; ++i)
    {
        // The peak only rises within a block and starts again from 0 in the next. Samples 0.2,
        // -0.5, 0.3 feed the smoother 0.2, 0.5, 0.5; anything louder than full scale counts as 1.
        peak = juce::jmax (peak, juce::jmin (1.0f, std::abs (data[i])));
        level = smoothing.smooth (peak);
    }

    currentLevel.store (level, std::memory_order_relaxed);
}

juce::ValueTree GainCollector::exportAsValueTree() const
{
    auto v = MasterEffectProcessor::exportAsValueTree();
    EffectAttributes::exportAll (*this, v);
    return v;
}

void GainCollector::restoreFromValueTree (const juce::ValueTree& v)
{
    MasterEffectProcessor::restoreFromValueTree (v);
    EffectAttributes::restoreAll (*this, v);
}

} // namespace tovel
