#pragma once

#include "core/effects/VoiceEffectProcessor.h"
#include "tv_modules/effects/BaseHarmonicFilter.h"

#include <array>
#include <memory>

namespace tovel
{

/** "Harmonic Filter": per voice, a bank of resonant peak filters tuned to the note's root and
    harmonics. Each band's gain blends the left and right slider packs by the crossfade, which the
    "X-Fade Modulation" chain can drive.

    One bank per voice index plus a spare one for voice indexes beyond the voice count.
*/
class HarmonicFilter : public VoiceEffectProcessor,
                       public BaseHarmonicFilter
{
public:
    static constexpr int maxNumVoices = 256;

    /** [message or loading thread] The voice count is limited to 0..256. May allocate. */
    HarmonicFilter (MainController* mc, const juce::String& id, int numVoices);
    ~HarmonicFilter() override;

    const juce::Identifier getTypeId() const override { return "HarmonicFilter"; }
    juce::String getName() const override { return "Harmonic Filter"; }
    juce::String getDescription() const override { return "A set of tuned hi-resonant peak filters that are set to the root frequency and harmonics of each note"; }

    float getAttribute (int index) const override { return getHarmonicAttribute (index); }
    juce::Range<float> getAttributeRange (int index) const override { return getHarmonicAttributeRange (index); }
    float getDefaultValue (int) const override { return 1.0f; }
    void setInternalAttribute (int index, float newValue) override { setHarmonicAttribute (index, newValue); }

    Processor* getChildProcessor (int index) override;
    const Processor* getChildProcessor (int index) const override;
    int getNumChildProcessors() const override { return 1; }
    int getNumInternalChains() const override { return 1; }

    bool hasTail() const override { return true; }

    /** [non-audio thread] The voice banks take the rate. */
    void prepareToPlay (double newSampleRate, int samplesPerBlock) override;

    /** [audio thread] The voice's bank is cleared and tuned to the note. */
    void startVoice (int voiceIndex, const TovelEvent& noteOn) override;

    /** [audio thread] Gains from the packs, then the voice's bank over the chunk. No allocation. */
    void applyEffect (int voiceIndex, juce::AudioSampleBuffer& buffer, int startSample, int numSamples) override;

    void renderNextBlock (juce::AudioSampleBuffer&, int, int) override {}

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    /** The bank a voice index renders with (the spare one beyond the voice count). */
    HarmonicBandBank& getBank (int voiceIndex) noexcept;

private:
    bool isSpare (int voiceIndex) const noexcept { return ! juce::isPositiveAndBelow (voiceIndex, numVoices); }

    const int numVoices;
    std::unique_ptr<std::array<HarmonicBandBank, maxNumVoices + 1>> banks;
    int lastStartedVoice = -1;

    JUCE_DECLARE_NON_COPYABLE (HarmonicFilter)
};

} // namespace tovel
