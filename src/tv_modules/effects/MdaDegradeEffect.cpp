/*
 * Degrades the stereo signal and blends the result with the untouched input. The first five
 * attributes live in the wrapped degrader, while the wet share is an atomic held here, so the
 * getter and setter branch on the index. applyEffect lets renderWrapped process each piece in
 * place and mixes the dry copy back in before that copy is reused.
 */
#include "MdaDegradeEffect.h"

namespace tovel
{

MdaDegradeEffect::MdaDegradeEffect (MainController* mc, const juce::String& id)
    : MdaEffectWrapper (mc, id, std::make_unique<mdaDegrade>())
{
    // The order has to match the Attributes enum, as the names are registered by position.
    for (const auto* name : { "Headroom", "Quant", "Rate", "PostFilt", "NonLin", "DryWet" })
        addParameterName (name);

    auto& chains = getModulationChains();
    chains.addChain (this, "FX Modulation", BufferedModulatorChain::Normal, Modulation::GainMode);
    addEditorStateId ("DryWetChainShown");
    completeModulationChainSetup();

    // The mix follows the modulation sample by sample.
    chains[0].setExpandToAudioRate (true);
}

float MdaDegradeEffect::getAttribute (int index) const
{
    return index == DryWet ? dryWet.load (std::memory_order_relaxed) : getEffect().getParameterValue (index);
}

void MdaDegradeEffect::setInternalAttribute (int index, float newValue)
{
    if (index == DryWet)
    {
        // A value that is not a number fails to equal itself, so the old share stays.
        if (newValue == newValue)
            dryWet.store (juce::jlimit (0.0f, 1.0f, newValue), std::memory_order_relaxed);
    }
    else if (juce::isPositiveAndBelow (index, (int) DryWet))
    {
        getEffect().setParameterValue (index, newValue);
    }
}

Processor* MdaDegradeEffect::getChildProcessor (int index)
{
    return index == 0 ? getModulationChains().getChain (0) : nullptr;
}

const Processor* MdaDegradeEffect::getChildProcessor (int index) const
{
    return index == 0 ? getModulationChains().getChain (0) : nullptr;
}

void MdaDegradeEffect::applyEffect (juce::AudioSampleBuffer& buffer, int startSample, int numSamples)
{
    // renderWrapped reads and writes channels 0 and 1 without checking that they exist.
    if (buffer.getNumChannels() < 2 || numSamples <= 0)
        return;

    const auto& entry = getModulationChains()[0];
    const float* modulation = entry.getCurrentValues();
    const float mix = dryWet.load (std::memory_order_relaxed);
    // Used when the chain supplies no per-sample values.
    const float blockWet = mix * entry.getConstantValue();

    renderWrapped (buffer, startSample, numSamples, [&] (int start, int n, float* dryL, float* dryR) {
        // These pointers already hold the degraded signal, as the piece was rendered before this
        // callback.
        float* wetL = buffer.getWritePointer (0, start);
        float* wetR = buffer.getWritePointer (1, start);

        for (int i = 0; i < n; ++i)
        {
            // The values are indexed by buffer position, not by piece. With a mix of 0.5 and a
            // modulation of 0.5, w is 0.25, giving a quarter wet and three quarters dry.
            const float w = modulation != nullptr ? mix * modulation[start + i] : blockWet;
            wetL[i] = wetL[i] * w + dryL[i] * (1.0f - w);
            wetR[i] = wetR[i] * w + dryR[i] * (1.0f - w);
        }
    });
}

} // namespace tovel
