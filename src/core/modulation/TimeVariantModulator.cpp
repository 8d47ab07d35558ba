/*
 * Joins the processor side and the control-rate side of a one-voice modulator: preparing, saving
 * and restoring each run the Processor part first and then the modulation part on top of it.
 */
#include "core/modulation/TimeVariantModulator.h"

#include "core/processors/ChainBarPathFactory.h"

namespace tovel
{

// TimeModulation inherits Modulation virtually, so the concrete subclass's own initialiser for
// Modulation is the one that runs; the one here is then skipped.
TimeVariantModulator::TimeVariantModulator (MainController* mc, const juce::String& id, Modulation::Mode m)
    : Modulation (m),
      Modulator (mc, id, 1),
      TimeModulation (m)
{
    // Until a first value is set, displays show the mode's neutral value instead of the member's
    // default of 1.
    setDisplayValue (getNeutralValue (m));
}

TimeVariantModulator::~TimeVariantModulator() = default;

void TimeVariantModulator::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    Processor::prepareToPlay (sampleRate, samplesPerBlock);
    prepareControlRate (sampleRate, samplesPerBlock);
}

juce::Path TimeVariantModulator::getSymbolPath() const
{
    return ChainBarPathFactory().createPath ("time-variant-modulator");
}

juce::ValueTree TimeVariantModulator::exportAsValueTree() const
{
    auto v = Processor::exportAsValueTree();
    ModulationStateHelpers::exportIntensityAndPolarity (*this, v);
    return v;
}

void TimeVariantModulator::restoreFromValueTree (const juce::ValueTree& v)
{
    Processor::restoreFromValueTree (v);
    ModulationStateHelpers::restoreIntensityAndPolarity (*this, v);
}

} // namespace tovel
