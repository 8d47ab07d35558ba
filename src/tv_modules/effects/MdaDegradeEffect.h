#pragma once

#include "tv_modules/dsp/MdaDegrade.h"
#include "tv_modules/effects/MdaEffectWrapper.h"

#include <atomic>

namespace tovel
{

/** "Degrade": the sample-rate and bit-depth reducer on the summed stereo signal, mixed with the
    dry signal, kept for the presets that use it. Attributes 0 "Headroom", 1 "Quant", 2 "Rate",
    3 "PostFilt", 4 "NonLin" are the degrader's parameters 0..4; 5 "DryWet" (0..1) is the
    effect's own and is saved under the degrader's parameter title "Output". The degrader's own
    output gain stays at 1. The "FX Modulation" chain scales the wet share per sample.
*/
class MdaDegradeEffect : public MdaEffectWrapper
{
public:
    enum Attributes
    {
        Headroom = 0,
        Quant,
        Rate,
        PostFilt,
        NonLin,
        DryWet,
        numAttributes
    };

    /** [message or loading thread] Builds the "FX Modulation" chain. May allocate. */
    MdaDegradeEffect (MainController* mc, const juce::String& id);

    /** The degrader's parameter, or the wet share for "DryWet"; 0 for other indices. */
    float getAttribute (int index) const override;

    /** "DryWet" is limited to 0..1 (not a number changes nothing); the others go to the
        degrader; unknown indices are ignored. */
    void setInternalAttribute (int index, float newValue) override;

    Processor* getChildProcessor (int index) override;
    const Processor* getChildProcessor (int index) const override;
    int getNumChildProcessors() const override { return 1; }
    int getNumInternalChains() const override { return 1; }

    /** [audio thread] wet x m + dry x (1 - m) with m = "DryWet" x the chain's value (per sample
        when the chain gives per-sample values). wait-free */
    void applyEffect (juce::AudioSampleBuffer& buffer, int startSample, int numSamples) override;

    mdaDegrade& getDegrader() noexcept { return static_cast<mdaDegrade&> (getEffect()); }

private:
    std::atomic<float> dryWet { 1.0f };

    JUCE_DECLARE_NON_COPYABLE (MdaDegradeEffect)
};

} // namespace tovel
