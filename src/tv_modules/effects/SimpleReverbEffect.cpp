/*
 * Runs a block of audio through juce::Reverb, with its settings held as atomics so that they can
 * change while audio is processed. A setter stores the value and raises parametersChanged; the
 * next applyEffect call takes the flag and hands the reverb a fresh set built by getParameters.
 * The dry level is not set by itself but follows the wet level. State is saved and restored
 * through the base class first, then through the EffectAttributes helpers.
 */
#include "SimpleReverbEffect.h"

#include "tv_modules/effects/EffectAttributes.h"

namespace tovel
{

SimpleReverbEffect::SimpleReverbEffect (MainController* mc, const juce::String& id)
    : MasterEffectProcessor (mc, id)
{
    for (const auto* name : { "RoomSize", "Damping", "WetLevel", "DryLevel", "Width", "FreezeMode" })
        addParameterName (name);

    completeModulationChainSetup();

    reverb.setParameters (getParameters());
}

SimpleReverbEffect::~SimpleReverbEffect() = default;

juce::Reverb::Parameters SimpleReverbEffect::getParameters() const noexcept
{
    juce::Reverb::Parameters p;
    p.roomSize = values[RoomSize].load (std::memory_order_relaxed);
    p.damping = values[Damping].load (std::memory_order_relaxed);
    p.wetLevel = values[WetLevel].load (std::memory_order_relaxed);
    p.dryLevel = values[DryLevel].load (std::memory_order_relaxed);
    p.width = values[Width].load (std::memory_order_relaxed);
    p.freezeMode = values[FreezeMode].load (std::memory_order_relaxed);
    return p;
}

float SimpleReverbEffect::getAttribute (int index) const
{
    // An index outside the attribute range reads as 1.0 instead of touching the array.
    return juce::isPositiveAndBelow (index, (int) numAttributes) ? values[index].load (std::memory_order_relaxed) : 1.0f;
}

juce::Range<float> SimpleReverbEffect::getAttributeRange (int index) const
{
    // Every parameter of the reverb runs 0..1.
    return juce::isPositiveAndBelow (index, (int) numAttributes) ? juce::Range<float> (0.0f, 1.0f) : Processor::getAttributeRange (index);
}

void SimpleReverbEffect::setInternalAttribute (int index, float newValue)
{
    // The reverb's parameters are all 0..1; beyond that its feedback would grow without end.
    if (newValue != newValue || index == DryLevel || ! juce::isPositiveAndBelow (index, (int) numAttributes))
        return;

    // NaN has been turned away above, since it is the one value unequal to itself. DryLevel is
    // ignored there too, because it is derived below.
    const float v = EffectAttributes::limit (newValue, 0.0f, 1.0f, 0.0f);
    values[index].store (v, std::memory_order_relaxed);

    // Wet and dry add up to 1: a WetLevel of 0.3 stores a DryLevel of 0.7.
    if (index == WetLevel)
        values[DryLevel].store (1.0f - v, std::memory_order_relaxed);

    // Raised after the values are stored; the release pairs with the acquire in applyEffect, so a
    // block that sees the flag also sees them.
    parametersChanged.store (true, std::memory_order_release);
}

void SimpleReverbEffect::prepareToPlay (double newSampleRate, int samplesPerBlock)
{
    MasterEffectProcessor::prepareToPlay (newSampleRate, samplesPerBlock);

    // Written as a negation so that NaN is rejected along with zero and negative rates.
    if (! (newSampleRate > 0.0))
        return;

    // Parameters set before playback start at their values instead of gliding there.
    parametersChanged.store (false);
    reverb.setParameters (getParameters());
    // Must follow setParameters: setting the rate makes the reverb's internal smoothers jump to
    // their current targets.
    reverb.setSampleRate (newSampleRate);
    reverb.reset();
}

void SimpleReverbEffect::applyEffect (juce::AudioSampleBuffer& buffer, int startSample, int numSamples)
{
    if (numSamples <= 0 || buffer.getNumChannels() == 0)
        return;

    // The flag is cleared before the values are read, so a change arriving during the copy raises
    // it again and is taken by the next block.
    if (parametersChanged.exchange (false, std::memory_order_acquire))
        reverb.setParameters (getParameters());

    if (buffer.getNumChannels() >= 2)
        reverb.processStereo (buffer.getWritePointer (0, startSample), buffer.getWritePointer (1, startSample), numSamples);
    else
        reverb.processMono (buffer.getWritePointer (0, startSample), numSamples);

    // Only the processed range: samples outside it were not given to this call.
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        buffer.applyGain (ch, startSample, numSamples, outputGain);
}

void SimpleReverbEffect::resetEffect()
{
    reverb.reset();
}

juce::ValueTree SimpleReverbEffect::exportAsValueTree() const
{
    auto v = MasterEffectProcessor::exportAsValueTree();
    EffectAttributes::exportAll (*this, v);
    return v;
}

void SimpleReverbEffect::restoreFromValueTree (const juce::ValueTree& v)
{
    MasterEffectProcessor::restoreFromValueTree (v);
    EffectAttributes::restoreAll (*this, v);
}

} // namespace tovel
