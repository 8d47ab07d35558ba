/*
 * Holds a modulation's intensity and polarity, saves and restores them, and links the modulation
 * to at most one plotter. The link is a pointer at each end, and both ends change together under
 * plotterLinkLock, so either object can be destroyed first. The audio thread takes up a new
 * intensity through updateIntensitySmoother and sends values through pushPlotterValues, which
 * drops them when the lock is taken.
 */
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
    // A saved -0.5 becomes 0 in gain mode but stays -0.5 in pitch and pan mode.
    m.setIntensity (FloatSanitizers::limitStoredValue (stored, range.getStart(), range.getEnd(), Modulation::getInitialIntensity (m.getMode())));
}

//==============================================================================
Modulation::Modulation (Mode m)
    : mode (m),
      intensity (getInitialIntensity (m)),
      bipolar (m != GainMode)
{
    // Current and target value start out equal, so a new modulation does not ramp up from zero.
    intensitySmoother.setCurrentAndTargetValue (getIntensity());
}

namespace
{
// One lock for every modulation-plotter link: either end may go first, and the plotter's end has
// no modulation to hold a lock of.
juce::SpinLock plotterLinkLock;
} // namespace

Modulation::~Modulation()
{
    const juce::SpinLock::ScopedLockType sl (plotterLinkLock);

    // The plotter must forget this modulation here, or its own deletion would later write through
    // a dangling pointer.
    if (auto* p = plotter.load())
        p->attachedTo = nullptr;
}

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
    return plotter.load();
}

void Modulation::detachDeletedPlotter (Plotter& p) noexcept
{
    const juce::SpinLock::ScopedLockType sl (plotterLinkLock);

    if (p.attachedTo != nullptr)
        p.attachedTo->plotter.store (nullptr);

    p.attachedTo = nullptr;
}

void Modulation::pushPlotterValues (const float* values, int numValues) noexcept
{
    // Most modulations have no display: they never touch the shared lock.
    if (plotter.load (std::memory_order_relaxed) == nullptr)
        return;

    const juce::SpinLock::ScopedTryLockType tl (plotterLinkLock);

    // The pointer is read again because it may have changed since the first test. Holding the lock
    // during the push makes detachDeletedPlotter wait until the plotter is no longer in use.
    if (tl.isLocked())
        if (auto* p = plotter.load (std::memory_order_relaxed))
            p->pushValues (values, numValues);
}

void Modulation::setPlotter (Plotter* newPlotter)
{
    {
        const juce::SpinLock::ScopedLockType sl (plotterLinkLock);

        // Attaching the plotter that is already here works too: this clears its back link and the
        // block below sets it again.
        if (auto* old = plotter.load())
            old->attachedTo = nullptr;

        if (newPlotter != nullptr)
        {
            if (newPlotter->attachedTo != nullptr)
                newPlotter->attachedTo->plotter.store (nullptr);

            newPlotter->attachedTo = this;
        }

        plotter.store (newPlotter);
    }

    if (newPlotter == nullptr)
        return;

    // Mode and texts are set after the lock is released, so that pushes are held off only while
    // the pointers change.
    newPlotter->setMode (mode);

    ModulatorChain* chain = dynamic_cast<ModulatorChain*> (this);

    if (chain == nullptr)
        if (auto* p = getProcessor())
            chain = dynamic_cast<ModulatorChain*> (p->findParentProcessor (false));

    if (chain != nullptr)
        newPlotter->setYConverter (chain->getHandler()->getValueToTextConverter());
}

} // namespace tovel
