#pragma once

#include "core/effects/MonophonicEffectProcessor.h"
#include "tv_modules/effects/BaseHarmonicFilter.h"

namespace tovel
{

/** "Harmonic Filter Monophonic": one bank of resonant peak filters tuned to the last played note
    and its harmonics, over the summed signal. Band gains blend the left and right slider packs
    by the crossfade, which the "X-Fade Modulation" chain can drive; the mix pack follows every
    chunk.
*/
class HarmonicMonophonicFilter : public MonophonicEffectProcessor,
                                 public BaseHarmonicFilter
{
public:
    /** [message or loading thread] May allocate. */
    HarmonicMonophonicFilter (MainController* mc, const juce::String& id);
    ~HarmonicMonophonicFilter() override;

    const juce::Identifier getTypeId() const override { return "HarmonicFilterMono"; }
    juce::String getName() const override { return "Harmonic Filter Monophonic"; }
    juce::String getDescription() const override { return "A set of tuned hi-resonant peak filters that are set to the root frequency and harmonics of the last played note"; }
    juce::Path getSymbolPath() const override;

    float getAttribute (int index) const override { return getHarmonicAttribute (index); }
    juce::Range<float> getAttributeRange (int index) const override { return getHarmonicAttributeRange (index); }
    float getDefaultValue (int) const override { return 1.0f; }
    void setInternalAttribute (int index, float newValue) override { setHarmonicAttribute (index, newValue); }

    Processor* getChildProcessor (int index) override;
    const Processor* getChildProcessor (int index) const override;
    int getNumChildProcessors() const override { return 1; }
    int getNumInternalChains() const override { return 1; }

    bool hasTail() const override { return true; }

    /** [non-audio thread] The bank takes the rate. */
    void prepareToPlay (double newSampleRate, int samplesPerBlock) override;

    /** [audio thread] The chains start, then the bank is cleared and tuned to the note. */
    void startMonophonicVoice (const TovelEvent& noteOn) override;

    /** [audio thread] Crossfade to the mix pack, gains from the packs, the bank over the chunk.
        No allocation. */
    void applyEffect (juce::AudioSampleBuffer& buffer, int startSample, int numSamples) override;

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    HarmonicBandBank& getBank() noexcept { return bank; }

private:
    HarmonicBandBank bank;

    JUCE_DECLARE_NON_COPYABLE (HarmonicMonophonicFilter)
};

} // namespace tovel
