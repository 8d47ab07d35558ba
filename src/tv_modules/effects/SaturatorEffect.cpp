/*
 * Blends a stereo signal with a saturated copy of itself. The setters turn decibels into factors
 * and the wet share into a dry and wet pair, all held in atomics that applyEffect loads once at
 * its start. The modulation chain scales the saturation amount, either once per call or nearly per
 * sample. Saving and restoring handle the base class first and the attributes second.
 */
#include "SaturatorEffect.h"

#include "core/factories/TimeVariantModulatorFactoryType.h"
#include "core/modulation/ModulatorChain.h"
#include "core/synths/VoiceMaths.h"
#include "tv_modules/effects/EffectAttributes.h"

namespace tovel
{

SaturatorEffect::SaturatorEffect (MainController* mc, const juce::String& id)
    : MasterEffectProcessor (mc, id)
{
    for (const auto* name : { "Saturation", "WetAmount", "PreGain", "PostGain" })
        addParameterName (name);

    auto& chains = getModulationChains();
    // applyEffect and both getChildProcessor overloads reach this chain as index 0.
    chains.addChain (this, "Saturation Modulation", BufferedModulatorChain::Normal, Modulation::GainMode);
    addEditorStateId ("SaturationChainShown");
    completeModulationChainSetup();

    // The curve follows the modulation sample by sample, which only time-variant modulators
    // give a master effect.
    chains[0].setExpandToAudioRate (true);
    chains.getChain (0)->setFactoryType (new TimeVariantModulatorFactoryType (Modulation::GainMode, this));
}

// The gains are kept as factors, ready for the audio thread, so reading them converts back to
// decibels.
float SaturatorEffect::getAttribute (int index) const
{
    switch (index)
    {
        case Saturation: return saturation.load (std::memory_order_relaxed);
        case WetAmount: return wet.load (std::memory_order_relaxed);
        case PreGain: return VoiceMaths::gainToDecibelsFloor100 (preGain.load (std::memory_order_relaxed));
        case PostGain: return VoiceMaths::gainToDecibelsFloor100 (postGain.load (std::memory_order_relaxed));
        default: return 0.0f;
    }
}

juce::Range<float> SaturatorEffect::getAttributeRange (int index) const
{
    switch (index)
    {
        case Saturation:
        case WetAmount: return { 0.0f, 1.0f };
        // The range ends at 18 dB, yet the setter keeps values up to maxGainDecibels: a scripted
        // 40 dB is stored and reads back as about 40.
        case PreGain:
        case PostGain: return { -100.0f, 18.0f };
        default: return Processor::getAttributeRange (index);
    }
}

void SaturatorEffect::setInternalAttribute (int index, float newValue)
{
    // Only a value that is not a number differs from itself; jlimit would pass it through into the
    // stored state.
    if (newValue != newValue)
        return;

    switch (index)
    {
        case Saturation:
        {
            // A negative amount bends the curve towards a pole at |x| = -1 / k, where loud input
            // would divide by zero.
            const float a = juce::jlimit (0.0f, 1.0f, newValue);
            saturation.store (a, std::memory_order_relaxed);
            saturator.setSaturationAmount (a);
            break;
        }
        case WetAmount:
        {
            // The stored share runs 0..1 (the default of 100 reads as fully wet), so dry and wet
            // never push the sum beyond the input.
            const float w = juce::jlimit (0.0f, 1.0f, newValue);
            wet.store (w, std::memory_order_relaxed);
            dry.store (1.0f - w, std::memory_order_relaxed);
            break;
        }
        case PreGain:
            preGain.store (VoiceMaths::decibelsToGainFloor100 (juce::jmin (maxGainDecibels, newValue)), std::memory_order_relaxed);
            break;
        case PostGain:
            postGain.store (VoiceMaths::decibelsToGainFloor100 (juce::jmin (maxGainDecibels, newValue)), std::memory_order_relaxed);
            break;
        default:
            break;
    }
}

Processor* SaturatorEffect::getChildProcessor (int index)
{
    return index == 0 ? getModulationChains().getChain (0) : nullptr;
}

const Processor* SaturatorEffect::getChildProcessor (int index) const
{
    return index == 0 ? getModulationChains().getChain (0) : nullptr;
}

void SaturatorEffect::applyEffect (juce::AudioSampleBuffer& buffer, int startSample, int numSamples)
{
    if (buffer.getNumChannels() < 2 || numSamples <= 0)
        return;

    const float d = dry.load (std::memory_order_relaxed);
    // The post gain acts on the wet share alone: with wet 0.25 and post 2 the saturated part
    // counts 0.5, while the dry part stays at 0.75.
    const float wetPost = wet.load (std::memory_order_relaxed) * postGain.load (std::memory_order_relaxed);
    const float pre = preGain.load (std::memory_order_relaxed);
    const float amount = saturation.load (std::memory_order_relaxed);

    const auto& entry = getModulationChains()[0];
    const float* modulation = entry.getCurrentValues();

    // Without a modulation buffer the amount is the same for the whole call, so the curve is set
    // once, ahead of the loop.
    if (modulation == nullptr)
        saturator.setSaturationAmount (amount * entry.getConstantValue());

    float* left = buffer.getWritePointer (0, startSample);
    float* right = buffer.getWritePointer (1, startSample);

    // The channel pointers already start at startSample, while modulation counts from the start of
    // the buffer, hence startSample + i. With modulation and 16 samples, pairs 0 and 8 set
    // nothing; pair 0 uses whatever amount was set last, by the previous call or by the setter.
    for (int i = 0; i < numSamples; ++i)
    {
        // The first pair of each group of 8 keeps the amount of the pair before it.
        if (modulation != nullptr && (i & 7) != 0)
            saturator.setSaturationAmount (modulation[startSample + i] * amount);

        left[i] = d * left[i] + wetPost * saturator.getSaturatedSample (pre * left[i]);
        right[i] = d * right[i] + wetPost * saturator.getSaturatedSample (pre * right[i]);
    }
}

juce::ValueTree SaturatorEffect::exportAsValueTree() const
{
    auto v = MasterEffectProcessor::exportAsValueTree();
    EffectAttributes::exportAll (*this, v);
    return v;
}

void SaturatorEffect::restoreFromValueTree (const juce::ValueTree& v)
{
    MasterEffectProcessor::restoreFromValueTree (v);
    EffectAttributes::restoreAll (*this, v);
}

} // namespace tovel
