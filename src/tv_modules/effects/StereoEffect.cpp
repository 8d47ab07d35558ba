/*
 * Pans each voice by a modulated balance, then changes the stereo width of the summed output.
 * applyEffect works per voice and scales the pan chain's values by the stored pan amount, while
 * renderNextBlock applies the width to the sum. Attributes arrive as percentages and are stored as
 * normalised atomics, which getAttribute converts back.
 */
#include "StereoEffect.h"

#include "core/synths/BalanceCalculator.h"
#include "tv_modules/effects/EffectAttributes.h"

namespace tovel
{

StereoEffect::StereoEffect (MainController* mc, const juce::String& id, int numVoices)
    : VoiceEffectProcessor (mc, id, numVoices)
{
    // The names follow the Attributes enum: Pan is 0, Width is 1.
    addParameterName ("Pan");
    addParameterName ("Width");
    addEditorStateId ("PanChainShown");

    auto& chains = getModulationChains();
    // Added before the setup is completed and configured after it. It is chain 0, the index that
    // rendering and the child processor getters use.
    chains.addChain (this, "Pan Modulation", BufferedModulatorChain::Normal, Modulation::PanMode);
    completeModulationChainSetup();

    // Panning follows the modulation sample by sample.
    chains[0].setExpandToAudioRate (true);
    chains.getChain (0)->getHandler()->setValueToTextConverter (createPanValueText (this));
}

StereoEffect::~StereoEffect() = default;

float StereoEffect::getAttribute (int index) const
{
    switch (index)
    {
        // Inverts the setter's mapping: a stored 0.75 reads 200 * 0.75 - 100 = 50.
        case Pan: return 200.0f * panAmount.load() - 100.0f;
        case Width: return 100.0f * widthFactor.load();
        default: return 1.0f;
    }
}

float StereoEffect::getDefaultValue (int index) const
{
    // The 100 for both parameters matches the initial 1.0 of the two atomics.
    return index == Pan || index == Width ? 100.0f : 1.0f;
}

juce::Range<float> StereoEffect::getAttributeRange (int index) const
{
    switch (index)
    {
        case Pan: return { -100.0f, 100.0f };
        // Narrower than what the setter accepts: a width of 400 is outside this range but is
        // stored as 4.0.
        case Width: return { 0.0f, 200.0f };
        default: return Processor::getAttributeRange (index);
    }
}

void StereoEffect::setInternalAttribute (int index, float newValue)
{
    // Only NaN differs from itself; once stored it would spread into every gain computed from it.
    if (newValue != newValue)
        return;

    if (index == Pan)
        panAmount = (EffectAttributes::limit (newValue, -100.0f, 100.0f, 100.0f) + 100.0f) / 200.0f;
    else if (index == Width)
        widthFactor = EffectAttributes::limit (newValue, -maxWidthPercent, maxWidthPercent, 100.0f) / 100.0f;
}

Processor* StereoEffect::getChildProcessor (int index)
{
    return index == 0 ? getModulationChains().getChain (0) : nullptr;
}

const Processor* StereoEffect::getChildProcessor (int index) const
{
    return index == 0 ? getModulationChains().getChain (0) : nullptr;
}

//==============================================================================
void StereoEffect::applyEffect (int, juce::AudioSampleBuffer& buffer, int startSample, int numSamples)
{
    auto& entry = getModulationChains()[0];
    auto* chain = entry.getChain();

    if (chain == nullptr || ! chain->shouldBeProcessed() || buffer.getNumChannels() < 2)
        return;

    // Back to the -100..100 balance scale: a stored 0.75 gives 50, and a modulation value of 0.5
    // then pans to 25.
    const float p = (panAmount.load (std::memory_order_relaxed) - 0.5f) * 200.0f;
    float* left = buffer.getWritePointer (0, startSample);
    float* right = buffer.getWritePointer (1, startSample);

    if (const float* values = entry.getCurrentValues())
    {
        for (int i = 0; i < numSamples; ++i)
        {
            // The modulation values count from the start of the buffer, while left and right
            // already point at startSample, hence the different indices.
            const float b = p * values[startSample + i];
            left[i] *= BalanceCalculator::getGainFactorForBalance (b, true);
            right[i] *= BalanceCalculator::getGainFactorForBalance (b, false);
        }
    }
    else
    {
        // Without per-sample values one balance holds for the whole range, so each gain is
        // computed once.
        const float b = p * entry.getConstantValue();
        juce::FloatVectorOperations::multiply (left, BalanceCalculator::getGainFactorForBalance (b, true), numSamples);
        juce::FloatVectorOperations::multiply (right, BalanceCalculator::getGainFactorForBalance (b, false), numSamples);
    }
}

void StereoEffect::renderNextBlock (juce::AudioSampleBuffer& buffer, int startSample, int numSamples)
{
    // Built anew for each call with the width read once, so one block uses a single width and
    // nothing carries over to the next.
    MidSideWidth width;
    width.width = widthFactor.load (std::memory_order_relaxed);

    // The exact comparison works because a Width of 100 is stored as 100 / 100, which is exactly
    // 1.
    if (width.width == 1.0f || buffer.getNumChannels() < 2)
        return;

    width.processBlock (buffer.getWritePointer (0, startSample), buffer.getWritePointer (1, startSample), numSamples);
}

//==============================================================================
juce::ValueTree StereoEffect::exportAsValueTree() const
{
    auto v = VoiceEffectProcessor::exportAsValueTree();
    EffectAttributes::exportAll (*this, v);
    return v;
}

void StereoEffect::restoreFromValueTree (const juce::ValueTree& v)
{
    VoiceEffectProcessor::restoreFromValueTree (v);
    EffectAttributes::restoreAll (*this, v);
}

std::function<juce::String (float)> StereoEffect::createPanValueText (StereoEffect* fx)
{
    // The returned function may outlive the effect, so it holds a weak reference and tests it on
    // each call.
    juce::WeakReference<Processor> effect (fx);

    return [effect] (float v) -> juce::String {
        // Pan is read at call time, so the text follows later changes: Pan 50 and a value of 0.5
        // give a balance of -25.
        if (auto* p = effect.get())
            return BalanceCalculator::balanceToText (juce::roundToInt (-p->getAttribute (Pan) * v));

        return juce::String (v);
    };
}

} // namespace tovel
