#pragma once

#include "core/factories/ModulePlaceholder.h"

namespace tovel
{

// Placeholder until the phaser is built: its attributes, its "Phase Modulation" chain with the
// chain's value texts; it leaves the signal untouched.
/** A general purpose phase effect used for phasers. */
class PhaseFX : public ModulePlaceholder<MasterEffectProcessor>
{
public:
    enum Attributes
    {
        Frequency1 = 0,
        Frequency2,
        Feedback,
        Mix,
        numAttributes
    };

    /** Builds the "Phase Modulation" chain and installs its value-to-text converter, which shows
        a modulation value as the frequency between "Frequency1" and "Frequency2" while the
        effect exists. [message or loading thread] May allocate. */
    PhaseFX (MainController* mc, const juce::String& id);

    /** The stored value; other indices read as 1. */
    float getAttribute (int index) const override;
    void setInternalAttribute (int index, float newValue) override;

    Processor* getChildProcessor (int index) override;
    const Processor* getChildProcessor (int index) const override;
    int getNumChildProcessors() const override { return 1; }
    int getNumInternalChains() const override { return 1; }

    /** The text of a "Phase Modulation" value: the frequency (f2 - f1) * value + f1 as a slider
        shows it while the effect exists, else the value as a percentage. The function holds the
        effect weakly, so a copy may outlive it. */
    static std::function<juce::String (float)> createPhaseModulationTextConverter (PhaseFX* fx);

private:
    float values[numAttributes] = { 400.0f, 1600.0f, 0.7f, 1.0f };
};

} // namespace tovel
