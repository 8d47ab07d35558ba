/*
 * Runs a two-channel phaser whose sweep moves between two gliding corner frequencies. The setter
 * only stores limited values in atomics; applyEffect fetches them once per block, moves both
 * frequency ramps one step and hands range and feedback to the two stage chains. The modulation
 * chain then places the sweep inside that range, per sample or once for the block. prepareToPlay
 * supplies what this relies on: the ramps' step count and the stage chains' sample rate.
 */
#include "PhaseFX.h"

#include "core/modulation/ModulatorChain.h"
#include "core/tables/ModuleDisplayTexts.h"
#include "tv_modules/effects/EffectAttributes.h"

namespace tovel
{

PhaseFX::PhaseFX (MainController* mc, const juce::String& id)
    : MasterEffectProcessor (mc, id)
{
    addParameterName ("Frequency1");
    addParameterName ("Frequency2");
    addParameterName ("Feedback");
    addParameterName ("Mix");

    auto& chains = getModulationChains();
    chains.addChain (this, "Phase Modulation", BufferedModulatorChain::Normal, Modulation::GainMode);
    addEditorStateId ("PhaseModulationChainShown");
    completeModulationChainSetup();

    // The sweep follows the modulation sample by sample.
    chains[0].setExpandToAudioRate (true);
    chains.getChain (0)->getHandler()->setValueToTextConverter (createPhaseModulationTextConverter (this));

    // Frequency1 + i relies on the two frequencies being neighbours in the enum, as do the loops
    // in prepareToPlay and applyEffect.
    for (int i = 0; i < 2; ++i)
        frequencyRamps[i].setCurrentAndTargetValue (values[Frequency1 + i].load());

    for (auto& chain : stageChains)
        chain.setFeedback (feedbackScale * values[Feedback].load());
}

float PhaseFX::getAttribute (int index) const
{
    return juce::isPositiveAndBelow (index, (int) numAttributes) ? values[index].load (std::memory_order_relaxed) : 1.0f;
}

juce::Range<float> PhaseFX::getAttributeRange (int index) const
{
    switch (index)
    {
        case Frequency1:
        case Frequency2: return { 0.0f, 20000.0f };
        case Feedback:
        case Mix: return { 0.0f, 1.0f };
        default: return Processor::getAttributeRange (index);
    }
}

void PhaseFX::setInternalAttribute (int index, float newValue)
{
    // A value that compares unequal to itself is not a number. The index test has to come before
    // the store, since index is used directly as an array position.
    if (newValue != newValue || ! juce::isPositiveAndBelow (index, (int) numAttributes))
        return;

    // A corner beyond the audible range or a feedback above unity makes the stages ring forever.
    const float v = index <= Frequency2 ? EffectAttributes::limit (newValue, 0.0f, 20000.0f, 400.0f)
                                        : EffectAttributes::limit (newValue, 0.0f, 1.0f, 0.0f);
    // Relaxed order is enough because no value depends on another: a block may see a new
    // Frequency1 with the old Frequency2, and the ramps glide over the difference.
    values[index].store (v, std::memory_order_relaxed);
}

void PhaseFX::prepareToPlay (double newSampleRate, int samplesPerBlock)
{
    MasterEffectProcessor::prepareToPlay (newSampleRate, samplesPerBlock);

    // The negated comparison also turns away a rate that is not a number, which a plain test for
    // <= 0 would let through.
    if (! (newSampleRate > 0.0) || samplesPerBlock <= 0 || newSampleRate == lastSampleRate)
        return;

    lastSampleRate = newSampleRate;

    // The ramps advance once per block.
    const int steps = (int) std::floor (rampSeconds * newSampleRate / (double) samplesPerBlock);

    // At 44100 Hz and 512 samples, 0.05 * 44100 / 512 = 4.3 gives 4 steps, so a glide takes four
    // blocks. A block longer than 50 ms gives 0 steps, and a new frequency is then taken at once.
    for (int i = 0; i < 2; ++i)
    {
        frequencyRamps[i].reset (steps);
        frequencyRamps[i].setCurrentAndTargetValue (values[Frequency1 + i].load());
    }

    for (auto& chain : stageChains)
        chain.setSampleRate ((float) newSampleRate);
}

void PhaseFX::applyEffect (juce::AudioSampleBuffer& buffer, int startSample, int numSamples)
{
    if (buffer.getNumChannels() < 2 || numSamples <= 0)
        return;

    // Setting the same target again leaves a running glide alone, so this can be done in every
    // block without stretching the ramp.
    for (int i = 0; i < 2; ++i)
        frequencyRamps[i].setTargetValue (values[Frequency1 + i].load (std::memory_order_relaxed));

    const float f1 = frequencyRamps[0].getNextValue();
    const float f2 = frequencyRamps[1].getNextValue();
    const float feedback = feedbackScale * values[Feedback].load (std::memory_order_relaxed);
    const float mix = values[Mix].load (std::memory_order_relaxed);

    for (auto& chain : stageChains)
    {
        chain.setRange (f1, f2);
        chain.setFeedback (feedback);
    }

    const auto& entry = getModulationChains()[0];
    const float* sweep = entry.getCurrentValues();

    // Without per-sample values the sweep holds still for the block, so it is set once here and
    // the sample loop skips it.
    if (sweep == nullptr)
    {
        for (auto& chain : stageChains)
            chain.setSweep (entry.getConstantValue());
    }

    for (int ch = 0; ch < 2; ++ch)
    {
        auto& chain = stageChains[ch];
        float* data = buffer.getWritePointer (ch, startSample);

        for (int i = 0; i < numSamples; ++i)
        {
            // The sweep array is counted from the start of the buffer, while data already begins
            // at startSample; hence the different indices.
            if (sweep != nullptr)
                chain.setSweep (sweep[startSample + i]);

            // The dry sample is kept before its slot is overwritten. A mix of 0.25 gives a quarter
            // of the phaser output and three quarters of the input.
            const float x = data[i];
            data[i] = chain.processSample (x) * mix + (1.0f - mix) * x;
        }
    }
}

void PhaseFX::resetEffect()
{
    for (auto& chain : stageChains)
        chain.clear();
}

juce::ValueTree PhaseFX::exportAsValueTree() const
{
    auto v = MasterEffectProcessor::exportAsValueTree();
    EffectAttributes::exportAll (*this, v);
    return v;
}

void PhaseFX::restoreFromValueTree (const juce::ValueTree& v)
{
    MasterEffectProcessor::restoreFromValueTree (v);
    EffectAttributes::restoreAll (*this, v);
}

Processor* PhaseFX::getChildProcessor (int index)
{
    return index == 0 ? getModulationChains().getChain (0) : nullptr;
}

const Processor* PhaseFX::getChildProcessor (int index) const
{
    return index == 0 ? getModulationChains().getChain (0) : nullptr;
}

std::function<juce::String (float)> PhaseFX::createPhaseModulationTextConverter (PhaseFX* fx)
{
    juce::WeakReference<Processor> effect (fx);

    // With 400 Hz and 1600 Hz a value of 0.25 reads as 1200 * 0.25 + 400 = 700 Hz. The attributes
    // are fetched at each call, so the text follows later changes, and a Frequency2 below
    // Frequency1 simply makes the text fall as the value rises.
    return [effect] (float value) {
        if (auto* p = effect.get())
        {
            const float f1 = p->getAttribute (Frequency1);
            const float f2 = p->getAttribute (Frequency2);
            return ModuleDisplayTexts::getFrequencyText ((f2 - f1) * value + f1);
        }

        return juce::String (juce::roundToInt (value * 100.0f)) + "%";
    };
}

} // namespace tovel
