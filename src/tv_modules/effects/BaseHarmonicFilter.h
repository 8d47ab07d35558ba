#pragma once

#include "core/effects/EffectProcessor.h"
#include "core/tables/SliderPackData.h"
#include "core/tables/SliderPackProcessor.h"
#include "tv_modules/dsp/HarmonicBandBank.h"

#include <atomic>

namespace tovel
{

/** What the two harmonic filters share: the attributes, three slider packs (left and right band
    gains and their crossfaded mix, -24..24 dB) and the per-chunk band update.

    Attributes and packs change on the thread that sets attributes; the audio thread reads the
    packs once per chunk. Band counts and the Q reach a bank on the audio thread (a band count at
    the next chunk or note, the Q at the next note), so no bank is touched from two threads.
*/
class BaseHarmonicFilter : public SliderPackProcessor
{
public:
    enum Attributes
    {
        NumFilterBands = 0,
        QFactor,
        Crossfade,
        SemiToneTranspose,
        numAttributes
    };

    enum SliderPacks
    {
        LeftPack = 0,
        RightPack,
        MixPack,
        numPacks
    };

    static constexpr float minGainDb = -24.0f, maxGainDb = 24.0f;

    /** The Q range that keeps every band stable and finite. */
    static constexpr float minQ = 0.1f, maxQ = 100.0f;

    /** [message or loading thread] One band, Q 12, crossfade 0.5. May allocate. */
    explicit BaseHarmonicFilter (MainController* mc);
    ~BaseHarmonicFilter() override;

    SliderPackData* getSliderPackData (int index) override;
    const SliderPackData* getSliderPackData (int index) const override;
    int getNumSliderPacks() const override { return numPacks; }

    /** [any thread] 1, 2, 4, 8 or 16 bands for index 0..4, 0 for another index: the packs get
        that many sliders, the banks that many bands (at least one) from their next chunk. The
        packs' resize may allocate. */
    void setNumFilterBands (int index);

    /** [any thread] Stores the crossfade (limited to 0..1) and writes the blend of the left and
        right packs into the mix pack. */
    void setCrossfadeValue (double c);

    /** The band count of the attribute: 1, 2, 4, 8, 16 or 0. */
    int getNumBandsForIndex() const noexcept { return numFilterBands.load(); }

protected:
    float getHarmonicAttribute (int index) const noexcept;

    /** The range of each attribute (the whole finite float range for another index). */
    static juce::Range<float> getHarmonicAttributeRange (int index) noexcept;
    void setHarmonicAttribute (int index, float newValue);

    /** [audio thread] A note starts on the bank: the event's transpose plus "SemiToneTranspose"
        (wrapped to a signed byte) gives the frequency; the bank is cleared and tuned. A spare bank
        takes neither the band count nor the Q. */
    void startBank (HarmonicBandBank& bank, const TovelEvent& noteOn, bool isSpareBank) noexcept;

    /** [audio thread] Band gains from the packs blended by c, then the bank over the chunk. */
    void renderBank (HarmonicBandBank& bank, juce::AudioSampleBuffer& buffer, int startSample, int numSamples, float c, bool isSpareBank) noexcept;

    /** [audio thread] The crossfade of a chunk: the "X-Fade Modulation" chain's value at the
        start when it has active modulators, the attribute otherwise. */
    float getCrossfadeAt (const EffectProcessor& fx, int startSample) const noexcept;

    void exportHarmonicState (juce::ValueTree& v) const;
    void restoreHarmonicState (Processor& p, const juce::ValueTree& v);

    static constexpr const char* attributeIds[numAttributes] = { "NumFilterBands", "QFactor", "Crossfade", "SemiToneTranspose" };
    static constexpr const char* crossfadeChainId = "X-Fade Modulation";
    static constexpr const char* crossfadeChainStateId = "XFadeChainShown";

private:
    /** The band count the banks take (1..16). */
    int getNumBankBands() const noexcept { return juce::jlimit (1, HarmonicBandBank::maxNumBands, numFilterBands.load (std::memory_order_relaxed)); }

    SliderPackData leftPack, rightPack, mixPack;

    std::atomic<int> filterBandIndex { 0 };
    std::atomic<int> numFilterBands { 1 };
    std::atomic<float> q { 12.0f };
    std::atomic<float> crossfadeValue { 0.5f };
    std::atomic<int> semitoneTranspose { 0 };

    JUCE_DECLARE_NON_COPYABLE (BaseHarmonicFilter)
};

} // namespace tovel
