#include "PhaseFX.h"

#include "core/modulation/ModulatorChain.h"
#include "core/tables/ModuleDisplayTexts.h"

namespace tovel
{

PhaseFX::PhaseFX (MainController* mc, const juce::String& id)
    : ModulePlaceholder ({ "PhaseFX", "Phase FX", "A general purpose phase effect used for phasers." }, mc, id)
{
    addParameterName ("Frequency1");
    addParameterName ("Frequency2");
    addParameterName ("Feedback");
    addParameterName ("Mix");

    auto& chains = getModulationChains();
    chains.addChain (this, "Phase Modulation", BufferedModulatorChain::Normal, Modulation::GainMode);
    completeModulationChainSetup();

    chains.getChain (0)->getHandler()->setValueToTextConverter (createPhaseModulationTextConverter (this));
}

float PhaseFX::getAttribute (int index) const
{
    return juce::isPositiveAndBelow (index, (int) numAttributes) ? values[index] : 1.0f;
}

void PhaseFX::setInternalAttribute (int index, float newValue)
{
    if (juce::isPositiveAndBelow (index, (int) numAttributes))
        values[index] = newValue;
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
