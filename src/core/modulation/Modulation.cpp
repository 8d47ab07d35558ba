#include "core/modulation/Modulation.h"

#include "core/modulation/ModulatorChain.h"
#include "core/modulation/Plotter.h"
#include "tools/FloatSanitizers.h"

namespace tovel
{

void ModulationStateHelpers::exportIntensityAndPolarity (const Modulation& m, juce::ValueTree& v)
{
    v.setProperty (ModulationStateHelpers::intensityId, m.getIntensity(), nullptr);

    if (m.getMode() != Modulation::GainMode)
        v.setProperty (ModulationStateHelpers::bipolarId, m.isBipolar(), nullptr);
}

void ModulationStateHelpers::restoreIntensityAndPolarity (Modulation& m, const juce::ValueTree& v)
{
    restoreIntensity (m, v);

    if (m.getMode() != Modulation::GainMode)
        m.setIsBipolar ((bool) v.getProperty (ModulationStateHelpers::bipolarId, true));
}

void ModulationStateHelpers::restoreIntensity (Modulation& m, const juce::ValueTree& v)
{
    const auto range = Modulation::getIntensityRange (m.getMode());
    const double stored = v.getProperty (ModulationStateHelpers::intensityId, 1.0);
    m.setIntensity (FloatSanitizers::limitStoredValue (stored, range.getStart(), range.getEnd(), Modulation::getInitialIntensity (m.getMode())));
}

//==============================================================================
Modulation::Modulation (Mode m)
    : mode (m),
      intensity (getInitialIntensity (m)),
      bipolar (m != GainMode)
{
    intensitySmoother.setCurrentAndTargetValue (getIntensity());
}

Modulation::~Modulation() = default;

void Modulation::setIntensity (float newIntensity) noexcept
{
    intensity.store (newIntensity, std::memory_order_relaxed);
}

void Modulation::updateIntensitySmoother() noexcept
{
    // Without a ramp length the smoother jumps to the new target.
    intensitySmoother.setTargetValue (getIntensity());
}

Plotter* Modulation::getPlotter() const noexcept
{
    return plotter.getComponent();
}

void Modulation::setPlotter (Plotter* newPlotter)
{
    plotter = newPlotter;

    if (newPlotter == nullptr)
        return;

    newPlotter->setMode (mode);

    ModulatorChain* chain = dynamic_cast<ModulatorChain*> (this);

    if (chain == nullptr)
        if (auto* p = getProcessor())
            chain = dynamic_cast<ModulatorChain*> (p->findParentProcessor (false));

    if (chain != nullptr)
        newPlotter->setYConverter (chain->getHandler()->getValueToTextConverter());
}

} // namespace tovel
